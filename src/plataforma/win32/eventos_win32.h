#pragma once

#include <windows.h>

#include <array>
#include <functional>
#include <optional>
#include <vector>

#include "anfitrion/eventos.h"
#include "plataforma/win32/vigilante.h"

namespace ktz::win32 {

// The event layer of a Win32 program: a wait blocks in MsgWaitForMultipleObjectsEx on the thread's
// window messages, the link's timer, the watched objects and a wake-up, until one of them or the
// deadline comes; nothing is polled, so an idle program uses no processor. The link's timer and
// the deadlines are high-resolution waitable timers: the default tick of 15.6 ms would stretch
// the 15 ms pause of a position read to 31 ms.
class EventosWin32 : public anfitrion::Eventos, public Vigilante {
 public:
  // Throws anfitrion::Falla when the timers or the wake-up cannot be made.
  EventosWin32();
  ~EventosWin32() override;
  EventosWin32(const EventosWin32&) = delete;
  EventosWin32& operator=(const EventosWin32&) = delete;

  void ProcesarEventos() override;
  void EsperarEvento(anfitrion::Instante limite) override;
  anfitrion::Instante Ahora() const override { return anfitrion::Reloj::now(); }
  bool IniciarTemporizador(std::chrono::milliseconds intervalo,
                           std::function<void()> alFinal) override;
  void DetenerTemporizador() override;
  bool IniciarTemporizadorRampas(std::chrono::milliseconds intervalo,
                                 std::function<void()> alFinal) override;
  void DetenerTemporizadorRampas() override;
  void Terminar() override;
  bool Terminando() const override { return terminando_; }

  void Vigilar(HANDLE objeto, std::function<void()> alSenalar) override;
  void DejarDeVigilar(HANDLE objeto) override;

  // For a modal loop of the system's (a scroll bar's thumb being dragged), which dispatches the
  // window messages but never comes back to this layer's waits: runs the timers and watched
  // objects that are due and leaves the messages to that loop, which is reading them itself.
  void AtenderSinMensajes();
  // From any thread: a wait blocked now, or the next one, returns at once.
  void Despertar() override;

  // Sees every message before it is dispatched and returns true when it has handled it (the
  // keyboard navigation of IsDialogMessage, for one).
  void FiltrarMensajes(std::function<bool(MSG&)> filtro) { filtro_ = std::move(filtro); }

  // The exit code of the WM_QUIT that ended the loop; 0 when none came.
  int CodigoSalida() const { return codigoSalida_; }

  // Whether the timers have the high resolution (Windows 10 1803 and later, and Wine); without
  // it the link's timer raises the system's timer resolution while it runs.
  bool AltaResolucion() const { return altaResolucion_; }

 private:
  struct Vigilado {
    HANDLE objeto;
    std::function<void()> alSenalar;
  };
  // One periodic timer: the link's or the ramps'.
  struct Periodico {
    HANDLE objeto = nullptr;
    bool activo = false;
    std::function<void()> alFinal;
  };
  HANDLE CrearTemporizador();
  bool Iniciar(Periodico& t, std::chrono::milliseconds intervalo, std::function<void()> alFinal);
  void Detener(Periodico& t);
  static void AlVencer(const Periodico& t);
  void AtenderVigilados();
  void AtenderMensajes();
  // The objects a wait watches, in order (the deadline's timer aside): their count.
  DWORD Reunir(std::array<HANDLE, MAXIMUM_WAIT_OBJECTS>& objetos) const;
  // Handles what the wait over `objetos` (n of them) reported: false when it reported none.
  bool Atender(DWORD r, const std::array<HANDLE, MAXIMUM_WAIT_OBJECTS>& objetos, DWORD n);
  void RestaurarResolucion();

  Periodico enlace_;         // the link's periodic timer
  Periodico rampas_;         // the ramps'
  HANDLE limite_ = nullptr;  // ends a wait at its deadline
  // The deadline limite_ is armed for, until a wait sees it fire.
  std::optional<anfitrion::Instante> limiteArmado_;
  HANDLE despertador_ = nullptr;  // Despertar's event
  bool altaResolucion_ = true;
  bool resolucionElevada_ = false;
  std::vector<Vigilado> vigilados_;
  std::function<bool(MSG&)> filtro_;
  bool terminando_ = false;
  int codigoSalida_ = 0;
};

}  // namespace ktz::win32
