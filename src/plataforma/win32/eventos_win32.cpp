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
  temporizador_ = CrearTemporizador();
  limite_ = CrearTemporizador();
  despertador_ = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  if (temporizador_ == nullptr || limite_ == nullptr || despertador_ == nullptr) {
    const DWORD error = GetLastError();
    for (HANDLE h : {temporizador_, limite_, despertador_}) {
      if (h != nullptr) CloseHandle(h);
    }
    throw anfitrion::Falla(DescripcionError(error));
  }
}

EventosWin32::~EventosWin32() {
  DetenerTemporizador();
  CloseHandle(temporizador_);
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

bool EventosWin32::IniciarTemporizador(std::chrono::milliseconds intervalo,
                                       std::function<void()> alFinal) {
  if (intervalo.count() <= 0 || intervalo.count() > MAXLONG) return false;
  if (!altaResolucion_ && !resolucionElevada_) {
    resolucionElevada_ = timeBeginPeriod(1) == TIMERR_NOERROR;
  }
  alFinal_ = std::move(alFinal);
  const LARGE_INTEGER primero = Relativo(intervalo);
  // Setting it again replaces the running one and clears a signal not yet seen.
  temporizadorActivo_ =
      SetWaitableTimer(temporizador_, &primero, static_cast<LONG>(intervalo.count()), nullptr,
                       nullptr, FALSE) != FALSE;
  if (!temporizadorActivo_) {
    alFinal_ = nullptr;
    RestaurarResolucion();
  }
  return temporizadorActivo_;
}

void EventosWin32::DetenerTemporizador() {
  if (temporizadorActivo_) {
    CancelWaitableTimer(temporizador_);
    // A tick that fell due before the cancel must not reach the next user of the timer.
    WaitForSingleObject(temporizador_, 0);
  }
  temporizadorActivo_ = false;
  alFinal_ = nullptr;
  RestaurarResolucion();
}

void EventosWin32::RestaurarResolucion() {
  if (resolucionElevada_) timeEndPeriod(1);
  resolucionElevada_ = false;
}

void EventosWin32::AlVencerTemporizador() {
  // A copy: the callback may start or stop the timer, replacing what it runs.
  auto alFinal = alFinal_;
  if (temporizadorActivo_ && alFinal) alFinal();
}

void EventosWin32::Terminar() {
  terminando_ = true;
  DetenerTemporizador();
  SetEvent(despertador_);
}

void EventosWin32::Despertar() {
  SetEvent(despertador_);
}

void EventosWin32::Vigilar(HANDLE objeto, std::function<void()> alSenalar) {
  DejarDeVigilar(objeto);
  // MsgWaitForMultipleObjectsEx takes MAXIMUM_WAIT_OBJECTS - 1 objects; three are the layer's own.
  if (vigilados_.size() + 3 >= MAXIMUM_WAIT_OBJECTS - 1)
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

void EventosWin32::ProcesarEventos() {
  if (temporizadorActivo_ && WaitForSingleObject(temporizador_, 0) == WAIT_OBJECT_0) {
    AlVencerTemporizador();
  }
  AtenderVigilados();
  AtenderMensajes();
}

void EventosWin32::EsperarEvento(anfitrion::Instante limite) {
  if (terminando_) return;
  const auto ahora = Ahora();
  if (ahora >= limite) return;

  std::array<HANDLE, MAXIMUM_WAIT_OBJECTS> objetos{};
  DWORD n = 0;
  objetos[n++] = despertador_;
  const DWORD indiceTemporizador = temporizadorActivo_ ? n : MAXDWORD;
  if (temporizadorActivo_) objetos[n++] = temporizador_;
  if (limite != anfitrion::Instante::max()) {
    const LARGE_INTEGER due = Relativo(limite - ahora);
    if (SetWaitableTimer(limite_, &due, 0, nullptr, nullptr, FALSE)) objetos[n++] = limite_;
  }
  for (const Vigilado& v : vigilados_) objetos[n++] = v.objeto;

  const DWORD r =
      MsgWaitForMultipleObjectsEx(n, objetos.data(), INFINITE, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
  if (r == WAIT_FAILED) {
    // An object closed behind the layer's back: wait on the messages alone rather than spin.
    const auto restante = std::chrono::ceil<std::chrono::milliseconds>(limite - Ahora());
    const DWORD espera = limite == anfitrion::Instante::max()
                             ? INFINITE
                             : static_cast<DWORD>(std::clamp<long long>(restante.count(), 0, 1000));
    MsgWaitForMultipleObjectsEx(0, nullptr, espera, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
  } else if (r - WAIT_OBJECT_0 == indiceTemporizador) {
    // The wait consumed the timer's signal: its callback runs now or never.
    AlVencerTemporizador();
  }
  ProcesarEventos();
}

}  // namespace ktz::win32
