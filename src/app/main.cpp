// ktz-servo28: the KTZ-Servo 28 control panel.
#include <QApplication>
#include <QCommandLineParser>

#include "app/panel.h"
#include "links/hid/plataforma_del_sistema.h"
#include "ui/qt/control_serie_qt.h"
#include "ui/qt/eventos_qt.h"
#include "ui/qt/mensajes_qt.h"

int main(int argc, char** argv) {
  QApplication aplicacion(argc, argv);
  QApplication::setApplicationName(QStringLiteral("ktz-servo28"));
  QApplication::setApplicationDisplayName(QString::fromUtf8(ktz::ui::kTituloAplicacion));
  QApplication::setApplicationVersion(QStringLiteral(KTZ_VERSION));

  QCommandLineParser opciones;
  opciones.setApplicationDescription(
      QStringLiteral("Panel de control de la controladora de servos KTZ-Servo 28 (USB o RS-232).\n"
                     "La configuración se guarda en Conf.ini, junto al programa."));
  opciones.addHelpOption();
  opciones.addVersionOption();
  opciones.process(aplicacion);

  ktz::ui::EventosQt eventos;
  ktz::ui::ControlSerieQt puertoSerie;
  const auto plataforma = ktz::links::hid::PlataformaDelSistema();
  return ktz::app::EjecutarPanel(
      eventos, puertoSerie, *plataforma,
      [&puertoSerie](const ktz::ui::MapaPuertos& puertos) { puertoSerie.FijarPuertos(puertos); });
}
