#include "plataforma/win32/eventos_win32.h"

#include <mmsystem.h>

#include <algorithm>
#include <array>

#include "anfitrion/falla.h"
#include "plataforma/win32/texto_win32.h"

#ifndef CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
#define CREATE_WAITABLE_TIMER_HIGH_RESOLUTION 0x00000002
#endif

namespace ktz::win32 {

namespace {

// A wait handles at most this many messages in one go, so a window that keeps posting to itself
// cannot hold the wait forever.
constexpr int kMensajesPorVuelta = 1000;
// Likewise the objects and message batches a wait handles after the one that woke it.
constexpr int kVueltasSinBloquear = 64;

// Timer due times are counted in units of 100 ns; negative means relative to now.
LARGE_INTEGER Relativo(anfitrion::Reloj::duration lapso) {
  const auto unidades =
      std::chrono::ceil<std::chrono::duration<long long, std::ratio<1, 10'000'000>>>(lapso);
  LARGE_INTEGER due;
  due.QuadPart = -std::max<long long>(1, unidades.count());
  return due;
}

}  // namespace

EventosWin32::EventosWin32() {
  enlace_.objeto = CrearTemporizador();
  rampas_.objeto = CrearTemporizador();
  limite_ = CrearTemporizador();
  despertador_ = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  if (enlace_.objeto == nullptr || rampas_.objeto == nullptr || limite_ == nullptr ||
      despertador_ == nullptr) {
    const DWORD error = GetLastError();
    for (HANDLE h : {enlace_.objeto, rampas_.objeto, limite_, despertador_}) {
      if (h != nullptr) CloseHandle(h);
    }
    throw anfitrion::Falla(DescripcionError(error));
  }
}

EventosWin32::~EventosWin32() {
  DetenerTemporizador();
  DetenerTemporizadorRampas();
  CloseHandle(enlace_.objeto);
  CloseHandle(rampas_.objeto);
  CloseHandle(limite_);
  CloseHandle(despertador_);
}

HANDLE EventosWin32::CrearTemporizador() {
  // A synchronization timer: the wait that sees it fire also resets it.
  if (altaResolucion_) {
    HANDLE t = CreateWaitableTimerExW(nullptr, nullptr, CREATE_WAITABLE_TIMER_HIGH_RESOLUTION,
                                      TIMER_ALL_ACCESS);
    if (t != nullptr) return t;
    altaResolucion_ = false;
  }
  return CreateWaitableTimerExW(nullptr, nullptr, 0, TIMER_ALL_ACCESS);
}

bool EventosWin32::Iniciar(Periodico& t, std::chrono::milliseconds intervalo,
                           std::function<void()> alFinal) {
  if (intervalo.count() <= 0 || intervalo.count() > MAXLONG) return false;
  if (!altaResolucion_ && !resolucionElevada_) {
    resolucionElevada_ = timeBeginPeriod(1) == TIMERR_NOERROR;
  }
  t.alFinal = std::move(alFinal);
  const LARGE_INTEGER primero = Relativo(intervalo);
  // Setting it again replaces the running one and clears a signal not yet seen.
  t.activo = SetWaitableTimer(t.objeto, &primero, static_cast<LONG>(intervalo.count()), nullptr,
                              nullptr, FALSE) != FALSE;
  if (!t.activo) {
    t.alFinal = nullptr;
    RestaurarResolucion();
  }
  return t.activo;
}

void EventosWin32::Detener(Periodico& t) {
  if (t.activo) {
    CancelWaitableTimer(t.objeto);
    // A tick that fell due before the cancel must not reach the next user of the timer.
    WaitForSingleObject(t.objeto, 0);
  }
  t.activo = false;
  t.alFinal = nullptr;
  RestaurarResolucion();
}

bool EventosWin32::IniciarTemporizador(std::chrono::milliseconds intervalo,
                                       std::function<void()> alFinal) {
  return Iniciar(enlace_, intervalo, std::move(alFinal));
}

void EventosWin32::DetenerTemporizador() {
  Detener(enlace_);
}

bool EventosWin32::IniciarTemporizadorRampas(std::chrono::milliseconds intervalo,
                                             std::function<void()> alFinal) {
  return Iniciar(rampas_, intervalo, std::move(alFinal));
}

void EventosWin32::DetenerTemporizadorRampas() {
  Detener(rampas_);
}

void EventosWin32::RestaurarResolucion() {
  // Raised for whichever timer runs: kept while one still does.
  if (enlace_.activo || rampas_.activo) return;
  if (resolucionElevada_) timeEndPeriod(1);
  resolucionElevada_ = false;
}

void EventosWin32::AlVencer(const Periodico& t) {
  // A copy: the callback may start or stop the timer, replacing what it runs.
  auto alFinal = t.alFinal;
  if (t.activo && alFinal) alFinal();
}

void EventosWin32::Terminar() {
  terminando_ = true;
  DetenerTemporizador();
  DetenerTemporizadorRampas();
  SetEvent(despertador_);
}

void EventosWin32::Despertar() {
  SetEvent(despertador_);
}

void EventosWin32::Vigilar(HANDLE objeto, std::function<void()> alSenalar) {
  DejarDeVigilar(objeto);
  // MsgWaitForMultipleObjectsEx takes MAXIMUM_WAIT_OBJECTS - 1 objects; four are the layer's own.
  if (vigilados_.size() + 4 >= MAXIMUM_WAIT_OBJECTS - 1)
    throw anfitrion::Falla("Demasiados objetos en espera");
  vigilados_.push_back({objeto, std::move(alSenalar)});
}

void EventosWin32::DejarDeVigilar(HANDLE objeto) {
  std::erase_if(vigilados_, [objeto](const Vigilado& v) { return v.objeto == objeto; });
}

void EventosWin32::AtenderVigilados() {
  // A copy of the list: a callback may stop watching its own object or another one.
  const auto vigilados = vigilados_;
  for (const Vigilado& v : vigilados) {
    const bool sigue = std::any_of(vigilados_.begin(), vigilados_.end(),
                                   [&](const Vigilado& w) { return w.objeto == v.objeto; });
    if (sigue && WaitForSingleObject(v.objeto, 0) == WAIT_OBJECT_0) v.alSenalar();
  }
}

void EventosWin32::AtenderMensajes() {
  MSG mensaje;
  for (int n = 0; n < kMensajesPorVuelta && PeekMessageW(&mensaje, nullptr, 0, 0, PM_REMOVE); ++n) {
    if (mensaje.message == WM_QUIT) {
      codigoSalida_ = static_cast<int>(mensaje.wParam);
      Terminar();
      return;
    }
    if (filtro_ && filtro_(mensaje)) continue;
    TranslateMessage(&mensaje);
    DispatchMessageW(&mensaje);
  }
}

void EventosWin32::AtenderSinMensajes() {
  for (Periodico* t : {&enlace_, &rampas_}) {
    if (t->activo && WaitForSingleObject(t->objeto, 0) == WAIT_OBJECT_0) AlVencer(*t);
  }
  AtenderVigilados();
}

void EventosWin32::ProcesarEventos() {
  AtenderSinMensajes();
  AtenderMensajes();
}

DWORD EventosWin32::Reunir(std::array<HANDLE, MAXIMUM_WAIT_OBJECTS>& objetos) const {
  DWORD n = 0;
  objetos[n++] = despertador_;
  if (enlace_.activo) objetos[n++] = enlace_.objeto;
  if (rampas_.activo) objetos[n++] = rampas_.objeto;
  for (const Vigilado& v : vigilados_) objetos[n++] = v.objeto;
  return n;
}

bool EventosWin32::Atender(DWORD r, const std::array<HANDLE, MAXIMUM_WAIT_OBJECTS>& objetos,
                           DWORD n) {
  if (r == WAIT_OBJECT_0 + n) {
    AtenderMensajes();
    return true;
  }
  if (r < WAIT_OBJECT_0 || r >= WAIT_OBJECT_0 + n) return false;
  // The wait consumed the object's signal: its handler runs now or never.
  const HANDLE objeto = objetos[r - WAIT_OBJECT_0];
  if (objeto == limite_) {
    limiteArmado_.reset();
  } else if (objeto == enlace_.objeto) {
    AlVencer(enlace_);
  } else if (objeto == rampas_.objeto) {
    AlVencer(rampas_);
  } else if (objeto != despertador_) {
    const auto v = std::find_if(vigilados_.begin(), vigilados_.end(),
                                [objeto](const Vigilado& w) { return w.objeto == objeto; });
    // A copy: the handler may stop watching its own object.
    if (v != vigilados_.end()) std::function<void()>(v->alSenalar)();
  }
  return true;
}

void EventosWin32::EsperarEvento(anfitrion::Instante limite) {
  if (terminando_) return;
  const auto ahora = Ahora();
  if (ahora >= limite) return;

  std::array<HANDLE, MAXIMUM_WAIT_OBJECTS> objetos{};
  DWORD n = Reunir(objetos);
  if (limite != anfitrion::Instante::max()) {
    // A wait woken before its deadline is usually followed by one with the same deadline: under
    // Wine every timer call is a round trip to the server, so an armed deadline is kept.
    if (limiteArmado_ != limite) {
      const LARGE_INTEGER due = Relativo(limite - ahora);
      limiteArmado_.reset();
      if (SetWaitableTimer(limite_, &due, 0, nullptr, nullptr, FALSE)) limiteArmado_ = limite;
    }
    if (limiteArmado_) objetos[n++] = limite_;
  }

  const DWORD r =
      MsgWaitForMultipleObjectsEx(n, objetos.data(), INFINITE, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
  if (r == WAIT_FAILED) {
    // An object closed behind the layer's back: wait on the messages alone rather than spin.
    limiteArmado_.reset();
    const auto restante = std::chrono::ceil<std::chrono::milliseconds>(limite - Ahora());
    const DWORD espera = limite == anfitrion::Instante::max()
                             ? INFINITE
                             : static_cast<DWORD>(std::clamp<long long>(restante.count(), 0, 1000));
    MsgWaitForMultipleObjectsEx(0, nullptr, espera, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    ProcesarEventos();
    return;
  }
  Atender(r, objetos, n);
  // Whatever else is due now, found by waits that do not block: one call for all the objects
  // and the messages where asking each of them would take one call apiece. Bounded, so an object
  // signalled again and again cannot hold the wait.
  for (int vuelta = 0; vuelta < kVueltasSinBloquear && !terminando_; ++vuelta) {
    n = Reunir(objetos);
    if (!Atender(
            MsgWaitForMultipleObjectsEx(n, objetos.data(), 0, QS_ALLINPUT, MWMO_INPUTAVAILABLE),
            objetos, n)) {
      break;
    }
  }
}

}  // namespace ktz::win32
