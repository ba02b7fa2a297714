#pragma once

#include <chrono>
#include <cstddef>
#include <string_view>

#include "links/resultado.h"

namespace ktz::links {

enum class Paridad { Ninguna, Par, Impar, Marca, Espacio };
enum class BitsParada { Uno, UnoYMedio, Dos };

// A serial line's settings as the serial control takes them in text, e.g. "9600,N,8,1".
struct ConfiguracionLinea {
  int baudios = 9600;
  Paridad paridad = Paridad::Ninguna;
  int bitsDatos = 8;
  BitsParada bitsParada = BitsParada::Uno;
  bool operator==(const ConfiguracionLinea&) const = default;
};

// Reads "baud,parity,data,stop": baud in decimal digits, parity one of N E O M S (either case),
// data bits 5..8, stop bits 1, 1.5 or 2; blanks around a field are ignored. Text that does not
// read so is a Motivo::Configuracion failure quoting the whole text, its control bytes escaped.
Resultado<ConfiguracionLinea> LeerConfiguracionLinea(std::string_view texto);

// How long `bytes` take to leave over a serial line at `baudios` (its decimal digits, as the
// settings keep it; anything else counts as 9600): ten bits a byte, 8 data bits with a start and a
// stop bit, rounded up.
std::chrono::microseconds TiempoEnSerie(std::string_view baudios, std::size_t bytes);

}  // namespace ktz::links
