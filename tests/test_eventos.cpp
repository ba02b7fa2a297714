#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "anfitrion/eventos.h"
#include "dobles/eventos_falsos.h"

using namespace std::chrono_literals;
using ktz::anfitrion::EsperarHasta;
using ktz::dobles::EventosFalsos;

TEST(EsperarHasta, AConditionAlreadyMetNeverBlocks) {
  EventosFalsos ev;
  const auto antes = ev.Ahora();
  EXPECT_TRUE(EsperarHasta(
      ev, [] { return true; }, ev.Ahora() + 1s));
  EXPECT_EQ(ev.Esperas(), 0);
  EXPECT_EQ(ev.Ahora(), antes);
}

TEST(EsperarHasta, EndsWithTheEventThatMeetsTheCondition) {
  EventosFalsos ev;
  bool listo = false;
  ev.Programar(40ms, [] {});
  ev.Programar(120ms, [&] { listo = true; });
  const auto antes = ev.Ahora();
  EXPECT_TRUE(EsperarHasta(
      ev, [&] { return listo; }, ev.Ahora() + 300ms));
  EXPECT_EQ(ev.Ahora() - antes, 120ms);
}

TEST(EsperarHasta, GivesUpAtTheDeadline) {
  EventosFalsos ev;
  bool tarde = false;
  ev.Programar(500ms, [&] { tarde = true; });
  const auto antes = ev.Ahora();
  EXPECT_FALSE(EsperarHasta(
      ev, [&] { return tarde; }, ev.Ahora() + 300ms));
  EXPECT_EQ(ev.Ahora() - antes, 300ms);
  EXPECT_FALSE(tarde);
}

TEST(EventosFalsos, TimerIsPeriodicAndRestartReplacesIt) {
  EventosFalsos ev;
  std::vector<char> disparos;
  ASSERT_TRUE(ev.IniciarTemporizador(15ms, [&] { disparos.push_back('a'); }));
  ev.Avanzar(31ms);
  EXPECT_EQ(disparos, (std::vector<char>{'a', 'a'}));
  ASSERT_TRUE(ev.IniciarTemporizador(300ms, [&] { disparos.push_back('b'); }));
  ev.Avanzar(299ms);
  EXPECT_EQ(disparos.size(), 2u);
  ev.Avanzar(1ms);
  EXPECT_EQ(disparos.back(), 'b');
  ev.DetenerTemporizador();
  ev.Avanzar(1s);
  EXPECT_EQ(disparos.size(), 3u);
  ev.FallarTemporizador(true);
  EXPECT_FALSE(ev.IniciarTemporizador(15ms, [&] { disparos.push_back('c'); }));
  ev.Avanzar(1s);
  EXPECT_EQ(disparos.size(), 3u);
}

TEST(EventosFalsos, MidnightClockWraps) {
  EventosFalsos ev;
  ev.FijarSegundosDesdeMedianoche(86399.5f);
  ev.Avanzar(1s);
  EXPECT_NEAR(ev.SegundosDesdeMedianoche(), 0.5f, 0.01f);
}

TEST(EsperarHasta, ClosingEndsTheWaitAtOnceAndEveryWaitAfterIt) {
  EventosFalsos ev;
  bool nunca = false;
  ev.Programar(50ms, [&] { ev.Terminar(); });
  const auto antes = ev.Ahora();
  EXPECT_FALSE(EsperarHasta(
      ev, [&] { return nunca; }, ev.Ahora() + 10s));
  EXPECT_EQ(ev.Ahora() - antes, 50ms);
  EXPECT_TRUE(ev.Terminando());
  EXPECT_FALSE(EsperarHasta(
      ev, [&] { return nunca; }, ev.Ahora() + 10s));
  EXPECT_EQ(ev.Ahora() - antes, 50ms);
}

// Work on another thread ends with Despertar: the wait for its result returns without the clock
// moving past what was staged, and a wake-up that comes before the wait blocks is not lost.
TEST(EventosFalsos, AWakeUpFromAnotherThreadEndsTheWaitWithoutMovingTheClock) {
  EventosFalsos ev;
  ev.EsperaReal(10s);
  std::atomic<bool> hecho{false};
  const auto antes = ev.Ahora();
  std::thread trabajador([&] {
    std::this_thread::sleep_for(20ms);
    hecho = true;
    ev.Despertar();
  });
  EXPECT_TRUE(EsperarHasta(
      ev, [&] { return hecho.load(); }, ev.Ahora() + 300ms));
  trabajador.join();
  EXPECT_EQ(ev.Ahora(), antes);
  EXPECT_EQ(ev.Despertados(), 1);

  // Already woken: the next wait returns at once, once; the one after it blocks again.
  ev.Despertar();
  ev.EsperaReal(0ms);
  ev.EsperarEvento(ev.Ahora() + 300ms);
  EXPECT_EQ(ev.Ahora(), antes);
  ev.EsperarEvento(ev.Ahora() + 300ms);
  EXPECT_EQ(ev.Ahora(), antes + 300ms);
}

// Without a wake-up, a wait with nothing staged blocks in real time for EsperaReal at most, then
// the clock jumps to its deadline as usual; staged events are never held up by it.
TEST(EventosFalsos, RealWaitOnlyWhenNothingIsStaged) {
  EventosFalsos ev;
  ev.EsperaReal(30ms);
  bool visto = false;
  ev.Programar(100ms, [&] { visto = true; });
  const auto realAntes = std::chrono::steady_clock::now();
  EXPECT_TRUE(EsperarHasta(
      ev, [&] { return visto; }, ev.Ahora() + 1s));
  const auto antes = ev.Ahora();
  EXPECT_FALSE(EsperarHasta(
      ev, [] { return false; }, ev.Ahora() + 1s));
  EXPECT_EQ(ev.Ahora() - antes, 1s);
  EXPECT_GE(std::chrono::steady_clock::now() - realAntes, 30ms);
  EXPECT_EQ(ev.Despertados(), 0);
}
