// Takes ("Grabar"). On the virtual clock: a 10-minute take of human-like motion on every channel
// reduced to steps (the reduction's time, steps per second of take) and those steps played back
// through the player (how far each frame lands from the recording, and when). In real time, the
// main window's behaviour over a serial line simulated at 115200 baud: how far each position a
// ramp sends during a take lands from its 20 ms slot, and the processor share of a take while the
// ramps move and while nothing does.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <random>
#include <vector>

#include "apoyo/directorio_temporal.h"
#include "dobles/eventos_falsos.h"
#include "panel_en_linea.h"
#include "poses/reduccion.h"
#include "poses/reproductor.h"
#include "sesion/grabadora.h"

namespace {

using ktz::banco::Cpu;
using ktz::banco::Mediana;
using ktz::banco::Ms;
using ktz::poses::Cuadro;
using Reloj = std::chrono::steady_clock;
using namespace std::chrono_literals;

// A hand on the sliders: each channel holds for 0.3-4 s, then goes to a new place over 0.3-1.5 s
// easing in and out, with a tremor of ±1 on a fifth of its frames while it moves.
std::vector<Cuadro> TomaHumana(std::size_t cuadros) {
  std::mt19937 azar(2026);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  std::vector<Cuadro> r(cuadros);
  for (std::size_t c = 0; c < 28; ++c) {
    double desde = 60 + 130 * u(azar);
    std::size_t k = 0;
    while (k < cuadros) {
      const auto quieto = static_cast<std::size_t>(15 + 185 * u(azar));
      for (std::size_t i = 0; i < quieto && k < cuadros; ++i, ++k) {
        r[k][c] = static_cast<std::uint8_t>(std::lround(desde));
      }
      const double hasta = 20 + 215 * u(azar);
      const auto largo = static_cast<std::size_t>(15 + 60 * u(azar));
      for (std::size_t i = 1; i <= largo && k < cuadros; ++i, ++k) {
        const double f = static_cast<double>(i) / static_cast<double>(largo);
        double v = desde + (hasta - desde) * f * f * (3 - 2 * f);
        if (u(azar) < 0.2) v += u(azar) < 0.5 ? -1 : 1;
        r[k][c] = static_cast<std::uint8_t>(std::clamp(std::lround(v), 1L, 255L));
      }
      desde = hasta;
    }
  }
  return r;
}

// A board that takes every "T" at once and keeps it with its moment: the player's pace only.
class PlacaInstantanea : public ktz::links::Placa {
 public:
  explicit PlacaInstantanea(ktz::dobles::EventosFalsos& ev) : ev_(ev) {}
  struct Envio {
    ktz::anfitrion::Instante cuando;
    ktz::links::Posiciones p;
  };
  std::vector<Envio> envios;
  ktz::links::TipoEnlace Tipo() const override { return ktz::links::TipoEnlace::Usb; }
  ktz::links::Resultado<void> Abrir() override { return {}; }
  void Cerrar() override {}
  bool Conectada() const override { return true; }
  std::string Nombre() const override { return "USB"; }
  ktz::links::Resultado<std::uint8_t> LeerPosicion(int) override { return No(); }
  ktz::links::Resultado<void> EnviarPosicionServo(int, int) override { return No(); }
  ktz::links::Resultado<void> EnviarPosicion(const ktz::links::Posiciones& p) override {
    envios.push_back({ev_.Ahora(), p});
    return {};
  }
  ktz::links::Resultado<void> EnviarComandoInicio(int, int) override { return No(); }
  ktz::links::Resultado<void> EnviarVelocidad(int) override { return No(); }
  ktz::links::Resultado<std::uint8_t> LeerInicioPWM(int) override { return No(); }
  ktz::links::Resultado<std::uint8_t> LeerAnchoPWM(int) override { return No(); }
  ktz::links::Resultado<void> EnviarInicioPWM(int, int) override { return No(); }
  ktz::links::Resultado<void> EnviarAnchoPWM(int, int) override { return No(); }
  ktz::links::Resultado<std::string> LeerID() override { return No(); }
  int BytesPorEnviar() override { return 0; }
  std::chrono::microseconds TiempoEnLinea(std::size_t) const override { return 1ms; }

 private:
  static ktz::links::FallaEnlace No() { return {ktz::links::Motivo::NoDisponible, {}, {}}; }
  ktz::dobles::EventosFalsos& ev_;
};

int Reduccion() {
  const std::size_t n = ktz::sesion::Grabadora::kCuadrosMaximos + 1;
  const std::vector<Cuadro> toma = TomaHumana(n);
  std::vector<double> tiempos;
  std::vector<ktz::poses::PasoSecuencia> pasos;
  for (int vez = 0; vez < 3; ++vez) {
    const auto t0 = Reloj::now();
    pasos = ktz::poses::PasosDeToma(toma, 1);
    tiempos.push_back(Ms(Reloj::now() - t0));
  }
  const double segundos = static_cast<double>(n - 1) * 0.02;
  std::printf(
      "10-minute take of human-like motion on 28 channels (%zu frames): reduced to %zu steps in "
      "%.1f ms (median of 3; goal: under 1 s), %.2f steps per second of take\n",
      n, pasos.size(), Mediana(tiempos), static_cast<double>(pasos.size()) / segundos);
  // One channel at a time, as a hand on one slider moves it.
  std::vector<Cuadro> una(n);
  for (std::size_t k = 0; k < n; ++k) {
    una[k].fill(128);
    una[k][4] = toma[k][4];
  }
  const auto pasosUna = ktz::poses::PasosDeToma(una, 1);
  std::printf("  one channel of it alone: %zu steps, %.2f steps per second of take\n",
              pasosUna.size(), static_cast<double>(pasosUna.size()) / segundos);

  // Played back: the k-th message is frame k's.
  ktz::dobles::EventosFalsos ev;
  PlacaInstantanea placa(ev);
  ktz::poses::Reproductor reproductor(placa, ev, {});
  const auto r = reproductor.Reproducir({pasos}, 1, toma[0]);
  if (!r.Bien() || placa.envios.size() != n - 1) {
    std::printf("  replay: %zu messages for %zu frames\n", placa.envios.size(), n - 1);
    return 1;
  }
  int peor = 0;
  double suma = 0;
  double desfase = 0;
  for (std::size_t k = 0; k < placa.envios.size(); ++k) {
    for (std::size_t c = 0; c < 28; ++c) {
      const int d = std::abs(placa.envios[k].p[c] - toma[k + 1][c]);
      peor = std::max(peor, d);
      suma += d;
    }
    const auto esperado = placa.envios[0].cuando + 20ms * static_cast<int>(k);
    desfase = std::max(desfase, std::abs(Ms(placa.envios[k].cuando - esperado)));
  }
  std::printf(
      "  replay through the player: largest deviation %d unit(s) (goal: within the tolerance, "
      "1), mean %.3f units; largest time off its frame %.3f ms (goal: under one frame)\n",
      peor, suma / (28.0 * static_cast<double>(placa.envios.size())), desfase);
  return peor <= 1 ? 0 : 1;
}

int EnTiempoReal() {
  ktz::prueba::DirectorioTemporal carpeta;
  {
    std::ofstream conf(carpeta.Ruta() / "Conf.ini");
    conf << "[Settings]\nModo=0\nPuerto=1\nBaudios=115200\n[Canales]\n";
    for (int i = 1; i <= 4; ++i) conf << "Velocidad" << i << "=100\n";
  }
  ktz::banco::PanelEnLinea banco(carpeta.Ruta(), 115200);
  auto& ev = banco.ev;
  auto& panel = banco.panel;
  panel.Form_Load();
  // Where each servo stands becomes known by a first move, sent at once.
  for (int i = 0; i < 28; ++i) banco.vista.Mover(i, 50);
  ktz::anfitrion::EsperarHasta(
      ev, [&] { return banco.placa.BytesPorEnviar() == 0; }, ev.Ahora() + 2s);
  const auto viaje = banco.placa.TiempoEnLinea(29);

  // A take while four channels ramp 50 -> 250 and back (2 s each way at 100 units a second).
  const auto medir = [&](bool grabar, double& cpu, double& pared) {
    const std::size_t antes = banco.linea.llegadas.size();
    const double cpu0 = Cpu();
    const auto t0 = Reloj::now();
    if (grabar) panel.IniciarToma();
    const auto inicio = ev.Ahora();
    for (const int destino : {250, 50}) {
      std::vector<std::pair<int, int>> cuatro;
      for (int i = 0; i < 4; ++i) cuatro.emplace_back(i, destino);
      panel.MoverDeslizadores(cuatro);
      ktz::anfitrion::EsperarHasta(
          ev, [&] { return !panel.Rampas().EnCamino(); }, ev.Ahora() + 10s);
    }
    const auto toma = grabar ? panel.TerminarToma() : std::nullopt;
    pared = std::chrono::duration<double>(Reloj::now() - t0).count();
    cpu = Cpu() - cpu0;
    // Each message's hand-over, against the 20 ms slots of the take.
    std::vector<double> fuera;
    std::vector<int> porCuadro;
    for (std::size_t k = antes; k < banco.linea.llegadas.size(); ++k) {
      const auto entrega = banco.linea.llegadas[k].cuando - viaje - inicio;
      const auto cuadro = static_cast<std::size_t>(entrega / 20ms);
      const auto enCuadro = entrega - cuadro * 20ms;
      // Distance from the slot's start (0) or its end (20 ms), whichever is nearer.
      fuera.push_back(std::min(Ms(enCuadro), 20.0 - Ms(enCuadro)));
      if (porCuadro.size() <= cuadro) porCuadro.resize(cuadro + 1, 0);
      ++porCuadro[cuadro];
    }
    if (grabar && toma) {
      const auto primero =
          std::find_if(porCuadro.begin(), porCuadro.end(), [](int x) { return x > 0; }) -
          porCuadro.begin();
      int vacios = 0;
      int dobles = 0;
      for (std::size_t k = static_cast<std::size_t>(primero); k < porCuadro.size(); ++k) {
        vacios += porCuadro[k] == 0;
        dobles += porCuadro[k] > 1;
      }
      std::printf(
          "take of a 4-channel ramp (4 s) at 115200 baud, real time: %zu messages, %zu steps; "
          "each message's distance from its 20 ms slot's edge: median %.2f ms, largest %.2f ms; "
          "frames with no message %d, with two %d (goal: none)\n",
          fuera.size(), toma->pasos.size(), Mediana(fuera),
          *std::max_element(fuera.begin(), fuera.end()), vacios, dobles);
    }
  };
  double cpuSin = 0;
  double paredSin = 0;
  double cpuCon = 0;
  double paredCon = 0;
  medir(false, cpuSin, paredSin);
  medir(true, cpuCon, paredCon);
  std::printf(
      "  processor share: %.2f %% recording, %.2f %% the same motion without a take (goal: the "
      "take adds under 1 %%)\n",
      100 * cpuCon / paredCon, 100 * cpuSin / paredSin);
  // Nothing moves: nothing runs.
  const double cpu0 = Cpu();
  const auto t0 = Reloj::now();
  panel.IniciarToma();
  ktz::anfitrion::EsperarHasta(
      ev, [] { return false; }, ev.Ahora() + 2s);
  panel.TerminarToma();
  const double pared = std::chrono::duration<double>(Reloj::now() - t0).count();
  std::printf("  processor share of a 2 s take in which nothing moves: %.3f %% (goal: about 0)\n",
              100 * (Cpu() - cpu0) / pared);
  return 0;
}

}  // namespace

int main() {
  return Reduccion() | EnTiempoReal();
}
