#pragma once

#include <cstdint>
#include <optional>

namespace ktz::links {

// The controller as the windows see it, whichever link reaches it. Like the modules behind it,
// every operation catches its own failures: it shows its message where one is due and returns;
// nothing else reaches the caller.
class Enlace {
 public:
  virtual ~Enlace() = default;

  // Opens the link again, showing the failure message when `mostrarMensaje`. Serial: AbrirPuerto,
  // its result kept in PuertoAbierto. USB: AbrirUSB, which keeps USBConectado.
  virtual void Abrir(bool mostrarMensaje) = 0;
  // Lets the device go before an Abrir. USB: CerrarUSB. Serial: nothing (the port is closed by
  // the next open).
  virtual void Cerrar() = 0;
  // Whether the last Abrir reached the controller: PuertoAbierto, or USBConectado.
  virtual bool Conectado() const = 0;

  // The position of `canal` as the controller reports it ("P"); serial: without the time-out
  // message. Nothing when no answer could be read: the caller then keeps what it shows.
  virtual std::optional<std::uint8_t> LeerPosicion(int canal) = 0;
  // "S": one servo; no answer is awaited.
  virtual void EnviarPosicionServo(int canal, int posicion) = 0;
  // "T": the 28 slider values, which the link reads itself.
  virtual void EnviarPosicion() = 0;
  // "I": a channel's start position.
  virtual void EnviarComandoInicio(int canal, int posicion) = 0;
  // "A": the serial speed, by its index in the speed list.
  virtual void EnviarVelocidad(int indiceVelocidad) = 0;
};

}  // namespace ktz::links
