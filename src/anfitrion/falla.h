#pragma once

#include <stdexcept>
#include <string>

namespace ktz::anfitrion {

// A failure of the platform, a control or our own checks. Its text is the description that the
// composed failure messages start with ("<description>... Abrir puerto").
class Falla : public std::runtime_error {
 public:
  explicit Falla(const std::string& descripcion) : std::runtime_error(descripcion) {}
  std::string Descripcion() const { return what(); }
};

}  // namespace ktz::anfitrion
