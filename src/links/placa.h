#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

#include "links/resultado.h"
#include "protocol/comandos.h"

namespace ktz::links {

// A message over USB is one report, and a full-speed interrupt endpoint carries one a 1 ms frame.
inline constexpr std::chrono::microseconds kTramaUsb{1000};

using Posiciones = std::array<std::uint8_t, protocol::kCanales>;

enum class TipoEnlace { Serie, Usb };

// The board, whichever link reaches it: the one interface that the panel, the player and the
// command-line tool talk to. The serial and the USB module implement it directly. Every operation
// returns its value or why it failed, and shows nothing: the program that called it decides what
// to say. No operation reads Modo; the choice between the links is made once, by the caller.
//
// Reading commands are exchanges: one at a time (one asked for while another waits fails with
// Motivo::Ocupada), and an answer that arrives after its read gave up is never taken for a later
// one. Waits block in the event loop.
class Placa {
 public:
  virtual ~Placa() = default;

  virtual TipoEnlace Tipo() const = 0;
  // Serial: opens the configured port at the configured speed. USB: searches for the board.
  virtual Resultado<void> Abrir() = 0;
  // Lets the device go. Nothing is sent until the next Abrir.
  virtual void Cerrar() = 0;
  // Whether the last Abrir reached the device and it has not been lost since.
  virtual bool Conectada() const = 0;
  // Where the board is reached, for messages: "COM3 (/dev/ttyUSB0) a 9600 baudios", "USB".
  virtual std::string Nombre() const = 0;

  virtual Resultado<std::uint8_t> LeerPosicion(int canal) = 0;               // "P"
  virtual Resultado<void> EnviarPosicionServo(int canal, int posicion) = 0;  // "S"
  virtual Resultado<void> EnviarPosicion(const Posiciones& posiciones) = 0;  // "T"
  virtual Resultado<void> EnviarComandoInicio(int canal, int posicion) = 0;  // "I"
  virtual Resultado<void> EnviarVelocidad(int indiceVelocidad) = 0;          // "A"
  // The PWM parameters and the identification: USB only; over RS-232 Motivo::NoDisponible.
  virtual Resultado<std::uint8_t> LeerInicioPWM(int canal) = 0;       // "Q"
  virtual Resultado<std::uint8_t> LeerAnchoPWM(int canal) = 0;        // "R"
  virtual Resultado<void> EnviarInicioPWM(int canal, int valor) = 0;  // "O"
  virtual Resultado<void> EnviarAnchoPWM(int canal, int valor) = 0;   // "N"
  virtual Resultado<std::string> LeerID() = 0;                        // "Z": what it answered

  // Bytes handed to the link that have not left yet (0 over USB: reports are written whole).
  virtual int BytesPorEnviar() = 0;
  // How long `bytes` take on the wire (over USB one report per 1 ms frame).
  virtual std::chrono::microseconds TiempoEnLinea(std::size_t bytes) const = 0;
};

}  // namespace ktz::links
