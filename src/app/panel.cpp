#include "app/panel.h"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QStandardPaths>
#include <QTimer>
#include <cstdio>
#include <memory>

#include "panel/api_local.h"
#include "panel/textos.h"
#include "plataforma/posix/canal_unix.h"
#include "plataforma/posix/mandos_evdev.h"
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

int EjecutarPanel(const std::string& directorioConfiguracion, cli::EventosDescriptores& eventos,
                  links::ControlSerie& puertoSerie, links::hid::Plataforma& plataforma,
                  std::function<void(const links::MapaPuertos&)> alLeerPuertos, Placa placa) {
  settings::Variables variables;
  settings::Funciones funciones(directorioConfiguracion, eventos);
  ui::MensajesQt mensajes;
  // The game controllers, heard from this loop; they outlive the window that listens to them.
  cli::MandosEvdev mandos(eventos);
  ui::frmMain ventana(variables, funciones, eventos, mensajes, puertoSerie, plataforma);
  ventana.AlLeerPuertos(std::move(alLeerPuertos));
  ventana.Logica().UsarMandos(mandos);
  if (placa == Placa::Virtual) {
    ventana.setWindowTitle(ventana.windowTitle() + QString::fromUtf8(panel::kMarcaDemo));
  }

  // The local API, served from this loop while the window lives (declared after it, so gone
  // before it). A panel that cannot serve runs on without it.
  panel::ApiDeVentana servida = panel::ServirApiDeVentana(
      ventana.Logica(), cli::ServirLocal(eventos, cli::DireccionPanel()), placa == Placa::Virtual);
  const std::string& sinApi = servida.sinApi;

  // Message boxes may show before the window does, so the program ends when the window closes,
  // not when the last visible window does.
  QGuiApplication::setQuitOnLastWindowClosed(false);
  QObject::connect(&ventana, &ui::frmMain::Cerrado, qApp, &QCoreApplication::quit,
                   Qt::QueuedConnection);
  // The start sequence runs inside the main loop, so closing the window during it ends the loop.
  QTimer::singleShot(0, &ventana, [&ventana, &mensajes, &sinApi] {
    ventana.Form_Load();
    if (!sinApi.empty() && ventana.isVisible()) {
      mensajes.Mostrar(sinApi, "API local", anfitrion::Icono::Advertencia);
    }
  });
  return QCoreApplication::exec();
}

}  // namespace ktz::app
