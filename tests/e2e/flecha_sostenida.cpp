// A slider's arrow held down when the serial port has just hung up, with real X input on the real
// window (run under xvfb-run, QT_QPA_PLATFORM=xcb): the step the press makes fails and opens one
// box; the press must end with it, so the slider moves one step at most and no more boxes come,
// however long the button stays down. Exit 0 passes, 1 fails, 77 skips.
#include <QApplication>
#include <QScrollBar>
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
#include "sim/pty_serie.h"
#include "ui/qt/eventos_qt.h"
#include "ui/qt/frm_main.h"
#include "ui/qt/mensajes_qt.h"

namespace {

// The program's own boxes, counted.
struct MensajesContados : ktz::anfitrion::Mensajes {
  void Mostrar(const std::string& texto, const std::string& titulo,
               ktz::anfitrion::Icono icono) override {
    ++cajas;
    std::printf("box: %s\n", texto.c_str());
    reales.Mostrar(texto, titulo, icono);
  }
  ktz::ui::MensajesQt reales;
  int cajas = 0;
};

int Falla(const char* que) {
  std::printf("FAIL: %s\n", que);
  return 1;
}

bool Xdotool(const std::string& argumentos) {
  return std::system(("xdotool " + argumentos).c_str()) == 0;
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

  // The board answers the start-up's 28 reads, then the line drops, as a pulled cable.
  ktz::sim::Controlador placa;
  ktz::sim::Fallas fallas;
  fallas.desconectarTras = 28;
  placa.FijarFallas(fallas);
  ktz::sim::PtySerie pty(placa);
  const ktz::prueba::DirectorioTemporal carpeta;
  ktz::prueba::GuardarBytes(
      carpeta.Archivo("Conf.ini"),
      "[Settings]\nModo=0\nPuerto=1\nBaudios=9600\n[Puertos]\nCOM1=" + pty.RutaEsclavo() + "\n");

  ktz::ui::EventosQt eventos;
  ktz::cli::ControlSerieTermios puerto(eventos);
  ktz::settings::Variables variables;
  ktz::settings::Funciones funciones(carpeta.Ruta().string(), eventos);
  MensajesContados mensajes;
  ktz::sim::PlataformaHidVirtual hid;
  ktz::ui::frmMain ventana(variables, funciones, eventos, mensajes, puerto, hid);
  ventana.AlLeerPuertos([&](const ktz::links::MapaPuertos& m) { puerto.FijarPuertos(m); });
  ventana.Form_Load();
  QScrollBar* barra = ventana.VS1(4);
  if (!ventana.isVisible() || barra->value() != 128) return Falla("the panel did not load");

  // Wait, with the loop running, until the board has dropped the line and the port has seen it.
  QTimer tic;
  tic.start(20);
  const auto esperar = [&](std::chrono::milliseconds lapso, const std::function<bool()>& hasta) {
    return ktz::anfitrion::EsperarHasta(eventos, hasta, eventos.Ahora() + lapso);
  };
  if (!esperar(std::chrono::seconds(10), [&] { return !pty.Conectado(); })) {
    return Falla("the board did not drop the line");
  }
  esperar(std::chrono::milliseconds(300), [] { return false; });

  // Press and hold channel 5's down arrow; the box comes up; the user reads it for two seconds
  // (the arrow's repeat starts after half a second) and presses Return; then lets go.
  const QPoint flecha = barra->mapToGlobal(QPoint(barra->width() / 2, barra->height() - 6));
  QTimer::singleShot(2000, [] { Xdotool("key Return"); });
  if (!Xdotool("mousemove " + std::to_string(flecha.x()) + " " + std::to_string(flecha.y()) +
               " mousedown 1")) {
    return Falla("xdotool could not press");
  }
  esperar(std::chrono::seconds(5), [&] { return mensajes.cajas > 0; });
  esperar(std::chrono::milliseconds(2500), [] { return false; });
  Xdotool("mouseup 1");
  esperar(std::chrono::milliseconds(500), [] { return false; });

  std::printf("boxes %d, slider 5 at %d (was 128)\n", mensajes.cajas, barra->value());
  if (mensajes.cajas != 1) return Falla("not exactly one box");
  if (barra->value() > 129) return Falla("the slider went on stepping under the box");
  if (variables.PuertoAbierto) return Falla("the lost port still counts as open");
  std::printf("held arrow on a lost port: one box, the slider moved %d step\n",
              barra->value() - 128);
  return 0;
}
