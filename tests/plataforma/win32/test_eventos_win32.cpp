/*
 * Tests for EventosWin32, the Windows event loop: waits that end at a deadline, posted messages
 * dispatched during a wait, kernel objects watched with callbacks, two independent periodic
 * timers, a message filter, wake-ups from other threads, and termination. Buzon is a message-only
 * window that records the wParam of each WM_APP it is sent, so a test can check which messages
 * were dispatched and in what order. The fixture's Esperar keeps running the loop until a
 * condition holds or a time limit passes.
 */
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "plataforma/win32/eventos_win32.h"

namespace {

using namespace std::chrono_literals;
using ktz::anfitrion::Instante;
using ktz::win32::EventosWin32;

// A message-only window that records what it is sent.
class Buzon {
 public:
  Buzon() {
    // The window class is registered once per process by the static's initialisation, whatever the
    // number of Buzon objects; the procedure is a lambda without captures, so it converts to a
    // plain function pointer.
    static const ATOM clase = [] {
      WNDCLASSW c{};
      c.lpfnWndProc = [](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
        if (m == WM_APP) {
          // GWLP_USERDATA is only set after CreateWindowExW returns, so messages sent during
          // creation must not reach this cast; only WM_APP uses it, and tests post it after
          // construction.
          reinterpret_cast<Buzon*>(GetWindowLongPtrW(h, GWLP_USERDATA))->recibidos.push_back(w);
          return 0;
        }
        return DefWindowProcW(h, m, w, l);
      };
      c.hInstance = GetModuleHandleW(nullptr);
      c.lpszClassName = L"KtzPruebaBuzon";
      return RegisterClassW(&c);
    }();
    ventana =
        CreateWindowExW(0, reinterpret_cast<LPCWSTR>(static_cast<ULONG_PTR>(clase)), L"", 0, 0, 0,
                        0, 0, HWND_MESSAGE, nullptr, GetModuleHandleW(nullptr), nullptr);
    SetWindowLongPtrW(ventana, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  }
  ~Buzon() { DestroyWindow(ventana); }
  HWND ventana;
  std::vector<WPARAM> recibidos;
};

class EventosWin32Test : public ::testing::Test {
 protected:
  // Waits for events until `condicion` holds or `limite` passes; true when it held.
  template <typename F>
  bool Esperar(F condicion, std::chrono::milliseconds limite) {
    // The deadline comes from the loop's own clock, so limits compare with Ahora() directly.
    return ktz::anfitrion::EsperarHasta(ev, condicion, ev.Ahora() + limite);
  }
  EventosWin32 ev;
};

TEST_F(EventosWin32Test, AWaitWithNothingToDoEndsAtItsDeadlineNotBefore) {
  // The inner loop repeats because a wait may return before its deadline; only a reached deadline
  // ends it.
  for (const auto plazo : {1ms, 15ms, 60ms}) {
    const auto antes = ev.Ahora();
    const auto limite = antes + plazo;
    while (ev.Ahora() < limite) ev.EsperarEvento(limite);
    const auto lapso = ev.Ahora() - antes;
    EXPECT_GE(lapso, plazo);
    // The two-second margin only catches a wait that the deadline never woke, leaving room for a
    // slow machine.
    EXPECT_LT(lapso, plazo + 2s) << "the deadline did not wake the wait";
  }
  const auto antes = ev.Ahora();
  // A deadline already in the past must return immediately, not wait for another event.
  ev.EsperarEvento(antes - 1ms);
  EXPECT_LT(ev.Ahora() - antes, 100ms) << "a deadline already past blocked";
}

// The deadline's timer stays armed between waits for the same deadline: a wait woken early and
// resumed still ends at that deadline, and a deadline seen to pass leaves nothing behind for the
// next, nearer or farther.
TEST_F(EventosWin32Test, AResumedWaitKeepsItsDeadlineAndAPassedOneLeavesNothingBehind) {
  Buzon buzon;
  const auto antes = ev.Ahora();
  const auto limite = antes + 80ms;
  // Posted before the wait, so the message ends the wait well before its 80 ms deadline.
  PostMessageW(buzon.ventana, WM_APP, 1, 0);
  ev.EsperarEvento(limite);
  ASSERT_EQ(buzon.recibidos.size(), 1u);
  EXPECT_LT(ev.Ahora(), limite) << "the message did not end the wait";
  int vueltas = 0;
  while (ev.Ahora() < limite) {
    ev.EsperarEvento(limite);
    ++vueltas;
  }
  EXPECT_LT(ev.Ahora() - antes, 80ms + 2s) << "the kept deadline did not wake the wait";
  // A deadline left signalled after it passed would make each resumed wait return at once and
  // count many rounds before the deadline.
  EXPECT_LT(vueltas, 20) << "the kept deadline woke the wait again and again";
  for (const auto plazo : {40ms, 5ms}) {
    const auto desde = ev.Ahora();
    ev.EsperarEvento(desde + plazo);
    EXPECT_GE(ev.Ahora() - desde, plazo) << "a deadline that had passed ended the next wait early";
  }
}

// Everything due when a wait wakes is handled before it returns, however many there are.
TEST_F(EventosWin32Test, OneWaitHandlesEveryObjectAndMessageDueTogether) {
  Buzon buzon;
  HANDLE eventos[3];
  int vistos[3] = {};
  for (int i = 0; i < 3; ++i) {
    // Manual-reset events created already signalled, so all three are due together at the first
    // wait; each callback resets its event so it does not fire again.
    eventos[i] = CreateEventW(nullptr, TRUE, TRUE, nullptr);
    ev.Vigilar(eventos[i], [&, i] {
      ++vistos[i];
      ResetEvent(eventos[i]);
    });
  }
  PostMessageW(buzon.ventana, WM_APP, 2, 0);
  PostMessageW(buzon.ventana, WM_APP, 3, 0);
  // The ten-second deadline is never reached: the signalled events and the two messages are
  // already due.
  ev.EsperarEvento(ev.Ahora() + 10s);
  EXPECT_EQ(vistos[0] + vistos[1] + vistos[2], 3);
  // Both messages are dispatched in one wait, in the order they were posted.
  EXPECT_EQ(buzon.recibidos, (std::vector<WPARAM>{2, 3}));
  for (HANDLE h : eventos) {
    ev.DejarDeVigilar(h);
    CloseHandle(h);
  }
}

TEST_F(EventosWin32Test, TheLinkTimerTicksWhileWaitingUntilStoppedOrReplaced) {
  int primero = 0;
  int segundo = 0;
  ASSERT_TRUE(ev.IniciarTemporizador(15ms, [&] { ++primero; }));
  const auto antes = ev.Ahora();
  ASSERT_TRUE(Esperar([&] { return primero >= 3; }, 5s));
  // Three ticks of a 15 ms timer cannot arrive in under 3 × 15 = 45 ms.
  EXPECT_GE(ev.Ahora() - antes, 45ms) << "a periodic 15 ms timer ticked early";

  // Starting it again replaces the callback.
  ASSERT_TRUE(ev.IniciarTemporizador(15ms, [&] { ++segundo; }));
  const int antesDeReemplazar = primero;
  ASSERT_TRUE(Esperar([&] { return segundo >= 2; }, 5s));
  // Once replaced, the first callback never runs again.
  EXPECT_EQ(primero, antesDeReemplazar);

  ev.DetenerTemporizador();
  const int alDetener = segundo;
  // 80 ms is about five intervals, in which a timer that was still running would tick.
  Esperar([] { return false; }, 80ms);
  EXPECT_EQ(segundo, alDetener) << "a stopped timer ticked";
}

TEST_F(EventosWin32Test, TheRampsTimerAndTheLinksAreIndependent) {
  int enlace = 0;
  int rampas = 0;
  ASSERT_TRUE(ev.IniciarTemporizador(10ms, [&] { ++enlace; }));
  ASSERT_TRUE(ev.IniciarTemporizadorRampas(25ms, [&] { ++rampas; }));
  // At 10 ms and 25 ms, six link ticks take about 60 ms and two ramps ticks about 50 ms, so both
  // timers run at the same time.
  ASSERT_TRUE(Esperar([&] { return enlace >= 6 && rampas >= 2; }, 10s));
  ev.DetenerTemporizador();
  const int alDetener = enlace;
  const int rampasAntes = rampas;
  // The ramps timer keeps ticking while the link timer is stopped.
  ASSERT_TRUE(Esperar([&] { return rampas >= rampasAntes + 2; }, 10s));
  EXPECT_EQ(enlace, alDetener) << "the stopped link timer ticked";
  int otra = 0;
  ASSERT_TRUE(ev.IniciarTemporizadorRampas(5ms, [&] { ++otra; }));
  ASSERT_TRUE(ev.IniciarTemporizador(10ms, [&] { ++enlace; }));
  const int rampasAlReemplazar = rampas;
  ASSERT_TRUE(Esperar([&] { return otra >= 2 && enlace >= alDetener + 2; }, 10s));
  EXPECT_EQ(rampas, rampasAlReemplazar) << "starting again replaces the callback";
  ev.DetenerTemporizadorRampas();
  const int otraAlDetener = otra;
  const int enlaceAntes = enlace;
  ASSERT_TRUE(Esperar([&] { return enlace >= enlaceAntes + 3; }, 10s));
  EXPECT_EQ(otra, otraAlDetener) << "the stopped ramps timer ticked";
  // Stopped before the fixture ends; the ramps timer is already stopped.
  ev.DetenerTemporizador();
}

TEST_F(EventosWin32Test, ATimerCallbackMayStopOrRestartTheTimer) {
  int ticks = 0;
  ASSERT_TRUE(ev.IniciarTemporizador(5ms, [&] {
    // The callback stops its own timer on its second tick.
    if (++ticks == 2) ev.DetenerTemporizador();
  }));
  Esperar([] { return false; }, 80ms);
  // At 5 ms a timer that kept running would tick about 16 times in 80 ms; exactly two shows the
  // stop inside the callback held.
  EXPECT_EQ(ticks, 2);
  EXPECT_FALSE(ev.IniciarTemporizador(0ms, [] {})) << "a zero interval is refused";
}

TEST_F(EventosWin32Test, APostedMessageIsDispatchedAndEndsTheWait) {
  Buzon buzon;
  PostMessageW(buzon.ventana, WM_APP, 7, 0);
  const auto antes = ev.Ahora();
  // The posted message ends the wait long before the ten-second deadline.
  ev.EsperarEvento(antes + 10s);
  EXPECT_LT(ev.Ahora() - antes, 5s);
  EXPECT_EQ(buzon.recibidos, std::vector<WPARAM>{7});

  // Processing without waiting dispatches what is there and returns.
  PostMessageW(buzon.ventana, WM_APP, 8, 0);
  // ProcesarEventos does not block: it dispatches what is queued and returns.
  ev.ProcesarEventos();
  EXPECT_EQ(buzon.recibidos, (std::vector<WPARAM>{7, 8}));
}

TEST_F(EventosWin32Test, TheMessageFilterSeesMessagesFirstAndMayTakeThem) {
  Buzon buzon;
  std::vector<WPARAM> filtrados;
  // The filter returns true to take a message so that it is not dispatched, and false to let it
  // through.
  ev.FiltrarMensajes([&](MSG& m) {
    if (m.message != WM_APP) return false;
    filtrados.push_back(m.wParam);
    return m.wParam == 1;  // taken: not dispatched
  });
  PostMessageW(buzon.ventana, WM_APP, 1, 0);
  PostMessageW(buzon.ventana, WM_APP, 2, 0);
  ev.ProcesarEventos();
  EXPECT_EQ(filtrados, (std::vector<WPARAM>{1, 2}));
  EXPECT_EQ(buzon.recibidos, std::vector<WPARAM>{2});
}

TEST_F(EventosWin32Test, AWakeUpFromAnotherThreadEndsAWaitWithoutDeadline) {
  std::atomic<bool> hecho = false;
  std::thread otro([&] {
    std::this_thread::sleep_for(30ms);
    hecho = true;
    // hecho is set before the wake-up: otherwise the waiting thread could wake, still read false,
    // and wait again with no deadline and nothing left to end it.
    ev.Despertar();
  });
  const auto antes = ev.Ahora();
  while (!hecho) ev.EsperarEvento(Instante::max());
  EXPECT_GE(ev.Ahora() - antes, 30ms);
  otro.join();
  // A wake-up given before the wait is not lost: the next wait returns at once.
  ev.Despertar();
  const auto otraVez = ev.Ahora();
  ev.EsperarEvento(otraVez + 10s);
  EXPECT_LT(ev.Ahora() - otraVez, 5s);
}

TEST_F(EventosWin32Test, AWatchedObjectRunsItsCallbackUntilNoLongerWatched) {
  // A manual-reset event that starts unsignalled and is set by another thread after 20 ms.
  HANDLE evento = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  int vistos = 0;
  ev.Vigilar(evento, [&] {
    ++vistos;
    ResetEvent(evento);
  });
  std::thread otro([&] {
    std::this_thread::sleep_for(20ms);
    SetEvent(evento);
  });
  EXPECT_TRUE(Esperar([&] { return vistos == 1; }, 5s));
  otro.join();
  ev.DejarDeVigilar(evento);
  // Set again after the object stopped being watched, to show that its callback no longer runs.
  SetEvent(evento);
  Esperar([] { return false; }, 30ms);
  EXPECT_EQ(vistos, 1) << "an object no longer watched still ran its callback";
  CloseHandle(evento);
}

TEST_F(EventosWin32Test, ACallbackMayStopWatchingItself) {
  HANDLE evento = CreateEventW(nullptr, TRUE, TRUE, nullptr);
  int vistos = 0;
  ev.Vigilar(evento, [&] {
    ++vistos;
    ev.DejarDeVigilar(evento);  // the event stays set: a watched one would spin
  });
  Esperar([] { return false; }, 30ms);
  // The callback ran once even though the event stayed set, so stopping the watch from inside the
  // callback took effect at once.
  EXPECT_EQ(vistos, 1);
  CloseHandle(evento);
}

TEST_F(EventosWin32Test, TerminatingEndsEveryWaitAndStopsTheTimer) {
  int ticks = 0;
  ev.IniciarTemporizador(5ms, [&] { ++ticks; });
  ev.Terminar();
  EXPECT_TRUE(ev.Terminando());
  const auto antes = ev.Ahora();
  // After Terminar even a wait with no deadline returns immediately.
  ev.EsperarEvento(Instante::max());
  // Esperar must give up as soon as the loop is ending, rather than run for the full ten seconds.
  EXPECT_FALSE(Esperar([] { return false; }, 10s));
  EXPECT_LT(ev.Ahora() - antes, 1s);
  // The timer was stopped before any wait could run it.
  EXPECT_EQ(ticks, 0);
}

TEST_F(EventosWin32Test, AQuitMessageEndsTheLoopWithItsCode) {
  // Posts WM_QUIT with exit code 3 to this thread's queue, where the next wait finds it.
  PostQuitMessage(3);
  ev.EsperarEvento(ev.Ahora() + 10s);
  EXPECT_TRUE(ev.Terminando());
  EXPECT_EQ(ev.CodigoSalida(), 3);
}

}  // namespace
