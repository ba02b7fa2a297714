// The board's PWM parameters round-trip through the channels window over USB, with real X input
// on the real windows (run under xvfb-run, QT_QPA_PLATFORM=xcb) against the in-process virtual
// board: Ctrl+L opens the window, whose PWM boxes show what the board holds; one value typed over,
// Return accepts; the board then holds it, and that one "O" is all that went out. Exit 0 passes,
// 1 fails, 77 skips.
#include <QApplication>
#include <QLineEdit>
#include <QPointer>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "apoyo/directorio_temporal.h"
#include "dobles/eventos_falsos.h"
#include "plataforma/posix/control_serie_termios.h"
#include "sim/controlador.h"
#include "sim/hid_virtual.h"
#include "ui/qt/eventos_qt.h"
#include "ui/qt/frm_canales.h"
#include "ui/qt/frm_main.h"

namespace {

int Falla(const std::string& que) {
  std::printf("FAIL: %s\n", que.c_str());
  return 1;
}

bool Xdotool(const std::string& argumentos) {
  return std::system(("xdotool " + argumentos).c_str()) == 0;
}

bool Clic(const QPoint& p) {
  return Xdotool("mousemove " + std::to_string(p.x()) + " " + std::to_string(p.y()) + " click 1");
}

}  // namespace

int main(int argc, char** argv) {
  if (std::system("command -v xdotool >/dev/null") != 0) {
    std::printf("SKIP: xdotool is not installed\n");
    return 77;
  }
  QApplication aplicacion(argc, argv);
  if (QGuiApplication::platformName() != QLatin1String("xcb")) {
    std::printf("SKIP: needs an X display (platform %s)\n",
                qPrintable(QGuiApplication::platformName()));
    return 77;
  }

  // A board whose every PWM parameter differs: start 30 + channel, width 90 + channel.
  ktz::sim::Configuracion memoria;
  for (int i = 0; i < ktz::sim::kCanales; ++i) {
    memoria.inicioPwm[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(30 + i);
    memoria.anchoPwm[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(90 + i);
  }
  ktz::sim::Controlador placa(memoria);
  ktz::sim::PlataformaHidVirtual hid;
  hid.AgregarControlador(placa);
  const ktz::prueba::DirectorioTemporal carpeta;
  ktz::prueba::GuardarBytes(carpeta.Archivo("Conf.ini"), "[Settings]\nModo=1\n");

  ktz::ui::EventosQt eventos;
  ktz::cli::ControlSerieTermios puerto(eventos);
  ktz::settings::Variables variables;
  ktz::settings::Funciones funciones(carpeta.Ruta().string(), eventos);
  ktz::dobles::MensajesGrabados mensajes;
  ktz::ui::frmMain ventana(variables, funciones, eventos, mensajes, puerto, hid);
  ventana.Form_Load();
  if (!ventana.isVisible() || placa.registro().Cantidad() != 28) {
    return Falla("the panel did not load over USB");
  }

  QTimer tic;
  tic.start(20);
  const auto esperar = [&](std::chrono::milliseconds lapso, const std::function<bool()>& hasta) {
    return ktz::anfitrion::EsperarHasta(eventos, hasta, eventos.Ahora() + lapso);
  };
  const auto pausa = [&](int ms) { esperar(std::chrono::milliseconds(ms), [] { return false; }); };
  pausa(300);

  // A click on the board's picture gives the window the keyboard; Ctrl+L.
  Clic(ventana.mapToGlobal(QPoint(548, 138)));
  pausa(300);
  Xdotool("key ctrl+l");
  if (!esperar(std::chrono::seconds(10), [&] { return ventana.Canales() != nullptr; })) {
    return Falla("Ctrl+L opened no channels window");
  }
  QPointer<ktz::ui::FrmCanales> canales = ventana.Canales();
  const std::size_t tras = 28;
  if (!esperar(std::chrono::seconds(10),
               [&] { return placa.registro().Cantidad() >= tras + 56; })) {
    return Falla("the window did not read the 56 PWM parameters");
  }
  pausa(300);
  using ktz::panel::ColumnaCanal;
  for (int i = 0; i < ktz::sim::kCanales; ++i) {
    const QString inicio = canales->Caja({i, ColumnaCanal::InicioPwm})->text();
    const QString ancho = canales->Caja({i, ColumnaCanal::AnchoPwm})->text();
    if (inicio != QString::number(30 + i) || ancho != QString::number(90 + i)) {
      return Falla("row " + std::to_string(i + 1) + " shows " + inicio.toStdString() + " and " +
                   ancho.toStdString() + ", not what the board holds");
    }
  }

  // Channel 7's PWM start typed over with 77, Return.
  QLineEdit* caja = canales->Caja({6, ColumnaCanal::InicioPwm});
  Clic(caja->mapToGlobal(caja->rect().center()));
  pausa(200);
  Xdotool("key ctrl+a");
  Xdotool("type --delay 20 77");
  Xdotool("key Return");
  if (!esperar(std::chrono::seconds(10), [&] { return canales.isNull(); })) {
    return Falla("Return did not accept the channels window");
  }
  pausa(200);

  const auto mensajesTodos = placa.registro().Mensajes();
  std::vector<std::vector<std::uint8_t>> despues;
  for (std::size_t i = tras + 56; i < mensajesTodos.size(); ++i) {
    despues.push_back(mensajesTodos[i].bytes);
  }
  if (despues != std::vector<std::vector<std::uint8_t>>{{'O', 6, 77}}) {
    return Falla("Aceptar sent " + std::to_string(despues.size()) + " messages, not the one O");
  }
  if (placa.InicioPwm(6) != 77 || placa.AnchoPwm(6) != 96 || placa.InicioPwm(5) != 35) {
    return Falla("the board does not hold the new value alone");
  }
  if (!mensajes.vistos.empty()) return Falla("a message box: " + mensajes.vistos[0].texto);
  std::printf("PWM over USB: 56 values read and shown, channel 7's start set to 77 by one O\n");
  return 0;
}
