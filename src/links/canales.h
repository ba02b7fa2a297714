#pragma once

#include <array>
#include <string>
#include <vector>

#include "protocol/comandos.h"
#include "settings/funciones.h"

namespace ktz::links {

// What the user's robot allows on one channel: its name and the positions its joint can take.
struct Canal {
  std::string nombre;  // empty: the channel goes by its number
  int minimo = 1;
  int maximo = 255;

  bool Admite(int posicion) const { return posicion >= minimo && posicion <= maximo; }
};

struct AjustesCanales {
  std::array<Canal, protocol::kCanales> canales;
  // The keys whose values were ignored, in channel order: the start warns once naming them.
  std::vector<std::string> clavesIgnoradas;
};

inline constexpr const char* kSeccionCanales = "Canales";
inline constexpr const char* kClaveNombre = "Nombre";
inline constexpr const char* kClaveMinimo = "Minimo";
inline constexpr const char* kClaveMaximo = "Maximo";

// Reads section "Canales" of `archivo`: keys Nombre1, Minimo1, Maximo1 ... Nombre28, Minimo28,
// Maximo28, numbered as the window numbers its channels. A missing key keeps the default (no name,
// 1..255). A limit that is not a whole number in 1..255, or a minimum above its maximum, leaves
// that channel's full range and is listed in `clavesIgnoradas`.
AjustesCanales LeerCanales(const settings::Funciones& funciones, const std::string& archivo);

}  // namespace ktz::links
