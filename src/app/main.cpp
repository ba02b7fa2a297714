// ktz-servo28: the KTZ-Servo 28 control panel.
#include <QApplication>
#include <cstdio>
#include <cstring>

#include "app/panel.h"
#include "links/hid/plataforma_del_sistema.h"
#include "ui/qt/control_serie_qt.h"
#include "ui/qt/eventos_qt.h"

namespace {

constexpr const char* kAyuda =
    "Uso: ktz-servo28 [--help] [--version]\n"
    "Panel de control de la controladora de servos KTZ-Servo 28 (USB o RS-232).\n"
    "La configuración se guarda en Conf.ini, junto al programa.\n";

// --help and --version answer without a display; every other argument is Qt's.
bool Responder(int argc, char** argv, int& salida) {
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
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  int salida = 0;
  if (Responder(argc, argv, salida)) return salida;

  QApplication aplicacion(argc, argv);
  QApplication::setApplicationName(QStringLiteral("ktz-servo28"));
  QApplication::setApplicationVersion(QStringLiteral(KTZ_VERSION));

  ktz::ui::EventosQt eventos;
  ktz::ui::ControlSerieQt puertoSerie;
  const auto plataforma = ktz::links::hid::PlataformaDelSistema();
  return ktz::app::EjecutarPanel(
      eventos, puertoSerie, *plataforma,
      [&puertoSerie](const ktz::ui::MapaPuertos& puertos) { puertoSerie.FijarPuertos(puertos); });
}
