#include "ui/qt/eventos_qt.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <algorithm>
#include <limits>

#include <poll.h>

namespace ktz::ui {

EventosQt::EventosQt() : hilo_(QThread::currentThread()) {
  // Precise timers: the 15 ms pause of a position read must not stretch by the coarse slack.
  temporizador_.setTimerType(Qt::PreciseTimer);
  rampas_.setTimerType(Qt::PreciseTimer);
  despertador_.setTimerType(Qt::PreciseTimer);
  despertador_.setSingleShot(true);
  QObject::connect(&temporizador_, &QTimer::timeout, [this] {
    // A copy: the callback may start or stop the timer, replacing what it runs.
    auto alFinal = alFinal_;
    if (alFinal) alFinal();
  });
  QObject::connect(&rampas_, &QTimer::timeout, [this] {
    auto alFinal = alFinalRampas_;
    if (alFinal) alFinal();
  });
  // The deadline timer's only job is to wake the blocked dispatcher.
  QObject::connect(&despertador_, &QTimer::timeout, [] {});
}

void EventosQt::ProcesarEventos() {
  QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void EventosQt::EsperarEvento(anfitrion::Instante limite) {
  if (terminando_) return;
  const auto ahora = Ahora();
  if (ahora >= limite) return;
  // A source whose output should have left by then is looked at again.
  for (const auto& v : fuentes_) {
    if (const auto r = v.fuente->Revision()) limite = std::min(limite, *r);
  }
  if (ahora >= limite) {
    ProcesarEventos();
    return;
  }
  // Rounded up, so the wake-up never comes before the deadline and a wait never ends early; capped
  // at what a timer counts (about 24 days), after which the caller's wait simply blocks again.
  const auto restante = std::min(std::chrono::ceil<std::chrono::milliseconds>(limite - ahora),
                                 std::chrono::milliseconds(std::numeric_limits<int>::max()));
  // Nested waits share the one deadline timer: keep the earlier of the two deadlines.
  const bool anidada = despertador_.isActive();
  const int previo = anidada ? despertador_.remainingTime() : -1;
  if (!anidada || restante.count() < previo) despertador_.start(static_cast<int>(restante.count()));
  QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
  if (!anidada) despertador_.stop();
}

void EventosQt::Despertar() {
  // wakeUp() is thread-safe and sticky: a dispatcher not blocked now returns from its next
  // blocking wait at once.
  if (auto* despachador = QAbstractEventDispatcher::instance(hilo_)) despachador->wakeUp();
}

bool EventosQt::IniciarTemporizador(std::chrono::milliseconds intervalo,
                                    std::function<void()> alFinal) {
  alFinal_ = std::move(alFinal);
  temporizador_.start(static_cast<int>(intervalo.count()));
  return temporizador_.isActive();
}

void EventosQt::DetenerTemporizador() {
  temporizador_.stop();
  alFinal_ = nullptr;
}

bool EventosQt::IniciarTemporizadorRampas(std::chrono::milliseconds intervalo,
                                          std::function<void()> alFinal) {
  alFinalRampas_ = std::move(alFinal);
  rampas_.start(static_cast<int>(intervalo.count()));
  return rampas_.isActive();
}

void EventosQt::DetenerTemporizadorRampas() {
  rampas_.stop();
  alFinalRampas_ = nullptr;
}

void EventosQt::Terminar() {
  terminando_ = true;
  temporizador_.stop();
  rampas_.stop();
  // Whatever wait is blocked further up the stack returns as soon as this handler ends.
  if (auto* despachador = QAbstractEventDispatcher::instance()) despachador->wakeUp();
}

void EventosQt::Agregar(cli::FuentePosix& fuente) {
  for (const auto& v : fuentes_) {
    if (v.fuente == &fuente) return;
  }
  auto aviso = std::make_unique<QSocketNotifier>(QSocketNotifier::Read);
  auto salida = std::make_unique<QSocketNotifier>(QSocketNotifier::Write);
  salida->setEnabled(false);
  for (auto* n : {aviso.get(), salida.get()}) {
    QObject::connect(n, &QSocketNotifier::activated,
                     [&fuente](QSocketDescriptor d) { Atender(fuente, static_cast<int>(d)); });
  }
  fuentes_.push_back({&fuente, std::move(aviso), std::move(salida)});
  Cambiado(fuente);
}

void EventosQt::Quitar(cli::FuentePosix& fuente) {
  std::erase_if(fuentes_, [&](const Vigilada& v) { return v.fuente == &fuente; });
}

void EventosQt::Cambiado(cli::FuentePosix& fuente) {
  for (auto& v : fuentes_) {
    if (v.fuente != &fuente) continue;
    // Kept, not remade: this may run inside the notifier's own signal.
    v.aviso->setEnabled(false);
    v.salida->setEnabled(false);
    const int d = fuente.Descriptor();
    if (d >= 0) {
      v.aviso->setSocket(d);
      v.aviso->setEnabled(true);
      if (fuente.QuiereEscribir()) {
        v.salida->setSocket(d);
        v.salida->setEnabled(true);
      }
    }
  }
}

void EventosQt::Atender(cli::FuentePosix& fuente, int descriptor) {
  if (fuente.Descriptor() != descriptor) return;
  pollfd p{descriptor, static_cast<short>(POLLIN | (fuente.QuiereEscribir() ? POLLOUT : 0)), 0};
  if (::poll(&p, 1, 0) > 0) fuente.Atender(p.revents);
}

}  // namespace ktz::ui
