#include "links/controladoras_usb.h"

#include "links/modulo_usb.h"

namespace ktz::links {

void RecorrerControladoras(hid::Plataforma& plataforma, hid::ListaInterfaces& lista,
                           const std::function<bool(ControladoraUsb&)>& hallada) {
  for (int indice = 0; lista.Existe(indice); ++indice) {
    const auto ruta = lista.RutaDispositivo(indice);
    if (!ruta) continue;
    auto dispositivo = plataforma.Abrir(*ruta);
    if (!dispositivo) continue;
    const auto atributos = dispositivo->LeerAtributos();
    if (!atributos || atributos->VendorID != ModuloUSB::kVendedor ||
        atributos->ProductID != ModuloUSB::kProducto) {
      continue;
    }
    ControladoraUsb c{*ruta, std::move(dispositivo)};
    if (hallada(c)) return;
  }
}

std::vector<std::string> RutasDeControladoras(hid::Plataforma& plataforma) {
  std::vector<std::string> rutas;
  const auto lista = plataforma.ListarInterfaces();
  if (!lista) return rutas;
  RecorrerControladoras(plataforma, *lista, [&](ControladoraUsb& c) {
    rutas.push_back(c.ruta);
    return false;
  });
  return rutas;
}

}  // namespace ktz::links
