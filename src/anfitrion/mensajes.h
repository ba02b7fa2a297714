#pragma once

#include <string>

namespace ktz::anfitrion {

enum class Icono { Ninguno, Informacion, Advertencia, Critico };

// Modal message boxes with one OK button. Mostrar returns when the user has closed the box.
//
// Before a box opens, any press of the user's still in progress ends, so that nothing under the
// modal box goes on acting for a button the user holds: an arrow of a slider held down would
// otherwise keep stepping (and sending) while the box is up, since the box takes the release.
// Qt: the pressed scroll bar is sent its release. Win32: ReleaseCapture() before MessageBox, which
// makes the scroll bar end its tracking and its repeat timer.
class Mensajes {
 public:
  virtual ~Mensajes() = default;
  // An empty title shows the application's title.
  virtual void Mostrar(const std::string& texto, const std::string& titulo, Icono icono) = 0;
};

inline constexpr const char* kTituloError = "Error";

}  // namespace ktz::anfitrion
