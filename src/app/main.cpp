// ktz-servo28: the KTZ-Servo 28 control panel.
#include <QApplication>
#include <cstdio>
#include <cstring>
#include <memory>

#include "app/panel.h"
#include "links/hid/plataforma_del_sistema.h"
#include "plataforma/posix/control_serie_termios.h"
#include "sim/demo_pty.h"
#include "ui/qt/eventos_qt.h"

namespace {

constexpr const char* kAyuda =
    "Uso: ktz-servo28 [--demo [--trace]] [--help] [--version]\n"
    "Panel de control de la controladora de servos KTZ-Servo 28 (USB o RS-232).\n"
    "La configuración se guarda en Conf.ini, junto al programa; si esa carpeta no admite\n"
    "escritura, en ~/.config/ktz-servo28.\n"
    "\n"
    "  --demo     usa una controladora virtual en lugar de la placa: responde por USB y en\n"
    "             todos los puertos COM; su configuración va aparte, en la caché del usuario\n"
    "  --trace    con --demo, escribe en la salida cada mensaje que recibe la controladora\n";

struct Opciones {
  bool demo = false;
  bool traza = false;
};

// --help and --version answer without a display; Qt's own options pass through to it.
bool Responder(int argc, char** argv, Opciones& opciones, int& salida) {
  // Arguments are checked in order, so the first --help, -h or --version returns at once and later
  // ones are not read; unrecognised arguments are left for QApplication.
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::fputs(kAyuda, stdout);
      salida = 0;
      return true;
    }
    if (std::strcmp(argv[i], "--version") == 0) {
      std::printf("ktz-servo28 %s\n", KTZ_VERSION);
      salida = 0;
      return true;
    }
    if (std::strcmp(argv[i], "--demo") == 0) opciones.demo = true;
    if (std::strcmp(argv[i], "--trace") == 0) opciones.traza = true;
  }
  // Checked only after the whole loop, so --trace --help still prints the help and exits 0, while
  // --trace alone exits with status 2.
  if (opciones.traza && !opciones.demo) {
    std::fputs("ktz-servo28: --trace va con --demo\n", stderr);
    salida = 2;
    return true;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  Opciones opciones;
  int salida = 0;
  if (Responder(argc, argv, opciones, salida)) return salida;

  QApplication aplicacion(argc, argv);
  QApplication::setApplicationName(QStringLiteral("ktz-servo28"));
  QApplication::setApplicationVersion(QStringLiteral(KTZ_VERSION));

  ktz::ui::EventosQt eventos;
  // Built on the Qt event source and shared by both paths below.
  ktz::cli::ControlSerieTermios puertoSerie(eventos);
  if (opciones.demo) {
    // The lambda captures puertoSerie and demo by reference; both are locals of this scope, so
    // they outlive EjecutarPanel.
    ktz::sim::DemoPty demo(opciones.traza ? stdout : nullptr);
    // Whatever the settings name, every port reaches the virtual board.
    return ktz::app::EjecutarPanel(
        ktz::app::DirectorioConfiguracionDemo(), eventos, puertoSerie, demo.Hid(),
        [&](const ktz::links::MapaPuertos&) { puertoSerie.FijarPuertos(demo.Puertos()); },
        ktz::app::Placa::Virtual);
  }
  // The system HID platform is held here for the rest of main, so it lives as long as the panel
  // runs.
  const auto plataforma = ktz::links::hid::PlataformaDelSistema();
  return ktz::app::EjecutarPanel(ktz::app::DirectorioConfiguracion(), eventos, puertoSerie,
                                 *plataforma,
                                 [&puertoSerie](const ktz::links::MapaPuertos& puertos) {
                                   puertoSerie.FijarPuertos(puertos);
                                 });
}
