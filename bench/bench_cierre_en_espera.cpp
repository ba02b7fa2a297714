// Closing the main window while its start-up refresh waits on a silent controller (serial mode,
// QSerialPort on a pty): from the close to the refresh giving up. The close falls at a different
// point of the 315 ms wait for each round.
#include <QApplication>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "apoyo/directorio_temporal.h"
#include "apoyo/panel_qt.h"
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
  return 0;
}
