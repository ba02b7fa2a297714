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
