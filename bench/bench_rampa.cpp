// A ramp of all 28 channels from the main window, behaviour only (the main window on its recorded
// view), in real time on the console event layer, over a serial line simulated at its true speed:
// the processor share of the ramp, the longest time the event loop was kept from its events, and
// how far each message arrives behind its frame, at 9600 and 115200 baud.
#include <algorithm>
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
#include "links/marcha.h"
#include "links/modulo_rs232.h"
#include "panel/principal.h"
#include "panel_en_linea.h"
#include "plataforma/posix/eventos_posix.h"
#include "settings/funciones.h"

namespace {

using ktz::banco::Cpu;
using ktz::banco::EventosMedidos;
using ktz::banco::Mediana;
using ktz::banco::Ms;
using Reloj = std::chrono::steady_clock;
using ktz::anfitrion::Instante;

int Medir(int baudios) {
  // Every channel limited to 254 units a second and 508 a second per second: 2..255 in 1.5 s.
  constexpr int kVelocidad = 254;
  constexpr int kAceleracion = 508;
  ktz::prueba::DirectorioTemporal carpeta;
  {
    std::ofstream conf(carpeta.Ruta() / "Conf.ini");
    conf << "[Settings]\nModo=0\nPuerto=1\nBaudios=" << baudios << "\n[Canales]\n";
    for (int i = 1; i <= 28; ++i) {
      conf << "Velocidad" << i << "=" << kVelocidad << "\nAceleracion" << i << "=" << kAceleracion
           << "\n";
    }
  }
  ktz::banco::PanelEnLinea banco(carpeta.Ruta(), baudios);
  auto& ev = banco.ev;
  auto& linea = banco.linea;
  auto& placa = banco.placa;
  auto& vista = banco.vista;
  auto& panel = banco.panel;
  // The line answers nothing: the start's refresh gives up, no position is known; each channel's
  // first move goes at once and makes it known.
  panel.Form_Load();
  for (int i = 0; i < 28; ++i) vista.Mover(i, 2);
  ktz::anfitrion::EsperarHasta(
      ev, [&] { return placa.BytesPorEnviar() == 0; }, ev.Ahora() + std::chrono::seconds(5));

  const auto periodo = panel.Rampas().Periodo();
  const auto viaje = placa.TiempoEnLinea(29);
  std::vector<std::pair<int, int>> todos;
  for (int i = 0; i < 28; ++i) todos.emplace_back(i, 255);
  const std::size_t antes = linea.llegadas.size();
  ev.Medir(true);
  const double cpu0 = Cpu();
  const auto t0 = Reloj::now();
  panel.MoverDeslizadores(todos);
  ktz::anfitrion::EsperarHasta(
      ev, [&] { return !panel.Rampas().EnCamino(); }, ev.Ahora() + std::chrono::seconds(30));
  const auto pared = Reloj::now() - t0;
  const double cpu = Cpu() - cpu0;
  const auto ausencia = ev.MayorAusencia();
  ev.Medir(false);

  // The timer's frames fall due at t0 + n·frame; a message handed over in frame n arrives once its
  // bytes have crossed the line. Its lag is how long after frame n's moment that is, less the
  // crossing; frames between the first and the last without a message are counted.
  std::vector<double> retraso;
  long primera = -1;
  long anteriorCuadro = -1;
  int sinMensaje = 0;
  int ultima = 0;
  for (std::size_t k = antes; k < linea.llegadas.size(); ++k) {
    const auto& l = linea.llegadas[k];
    if (l.bytes.empty() || l.bytes[0] != 'T') continue;
    const auto entrega = l.cuando - viaje - t0;
    const long n = static_cast<long>(entrega / periodo);
    if (primera < 0) primera = n;
    if (anteriorCuadro >= 0 && n > anteriorCuadro + 1)
      sinMensaje += static_cast<int>(n - anteriorCuadro - 1);
    anteriorCuadro = n;
    retraso.push_back(Ms(entrega - n * periodo));
    ultima = static_cast<unsigned char>(l.bytes[1]);
  }
  if (retraso.empty()) {
    std::printf("28-channel ramp at %d baud: no \"T\" left the panel\n", baudios);
    return 1;
  }
  ktz::links::Canal canal;
  canal.velocidad = kVelocidad;
  canal.aceleracion = kAceleracion;
  std::printf(
      "28-channel ramp at %d baud: 2 -> 255 (profile %.3f s), %zu \"T\" messages, frame %.0f ms, "
      "the last carrying %d, done in %.3f s\n",
      baudios, std::chrono::duration<double>(ktz::links::TiempoDeMarcha(canal, 253)).count(),
      retraso.size(), Ms(periodo), ultima, std::chrono::duration<double>(pared).count());
  std::printf(
      "  lag of each message's arrival behind its frame: median %.2f ms, largest %.2f ms (goal: "
      "under one frame); frames without a message between the first and the last: %d\n",
      Mediana(retraso), *std::max_element(retraso.begin(), retraso.end()), sinMensaje);
  std::printf(
      "  longest the event loop waited for control during the ramp: %.2f ms (goal: under "
      "20 ms)\n",
      Ms(ausencia));
  std::printf(
      "  processor share of the ramp: %.2f %% (%.3f s of processor in %.3f s) (goal: "
      "under 5 %%)\n",
      100.0 * cpu / std::chrono::duration<double>(pared).count(), cpu,
      std::chrono::duration<double>(pared).count());
  return 0;
}

}  // namespace

int main() {
  return Medir(9600) | Medir(115200);
}
