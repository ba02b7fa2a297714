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

TEST(EventosFalsos, TheRampsTimerAndTheLinksAreIndependent) {
  EventosFalsos ev;
  std::vector<char> disparos;
  ASSERT_TRUE(ev.IniciarTemporizador(15ms, [&] { disparos.push_back('e'); }));
  ASSERT_TRUE(ev.IniciarTemporizadorRampas(20ms, [&] { disparos.push_back('r'); }));
  EXPECT_TRUE(ev.TemporizadorActivo());
  EXPECT_TRUE(ev.TemporizadorRampasActivo());
  EXPECT_EQ(ev.IntervaloTemporizador(), 15ms);
  EXPECT_EQ(ev.IntervaloTemporizadorRampas(), 20ms);
  ev.Avanzar(60ms);
  EXPECT_EQ(disparos, (std::vector<char>{'e', 'r', 'e', 'r', 'e', 'r', 'e'}));
  // Stopping one leaves the other ticking; starting one again leaves the other as it was.
  disparos.clear();
  ev.DetenerTemporizador();
  ASSERT_TRUE(ev.IniciarTemporizadorRampas(10ms, [&] { disparos.push_back('R'); }));
  ev.Avanzar(30ms);
  EXPECT_EQ(disparos, (std::vector<char>{'R', 'R', 'R'}));
  disparos.clear();
  ASSERT_TRUE(ev.IniciarTemporizador(15ms, [&] { disparos.push_back('E'); }));
  ev.DetenerTemporizadorRampas();
  ev.Avanzar(30ms);
  EXPECT_EQ(disparos, (std::vector<char>{'E', 'E'}));
  EXPECT_FALSE(ev.TemporizadorRampasActivo());
  // A failing link timer does not touch the ramps'.
  ev.FallarTemporizador(true);
  EXPECT_TRUE(ev.IniciarTemporizadorRampas(10ms, [] {}));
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

// Work on another thread ends with Despertar: while it runs the clock stands still, what is due
// now still runs, and the wait for its result ends with the wake-up; one that comes before the
// wait blocks is not lost.
TEST(EventosFalsos, WorkOnAnotherThreadTakesNoVirtualTime) {
  EventosFalsos ev;
  std::atomic<bool> hecho{false};
  bool ahora = false;
  bool luego = false;
  ev.Programar(0ms, [&] { ahora = true; });
  ev.Programar(10ms, [&] { luego = true; });
  // The worker wakes the loop after 20 ms; the real-time bound only has to outlast a loaded or
  // emulated machine's scheduling, and costs nothing when the wake-up comes.
  ev.EsperaReal(10s);
  const auto antes = ev.Ahora();
  ev.EmpiezaTrabajoAparte();
  std::thread trabajador([&] {
    std::this_thread::sleep_for(20ms);
    hecho = true;
    ev.Despertar();
  });
  EXPECT_TRUE(EsperarHasta(
      ev, [&] { return hecho.load(); }, ev.Ahora() + 300ms));
  trabajador.join();
  ev.TerminaTrabajoAparte();
  EXPECT_EQ(ev.Ahora(), antes);
  EXPECT_TRUE(ahora);
  EXPECT_FALSE(luego);
  EXPECT_EQ(ev.Despertados(), 1);

  // Already woken: the next wait returns at once, once; the one after it goes on as usual.
  ev.Despertar();
  ev.EsperarEvento(ev.Ahora() + 300ms);
  EXPECT_EQ(ev.Ahora(), antes);
  ev.EsperarEvento(ev.Ahora() + 300ms);
  EXPECT_EQ(ev.Ahora(), antes + 10ms);
  EXPECT_TRUE(luego);
}

// A worker that never wakes the loop (a platform that overruns its limit) holds the clock for
// EsperaReal of real time only; then time goes on as if there were none.
TEST(EventosFalsos, AWorkerThatNeverWakesTheLoopHoldsTheClockForEsperaRealOnly) {
  EventosFalsos ev;
  ev.EsperaReal(30ms);
  ev.EmpiezaTrabajoAparte();
  const auto realAntes = std::chrono::steady_clock::now();
  const auto antes = ev.Ahora();
  EXPECT_FALSE(EsperarHasta(
      ev, [] { return false; }, ev.Ahora() + 1s));
  EXPECT_EQ(ev.Ahora() - antes, 1s);
  EXPECT_GE(std::chrono::steady_clock::now() - realAntes, 30ms);
  ev.TerminaTrabajoAparte();
  EXPECT_EQ(ev.Despertados(), 0);
}
