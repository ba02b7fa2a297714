#pragma once

#include <functional>

#include "links/control_serie.h"
#include "links/hid/plataforma.h"
#include "ui/eventos.h"
#include "ui/qt/frm_main.h"

namespace ktz::app {

// Runs the panel until its window is closed, on the given event layer, serial control and HID
// stack; the settings file lives in the program's directory. `alLeerPuertos` receives the
// "Puertos" map of the settings once it has been read at start (the serial control's port names).
// Returns the program's exit code. The one place where the panel's dependencies meet, so another
// set (a virtual controller) can be plugged in.
int EjecutarPanel(ui::Eventos& eventos, links::ControlSerie& puertoSerie,
                  links::hid::Plataforma& plataforma,
                  std::function<void(const ui::MapaPuertos&)> alLeerPuertos);

}  // namespace ktz::app
