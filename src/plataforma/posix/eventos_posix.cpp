/*
 * Runs the console's event loop on ppoll(). A self-pipe lets other threads wake the wait. SIGINT
 * and SIGTERM stay blocked except inside the wait, where a handler notes them. Two interval timers
 * are checked after each poll. EsperarEvento waits until the earliest of the caller's deadline, an
 * active timer's next tick and any source's revision, then serves the ready sources and fires the
 * timers that are due. CapturarSenales must run before other threads start, so that they inherit
 * the blocked mask.
 */
#include "plataforma/posix/eventos_posix.h"

#include <fcntl.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>

#include "anfitrion/falla.h"

namespace ktz::cli {

namespace {

std::atomic<int> gSenal{0};
sigset_t gMascaraEspera;  // the mask ppoll() waits with: the two signals let through

extern "C" void AlRecibirSenal(int senal) {
  int nada = 0;
  // Stores only into 0, so the first signal received is kept and later ones are dropped.
  gSenal.compare_exchange_strong(nada, senal);
}

sigset_t LasDos() {
  sigset_t s;
  sigemptyset(&s);
  sigaddset(&s, SIGINT);
  sigaddset(&s, SIGTERM);
  return s;
}

}  // namespace

EventosPosix::EventosPosix() {
  int extremos[2];
  if (::pipe(extremos) != 0) throw anfitrion::Falla(std::strerror(errno));
  // Both ends are non-blocking, so Despertar never stalls on a full pipe and the drain in Sondear
  // stops at an empty one; close-on-exec keeps them out of child programs.
  for (const int fd : extremos) {
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  }
  despertarLectura_ = extremos[0];
  despertarEscritura_ = extremos[1];
}

EventosPosix::~EventosPosix() {
  ::close(despertarLectura_);
  ::close(despertarEscritura_);
}

void EventosPosix::Despertar() {
  // A full pipe is a wake-up already pending.
  const char uno = 1;
  while (::write(despertarEscritura_, &uno, 1) < 0 && errno == EINTR) {
  }
}

void EventosPosix::CapturarSenales() {
  struct sigaction accion {};
  accion.sa_handler = AlRecibirSenal;
  sigemptyset(&accion.sa_mask);
  accion.sa_flags = 0;  // no SA_RESTART: the wait returns with EINTR
  sigaction(SIGINT, &accion, nullptr);
  sigaction(SIGTERM, &accion, nullptr);
  const sigset_t dos = LasDos();
  sigset_t antes;
  pthread_sigmask(SIG_BLOCK, &dos, &antes);
  // The wait mask is the mask from before this call without the two, so the two can be delivered
  // only while ppoll waits.
  gMascaraEspera = antes;
  sigdelset(&gMascaraEspera, SIGINT);
  sigdelset(&gMascaraEspera, SIGTERM);
  capturando_ = true;
}

int EventosPosix::Senal() {
  if (capturando_ && gSenal.load() == 0) {
    // One that came while no wait ran is still pending: take it now.
    sigset_t pendientes;
    sigpending(&pendientes);
    if (sigismember(&pendientes, SIGINT) || sigismember(&pendientes, SIGTERM)) {
      const sigset_t dos = LasDos();
      const timespec cero{0, 0};
      // A zero timeout takes the pending signal without waiting; passing it through the handler
      // keeps the first-wins rule.
      const int s = sigtimedwait(&dos, nullptr, &cero);
      if (s > 0) AlRecibirSenal(s);
    }
  }
  return gSenal.load();
}

anfitrion::Instante EventosPosix::Ahora() const {
  return anfitrion::Reloj::now();
}

bool EventosPosix::Iniciar(Temporizador& t, std::chrono::milliseconds intervalo,
                           std::function<void()> alFinal) {
  // A zero or negative interval is refused and leaves the timer as it was; a valid one replaces
  // the callback and restarts the phase from now.
  if (intervalo.count() <= 0) return false;
  t.intervalo = intervalo;
  t.alFinal = std::move(alFinal);
  t.proximo = Ahora() + intervalo;
  t.activo = true;
  return true;
}

bool EventosPosix::IniciarTemporizador(std::chrono::milliseconds intervalo,
                                       std::function<void()> alFinal) {
  return Iniciar(enlace_, intervalo, std::move(alFinal));
}

void EventosPosix::DetenerTemporizador() {
  enlace_.activo = false;
}

bool EventosPosix::IniciarTemporizadorRampas(std::chrono::milliseconds intervalo,
                                             std::function<void()> alFinal) {
  return Iniciar(rampas_, intervalo, std::move(alFinal));
}

void EventosPosix::DetenerTemporizadorRampas() {
  rampas_.activo = false;
}

void EventosPosix::Agregar(FuentePosix& fuente) {
  if (std::find(fuentes_.begin(), fuentes_.end(), &fuente) == fuentes_.end()) {
    fuentes_.push_back(&fuente);
  }
}

void EventosPosix::Quitar(FuentePosix& fuente) {
  fuentes_.erase(std::remove(fuentes_.begin(), fuentes_.end(), &fuente), fuentes_.end());
}

void EventosPosix::Vencido(Temporizador& t) {
  if (!t.activo || Ahora() < t.proximo) return;
  // A late tick fires once, not once per missed period, as a window system's timer does.
  t.proximo = std::max(t.proximo + t.intervalo, Ahora());
  auto alFinal = t.alFinal;  // the callback may replace the timer
  alFinal();
}

void EventosPosix::TemporizadoresVencidos() {
  Vencido(enlace_);
  Vencido(rampas_);
}

void EventosPosix::Sondear(std::optional<anfitrion::Instante> hasta) {
  std::vector<pollfd> fds;
  std::vector<FuentePosix*> cuales;
  // The wake-up first, with no source behind it.
  fds.push_back({despertarLectura_, POLLIN, 0});
  // cuales runs parallel to fds, so index i of each names the same source.
  cuales.push_back(nullptr);
  for (FuentePosix* f : fuentes_) {
    const int d = f->Descriptor();
    if (d < 0) continue;
    fds.push_back({d, static_cast<short>(POLLIN | (f->QuiereEscribir() ? POLLOUT : 0)), 0});
    cuales.push_back(f);
  }
  // Left at zero when no deadline is given, so ppoll returns at once.
  timespec espera{0, 0};
  if (hasta) {
    // A deadline already past becomes zero rather than a negative timeout.
    const auto falta = std::max(*hasta - Ahora(), anfitrion::Reloj::duration::zero());
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(falta).count();
    espera.tv_sec = static_cast<time_t>(ns / 1'000'000'000);
    espera.tv_nsec = static_cast<long>(ns % 1'000'000'000);
  }
  const int n = ::ppoll(fds.data(), fds.size(), &espera, capturando_ ? &gMascaraEspera : nullptr);
  if (n <= 0) return;  // time up, or a signal (noted by its handler)
  if (fds[0].revents != 0) {
    char vaciar[64];
    // Emptied until EAGAIN so the next poll does not return at once for the same wake-up.
    while (::read(despertarLectura_, vaciar, sizeof vaciar) > 0) {
    }
  }
  for (std::size_t i = 1; i < fds.size(); ++i) {
    if (fds[i].revents == 0) continue;
    // An earlier source's handler may have removed this one (a server dropping a client).
    if (std::find(fuentes_.begin(), fuentes_.end(), cuales[i]) == fuentes_.end()) continue;
    cuales[i]->Atender(fds[i].revents);
  }
}

void EventosPosix::ProcesarEventos() {
  Sondear(std::nullopt);
  TemporizadoresVencidos();
}

void EventosPosix::EsperarEvento(anfitrion::Instante limite) {
  // Once Terminar has been called, neither a poll nor a timer runs from here.
  if (terminando_) return;
  anfitrion::Instante hasta = limite;
  for (const Temporizador* t : {&enlace_, &rampas_}) {
    if (t->activo) hasta = std::min(hasta, t->proximo);
  }
  for (FuentePosix* f : fuentes_) {
    if (const auto r = f->Revision()) hasta = std::min(hasta, *r);
  }
  // A deadline at or before now still polls, without blocking, so ready sources and due timers are
  // served.
  if (hasta > Ahora()) {
    Sondear(hasta);
  } else {
    Sondear(std::nullopt);
  }
  TemporizadoresVencidos();
}

}  // namespace ktz::cli
