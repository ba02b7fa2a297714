// From a slider's value change in the main window (serial mode, the termios serial control on a
// pty) to the 3 bytes of "S" read at the pty's master side by the virtual controller's thread.
#include <QApplication>
#include <QScrollBar>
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
  const ktz::prueba::DirectorioTemporal carpeta;

  ktz::sim::Controlador placa;
  ktz::sim::PtySerie pty(placa);
  ktz::prueba::GuardarBytes(
      carpeta.Archivo("Conf.ini"),
      "[Settings]\nModo=0\nPuerto=1\nBaudios=115200\n[Puertos]\nCOM1=" + pty.RutaEsclavo() + "\n");
  ktz::sim::PlataformaHidVirtual hid;
  ktz::prueba::PanelQt panel(carpeta.Ruta().string(), hid);
  ktz::ui::frmMain& ventana = panel.ventana;
  ventana.AlLeerPuertos([&](const ktz::links::MapaPuertos& m) { panel.puerto.FijarPuertos(m); });
  ventana.Form_Load();
  if (!panel.variables.PuertoAbierto || !panel.mensajes.vistos.empty()) {
    std::fprintf(stderr, "the panel could not open %s\n", pty.RutaEsclavo().c_str());
    return 1;
  }

  constexpr int kCambios = 500;
  std::vector<double> latencias;
  const std::size_t antes = placa.registro().Cantidad();
  for (int i = 0; i < kCambios; ++i) {
    QScrollBar* barra = ventana.VS1(i % 28);
    const int valor = barra->value() == 255 ? 1 : barra->value() + 1;
    const auto inicio = std::chrono::steady_clock::now();
    barra->setValue(valor);
    // The controller's thread stamps the message when its last byte is read at the master.
    if (!placa.registro().EsperarMensajes(antes + static_cast<std::size_t>(i) + 1,
                                          std::chrono::seconds(5))) {
      std::fprintf(stderr, "change %d never arrived\n", i);
      return 1;
    }
    const auto llegada = placa.registro().Mensajes().back().instante;
    latencias.push_back(std::chrono::duration<double, std::micro>(llegada - inicio).count());
  }
  std::sort(latencias.begin(), latencias.end());
  std::printf("Slider value change to the 3 bytes of \"S\" at the pty master (%d changes)\n",
              kCambios);
  std::printf("  median %.1f us (target under 2000 us)\n", latencias[latencias.size() / 2]);
  std::printf("  p90    %.1f us\n", latencias[latencias.size() * 9 / 10]);
  std::printf("  max    %.1f us\n", latencias.back());
  return 0;
}
