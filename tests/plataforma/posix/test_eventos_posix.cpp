// The console program's event layer: a wake-up from another thread (the end of a USB read) ends a
// wait at once, and one that comes before the wait blocks is not lost.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "plataforma/posix/eventos_posix.h"

using namespace std::chrono_literals;

TEST(EventosPosix, AWakeUpFromAnotherThreadEndsTheWaitAtOnce) {
  ktz::cli::EventosPosix ev;
  for (const auto retraso : {0ms, 50ms}) {
    SCOPED_TRACE(retraso.count());
    std::atomic<bool> hecho{false};
    const auto antes = ev.Ahora();
    std::thread trabajador([&] {
      std::this_thread::sleep_for(retraso);
      hecho = true;
      ev.Despertar();
    });
    EXPECT_TRUE(ktz::anfitrion::EsperarHasta(
        ev, [&] { return hecho.load(); }, ev.Ahora() + 30s));
    trabajador.join();
    EXPECT_LT(ev.Ahora() - antes, 10s);
  }
  // Many wake-ups before a wait: one wait takes them all, the next blocks to its deadline.
  for (int i = 0; i < 10000; ++i) ev.Despertar();
  ev.EsperarEvento(ev.Ahora() + 30s);
  const auto antes = ev.Ahora();
  ev.EsperarEvento(ev.Ahora() + 50ms);
  EXPECT_GE(ev.Ahora() - antes, 50ms);
}

// The link's timer and the ramps' run side by side: each keeps its own period and callback, and
// stopping or replacing one leaves the other ticking.
TEST(EventosPosix, TheRampsTimerAndTheLinksAreIndependent) {
  ktz::cli::EventosPosix ev;
  int enlace = 0;
  int rampas = 0;
  ASSERT_TRUE(ev.IniciarTemporizador(10ms, [&] { ++enlace; }));
  ASSERT_TRUE(ev.IniciarTemporizadorRampas(25ms, [&] { ++rampas; }));
  ASSERT_TRUE(ktz::anfitrion::EsperarHasta(
      ev, [&] { return enlace >= 6 && rampas >= 2; }, ev.Ahora() + 10s));
  ev.DetenerTemporizador();
  const int alDetener = enlace;
  const int rampasAntes = rampas;
  ASSERT_TRUE(ktz::anfitrion::EsperarHasta(
      ev, [&] { return rampas >= rampasAntes + 2; }, ev.Ahora() + 10s));
  EXPECT_EQ(enlace, alDetener) << "the stopped link timer ticked";
  int otra = 0;
  ASSERT_TRUE(ev.IniciarTemporizadorRampas(5ms, [&] { ++otra; }));
  ASSERT_TRUE(ev.IniciarTemporizador(10ms, [&] { ++enlace; }));
  const int rampasAlReemplazar = rampas;
  ASSERT_TRUE(ktz::anfitrion::EsperarHasta(
      ev, [&] { return otra >= 2 && enlace >= alDetener + 2; }, ev.Ahora() + 10s));
  EXPECT_EQ(rampas, rampasAlReemplazar) << "starting again replaces the callback";
  ev.DetenerTemporizadorRampas();
  const int otraAlDetener = otra;
  const int enlaceAntes = enlace;
  ASSERT_TRUE(ktz::anfitrion::EsperarHasta(
      ev, [&] { return enlace >= enlaceAntes + 3; }, ev.Ahora() + 10s));
  EXPECT_EQ(otra, otraAlDetener) << "the stopped ramps timer ticked";
}
