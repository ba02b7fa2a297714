/*
 * Walks the HID interface list to find the boards by vendor and product number, and collects the
 * paths of those that open. An interface that opens is judged by the numbers the device reports.
 * One that does not open is judged by the numbers the list reports, and is handed on with its open
 * failure.
 */
#include "links/controladoras_usb.h"

#include "links/modulo_usb.h"

namespace ktz::links {

namespace {
bool EsControladora(const std::optional<hid::Atributos>& a) {
  return a && a->VendorID == ModuloUSB::kVendedor && a->ProductID == ModuloUSB::kProducto;
}
}  // namespace

void RecorrerControladoras(hid::Plataforma& plataforma, hid::ListaInterfaces& lista,
                           const std::function<bool(ControladoraUsb&)>& hallada) {
  // The walk ends at the first index the list says does not exist; indices after a gap are never
  // visited.
  for (int indice = 0; lista.Existe(indice); ++indice) {
    const auto ruta = lista.RutaDispositivo(indice);
    if (!ruta) continue;
    auto abierto = plataforma.Abrir(*ruta);
    if (!abierto) {
      const auto listados = lista.AtributosListados(indice);
      if (!EsControladora(listados)) continue;
      ControladoraUsb c{*ruta, nullptr, abierto.Falla()};
      if (hallada(c)) return;
      continue;
    }
    std::unique_ptr<hid::Dispositivo> dispositivo = abierto.Tomar();
    // A device that opens but is no board is closed here, as its unique_ptr leaves scope at the
    // `continue`.
    if (!EsControladora(dispositivo->LeerAtributos())) continue;
    ControladoraUsb c{*ruta, std::move(dispositivo), std::nullopt};
    if (hallada(c)) return;
  }
}

std::vector<std::string> RutasDeControladoras(hid::Plataforma& plataforma) {
  std::vector<std::string> rutas;
  const auto lista = plataforma.ListarInterfaces();
  if (!lista) return rutas;
  // The callback never takes the device or stops the walk, so each board it saw is closed again
  // when its ControladoraUsb leaves scope; boards that failed to open are left out.
  RecorrerControladoras(plataforma, *lista, [&](ControladoraUsb& c) {
    if (c.dispositivo) rutas.push_back(c.ruta);
    return false;
  });
  return rutas;
}

}  // namespace ktz::links
