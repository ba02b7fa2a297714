// A take on the virtual clock: each sent position lands in its 20 ms frame, the last one of a
// frame wins, frames in which nothing went hold the one before, and the take stops at its cap.
#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "dobles/eventos_falsos.h"
#include "sesion/grabadora.h"

using ktz::poses::Cuadro;
using ktz::sesion::Grabadora;
using namespace std::chrono_literals;

namespace {

Cuadro Todos(int v) {
  Cuadro c{};
  c.fill(static_cast<std::uint8_t>(v));
  return c;
}

TEST(Grabadora, EachPositionLandsInItsFrameAndTheLastOfAFrameWins) {
  ktz::dobles::EventosFalsos ev;
  Grabadora g(ev);
  EXPECT_FALSE(g.Anotar(0, 10));  // no take yet
  g.Iniciar(Todos(100));
  ev.Avanzar(5ms);
  EXPECT_TRUE(g.Anotar(4, 110));
  ev.Avanzar(10ms);
  EXPECT_TRUE(g.Anotar(4, 120));  // same frame [0, 20 ms): it wins
  ev.Avanzar(50ms);               // 65 ms: frame 4, frames 2 and 3 hold
  EXPECT_TRUE(g.Anotar(0, 300));  // held to a position a servo takes
  EXPECT_TRUE(g.Anotar(27, 0));
  EXPECT_FALSE(g.Anotar(28, 50));
  ev.Avanzar(21ms);  // 86 ms: the frame running (the 5th) counts whole
  const std::vector<Cuadro> c = g.Terminar();
  EXPECT_FALSE(g.Grabando());
  ASSERT_EQ(c.size(), 6u);
  EXPECT_EQ(c[0], Todos(100));
  for (std::size_t k = 1; k <= 3; ++k) {
    EXPECT_EQ(c[k][4], 120) << k;
    EXPECT_EQ(c[k][0], 100) << k;
  }
  EXPECT_EQ(c[4][0], 255);
  EXPECT_EQ(c[4][27], 1);
  EXPECT_EQ(c[5], c[4]);
  // Ended: nothing more is kept, and a second end gives nothing.
  EXPECT_FALSE(g.Anotar(0, 10));
  EXPECT_TRUE(g.Terminar().empty());
}

TEST(Grabadora, ATakeEndingOnAFrameBoundaryHasThatManyFrames) {
  ktz::dobles::EventosFalsos ev;
  Grabadora g(ev);
  g.Iniciar(Todos(50));
  ev.Avanzar(1000ms);
  EXPECT_EQ(g.Terminar().size(), 51u);
  // A take stopped at once is its start only.
  g.Iniciar(Todos(50));
  EXPECT_EQ(g.Terminar().size(), 1u);
}

TEST(Grabadora, ATakeStopsAtItsCapWithBoundedFrames) {
  ktz::dobles::EventosFalsos ev;
  Grabadora g(ev);
  g.Iniciar(Todos(50));
  ev.Avanzar(Grabadora::kDuracionMaxima - 10ms);
  EXPECT_FALSE(g.Agotada());
  EXPECT_TRUE(g.Anotar(2, 60));
  ev.Avanzar(10ms);
  EXPECT_TRUE(g.Agotada());
  EXPECT_FALSE(g.Anotar(2, 70));  // past the cap: not kept
  ev.Avanzar(1h);
  const auto c = g.Terminar();
  ASSERT_EQ(c.size(), Grabadora::kCuadrosMaximos + 1);
  EXPECT_EQ(c.back()[2], 60);
  EXPECT_EQ(Grabadora::kCuadrosMaximos, 30000u);
}

}  // namespace
