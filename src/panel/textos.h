#pragma once

// Texts of the message boxes both forms show.
namespace ktz::panel {

inline constexpr const char* kTextoInicialice = "Inicialice su controladora y pulse aceptar...";
inline constexpr const char* kTituloInicializacion = "Inicialización...";

}  // namespace ktz::panel
