/*
 * Checks how long a sequence step takes once the link period and each channel's speed and
 * acceleration limits are applied, along with the straight-line profile and channel naming that go
 * with it. TiempoNecesario takes one step and its start pose. TiemposDeSecuencia chains steps so
 * each starts from the previous step's target, and a start below a channel's minimum is held at
 * that minimum. The expected times follow the standard motion formulas for distance d, speed V and
 * acceleration A.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "poses/tiempo_de_paso.h"

using namespace std::chrono_literals;
using ktz::links::AjustesCanales;
using ktz::poses::Movimiento;
using ktz::poses::PasoSecuencia;
using ktz::poses::TiempoNecesario;
using Posiciones = std::array<std::uint8_t, 28>;

namespace {

Posiciones Todas(int v) {
  Posiciones p{};
  p.fill(static_cast<std::uint8_t>(v));
  return p;
}

// A step shorter than this period is lengthened to it, and that lengthening leaves canal at -1
// because no channel caused it.
constexpr auto kPeriodo = 31ms;

struct Caso {
  const char* que;
  Movimiento movimiento;
  std::chrono::milliseconds duracion;
  int desde, hasta;  // channel 5's move; every other channel stays
  int velocidad, aceleracion;
  std::chrono::milliseconds real;
  int canal;  // -1: not stretched
};

class TiempoDeUnPaso : public ::testing::TestWithParam<Caso> {};

TEST_P(TiempoDeUnPaso, IsTheLongestOfTheFileTheLinkAndTheChannel) {
  const Caso& c = GetParam();
  AjustesCanales reglas;
  reglas.canales[4] = {"codo", 1, 255, c.velocidad, c.aceleracion};
  Posiciones desde = Todas(100), hasta = Todas(100);
  desde[4] = static_cast<std::uint8_t>(c.desde);
  hasta[4] = static_cast<std::uint8_t>(c.hasta);
  const PasoSecuencia paso{{hasta, {}}, c.duracion, "", c.movimiento};
  const auto t = TiempoNecesario(paso, desde, reglas, kPeriodo);
  EXPECT_EQ(t.real, c.real);
  EXPECT_EQ(t.canal, c.canal);
  EXPECT_EQ(t.Estirado(), c.canal >= 0);
}

// Worked values: the trapezoid moves 100 units with V=50 and A=100, and since V²/A=25 is under 100
// it takes d/V + V/A = 2 + 0.5 = 2.5 s. The triangle, with no speed limit, takes 2·sqrt(d/A) = 2
// s. One unit at 3 a second is 333.3 ms, expected as 334 ms.
INSTANTIATE_TEST_SUITE_P(
    Casos, TiempoDeUnPaso,
    ::testing::Values(
        Caso{"unlimited", Movimiento::Recto, 1000ms, 10, 250, 0, 0, 1000ms, -1},
        Caso{"shorter than a period", Movimiento::Recto, 0ms, 100, 100, 0, 0, 31ms, -1},
        Caso{"fast enough", Movimiento::Recto, 1000ms, 100, 200, 100, 0, 1000ms, -1},
        Caso{"straight at speed", Movimiento::Recto, 1000ms, 200, 100, 50, 0, 2000ms, 4},
        Caso{"straight, in thirds of ms", Movimiento::Recto, 0ms, 100, 101, 3, 0, 334ms, 4},
        Caso{"eased: 1.5 d/V", Movimiento::Suave, 1000ms, 100, 200, 100, 0, 1500ms, 4},
        Caso{"eased: sqrt(6 d/A)", Movimiento::Suave, 1000ms, 100, 196, 0, 100, 2400ms, 4},
        Caso{"eased, the tighter limit", Movimiento::Suave, 500ms, 100, 196, 1000, 100, 2400ms, 4},
        Caso{"straight with acceleration: triangle", Movimiento::Recto, 1000ms, 100, 200, 0, 100,
             2000ms, 4},
        Caso{"straight with acceleration: trapezoid", Movimiento::Recto, 1000ms, 100, 200, 50, 100,
             2500ms, 4},
        Caso{"no move", Movimiento::Suave, 100ms, 100, 100, 1, 1, 100ms, -1}),
    [](const auto& info) {
      std::string n = info.param.que;
      for (char& ch : n) {
        // gtest accepts only letters, digits and underscores in parameter names, so spaces,
        // commas, colons and parentheses become underscores.
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      }
      return n;
    });

TEST(TiempoDePasos, TheSlowestChannelSetsItAndEachStepStartsWhereTheLastEnded) {
  AjustesCanales reglas;
  reglas.canales[2] = {"", 50, 255, 100, 0};  // the start below its minimum is held at 50
  reglas.canales[4] = {"codo", 1, 255, 50, 0};
  Posiciones a = Todas(100), b = Todas(100);
  a[2] = 250;  // 200 units from 50: 2 s
  a[4] = 150;  // 50 units: 1 s
  b[4] = 250;  // from 150 on the second step: 2 s
  const ktz::poses::Secuencia s{{{{a, {}}, 500ms}, {{b, {}}, 3000ms}, {{b, {}}, 0ms}}};
  Posiciones desde = Todas(100);
  desde[2] = 1;
  const auto t = ktz::poses::TiemposDeSecuencia(s, desde, reglas, kPeriodo);
  ASSERT_EQ(t.size(), 3u);
  EXPECT_EQ(t[0].real, 2000ms);
  EXPECT_EQ(t[0].canal, 2);
  // Channel 3 goes back 150 units at 100 a second, channel 5 100 at 50: the file's 3 s are enough.
  EXPECT_EQ(t[1].real, 3000ms);
  EXPECT_EQ(t[1].canal, -1);
  // The third step repeats b, so nothing moves and its 0 ms rises to the period.
  EXPECT_EQ(t[2].real, kPeriodo);
}

TEST(PerfilRecto, SpeedsUpAndBrakesWithinTheAccelerationAndKeepsItsEnds) {
  const ktz::links::Canal canal{"", 1, 255, 50, 100};
  // 100 units: 0.5 s speeding up, 1.5 s at 50 a second, 0.5 s braking, 2.5 s in all.
  for (const double f : {0.0, 0.1, 0.2, 0.5, 0.8, 0.9, 1.0}) {
    SCOPED_TRACE(f);
    const double t = 2.5 * f;
    double esperado = 0;
    if (t <= 0.5) {
      esperado = 50.0 * t * t;
    } else if (t <= 2.0) {
      esperado = 12.5 + 50.0 * (t - 0.5);
    } else {
      esperado = 100.0 - 50.0 * (2.5 - t) * (2.5 - t);
    }
    // The distance is passed as -100, yet the expected fraction is the same as for a 100-unit
    // rise.
    EXPECT_NEAR(ktz::poses::PerfilRecto(canal, -100, f), esperado / 100.0, 1e-6);
  }
  // With no acceleration limit, or with no distance, the profile returns the time fraction
  // unchanged.
  EXPECT_EQ(ktz::poses::PerfilRecto({"", 1, 255, 50, 0}, 100, 0.3), 0.3);
  EXPECT_EQ(ktz::poses::PerfilRecto(canal, 0, 0.3), 0.3);
}

TEST(PasoEstirado, NamesItsChannelByNameOrNumber) {
  EXPECT_EQ(ktz::poses::NombreParaTexto({1, 1000ms, 1400ms, 4, "codo"}), "codo");
  // A channel with no name is named by its index plus one, so index 4 reads "canal 5".
  EXPECT_EQ(ktz::poses::NombreParaTexto({1, 1000ms, 1400ms, 4, ""}), "canal 5");
}

}  // namespace
