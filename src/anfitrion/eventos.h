#pragma once

#include <chrono>
#include <functional>

namespace ktz::anfitrion {

using Reloj = std::chrono::steady_clock;
using Instante = Reloj::time_point;

// What the links and the waiting helper need of the user-interface thread: its event processing,
// the timer a link owns, the timer that paces the servos' ramps, and the clocks. Everything runs on
// that one thread, except Despertar.
class Eventos {
 public:
  virtual ~Eventos() = default;

  // Runs every handler and timer callback that is due now, then returns; never blocks.
  virtual void ProcesarEventos() = 0;

  // Blocks until at least one event has been handled, Despertar has been called or `limite` has
  // passed, whichever comes first; handles every event that is due before returning. Burns no
  // processor while idle.
  virtual void EsperarEvento(Instante limite) = 0;

  // The one member any thread may call, at any time while this object lives. It ends the
  // EsperarEvento that blocks now, or, when none does, makes the next one return at once: a
  // wake-up is never lost, though several may merge into one. A thread that does blocking work
  // for the user-interface thread (a USB read) calls it once its result is in place, so the wait
  // that tests for that result sees it at once. Cannot fail.
  //   Qt: the dispatcher's wakeUp(). Win32: SetEvent on an event that the loop's
  //   MsgWaitForMultipleObjects watches (or PostThreadMessage of a message the loop ignores).
  virtual void Despertar() = 0;

  // Bracket work handed to another thread that the user-interface thread then waits for (with
  // EsperarHasta, the worker calling Despertar at its end): called on the user-interface thread,
  // before the worker starts and after it has been joined. A real event loop needs nothing here;
  // a loop on a virtual clock (the tests') holds its clock still meanwhile, so such work takes no
  // virtual time whatever it takes in real time.
  virtual void EmpiezaTrabajoAparte() {}
  virtual void TerminaTrabajoAparte() {}

  // Monotonic time, for deadlines.
  virtual Instante Ahora() const = 0;

  // The periodic timer of a link: `alFinal` runs every `intervalo` while events are processed.
  // Starting it again replaces the running one. Returns false when it could not be started.
  virtual bool IniciarTemporizador(std::chrono::milliseconds intervalo,
                                   std::function<void()> alFinal) = 0;
  virtual void DetenerTemporizador() = 0;

  // The periodic timer of the ramps (the moves paced within a channel's speed and acceleration),
  // as the link's and independent of it: starting, replacing or stopping one leaves the other
  // running as it was.
  virtual bool IniciarTemporizadorRampas(std::chrono::milliseconds intervalo,
                                         std::function<void()> alFinal) = 0;
  virtual void DetenerTemporizadorRampas() = 0;

  // The program is closing: every wait, however nested, ends at once and no new one blocks. From
  // then on EsperarEvento returns at once and the links end their exchanges without waiting.
  virtual void Terminar() = 0;
  virtual bool Terminando() const = 0;
};

// The one way to wait: true as soon as `condicion` holds, false once `limite` has passed without
// it, or at once when the program is closing. The condition is tested before any blocking, so a
// wait that is already over never blocks.
bool EsperarHasta(Eventos& eventos, const std::function<bool()>& condicion, Instante limite);

}  // namespace ktz::anfitrion
