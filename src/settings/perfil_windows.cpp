// The profile functions on Windows: the system's own, so an existing "Conf.ini" reads exactly as
// the system reads it.
#include <windows.h>

#include <string>
#include <vector>

#include "settings/perfil.h"

namespace ktz::settings {

std::string LeerPerfil(const std::string& ruta, const std::string& seccion,
                       const std::string& clave, const std::string& porDefecto,
                       std::size_t capacidad) {
  if (capacidad == 0) return {};
  const DWORD tam = capacidad > MAXDWORD ? MAXDWORD : static_cast<DWORD>(capacidad);
  std::vector<char> bufer(tam, ' ');
  const DWORD n = GetPrivateProfileStringA(seccion.c_str(), clave.c_str(), porDefecto.c_str(),
                                           bufer.data(), tam, ruta.c_str());
  return std::string(bufer.data(), n < tam ? n : tam - 1);
}

bool EscribirPerfil(const std::string& ruta, const std::string& seccion, const std::string& clave,
                    const std::string& valor) {
  return WritePrivateProfileStringA(seccion.c_str(), clave.c_str(), valor.c_str(), ruta.c_str()) !=
         0;
}

}  // namespace ktz::settings
