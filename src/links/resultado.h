#pragma once

#include <string>

#include "anfitrion/resultado.h"

namespace ktz::links {

// Why an operation on the board failed. Each program turns these into its own words: the panel
// into its message boxes, the command-line tool into one sentence; no code reads a text back.
enum class Motivo {
  NoEncontrada,         // no board with the numbers, or the port's device does not exist
  SinPermiso,           // the device is there, but this user may not open it
  EnUso,                // another program holds the device
  SinRespuesta,         // not one byte of the answer came in time
  RespuestaIncompleta,  // part of the answer came, not its end
  Perdida,              // the device went away while in use (hung up, unplugged)
  NoConstruible,        // the command cannot be built: an argument outside a byte, reports longer
                        // than the link can fill
  NoDisponible,         // this link does not carry the command (the PWM commands over RS-232)
  NoAbierta,            // the link is not open: nothing was sent
  Ocupada,              // another exchange waits for its answer, or the program is closing:
                        // nothing was sent
  Configuracion,        // the settings name no usable port or speed
  NoEsSerie,            // the device the settings name is there, but it is no serial port
  Sistema,              // any other failure of the system; its description says what
};

// Who holds a device another program uses, where the platform can tell (a serial port's lock
// file): its process number (0: unknown) and program name (may be empty).
struct Poseedor {
  long pid = 0;
  std::string programa;
};

// A failure as a value: what kind, the system's own description (may be empty), and the device it
// concerns ("COM3 (/dev/ttyUSB0)", "/dev/hidraw2"; may be empty); for EnUso, who holds it when
// known.
struct FallaEnlace {
  Motivo motivo = Motivo::Sistema;
  std::string descripcion;
  std::string dispositivo;
  Poseedor poseedor = {};
};

// The value of an operation on the board, or why it failed.
template <typename T>
using Resultado = anfitrion::Resultado<T, FallaEnlace>;

}  // namespace ktz::links
