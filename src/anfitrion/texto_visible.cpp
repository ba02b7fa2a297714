#include "anfitrion/texto_visible.h"

#include <cstdint>
#include <cstdio>

namespace ktz::anfitrion {

namespace {

void Escapar(std::string& salida, unsigned byte) {
  char bufer[8];
  std::snprintf(bufer, sizeof bufer, "\\x%02X", byte & 0xFFu);
  salida += bufer;
}

// The length of the well-formed UTF-8 sequence at the start of `t` (2 to 4), and its code point;
// 0 when there is none. Overlong forms and surrogates are not well formed.
std::size_t Secuencia(std::string_view t, char32_t& punto) {
  const auto b = [&](std::size_t i) { return static_cast<unsigned char>(t[i]); };
  const auto cola = [&](std::size_t i) { return i < t.size() && (b(i) & 0xC0u) == 0x80u; };
  const unsigned c = b(0);
  std::size_t largo = 0;
  char32_t minimo = 0;
  if (c >= 0xC2 && c <= 0xDF) {
    largo = 2;
    punto = c & 0x1Fu;
    minimo = 0x80;
  } else if (c >= 0xE0 && c <= 0xEF) {
    largo = 3;
    punto = c & 0x0Fu;
    minimo = 0x800;
  } else if (c >= 0xF0 && c <= 0xF4) {
    largo = 4;
    punto = c & 0x07u;
    minimo = 0x10000;
  } else {
    return 0;
  }
  for (std::size_t i = 1; i < largo; ++i) {
    if (!cola(i)) return 0;
    punto = (punto << 6) | (b(i) & 0x3Fu);
  }
  if (punto < minimo || punto > 0x10FFFF || (punto >= 0xD800 && punto <= 0xDFFF)) return 0;
  return largo;
}

// C1 controls, and the marks that reorder or hide text around them.
bool Invisible(char32_t punto) {
  return (punto >= 0x80 && punto <= 0x9F) || punto == 0x200E || punto == 0x200F ||
         (punto >= 0x202A && punto <= 0x202E) || (punto >= 0x2066 && punto <= 0x2069);
}

}  // namespace

std::string TextoVisible(std::string_view texto) {
  std::string salida;
  salida.reserve(texto.size());
  std::size_t i = 0;
  while (i < texto.size()) {
    const auto byte = static_cast<unsigned char>(texto[i]);
    if (byte < 0x80) {
      if (byte < 0x20 || byte == 0x7F) {
        Escapar(salida, byte);
      } else {
        salida += static_cast<char>(byte);
      }
      ++i;
      continue;
    }
    char32_t punto = 0;
    const std::size_t largo = Secuencia(texto.substr(i), punto);
    if (largo == 0) {
      Escapar(salida, byte);
      ++i;
      continue;
    }
    if (Invisible(punto)) {
      char bufer[16];
      std::snprintf(bufer, sizeof bufer, "\\u{%04X}", static_cast<unsigned>(punto));
      salida += bufer;
    } else {
      salida.append(texto.substr(i, largo));
    }
    i += largo;
  }
  return salida;
}

}  // namespace ktz::anfitrion
