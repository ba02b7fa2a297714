#pragma once

#include <array>
#include <string>
#include <vector>

#include "protocol/comandos.h"
#include "settings/funciones.h"

namespace ktz::links {

// What the user's robot allows on one channel: its name, the positions its joint can take and how
// fast it may get there.
struct Canal {
  std::string nombre;  // empty: the channel goes by its number
  int minimo = 1;
  int maximo = 255;
  int velocidad = 0;    // the most position units a second; 0: as fast as the servo goes
  int aceleracion = 0;  // the most units a second, per second; 0: speed changes at once

  bool Admite(int posicion) const { return posicion >= minimo && posicion <= maximo; }
  // Whether a move of this channel must be paced rather than sent at once.
  bool Limitado() const { return velocidad > 0 || aceleracion > 0; }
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
inline constexpr const char* kClaveVelocidad = "Velocidad";
inline constexpr const char* kClaveAceleracion = "Aceleracion";

// Whether an ignored key (`clavesIgnoradas`) limited the motion rather than the range.
inline bool EsClaveDeMarcha(const std::string& clave) {
  return clave.starts_with(kClaveVelocidad) || clave.starts_with(kClaveAceleracion);
}

inline constexpr int kVelocidadMaxima = 2550;     // units a second: the whole travel in 0.1 s
inline constexpr int kAceleracionMaxima = 65535;  // units a second, per second

// Reads section "Canales" of `archivo`: keys Nombre1, Minimo1, Maximo1, Velocidad1, Aceleracion1
// ... Aceleracion28, numbered as the window numbers its channels. A missing key keeps the default
// (no name, 1..255, no motion limit). A limit that is not a whole number in 1..255, or a minimum
// above its maximum, leaves that channel's full range and is listed in `clavesIgnoradas`; so is a
// speed that is not a whole number in 1..kVelocidadMaxima or an acceleration that is not one in
// 1..kAceleracionMaxima, which then leaves that motion unlimited.
AjustesCanales LeerCanales(const settings::Funciones& funciones, const std::string& archivo);

}  // namespace ktz::links
