#pragma once

#include <cstdint>
#include <string>

#include "links/nombre_puerto.h"
#include "settings/funciones.h"

namespace ktz::links {

// What the settings file says about reaching the board: the link, the serial port and speed, and
// the devices the port numbers open. Every program that reads them reads them here, with the same
// defaults.
struct AjustesEnlace {
  std::int16_t modo = 0;  // 0 = RS-232, anything else = USB
  std::int16_t puerto = 1;
  std::string baudios = "9600";
  MapaPuertos puertos;
};

// The texts a missing key reads as.
inline constexpr const char* kModoPorDefecto = "0";
inline constexpr const char* kPuertoPorDefecto = "1";
inline constexpr const char* kBaudiosPorDefecto = "9600";

// Reads "Modo", "Puerto" and "Baudios" of section "Settings" and the "Puertos" map of `archivo`;
// a missing file, section or key gives its default.
AjustesEnlace LeerAjustesEnlace(const settings::Funciones& funciones, const std::string& archivo);

}  // namespace ktz::links
