#pragma once

#include <string>

#include "dobles/eventos_falsos.h"
#include "links/hid/plataforma.h"
#include "plataforma/posix/control_serie_termios.h"
#include "settings/funciones.h"
#include "settings/variables.h"
#include "ui/qt/eventos_qt.h"
#include "ui/qt/frm_main.h"

namespace ktz::prueba {

// The main window wired as the program wires it (Qt event loop, the termios serial control), its
// messages recorded instead of shown, its settings in `directorio` and the USB side on `hid`. Needs
// the QApplication made first; nothing is loaded until the caller runs ventana.Form_Load().
struct PanelQt {
  PanelQt(const std::string& directorio, links::hid::Plataforma& hid)
      : funciones(directorio, eventos),
        ventana(variables, funciones, eventos, mensajes, puerto, hid) {}

  ui::EventosQt eventos;
  dobles::MensajesGrabados mensajes;
  cli::ControlSerieTermios puerto{eventos};
  settings::Variables variables;
  settings::Funciones funciones;
  ui::frmMain ventana;
};

}  // namespace ktz::prueba
