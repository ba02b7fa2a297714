// The Windows calls behind the game controllers' layer: XInput found at run time, winmm's
// joystick functions, and a waitable timer the event layer watches.
#include <windows.h>
// After windows.h, which they need.
#include <mmsystem.h>
#include <xinput.h>

#include "anfitrion/falla.h"
#include "plataforma/win32/mandos_win32.h"
#include "plataforma/win32/texto_win32.h"

namespace ktz::win32 {

namespace {

using XInputGetStateFn = DWORD(WINAPI*)(DWORD, XINPUT_STATE*);

class SistemaWindows : public SistemaMandos {
 public:
  explicit SistemaWindows(Vigilante& vigilante) : vigilante_(vigilante) {
    // Both come with Windows (1_4 from 8 on, 9_1_0 from Vista on): looked up rather than imported,
    // so the program starts whichever there is, and without either it simply sees no XInput pad.
    for (const wchar_t* dll : {L"xinput1_4.dll", L"xinput9_1_0.dll"}) {
      xinput_ = LoadLibraryW(dll);
      if (xinput_ != nullptr) break;
    }
    if (xinput_ != nullptr) {
      leer_ = reinterpret_cast<XInputGetStateFn>(
          reinterpret_cast<void*>(GetProcAddress(xinput_, "XInputGetState")));
    }
  }
  ~SistemaWindows() override {
    DetenerTemporizador();
    if (temporizador_ != nullptr) CloseHandle(temporizador_);
    if (xinput_ != nullptr) FreeLibrary(xinput_);
  }
  SistemaWindows(const SistemaWindows&) = delete;
  SistemaWindows& operator=(const SistemaWindows&) = delete;

  std::optional<Ejes> EstadoXInput(int ranura) override {
    if (leer_ == nullptr) return std::nullopt;
    XINPUT_STATE estado{};
    if (leer_(static_cast<DWORD>(ranura), &estado) != ERROR_SUCCESS) return std::nullopt;
    const XINPUT_GAMEPAD& g = estado.Gamepad;
    return Ejes{g.sThumbLX, g.sThumbLY, g.sThumbRX, g.sThumbRY, g.bLeftTrigger, g.bRightTrigger};
  }

  int CuantosJoysticks() override { return static_cast<int>(joyGetNumDevs()); }

  std::optional<Joystick> DescribirJoystick(int id) override {
    JOYCAPSW caps{};
    if (joyGetDevCapsW(static_cast<UINT_PTR>(id), &caps, sizeof caps) != JOYERR_NOERROR) {
      return std::nullopt;
    }
    Joystick j;
    j.nombre = Utf8(caps.szPname);
    j.fabricante = caps.wMid;
    j.producto = caps.wPid;
    const auto recorrido = [](UINT minimo, UINT maximo) {
      return std::pair<int, int>{static_cast<int>(minimo), static_cast<int>(maximo)};
    };
    j.recorridos[0] = recorrido(caps.wXmin, caps.wXmax);
    j.recorridos[1] = recorrido(caps.wYmin, caps.wYmax);
    if (caps.wNumAxes >= 3 || (caps.wCaps & JOYCAPS_HASZ)) {
      j.recorridos[2] = recorrido(caps.wZmin, caps.wZmax);
    }
    if (caps.wCaps & JOYCAPS_HASR) j.recorridos[3] = recorrido(caps.wRmin, caps.wRmax);
    if (caps.wCaps & JOYCAPS_HASU) j.recorridos[4] = recorrido(caps.wUmin, caps.wUmax);
    if (caps.wCaps & JOYCAPS_HASV) j.recorridos[5] = recorrido(caps.wVmin, caps.wVmax);
    return j;
  }

  std::optional<Ejes> EstadoJoystick(int id) override {
    JOYINFOEX info{};
    info.dwSize = sizeof info;
    info.dwFlags = JOY_RETURNALL;
    if (joyGetPosEx(static_cast<UINT>(id), &info) != JOYERR_NOERROR) return std::nullopt;
    return Ejes{static_cast<int>(info.dwXpos), static_cast<int>(info.dwYpos),
                static_cast<int>(info.dwZpos), static_cast<int>(info.dwRpos),
                static_cast<int>(info.dwUpos), static_cast<int>(info.dwVpos)};
  }

  void IniciarTemporizador(std::chrono::milliseconds intervalo,
                           std::function<void()> alVencer) override {
    DetenerTemporizador();
    if (temporizador_ == nullptr) {
      // Manual reset: the event layer's wait leaves the signal for the callback to see, and each
      // tick arms the next one, which resets it.
      temporizador_ = CreateWaitableTimerW(nullptr, TRUE, nullptr);
      if (temporizador_ == nullptr) return;  // no polling: the controllers stay still
    }
    intervalo_ = intervalo;
    if (!Armar()) return;
    alVencer_ = std::move(alVencer);
    try {
      vigilante_.Vigilar(temporizador_, [this] {
        Armar();
        // A copy: the callback may stop or start the timer, replacing what it runs.
        const auto alVencer = alVencer_;
        if (alVencer) alVencer();
      });
      activo_ = true;
    } catch (const anfitrion::Falla&) {
      CancelWaitableTimer(temporizador_);
    }
  }

  void DetenerTemporizador() override {
    if (!activo_) return;
    activo_ = false;
    CancelWaitableTimer(temporizador_);
    vigilante_.DejarDeVigilar(temporizador_);
  }

 private:
  // The next tick, `intervalo_` from now; the timer's signal is reset meanwhile.
  bool Armar() {
    LARGE_INTEGER vence{};
    vence.QuadPart = -static_cast<LONGLONG>(intervalo_.count()) * 10'000;  // 100 ns, relative
    return SetWaitableTimer(temporizador_, &vence, 0, nullptr, nullptr, FALSE) != 0;
  }

  Vigilante& vigilante_;
  HMODULE xinput_ = nullptr;
  XInputGetStateFn leer_ = nullptr;
  HANDLE temporizador_ = nullptr;
  std::chrono::milliseconds intervalo_{0};
  bool activo_ = false;
  std::function<void()> alVencer_;
};

}  // namespace

std::unique_ptr<SistemaMandos> SistemaMandosWindows(Vigilante& vigilante) {
  return std::make_unique<SistemaWindows>(vigilante);
}

}  // namespace ktz::win32
