/*
 * Windows builds ignore the settings' map and name a port \\.\COMn.
 */
#include "links/nombre_puerto.h"

namespace ktz::links {

std::string NombrePuerto(int numero, const std::map<int, std::string>&) {
  return NombrePuertoWindows(numero);
}

}  // namespace ktz::links
