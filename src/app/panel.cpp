#include "app/panel.h"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QStandardPaths>
#include <QTimer>

#include "settings/funciones.h"
#include "settings/variables.h"
#include "ui/qt/mensajes_qt.h"

namespace ktz::app {

namespace {
std::string Preparado(const QString& directorio) {
  QDir().mkpath(directorio);
  return QDir::toNativeSeparators(directorio).toStdString();
}
}  // namespace

std::string DirectorioConfiguracion() {
  const QString programa = QCoreApplication::applicationDirPath();
  if (QFileInfo(programa).isWritable()) return QDir::toNativeSeparators(programa).toStdString();
  return Preparado(QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation));
}

std::string DirectorioConfiguracionDemo() {
  return Preparado(QStandardPaths::writableLocation(QStandardPaths::CacheLocation) +
                   QStringLiteral("/demo"));
}

int EjecutarPanel(const std::string& directorioConfiguracion, anfitrion::Eventos& eventos,
                  links::ControlSerie& puertoSerie, links::hid::Plataforma& plataforma,
                  std::function<void(const links::MapaPuertos&)> alLeerPuertos, Placa placa) {
  settings::Variables variables;
  settings::Funciones funciones(directorioConfiguracion, eventos);
  ui::MensajesQt mensajes;
  ui::frmMain ventana(variables, funciones, eventos, mensajes, puertoSerie, plataforma);
  ventana.AlLeerPuertos(std::move(alLeerPuertos));
  if (placa == Placa::Virtual) {
    ventana.setWindowTitle(ventana.windowTitle() + QString::fromUtf8(kMarcaDemo));
  }

  // Message boxes may show before the window does, so the program ends when the window closes,
  // not when the last visible window does.
  QGuiApplication::setQuitOnLastWindowClosed(false);
  QObject::connect(&ventana, &ui::frmMain::Cerrado, qApp, &QCoreApplication::quit,
                   Qt::QueuedConnection);
  // The start sequence runs inside the main loop, so closing the window during it ends the loop.
  QTimer::singleShot(0, &ventana, [&ventana] { ventana.Form_Load(); });
  return QCoreApplication::exec();
}

}  // namespace ktz::app
