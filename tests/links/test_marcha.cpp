#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "links/canales.h"
#include "links/marcha.h"

using ktz::links::Canal;
using ktz::links::Marcha;
using ktz::links::TiempoDeMarcha;
using std::chrono::microseconds;
using namespace std::chrono_literals;

namespace {

constexpr microseconds kCuadro = 20ms;

Canal ConMarcha(int velocidad, int aceleracion) {
  Canal c;
  c.velocidad = velocidad;
  c.aceleracion = aceleracion;
  return c;
}

// The positions a move sends, one a frame, until it stands at its target (bounded, so a move
// that never ends fails instead of hanging).
std::vector<int> Recorrido(Marcha& marcha, const Canal& canal, int destino,
                           microseconds cuadro = kCuadro) {
  std::vector<int> enviadas;
  marcha.Destino(destino);
  while (marcha.EnCamino() && enviadas.size() < 100000) {
    enviadas.push_back(marcha.Avanzar(canal, cuadro));
  }
  return enviadas;
}

// Every step between two messages (the first from `desde`) within the speed, plus one unit of
// rounding; every change of step within the acceleration, plus two of rounding.
void ComprobarLimites(const Canal& canal, int desde, const std::vector<int>& enviadas,
                      microseconds cuadro, const std::string& caso) {
  const double t = std::chrono::duration<double>(cuadro).count();
  int anterior = desde;
  int pasoAnterior = 0;
  for (std::size_t i = 0; i < enviadas.size(); ++i) {
    const int paso = enviadas[i] - anterior;
    if (canal.velocidad > 0) {
      EXPECT_LE(std::abs(paso), canal.velocidad * t + 1.0) << caso << " message " << i;
    }
    if (canal.aceleracion > 0) {
      EXPECT_LE(std::abs(paso - pasoAnterior), canal.aceleracion * t * t + 2.0)
          << caso << " message " << i;
    }
    anterior = enviadas[i];
    pasoAnterior = paso;
  }
  if (canal.aceleracion > 0) {
    // It brakes too: the last step is as small as the first (it stops, it does not crash).
    EXPECT_LE(std::abs(pasoAnterior), canal.aceleracion * t * t + 2.0) << caso << " last";
  }
}

struct CasoRampa {
  int velocidad;
  int aceleracion;
  int desde;
  int hasta;
};

class Rampa : public testing::TestWithParam<CasoRampa> {};

TEST_P(Rampa, StaysWithinTheLimitsLandsOnTheTargetAndTakesTheTimeItNeeds) {
  const CasoRampa& c = GetParam();
  const Canal canal = ConMarcha(c.velocidad, c.aceleracion);
  const std::string caso = std::to_string(c.velocidad) + "/" + std::to_string(c.aceleracion) + " " +
                           std::to_string(c.desde) + "->" + std::to_string(c.hasta);
  Marcha marcha;
  marcha.Situar(c.desde);
  const std::vector<int> enviadas = Recorrido(marcha, canal, c.hasta);
  ASSERT_FALSE(enviadas.empty()) << caso;
  EXPECT_EQ(enviadas.back(), c.hasta) << caso;
  EXPECT_FALSE(marcha.EnCamino()) << caso;
  ComprobarLimites(canal, c.desde, enviadas, kCuadro, caso);
  // Monotonic: a rest-to-rest move never overshoots nor turns back.
  for (std::size_t i = 1; i < enviadas.size(); ++i) {
    EXPECT_GE((enviadas[i] - enviadas[i - 1]) * (c.hasta - c.desde), 0) << caso << " " << i;
  }
  // As long as the profile says, within a frame each way.
  const auto esperado = TiempoDeMarcha(canal, c.hasta - c.desde);
  const auto tomado = kCuadro * static_cast<long long>(enviadas.size());
  EXPECT_GE(tomado + kCuadro, esperado) << caso;
  EXPECT_LE(tomado, esperado + 2 * kCuadro) << caso;
}

INSTANTIATE_TEST_SUITE_P(Casos, Rampa,
                         testing::Values(CasoRampa{50, 0, 151, 200}, CasoRampa{50, 0, 200, 151},
                                         CasoRampa{50, 0, 20, 230}, CasoRampa{2550, 0, 1, 255},
                                         CasoRampa{1, 0, 100, 102}, CasoRampa{100, 200, 20, 230},
                                         CasoRampa{100, 200, 230, 20},
                                         CasoRampa{1000, 300, 100, 110}, CasoRampa{0, 500, 1, 255},
                                         CasoRampa{2550, 65535, 1, 255},
                                         CasoRampa{50, 50, 100, 101}));

TEST(Rampa, ATwoHundredUnitMoveAtFiftyUnitsASecondLastsAbout98Hundredths) {
  const Canal canal = ConMarcha(50, 0);
  EXPECT_EQ(TiempoDeMarcha(canal, 49), 980ms);
  Marcha marcha;
  marcha.Situar(151);
  const auto enviadas = Recorrido(marcha, canal, 200);
  EXPECT_EQ(enviadas.size(), 49u);  // one unit a frame
  EXPECT_EQ(enviadas.front(), 152);
  EXPECT_EQ(enviadas.back(), 200);
}

TEST(Rampa, AnUnlimitedChannelStandsAtItsTargetAtOnce) {
  const Canal libre;
  EXPECT_EQ(TiempoDeMarcha(libre, 200), 0us);
  Marcha marcha;
  marcha.Situar(20);
  EXPECT_EQ(Recorrido(marcha, libre, 230), (std::vector<int>{230}));
  EXPECT_EQ(marcha.Posicion(), 230);
}

TEST(Rampa, TheProfileTimes) {
  // Speed only: distance over speed. Acceleration only: a triangle, 2·sqrt(d/a). Both: a
  // trapezoid when the distance is long enough to reach the top speed, else the triangle.
  EXPECT_EQ(TiempoDeMarcha(ConMarcha(100, 0), 250), 2500ms);
  EXPECT_EQ(TiempoDeMarcha(ConMarcha(0, 100), 100), 2000ms);
  EXPECT_EQ(TiempoDeMarcha(ConMarcha(100, 200), 250), 3000ms);  // 2.5 s + 0.5 s
  EXPECT_EQ(TiempoDeMarcha(ConMarcha(100, 200), 8), 400ms);     // top speed never reached
  EXPECT_EQ(TiempoDeMarcha(ConMarcha(100, 200), -250), 3000ms);
  EXPECT_EQ(TiempoDeMarcha(ConMarcha(100, 200), 0), 0us);
}

TEST(Rampa, ANewTargetDuringAMoveIsApproachedFromWhereItIsWithoutAJump) {
  for (const Canal& canal : {ConMarcha(50, 0), ConMarcha(100, 200), ConMarcha(0, 400)}) {
    const std::string caso =
        std::to_string(canal.velocidad) + "/" + std::to_string(canal.aceleracion);
    Marcha marcha;
    marcha.Situar(100);
    marcha.Destino(200);
    std::vector<int> enviadas;
    for (int i = 0; i < 25; ++i) enviadas.push_back(marcha.Avanzar(canal, kCuadro));
    const int alli = enviadas.back();
    ASSERT_GT(alli, 100) << caso;
    ASSERT_LT(alli, 200) << caso;
    // Turned back halfway: it brakes, turns and comes back, never a jump.
    const auto vuelta = Recorrido(marcha, canal, 60);
    enviadas.insert(enviadas.end(), vuelta.begin(), vuelta.end());
    ComprobarLimites(canal, 100, enviadas, kCuadro, caso);
    EXPECT_EQ(enviadas.back(), 60) << caso;
    // And a target moved further while it moves (a drag going on) carries on smoothly.
    marcha.Destino(150);
    for (int i = 0; i < 10; ++i) enviadas.push_back(marcha.Avanzar(canal, kCuadro));
    const auto resto = Recorrido(marcha, canal, 220);
    enviadas.insert(enviadas.end(), resto.begin(), resto.end());
    ComprobarLimites(canal, 100, enviadas, kCuadro, caso);
    EXPECT_EQ(enviadas.back(), 220) << caso;
  }
}

TEST(Rampa, ASlowerLinkStillKeepsTheSpeedPerMessage) {
  // At 9600 baud a "T" takes 31 ms: a frame that long covers more per message, not more a second.
  const Canal canal = ConMarcha(50, 100);
  Marcha marcha;
  marcha.Situar(20);
  const auto enviadas = Recorrido(marcha, canal, 230, 31ms);
  EXPECT_EQ(enviadas.back(), 230);
  ComprobarLimites(canal, 20, enviadas, 31ms, "31 ms");
}

TEST(Rampa, ATargetWhereItStandsSendsNothingMore) {
  const Canal canal = ConMarcha(50, 100);
  Marcha marcha;
  marcha.Situar(77);
  marcha.Destino(77);
  EXPECT_FALSE(marcha.EnCamino());
  EXPECT_TRUE(Recorrido(marcha, canal, 77).empty());
}

}  // namespace
