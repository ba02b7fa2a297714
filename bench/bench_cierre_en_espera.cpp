// Closing the main window while its start-up refresh waits on a silent controller: from the close
// to the refresh giving up (and, over USB, the panel and its reader threads gone). The close falls
// at a different point of the wait for each round. Serial mode: the termios serial control on a
// pty. USB mode: the in-process HID stack, a controller that takes every command and never answers;
// there also one whole silent refresh, for its processor share and the longest stall of a 20 ms
// timer (how long the window could not have repainted).
#include <QApplication>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "apoyo/directorio_temporal.h"
#include "apoyo/panel_qt.h"
#include "banco_serie.h"
#include "sim/controlador.h"
#include "sim/hid_virtual.h"
#include "sim/pty_serie.h"

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication aplicacion(argc, argv);

  constexpr int kVeces = 12;
  std::vector<double> tardanzas;
  for (int i = 0; i < kVeces; ++i) {
    const ktz::prueba::DirectorioTemporal carpeta;
    ktz::sim::Controlador placa;
    ktz::sim::Fallas silencio;
    silencio.silencioso = true;
    placa.FijarFallas(silencio);
    ktz::sim::PtySerie pty(placa);
    ktz::prueba::GuardarBytes(
        carpeta.Archivo("Conf.ini"),
        "[Settings]\nModo=0\nPuerto=1\nBaudios=9600\n[Puertos]\nCOM1=" + pty.RutaEsclavo() + "\n");
    ktz::sim::PlataformaHidVirtual hid;
    ktz::prueba::PanelQt panel(carpeta.Ruta().string(), hid);
    panel.ventana.AlLeerPuertos(
        [&](const ktz::links::MapaPuertos& m) { panel.puerto.FijarPuertos(m); });

    std::chrono::steady_clock::time_point cerrado{};
    QTimer::singleShot(400 + i * 27, [&] {
      cerrado = std::chrono::steady_clock::now();
      panel.ventana.close();
    });
    panel.ventana.Form_Load();
    const auto fin = std::chrono::steady_clock::now();
    if (cerrado == std::chrono::steady_clock::time_point{} || panel.ventana.isVisible()) {
      std::fprintf(stderr, "round %d: the refresh ended before the close\n", i);
      return 1;
    }
    tardanzas.push_back(std::chrono::duration<double, std::milli>(fin - cerrado).count());
  }
  std::sort(tardanzas.begin(), tardanzas.end());
  std::printf(
      "Window closed during a refresh from a silent controller, to the refresh ending "
      "(%d rounds)\n",
      kVeces);
  std::printf("  median %.1f ms, max %.1f ms (target under 500 ms)\n",
              tardanzas[tardanzas.size() / 2], tardanzas.back());

  using Reloj = std::chrono::steady_clock;
  const auto Ms = [](Reloj::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
  };
  // A panel in USB mode over a controller that never answers.
  struct PanelUsb {
    PanelUsb() {
      ktz::sim::Fallas silencio;
      silencio.silencioso = true;
      placa.FijarFallas(silencio);
      hid.AgregarControlador(placa);
      ktz::prueba::GuardarBytes(carpeta.Archivo("Conf.ini"), "[Settings]\nModo=1\n");
      panel = std::make_unique<ktz::prueba::PanelQt>(carpeta.Ruta().string(), hid);
    }
    const ktz::prueba::DirectorioTemporal carpeta;
    ktz::sim::Controlador placa;
    ktz::sim::PlataformaHidVirtual hid;
    std::unique_ptr<ktz::prueba::PanelQt> panel;
  };

  {
    PanelUsb usb;
    Reloj::time_point ultimoTic{};
    Reloj::duration mayorHueco{};
    QTimer tic;
    tic.setTimerType(Qt::PreciseTimer);
    QObject::connect(&tic, &QTimer::timeout, [&] {
      const auto ahora = Reloj::now();
      if (ultimoTic != Reloj::time_point{}) mayorHueco = std::max(mayorHueco, ahora - ultimoTic);
      ultimoTic = ahora;
    });
    tic.start(20);
    const double procesadorAntes = ktz::banco::SegundosDeProcesador();
    const auto inicio = Reloj::now();
    usb.panel->ventana.Form_Load();
    const double pared = ktz::banco::SegundosDesde(inicio);
    const double procesador = ktz::banco::SegundosDeProcesador() - procesadorAntes;
    tic.stop();
    if (!usb.panel->ventana.Cargado() || usb.placa.registro().Cantidad() != 28) {
      std::fprintf(stderr, "the silent USB refresh did not run its 28 reads\n");
      return 1;
    }
    std::printf("Start-up refresh over USB from a silent controller (28 reads of 300 ms)\n");
    std::printf(
        "  wall time %.2f s, processor share %.2f%% (target under 2%%), longest stall of "
        "a 20 ms timer %.1f ms\n",
        pared, 100.0 * procesador / pared, Ms(mayorHueco));
  }

  std::vector<double> tardanzasUsb;
  for (int i = 0; i < kVeces; ++i) {
    auto usb = std::make_unique<PanelUsb>();
    Reloj::time_point cerrado{};
    QTimer::singleShot(400 + i * 27, [&] {
      cerrado = Reloj::now();
      usb->panel->ventana.close();
    });
    usb->panel->ventana.Form_Load();
    const bool abierta = usb->panel->ventana.isVisible();
    usb.reset();  // the window, its links and any reader thread gone
    const auto fin = Reloj::now();
    if (cerrado == Reloj::time_point{} || abierta) {
      std::fprintf(stderr, "USB round %d: the refresh ended before the close\n", i);
      return 1;
    }
    tardanzasUsb.push_back(Ms(fin - cerrado));
  }
  std::sort(tardanzasUsb.begin(), tardanzasUsb.end());
  std::printf(
      "Window closed during that refresh, to the refresh ended and the panel gone (%d "
      "rounds)\n",
      kVeces);
  std::printf("  median %.1f ms, max %.1f ms (target under 500 ms)\n",
              tardanzasUsb[tardanzasUsb.size() / 2], tardanzasUsb.back());
  return 0;
}
