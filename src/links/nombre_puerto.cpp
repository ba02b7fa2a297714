/*
 * Maps serial port numbers to device names and back: the "COMn" labels that also key the settings,
 * the parsing of such a label into its number, the POSIX path from the settings' "Puertos" section
 * or a /dev/ttyS fallback, and the Windows device name. LeerMapaPuertos builds the map that
 * NombrePuertoPosix consults.
 */
#include "links/nombre_puerto.h"

#include <charconv>

namespace ktz::links {

std::string NombrePuertoPosix(int numero, const std::map<int, std::string>& puertos) {
  const auto elegido = puertos.find(numero);
  // An entry whose path is empty counts as absent, so the fallback below applies to it too.
  if (elegido != puertos.end() && !elegido->second.empty()) return elegido->second;
  // Port numbers start at 1 and ttyS devices at 0: port 3 with no entry gives /dev/ttyS2.
  return "/dev/ttyS" + std::to_string(numero - 1);
}

std::string NombreCom(int numero) {
  return "COM" + std::to_string(numero);
}

std::optional<int> NumeroCom(std::string_view nombre) {
  if (nombre.size() < 4) return std::nullopt;
  const auto mayuscula = [](char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
  };
  if (mayuscula(nombre[0]) != 'C' || mayuscula(nombre[1]) != 'O' || mayuscula(nombre[2]) != 'M') {
    return std::nullopt;
  }
  const std::string_view cifras = nombre.substr(3);
  if (cifras.front() < '1' || cifras.front() > '9') return std::nullopt;  // no sign, no "COM01"
  int n = 0;
  // from_chars must consume every remaining byte, so "COM3x" fails the end check; a number too
  // large for int fails with an error code.
  const auto [fin, error] = std::from_chars(cifras.data(), cifras.data() + cifras.size(), n);
  if (error != std::errc() || fin != cifras.data() + cifras.size()) return std::nullopt;
  // "COM17" parses but lies beyond the ports offered, so it is refused too.
  if (n < 1 || n > kPuertosSerie) return std::nullopt;
  return n;
}

MapaPuertos LeerMapaPuertos(const settings::Funciones& funciones, const std::string& archivo) {
  MapaPuertos puertos;
  for (int n = 1; n <= kPuertosSerie; ++n) {
    std::string ruta = funciones.LeerIni(archivo, kSeccionPuertos, NombreCom(n), "");
    if (!ruta.empty()) puertos.emplace(n, std::move(ruta));
  }
  return puertos;
}

std::string NombrePuertoWindows(int numero) {
  return "\\\\.\\COM" + std::to_string(numero);
}

}  // namespace ktz::links
