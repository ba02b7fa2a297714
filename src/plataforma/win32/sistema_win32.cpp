#include <windows.h>

#include <string>

#include "cli/sistema.h"
#include "links/nombre_puerto.h"

namespace ktz::cli {

std::vector<PuertoDelSistema> PuertosDelSistema() {
  // The COM ports the system knows by name, of those the settings can name.
  std::vector<PuertoDelSistema> puertos;
  char destino[512];
  for (int n = 1; n <= links::kPuertosSerie; ++n) {
    const std::string nombre = links::NombreCom(n);
    if (QueryDosDeviceA(nombre.c_str(), destino, sizeof destino) != 0) {
      puertos.push_back({n, "\\\\.\\" + nombre});
    }
  }
  return puertos;
}

}  // namespace ktz::cli
