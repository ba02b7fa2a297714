#pragma once

#include <string>

#include "anfitrion/mensajes.h"

namespace ktz::win32 {

// Message boxes through MessageBoxW: the texts in UTF-16, owned by the thread's active window (the
// dialog while it is open), else modal to the whole program.
class MensajesWin32 : public anfitrion::Mensajes {
 public:
  // `tituloAplicacion`: the title of a box given none.
  explicit MensajesWin32(std::string tituloAplicacion)
      : tituloAplicacion_(std::move(tituloAplicacion)) {}

  void Mostrar(const std::string& texto, const std::string& titulo,
               anfitrion::Icono icono) override;

 private:
  std::string tituloAplicacion_;
};

}  // namespace ktz::win32
