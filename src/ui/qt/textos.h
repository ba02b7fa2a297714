#pragma once

// Texts both windows show.
namespace ktz::ui {

inline constexpr const char* kTextoInicialice = "Inicialice su controladora y pulse aceptar...";
inline constexpr const char* kTituloInicializacion = "Inicialización...";

}  // namespace ktz::ui
