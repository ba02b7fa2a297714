#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "settings/funciones.h"

namespace ktz::links {

// The serial ports the program offers: COM1 to COM16.
inline constexpr int kPuertosSerie = 16;

// The device path of each serial port number named in section "Puertos" of the settings file.
using MapaPuertos = std::map<int, std::string>;
inline constexpr const char* kSeccionPuertos = "Puertos";

// "COMn", the name of port `numero` in the lists and the key of its entry in "Puertos".
std::string NombreCom(int numero);
// The number of a port named "COMn" (any letter case), n in 1..kPuertosSerie; nothing for any
// other text, so that a device path is never taken for a number.
std::optional<int> NumeroCom(std::string_view nombre);
// The "Puertos" section of the settings file `archivo`: every COMn with a device named.
MapaPuertos LeerMapaPuertos(const settings::Funciones& funciones, const std::string& archivo);

// The device a serial port number (1..) opens.
//
// On Linux and other POSIX systems: the path that the "Puertos" section of the settings gives for
// "COMn", else /dev/ttyS(n-1), the way Wine maps COM ports.
std::string NombrePuertoPosix(int numero, const MapaPuertos& puertos);
// On Windows: \\.\COMn, which also reaches ports above COM9.
std::string NombrePuertoWindows(int numero);
// The rule of the platform this program was built for.
std::string NombrePuerto(int numero, const MapaPuertos& puertos);

}  // namespace ktz::links
