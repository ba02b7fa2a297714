/*
 * Lists the device paths of the enumerated HID interfaces whose vendor and product IDs equal
 * ModuloUSB's, in enumeration order; an interface whose path, opening or attribute read fails is
 * skipped, not reported.
 */
#include "cli/controladoras_usb.h"

#include "links/modulo_usb.h"

namespace ktz::cli {

using links::ModuloUSB;

std::vector<std::string> RutasDeControladoras(links::hid::Plataforma& plataforma) {
  std::vector<std::string> rutas;
  const auto lista = plataforma.ListarInterfaces();
  for (int i = 0; lista && lista->Existe(i); ++i) {
    const auto ruta = lista->RutaDispositivo(i);
    if (!ruta) continue;
    const auto d = plataforma.Abrir(*ruta);
    if (!d) continue;
    const auto a = d->LeerAtributos();
    if (a && a->VendorID == ModuloUSB::kVendedor && a->ProductID == ModuloUSB::kProducto) {
      rutas.push_back(*ruta);
    }
  }
  return rutas;
}

}  // namespace ktz::cli
