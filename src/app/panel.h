#pragma once

#include "links/hid/plataforma.h"
#include "ui/eventos.h"
#include "ui/qt/control_serie_qt.h"

namespace ktz::app {

// Runs the panel until its window is closed, on the given event layer, serial control and HID
// stack; the settings file lives in the program's directory. Returns the program's exit code.
// The one place where the panel's dependencies meet, so another set (a virtual controller) can
// be plugged in.
int EjecutarPanel(ui::Eventos& eventos, ui::ControlSerieQt& puertoSerie,
                  links::hid::Plataforma& plataforma);

}  // namespace ktz::app
