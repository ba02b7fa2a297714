#pragma once

#include <string>

#include "anfitrion/mensajes.h"

namespace ktz::ui {

// The application's title, shown by message boxes given none.
inline constexpr const char* kTituloAplicacion = "KTZ-Servo 28";

// Message boxes as QMessageBox: modal over the whole application, one OK button. A press still
// held on a slider (an arrow, the trough, the thumb) ends before the box opens.
class MensajesQt : public anfitrion::Mensajes {
 public:
  void Mostrar(const std::string& texto, const std::string& titulo,
               anfitrion::Icono icono) override;
};

}  // namespace ktz::ui
