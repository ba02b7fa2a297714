/*
 * Runs the virtual-clock event loop for tests. Staged actions sit in a map ordered by due instant
 * and then by staging order, and waits either run what is due or move the clock to the next event
 * or to the deadline. Despertar sets a flag under a mutex that a later or blocked wait takes. Each
 * timer stages one tick at a time and re-stages it when it fires, and a generation number makes
 * ticks from an earlier start or a stop do nothing.
 */
#include "dobles/eventos_falsos.h"

#include <cstdio>
#include <cstdlib>

namespace ktz::dobles {

EventosFalsos::EventosFalsos() : ahora_(anfitrion::Instante{} + std::chrono::hours(1)) {}

void EventosFalsos::Programar(std::chrono::microseconds retraso, std::function<void()> accion) {
  // The counter breaks ties: two events staged for the same instant with orders 5 and 6 run 5
  // first.
  pendientes_.emplace(Clave{ahora_ + retraso, siguienteOrden_++}, std::move(accion));
}

void EventosFalsos::EjecutarVencidos() {
  while (!pendientes_.empty() && pendientes_.begin()->first.cuando <= ahora_) {
    // The node leaves the map before its action runs, so the action can stage new events; any
    // staged for an instant already reached run in this same call.
    auto nodo = pendientes_.extract(pendientes_.begin());
    ++procesados_;
    // Running an event counts as progress and resets the spin count.
    girosSinAvance_ = 0;
    nodo.mapped()();
  }
}

void EventosFalsos::ContarGiroSinAvance() {
  // The test aborts only after more than kLimiteGiros calls in a row run nothing and never block,
  // so the 1,000,001st such call ends it.
  if (++girosSinAvance_ > kLimiteGiros) {
    std::fprintf(stderr, "EventosFalsos: events processed in a loop that never blocks\n");
    std::abort();
  }
}

void EventosFalsos::ProcesarEventos() {
  // The count comes first; EjecutarVencidos resets it if anything was due.
  ContarGiroSinAvance();
  EjecutarVencidos();
}

void EventosFalsos::EsperarEvento(anfitrion::Instante limite) {
  // Every wait is counted, including those made while the program is closing.
  ++esperas_;
  if (terminando_) {
    // A closing program's waits return at once; a loop that keeps calling is spinning.
    ContarGiroSinAvance();
    return;
  }
  // A wait that may block counts as progress.
  girosSinAvance_ = 0;
  // A wake-up that is already pending ends the wait without moving the clock or running events.
  if (TomarDespertar()) return;
  if (trabajosAparte_ > 0) {
    // Another thread works: what is due now runs, the clock waits for the worker.
    if (!pendientes_.empty() && pendientes_.begin()->first.cuando <= ahora_) {
      EjecutarVencidos();
      return;
    }
    // If no wake-up arrives within esperaReal_, control falls through to the virtual-time path
    // below, and the clock moves on.
    if (EsperarDespertar()) return;
  }
  // When nothing is due by the deadline, the clock jumps to it but never goes backwards.
  if (pendientes_.empty() || pendientes_.begin()->first.cuando > limite) {
    if (limite > ahora_) ahora_ = limite;
    return;
  }
  // For example, with now at 10 ms, the next event at 25 ms and a deadline of 300 ms, the clock
  // goes to 25 ms and every event due by then runs.
  if (pendientes_.begin()->first.cuando > ahora_) ahora_ = pendientes_.begin()->first.cuando;
  EjecutarVencidos();
}

void EventosFalsos::Despertar() {
  {
    std::lock_guard lock(mutexDespertar_);
    despertar_ = true;
  }
  hayDespertar_.notify_all();
}

bool EventosFalsos::TomarDespertar() {
  std::lock_guard lock(mutexDespertar_);
  if (!despertar_) return false;
  despertar_ = false;
  ++despertados_;
  return true;
}

bool EventosFalsos::EsperarDespertar() {
  // An EsperaReal of zero or less turns real blocking off.
  if (esperaReal_.count() <= 0) return false;
  std::unique_lock lock(mutexDespertar_);
  // The predicate also catches a Despertar that came before the wait began.
  if (!hayDespertar_.wait_for(lock, esperaReal_, [this] { return despertar_; })) return false;
  despertar_ = false;
  ++despertados_;
  return true;
}

void EventosFalsos::Avanzar(std::chrono::microseconds lapso) {
  const anfitrion::Instante fin = ahora_ + lapso;
  while (!pendientes_.empty() && pendientes_.begin()->first.cuando <= fin) {
    // The clock steps to each event in turn, so every action sees Ahora() equal to its own due
    // time, and events the actions stage inside the span also run.
    if (pendientes_.begin()->first.cuando > ahora_) ahora_ = pendientes_.begin()->first.cuando;
    EjecutarVencidos();
  }
  // The clock always ends exactly `lapso` ahead, even when no events run.
  ahora_ = fin;
}

void EventosFalsos::ProgramarTic(Temporizador& t, std::uint64_t generacion) {
  Programar(t.intervalo, [this, &t, generacion] {
    // The timer is captured by reference, and a tick from an earlier start or from before a stop
    // finds another generation and does nothing.
    if (!t.activo || generacion != t.generacion) return;
    // The next tick is staged before the callback runs, so the timer keeps its period even if the
    // callback takes virtual time.
    ProgramarTic(t, generacion);
    // The copy keeps the running callback alive if that callback restarts the timer and replaces
    // t.alFinal.
    auto alFinal = t.alFinal;
    alFinal();
  });
}

void EventosFalsos::Iniciar(Temporizador& t, std::chrono::milliseconds intervalo,
                            std::function<void()> alFinal) {
  // Raising the generation invalidates any tick still queued from the previous start.
  ++t.generacion;
  t.activo = true;
  t.intervalo = intervalo;
  t.alFinal = std::move(alFinal);
  ProgramarTic(t, t.generacion);
}

bool EventosFalsos::IniciarTemporizador(std::chrono::milliseconds intervalo,
                                        std::function<void()> alFinal) {
  // Failed starts are counted too.
  ++enlace_.inicios;
  if (fallarTemporizador_) return false;
  Iniciar(enlace_, intervalo, std::move(alFinal));
  return true;
}

void EventosFalsos::DetenerTemporizador() {
  enlace_.activo = false;
  // The queued tick stays in pendientes_ but does nothing when it runs.
  ++enlace_.generacion;
}

bool EventosFalsos::IniciarTemporizadorRampas(std::chrono::milliseconds intervalo,
                                              std::function<void()> alFinal) {
  ++rampas_.inicios;
  Iniciar(rampas_, intervalo, std::move(alFinal));
  return true;
}

void EventosFalsos::DetenerTemporizadorRampas() {
  rampas_.activo = false;
  ++rampas_.generacion;
}

}  // namespace ktz::dobles
