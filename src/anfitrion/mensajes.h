#pragma once

#include <string>

namespace ktz::anfitrion {

enum class Icono { Ninguno, Informacion, Advertencia, Critico };

// Modal message boxes with one OK button. Mostrar returns when the user has closed the box.
class Mensajes {
 public:
  virtual ~Mensajes() = default;
  // An empty title shows the application's title.
  virtual void Mostrar(const std::string& texto, const std::string& titulo, Icono icono) = 0;
};

inline constexpr const char* kTituloError = "Error";

}  // namespace ktz::anfitrion
