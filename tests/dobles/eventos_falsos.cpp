#include "dobles/eventos_falsos.h"

#include <cstdio>
#include <cstdlib>

namespace ktz::dobles {

EventosFalsos::EventosFalsos() : ahora_(anfitrion::Instante{} + std::chrono::hours(1)) {}

void EventosFalsos::Programar(std::chrono::microseconds retraso, std::function<void()> accion) {
  pendientes_.emplace(Clave{ahora_ + retraso, siguienteOrden_++}, std::move(accion));
}

void EventosFalsos::EjecutarVencidos() {
  while (!pendientes_.empty() && pendientes_.begin()->first.cuando <= ahora_) {
    auto nodo = pendientes_.extract(pendientes_.begin());
    ++procesados_;
    girosSinAvance_ = 0;
    nodo.mapped()();
  }
}

void EventosFalsos::ContarGiroSinAvance() {
  if (++girosSinAvance_ > kLimiteGiros) {
    std::fprintf(stderr, "EventosFalsos: events processed in a loop that never blocks\n");
    std::abort();
  }
}

void EventosFalsos::ProcesarEventos() {
  ContarGiroSinAvance();
  EjecutarVencidos();
}

void EventosFalsos::EsperarEvento(anfitrion::Instante limite) {
  ++esperas_;
  if (terminando_) {
    // A closing program's waits return at once; a loop that keeps calling is spinning.
    ContarGiroSinAvance();
    return;
  }
  girosSinAvance_ = 0;
  if (TomarDespertar()) return;
  if (trabajosAparte_ > 0) {
    // Another thread works: what is due now runs, the clock waits for the worker.
    if (!pendientes_.empty() && pendientes_.begin()->first.cuando <= ahora_) {
      EjecutarVencidos();
      return;
    }
    if (EsperarDespertar()) return;
  }
  if (pendientes_.empty() || pendientes_.begin()->first.cuando > limite) {
    if (limite > ahora_) ahora_ = limite;
    return;
  }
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
  if (esperaReal_.count() <= 0) return false;
  std::unique_lock lock(mutexDespertar_);
  if (!hayDespertar_.wait_for(lock, esperaReal_, [this] { return despertar_; })) return false;
  despertar_ = false;
  ++despertados_;
  return true;
}

void EventosFalsos::Avanzar(std::chrono::microseconds lapso) {
  const anfitrion::Instante fin = ahora_ + lapso;
  while (!pendientes_.empty() && pendientes_.begin()->first.cuando <= fin) {
    if (pendientes_.begin()->first.cuando > ahora_) ahora_ = pendientes_.begin()->first.cuando;
    EjecutarVencidos();
  }
  ahora_ = fin;
}

void EventosFalsos::ProgramarTic(std::uint64_t generacion) {
  Programar(intervalo_, [this, generacion] {
    if (!temporizadorActivo_ || generacion != generacionTemporizador_) return;
    ProgramarTic(generacion);
    auto alFinal = alFinal_;
    alFinal();
  });
}

bool EventosFalsos::IniciarTemporizador(std::chrono::milliseconds intervalo,
                                        std::function<void()> alFinal) {
  ++iniciosTemporizador_;
  if (fallarTemporizador_) return false;
  ++generacionTemporizador_;
  temporizadorActivo_ = true;
  intervalo_ = intervalo;
  alFinal_ = std::move(alFinal);
  ProgramarTic(generacionTemporizador_);
  return true;
}

void EventosFalsos::DetenerTemporizador() {
  temporizadorActivo_ = false;
  ++generacionTemporizador_;
}

}  // namespace ktz::dobles
