#include <gtest/gtest.h>

#include <QTimer>
#include <atomic>
#include <thread>

#include "ui/qt/eventos_qt.h"

using namespace std::chrono_literals;
using ktz::anfitrion::EsperarHasta;
using ktz::ui::EventosQt;

TEST(EventosQt, AWaitEndsByItsEventOrItsDeadline) {
  EventosQt ev;
  bool listo = false;
  QTimer::singleShot(30, [&] { listo = true; });
  auto antes = ev.Ahora();
  EXPECT_TRUE(EsperarHasta(
      ev, [&] { return listo; }, ev.Ahora() + 10s));
  EXPECT_GE(ev.Ahora() - antes, 30ms);
  EXPECT_LT(ev.Ahora() - antes, 5s);

  antes = ev.Ahora();
  EXPECT_FALSE(EsperarHasta(
      ev, [] { return false; }, ev.Ahora() + 40ms));
  EXPECT_GE(ev.Ahora() - antes, 40ms);
}

TEST(EventosQt, TimerRepeatsUntilStoppedAndRestartReplacesIt) {
  EventosQt ev;
  int a = 0;
  int b = 0;
  ASSERT_TRUE(ev.IniciarTemporizador(5ms, [&] { ++a; }));
  EsperarHasta(
      ev, [&] { return a >= 3; }, ev.Ahora() + 10s);
  EXPECT_GE(a, 3);
  ASSERT_TRUE(ev.IniciarTemporizador(5ms, [&] { ++b; }));
  const int aAlCambiar = a;
  EsperarHasta(
      ev, [&] { return b >= 2; }, ev.Ahora() + 10s);
  EXPECT_EQ(a, aAlCambiar);
  ev.DetenerTemporizador();
  const int bAlParar = b;
  EsperarHasta(
      ev, [] { return false; }, ev.Ahora() + 30ms);
  EXPECT_EQ(b, bAlParar);
}

TEST(EventosQt, TerminarEndsNestedWaitsAtOnce) {
  EventosQt ev;
  bool interiorTermino = false;
  QTimer::singleShot(10, [&] {
    // A handler that waits, as a read started from a click does, closed during its wait.
    QTimer::singleShot(20, [&] { ev.Terminar(); });
    EsperarHasta(
        ev, [] { return false; }, ev.Ahora() + 30s);
    interiorTermino = true;
  });
  const auto antes = ev.Ahora();
  EsperarHasta(
      ev, [] { return false; }, ev.Ahora() + 30s);
  EXPECT_TRUE(interiorTermino);
  EXPECT_LT(ev.Ahora() - antes, 5s);
  EXPECT_TRUE(ev.Terminando());
  EXPECT_FALSE(EsperarHasta(
      ev, [] { return false; }, ev.Ahora() + 30s));
}

TEST(EventosQt, ADeadlineBeyondWhatATimerCountsDoesNotWakeTheWaitOverAndOver) {
  EventosQt ev;
  // 2^32 ms and 1 ms: cut to a timer's int, it would ring every millisecond until the event.
  const auto lejos = std::chrono::milliseconds((std::int64_t{1} << 32) + 1);
  for (const auto limite : {ev.Ahora() + lejos, ktz::anfitrion::Instante::max()}) {
    bool listo = false;
    QTimer::singleShot(100, [&] { listo = true; });
    int pruebas = 0;
    EXPECT_TRUE(EsperarHasta(
        ev,
        [&] {
          ++pruebas;
          return listo;
        },
        limite));
    EXPECT_LT(pruebas, 20) << "woken without an event";
  }
}

// Despertar comes from another thread: it ends a wait blocked in the event loop at once, and one
// that comes before the wait blocks is not lost.
TEST(EventosQt, AWakeUpFromAnotherThreadEndsTheWaitAtOnce) {
  EventosQt ev;
  for (const auto retraso : {0ms, 50ms}) {
    SCOPED_TRACE(retraso.count());
    std::atomic<bool> hecho{false};
    const auto antes = ev.Ahora();
    std::thread trabajador([&] {
      std::this_thread::sleep_for(retraso);
      hecho = true;
      ev.Despertar();
    });
    // A wait with no event due: only the wake-up can end it before its deadline.
    EXPECT_TRUE(EsperarHasta(
        ev, [&] { return hecho.load(); }, ev.Ahora() + 30s));
    trabajador.join();
    EXPECT_LT(ev.Ahora() - antes, 10s);
  }
}
