#pragma once

#include <functional>
#include <string>

#include "anfitrion/eventos.h"
#include "links/control_serie.h"
#include "links/hid/plataforma.h"
#include "plataforma/posix/fuente_posix.h"
#include "ui/qt/frm_main.h"

namespace ktz::app {

// What the window's caption says of the board behind it.
enum class Placa { Real, Virtual };

// Runs the panel until its window is closed, on the given event layer, serial control and HID
// stack; the settings file lives in `directorioConfiguracion`. `alLeerPuertos` receives the
// "Puertos" map of the settings once it has been read at start (the serial control's port names).
// Returns the program's exit code. The one place where the panel's dependencies meet, so another
// set (a virtual controller, `Placa::Virtual`) can be plugged in. Once the window exists it serves
// the local API at cli::DireccionPanel() from the loop of `eventos`.
int EjecutarPanel(const std::string& directorioConfiguracion, cli::EventosDescriptores& eventos,
                  links::ControlSerie& puertoSerie, links::hid::Plataforma& plataforma,
                  std::function<void(const links::MapaPuertos&)> alLeerPuertos,
                  Placa placa = Placa::Real);

// Where "Conf.ini" lives: beside the program, as always; when the program's directory cannot be
// written (a system-wide install), the user's own configuration directory, so that no choice the
// user makes is lost.
std::string DirectorioConfiguracion();

// The demo's settings live apart from a real set-up's, in the user's cache directory.
std::string DirectorioConfiguracionDemo();

}  // namespace ktz::app
