// The profile functions on Windows: the system's own, so an existing "Conf.ini" reads exactly as
// the system reads it.
#include <windows.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "settings/perfil.h"
#include "settings/perfil_motor.h"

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

bool EscribirPerfiles(const std::string& ruta, const std::vector<ValorPerfil>& valores) {
  // The system's write stores one key per call; several at once are made by our engine, which
  // writes as the system does, and put in place by one replace.
  const DWORD atributos = GetFileAttributesA(ruta.c_str());
  const bool existe = atributos != INVALID_FILE_ATTRIBUTES;
  if (!existe && GetLastError() != ERROR_FILE_NOT_FOUND) return false;
  if (existe && (atributos & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY)) != 0)
    return false;
  std::string contenido;
  if (existe) {
    std::ifstream f(ruta, std::ios::binary);
    if (!f) return false;
    contenido.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    if (f.bad()) return false;
  }
  for (const auto& v : valores) {
    auto nuevo = motor::Escribir(contenido, v.seccion, v.clave, v.valor);
    if (!nuevo) return false;
    contenido = std::move(*nuevo);
  }
  const std::string temporal = ruta + "." + std::to_string(GetCurrentProcessId()) + ".tmp";
  {
    std::ofstream f(temporal, std::ios::binary | std::ios::trunc);
    f.write(contenido.data(), static_cast<std::streamsize>(contenido.size()));
    f.close();
    if (!f) {
      DeleteFileA(temporal.c_str());
      return false;
    }
  }
  if (MoveFileExA(temporal.c_str(), ruta.c_str(),
                  MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) == 0) {
    DeleteFileA(temporal.c_str());
    return false;
  }
  return true;
}

}  // namespace ktz::settings
