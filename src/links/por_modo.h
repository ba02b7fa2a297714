#pragma once

#include <cstdint>

#include "links/placa.h"

namespace ktz::links {

// The one place the links are chosen by Modo: 0 is the serial link, any other value USB.
inline bool UsaSerie(std::int16_t modo) {
  return modo == 0;
}

inline Placa& PlacaPorModo(std::int16_t modo, Placa& serie, Placa& usb) {
  return UsaSerie(modo) ? serie : usb;
}

// The speed command goes out for Modo 0 and 1 only: a Modo that some other program stored reaches
// the board over USB, but tells it no speed.
inline bool EnviaVelocidad(std::int16_t modo) {
  return modo == 0 || modo == 1;
}

}  // namespace ktz::links
