#include "links/nombre_puerto.h"

namespace ktz::links {

std::string NombrePuertoPosix(int numero, const std::map<int, std::string>& puertos) {
  const auto elegido = puertos.find(numero);
  if (elegido != puertos.end() && !elegido->second.empty()) return elegido->second;
  return "/dev/ttyS" + std::to_string(numero - 1);
}

std::string NombreCom(int numero) {
  return "COM" + std::to_string(numero);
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
