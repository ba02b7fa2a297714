#pragma once

#include <map>
#include <string>

namespace ktz::links {

// The device a serial port number (1..) opens.
//
// On Linux and other POSIX systems: the path that the "Puertos" section of the settings gives for
// "COMn", else /dev/ttyS(n-1), the way Wine maps COM ports.
std::string NombrePuertoPosix(int numero, const std::map<int, std::string>& puertos);
// On Windows: \\.\COMn, which also reaches ports above COM9.
std::string NombrePuertoWindows(int numero);
// The rule of the platform this program was built for.
std::string NombrePuerto(int numero, const std::map<int, std::string>& puertos);

}  // namespace ktz::links
