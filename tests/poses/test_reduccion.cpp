// A recorded motion made into steps: few of them, and their playback through the real player, on
// the virtual clock, keeps every channel within the tolerance of every recorded frame, on time.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <random>
#include <vector>

#include "placa_en_linea.h"
#include "poses/reduccion.h"
#include "poses/reproductor.h"

using ktz::poses::Cuadro;
using ktz::poses::PasosDeToma;
using ktz::poses::Reproductor;
using ktz::poses::Secuencia;
using namespace std::chrono_literals;

namespace {

Cuadro Todos(int v) {
  Cuadro c{};
  c.fill(static_cast<std::uint8_t>(v));
  return c;
}

// A hand's take: channel 1 ramps 100→200 in 1 s, holds 0.5 s, comes back to 120 in 0.6 s; channel
// 5 a slow sine; channel 9 holds but trembles ±1 throughout; the rest stand still.
std::vector<Cuadro> TomaDeMano() {
  std::vector<Cuadro> cuadros;
  std::mt19937 azar(7);
  std::uniform_int_distribution<int> temblor(-1, 1);
  for (int k = 0; k <= 150; ++k) {
    Cuadro c = Todos(80);
    int uno = 200;
    if (k <= 50) uno = 100 + 2 * k;
    if (k > 75 && k <= 105) uno = 200 - (80 * (k - 75)) / 30;
    if (k > 105) uno = 120;
    c[0] = static_cast<std::uint8_t>(uno);
    c[4] = static_cast<std::uint8_t>(std::lround(128 + 60 * std::sin(k * 0.03)));
    c[8] = static_cast<std::uint8_t>(k == 0 ? 150 : 150 + temblor(azar));
    cuadros.push_back(c);
  }
  return cuadros;
}

// Plays `pasos` from cuadros[0] through the player over USB (one 20 ms frame per message) and
// checks each message against its frame: the k-th lands at the end of frame k, every channel
// within `tolerancia`, one message a frame apart.
void ReproducidaDentro(const std::vector<Cuadro>& cuadros, const Secuencia& secuencia,
                       int tolerancia, const ktz::links::AjustesCanales& reglas = {}) {
  ktz::dobles::EventosFalsos ev;
  ktz::prueba::PlacaEnLinea placa(ev, 0);
  Reproductor reproductor(placa, ev, {}, reglas);
  const auto r = reproductor.Reproducir(secuencia, 1, cuadros[0]);
  ASSERT_TRUE(r.Bien());
  ASSERT_EQ(placa.envios.size(), cuadros.size() - 1);
  int peor = 0;
  for (std::size_t k = 0; k < placa.envios.size(); ++k) {
    EXPECT_EQ(placa.envios[k].cuando - placa.envios[0].cuando, 20ms * static_cast<int>(k));
    for (std::size_t c = 0; c < 28; ++c) {
      peor = std::max(peor, std::abs(placa.envios[k].posiciones[c] - cuadros[k + 1][c]));
    }
  }
  EXPECT_LE(peor, tolerancia);
}

TEST(Reduccion, AHandsTakeBecomesFewStepsThatReplayWithinTheTolerance) {
  const std::vector<Cuadro> cuadros = TomaDeMano();
  for (const int tolerancia : {1, 2, 4}) {
    SCOPED_TRACE(tolerancia);
    Secuencia s;
    s.pasos = PasosDeToma(cuadros, tolerancia);
    // The ramps and holds are a handful of lines; the sine needs a few more; the tremble none.
    EXPECT_LE(s.pasos.size(), 30u);
    EXPECT_GE(s.pasos.size(), 3u);
    std::chrono::milliseconds total{0};
    for (const auto& p : s.pasos) {
      EXPECT_GE(p.duracion, 20ms);
      EXPECT_EQ(p.duracion.count() % 20, 0);
      EXPECT_EQ(p.movimiento, ktz::poses::Movimiento::Recto);
      total += p.duracion;
    }
    // Every frame is played, on its own time.
    EXPECT_EQ(total, 20ms * static_cast<int>(cuadros.size() - 1));
    EXPECT_EQ(s.pasos.back().pose.posiciones, cuadros.back());
    ReproducidaDentro(cuadros, s, tolerancia);
  }
  // A wider tolerance never needs more steps.
  EXPECT_GE(PasosDeToma(cuadros, 1).size(), PasosDeToma(cuadros, 4).size());
}

TEST(Reduccion, ARampAndAHoldAreTwoStepsAndZeroToleranceIsExact) {
  std::vector<Cuadro> cuadros;
  for (int k = 0; k <= 50; ++k) {
    Cuadro c = Todos(60);
    c[4] = static_cast<std::uint8_t>(100 + 2 * k);
    cuadros.push_back(c);
  }
  for (int k = 0; k < 25; ++k) cuadros.push_back(cuadros.back());
  const auto pasos = PasosDeToma(cuadros, 1);
  ASSERT_EQ(pasos.size(), 2u);
  EXPECT_EQ(pasos[0].duracion, 1000ms);
  EXPECT_EQ(pasos[0].pose.posiciones[4], 200);
  EXPECT_EQ(pasos[1].duracion, 500ms);
  Secuencia s{pasos};
  ReproducidaDentro(cuadros, s, 1);
  // Exact: still lines where the motion is a line.
  s.pasos = PasosDeToma(cuadros, 0);
  EXPECT_EQ(s.pasos.size(), 2u);
  ReproducidaDentro(cuadros, s, 0);
}

TEST(Reduccion, NothingMovedOrTooShortGivesNoSteps) {
  EXPECT_TRUE(PasosDeToma({}, 1).empty());
  EXPECT_TRUE(PasosDeToma({Todos(90)}, 1).empty());
  EXPECT_TRUE(PasosDeToma(std::vector<Cuadro>(500, Todos(90)), 1).empty());
  // One frame's move is one step of one frame.
  const auto uno = PasosDeToma({Todos(90), Todos(91)}, 0);
  ASSERT_EQ(uno.size(), 1u);
  EXPECT_EQ(uno[0].duracion, 20ms);
}

TEST(Reduccion, AChannelWithASpeedLimitReplaysUnstretched) {
  // The steps of a channel moving at its speed limit are never made longer by the player.
  ktz::links::AjustesCanales reglas;
  reglas.canales[1].velocidad = 60;
  std::vector<Cuadro> cuadros;
  for (int k = 0; k <= 100; ++k) {
    Cuadro c = Todos(100);
    c[1] = static_cast<std::uint8_t>(100 + (k * 6) / 5);
    cuadros.push_back(c);
  }
  Secuencia s;
  s.pasos = PasosDeToma(cuadros, 1, reglas);
  EXPECT_LE(s.pasos.size(), 3u);
  ReproducidaDentro(cuadros, s, 1, reglas);
}

TEST(Reduccion, ARampPacedSlowerThanAFrameKeepsItsTimeAtItsSpeedLimit) {
  // 100 units a second in 3-unit moves every 30 ms (a ramp on a 9600-baud line) folded into 20 ms
  // frames: some frames hold two moves, more than a one-frame step may carry at that speed. The
  // steps still play in the recorded time, never stretched, off by no more than one move.
  ktz::links::AjustesCanales reglas;
  reglas.canales[4].velocidad = 100;
  for (const int fase : {0, 10, 19}) {
    SCOPED_TRACE(fase);
    std::vector<Cuadro> cuadros;
    for (int k = 0; k <= 60; ++k) {
      Cuadro c = Todos(100);
      const int ms = std::max(0, 20 * k - fase);
      c[4] = static_cast<std::uint8_t>(std::min(200, 100 + 3 * (ms / 30)));
      cuadros.push_back(c);
    }
    Secuencia s;
    s.pasos = PasosDeToma(cuadros, 1, reglas);
    ktz::dobles::EventosFalsos ev;
    ktz::prueba::PlacaEnLinea placa(ev, 0);
    Reproductor reproductor(placa, ev, {}, reglas);
    const auto r = reproductor.Reproducir(s, 1, cuadros[0]);
    EXPECT_TRUE(r.estirados.empty());
    ASSERT_EQ(placa.envios.size(), cuadros.size() - 1);
    for (std::size_t k = 0; k < placa.envios.size(); ++k) {
      EXPECT_LE(std::abs(placa.envios[k].posiciones[4] - cuadros[k + 1][4]), 3) << k;
    }
  }
}

}  // namespace
