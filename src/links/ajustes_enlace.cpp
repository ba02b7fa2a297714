/*
 * Fills AjustesEnlace from one settings file through the Funciones reader, each key falling back
 * to its default text from the header. Modo and Puerto go through settings::Numero, while Baudios
 * is kept as text, and the port map comes from LeerMapaPuertos.
 */
#include "links/ajustes_enlace.h"

#include "settings/variables.h"

namespace ktz::links {

AjustesEnlace LeerAjustesEnlace(const settings::Funciones& funciones, const std::string& archivo) {
  AjustesEnlace a;
  a.modo = settings::Numero(
      funciones.LeerIni(archivo, settings::kSeccion, settings::kClaveModo, kModoPorDefecto));
  a.puerto = settings::Numero(
      funciones.LeerIni(archivo, settings::kSeccion, settings::kClavePuerto, kPuertoPorDefecto));
  a.baudios =
      funciones.LeerIni(archivo, settings::kSeccion, settings::kClaveBaudios, kBaudiosPorDefecto);
  a.puertos = LeerMapaPuertos(funciones, archivo);
  return a;
}

}  // namespace ktz::links
