// The sequence window's playback, behaviour only (the main window and the sequence window on their
// recorded views), in real time on the console event layer, over a serial line simulated at its
// true speed: how far the servos lag behind the timeline, the longest time the event loop was kept
// from its events during playback, and the processor share of a playback, at 9600 and 115200 baud.
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "apoyo/directorio_temporal.h"
#include "dobles/eventos_falsos.h"
#include "dobles/vista_grabada.h"
#include "eventos_medidos.h"
#include "linea_simulada.h"
#include "links/modulo_rs232.h"
#include "panel/principal.h"
#include "panel/ventana_secuencia.h"
#include "panel_en_linea.h"
#include "plataforma/posix/eventos_posix.h"
#include "poses/reproductor.h"
#include "settings/funciones.h"

namespace {

using ktz::banco::Cpu;
using ktz::banco::EventosMedidos;
using ktz::banco::Mediana;
using ktz::banco::Ms;
using Reloj = std::chrono::steady_clock;
using ktz::anfitrion::Instante;
using ktz::panel::BotonSecuencia;
using ktz::panel::CampoPaso;

int Medir(int baudios) {
  ktz::prueba::DirectorioTemporal carpeta;
  std::ofstream(carpeta.Ruta() / "Conf.ini")
      << "[Settings]\nModo=0\nPuerto=1\nBaudios=" << baudios << "\n";
  ktz::banco::PanelEnLinea banco(carpeta.Ruta(), baudios);
  auto& ev = banco.ev;
  auto& linea = banco.linea;
  auto& placa = banco.placa;
  auto& vista = banco.vista;
  auto& panel = banco.panel;
  // The line answers nothing: the start's refresh gives up after three channels.
  panel.Form_Load();
  panel.AbrirSecuencia();
  auto& v = *vista.secuencia;

  // Every slider at `p` by the user, with Check1 set so nothing is sent.
  const auto poner = [&](int p) {
    vista.check1 = true;
    for (int i = 0; i < 28; ++i) vista.Mover(i, p);
    vista.check1 = false;
  };
  // Two steps of 2 s: every channel up from 1 to 255, then back down; the first one selected.
  poner(1);
  v.Pulsar(BotonSecuencia::Anadir);
  poner(255);
  v.Pulsar(BotonSecuencia::Anadir);
  v.Pulsar(BotonSecuencia::Subir);
  v.Editar(0, CampoPaso::Duracion, "2");
  v.Editar(1, CampoPaso::Duracion, "2");
  poner(1);

  const auto viaje = placa.TiempoEnLinea(ktz::poses::Reproductor::kBytesT);
  const std::size_t antes = linea.llegadas.size();
  const int etiquetas0 = vista.valoresFijados[0];
  ev.Medir(true);
  const double cpu0 = Cpu();
  const auto t0 = Reloj::now();
  const auto inicio = t0 + viaje;  // the timeline's origin, as the player sets it
  v.Pulsar(BotonSecuencia::Reproducir);
  const auto pared = Reloj::now() - t0;
  const double cpu = Cpu() - cpu0;
  const auto ausencia = ev.MayorAusencia();
  ev.Medir(false);
  const int etiquetas = vista.valoresFijados[0] - etiquetas0;
  const std::size_t despues = linea.llegadas.size();
  bool exactas = true;
  for (int i = 0; i < 28; ++i) exactas = exactas && vista.Barra(i).valor == 1;

  // The same motion with every message painted, as the window did before its repaints were
  // spaced: the player's callback sets the sliders and labels each time.
  poner(1);
  const ktz::poses::Secuencia secuencia = panel.SecuenciaAbierta()->Secuencia();
  ktz::poses::Reproductor cadaMensaje(placa, ev, {});
  cadaMensaje.SeguirReglas(panel.Canales());
  cadaMensaje.AlEnviarCada(
      [&](const ktz::links::Posiciones& p, std::size_t) { panel.FijarPose(p); });
  std::array<std::uint8_t, 28> desde{};
  desde.fill(1);
  const int etiquetasAntes0 = vista.valoresFijados[0];
  const double cpuAntes0 = Cpu();
  const auto tAntes0 = Reloj::now();
  {
    // Busy, as the window's playback is.
    const ktz::panel::Principal::Ocupado ocupado(panel);
    cadaMensaje.Reproducir(secuencia, 1, desde);
  }
  const double paredAntes = std::chrono::duration<double>(Reloj::now() - tAntes0).count();
  const double cpuAntes = Cpu() - cpuAntes0;
  const int etiquetasAntes = vista.valoresFijados[0] - etiquetasAntes0;

  std::vector<ktz::bench::LineaSimulada::Llegada> ts;
  for (std::size_t k = antes; k < despues; ++k) {
    if (!linea.llegadas[k].bytes.empty() && linea.llegadas[k].bytes[0] == 'T') {
      ts.push_back(linea.llegadas[k]);
    }
  }
  // The timeline instant at which channel 1 reaches `p`: up in the first 2 s, down after.
  std::size_t primeraBajada = ts.size();
  for (std::size_t k = 1; k < ts.size(); ++k) {
    if (static_cast<unsigned char>(ts[k].bytes[1]) <
        static_cast<unsigned char>(ts[k - 1].bytes[1])) {
      primeraBajada = k;
      break;
    }
  }
  std::vector<double> retraso;
  for (std::size_t k = 0; k < ts.size(); ++k) {
    const int p = static_cast<unsigned char>(ts[k].bytes[1]);
    const double fr = (p - 1) / 254.0;
    const double seg = k >= primeraBajada ? 2.0 + 2.0 * (1 - fr) : 2.0 * fr;
    const auto t =
        inicio + std::chrono::duration_cast<Reloj::duration>(std::chrono::duration<double>(seg));
    retraso.push_back(Ms(ts[k].cuando - t));
  }
  if (ts.empty()) {
    std::printf("panel playback at %d baud: no \"T\" left the panel\n", baudios);
    return 1;
  }
  std::printf("panel playback at %d baud: 4 s of motion, %zu \"T\" messages, period %.1f ms\n",
              baudios, ts.size(),
              Ms(std::max<Reloj::duration>(std::chrono::ceil<std::chrono::milliseconds>(viaje),
                                           std::chrono::milliseconds(20))));
  std::printf(
      "  lag of the servos (each message's arrival) behind the timeline: median %.2f ms, largest "
      "%.2f ms (+-%.1f ms of position rounding; goals: under 1 ms and 5 ms)\n",
      Mediana(retraso), *std::max_element(retraso.begin(), retraso.end()), 2000.0 / 254 / 2);
  std::printf(
      "  longest the event loop waited for control during playback: %.2f ms (goal: under "
      "20 ms)\n",
      Ms(ausencia));
  std::printf("  processor share of the playback: %.2f %% (%.3f s of processor in %.3f s)%s\n",
              100.0 * cpu / std::chrono::duration<double>(pared).count(), cpu,
              std::chrono::duration<double>(pared).count(),
              baudios == 115200 ? " (goal: under 5 %)" : "");
  const double segundos = std::chrono::duration<double>(pared).count();
  std::printf(
      "  the sliders' and value labels' updates: %d (%.1f a second; goal: about 30 at most), the "
      "last positions "
      "shown exactly at the end: %s; painted at every message, as before: %d (%.1f a second), "
      "processor share %.2f %% (%.3f s in %.3f s)\n",
      etiquetas, etiquetas / segundos, exactas ? "yes" : "NO", etiquetasAntes,
      etiquetasAntes / paredAntes, 100.0 * cpuAntes / paredAntes, cpuAntes, paredAntes);
  return exactas ? 0 : 1;
}

}  // namespace

int main() {
  return Medir(9600) | Medir(115200);
}
