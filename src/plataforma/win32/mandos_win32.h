#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "links/mandos.h"
#include "plataforma/win32/vigilante.h"

namespace ktz::win32 {

// What the game controllers' layer needs of Windows: the XInput pads' states and winmm's
// joysticks, and one periodic timer of the user-interface thread. Tests put a fake here.
class SistemaMandos {
 public:
  static constexpr int kRanurasXInput = 4;
  static constexpr int kEjes = 6;
  using Ejes = std::array<int, kEjes>;

  // A winmm joystick's description (joyGetDevCaps): its name, and each axis' travel; an axis it
  // lacks has minimo == maximo.
  struct Joystick {
    std::string nombre;
    std::uint16_t fabricante = 0;
    std::uint16_t producto = 0;
    std::array<std::pair<int, int>, kEjes> recorridos{};
  };

  virtual ~SistemaMandos() = default;
  // Pad `ranura` (0..3): its thumbsticks LX, LY, RX, RY (-32768..32767) and triggers (0..255);
  // nothing when no pad is there, or XInput is missing.
  virtual std::optional<Ejes> EstadoXInput(int ranura) = 0;
  // winmm: how many joystick ids there are, one's description, and its X, Y, Z, R, U, V now
  // (nothing: unplugged).
  virtual int CuantosJoysticks() = 0;
  virtual std::optional<Joystick> DescribirJoystick(int id) = 0;
  virtual std::optional<Ejes> EstadoJoystick(int id) = 0;
  // `alVencer` every `intervalo`, on the user-interface thread while events are processed;
  // started again, it replaces the running one.
  virtual void IniciarTemporizador(std::chrono::milliseconds intervalo,
                                   std::function<void()> alVencer) = 0;
  virtual void DetenerTemporizador() = 0;
};

// The system's: XInput loaded at run time (xinput1_4.dll, else xinput9_1_0.dll; both come with
// Windows, and a program that imports neither starts where both are missing), winmm's joystick
// calls, and a waitable timer that `vigilante` watches.
std::unique_ptr<SistemaMandos> SistemaMandosWindows(Vigilante& vigilante);

// The game controllers of Windows over SistemaMandos. XInput and winmm have no events: while a
// followed controller (Seguir) is present the layer reads it every servo frame (20 ms) and reports
// each axis that changed; a pad that cannot be read any more is reported gone. Plugs are looked
// for only while a followed controller is missing or the listener asked for them (a window lists
// the controllers): every second beside the frame's reads, else every 2 s. With nothing asked,
// or nobody listening, nothing runs.
//
// Ids: "XInput n" (n = 1..4, the pad's slot), "winmm vvvv:pppp name" for the other joysticks. A
// pad that XInput serves also shows in winmm under the driver's name; both can be mapped.
class MandosWin32 : public links::PlataformaMandos {
 public:
  static constexpr std::chrono::milliseconds kFrame{20};
  static constexpr std::chrono::milliseconds kBusquedaLenta{2000};
  static constexpr int kFramesPorBusqueda = 50;  // a second at the servo frame

  explicit MandosWin32(SistemaMandos& sistema) : sistema_(sistema) {}
  ~MandosWin32() override;
  MandosWin32(const MandosWin32&) = delete;
  MandosWin32& operator=(const MandosWin32&) = delete;

  std::vector<links::DatosMando> Listar() override;
  void Escuchar(links::OyenteMandos* oyente) override;
  void Seguir(const std::set<std::string>& ids, bool conexiones) override;

  // The interval of the running timer; zero when none runs.
  std::chrono::milliseconds Intervalo() const { return intervalo_; }

 private:
  struct Presente {
    links::DatosMando datos;
    int ranura = -1;  // XInput
    int id = -1;      // winmm
  };
  std::vector<Presente> Enumerar();
  void Programar();
  void Tic();
  // Whether plugs are to be looked for: a followed controller missing, or asked for.
  bool BuscaConexiones() const;

  SistemaMandos& sistema_;
  links::OyenteMandos* oyente_ = nullptr;
  std::vector<Presente> presentes_;
  std::set<std::string> seguidos_;
  bool conexiones_ = false;
  std::chrono::milliseconds intervalo_{0};
  int frames_ = 0;
  bool enTic_ = false;
};

}  // namespace ktz::win32
