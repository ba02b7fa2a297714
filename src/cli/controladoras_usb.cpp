#include "cli/controladoras_usb.h"

#include <chrono>
#include <cstdint>

#include "links/modulo_usb.h"
#include "protocol/comandos.h"

namespace ktz::cli {

namespace {
using links::ModuloUSB;

constexpr int kReportesDeIdentificacion = 21;
// The first report may take as long as any answer; the rest follow it at once.
constexpr std::chrono::milliseconds kPrimerReporte = ModuloUSB::kLimiteLectura;
constexpr std::chrono::milliseconds kSiguientes{50};

std::unique_ptr<links::hid::Dispositivo> AbrirControladora(links::hid::Plataforma& plataforma) {
  for (const auto& ruta : RutasDeControladoras(plataforma)) {
    if (auto d = plataforma.Abrir(ruta)) return d;
  }
  return nullptr;
}
}  // namespace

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

std::optional<std::string> LeerIdentificacion(links::hid::Plataforma& plataforma,
                                              std::string& falla) {
  const auto d = AbrirControladora(plataforma);
  if (!d) {
    falla = "no se detecta la controladora por USB (1562:2312); revise la conexión";
    return std::nullopt;
  }
  const auto datos = d->ObtenerDatosPreparados();
  const auto capacidades = datos ? datos->LeerCapacidades() : std::nullopt;
  if (!capacidades || capacidades->OutputReportByteLength < 3 ||
      capacidades->InputReportByteLength < 2) {
    falla = "la controladora USB no da la longitud de sus reportes";
    return std::nullopt;
  }
  std::vector<std::uint8_t> entrada(capacidades->InputReportByteLength);
  // Reports that came before the question are not its answer.
  for (int i = 0; i < 64 && d->Leer(entrada, std::chrono::milliseconds{0}); ++i) {
  }
  std::vector<std::uint8_t> salida(capacidades->OutputReportByteLength, 0);
  const auto z = protocol::LeerID();
  for (std::size_t i = 0; i < z.size() && i + 1 < salida.size(); ++i) salida[i + 1] = z[i];
  if (!d->Escribir(salida)) {
    falla = "la controladora USB no aceptó la orden";
    return std::nullopt;
  }
  std::string texto;
  int leidos = 0;
  for (; leidos < kReportesDeIdentificacion; ++leidos) {
    std::fill(entrada.begin(), entrada.end(), 0);
    if (!d->Leer(entrada, leidos == 0 ? kPrimerReporte : kSiguientes)) break;
    for (std::size_t i = 1; i < entrada.size(); ++i) {
      if (entrada[i] != 0) texto += static_cast<char>(entrada[i]);
    }
  }
  if (leidos == 0) {
    falla = "la controladora no respondió por USB";
    return std::nullopt;
  }
  return texto;
}

}  // namespace ktz::cli
