#include "links/hid/descriptor.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <vector>

namespace ktz::links::hid {

namespace {

constexpr std::uint8_t kPrefijoLargo = 0xFE;

constexpr int kTipoPrincipal = 0;
constexpr int kTipoGlobal = 1;

constexpr int kEtiquetaEntrada = 0x8;
constexpr int kEtiquetaSalida = 0x9;

constexpr int kEtiquetaTamano = 0x7;
constexpr int kEtiquetaId = 0x8;
constexpr int kEtiquetaCuenta = 0x9;
constexpr int kEtiquetaPush = 0xA;
constexpr int kEtiquetaPop = 0xB;

// Real descriptors push a handful of levels; a deeper stack is a hostile descriptor.
constexpr std::size_t kProfundidadMaxima = 32;
// The lengths are 16-bit and include the report-number byte.
constexpr std::uint64_t kBytesMaximos = 0xFFFF - 1;
constexpr std::uint64_t kBitsMaximos = kBytesMaximos * 8;

struct Globales {
  std::uint64_t tamano = 0;  // Report Size, bits per field
  std::uint64_t cuenta = 0;  // Report Count, fields per item
  std::uint8_t id = 0;       // 0: reports are not numbered
};

// Bits declared per report number, and whether any report of the kind was declared.
struct Reportes {
  std::array<std::uint64_t, 256> bits{};
  bool alguno = false;

  bool Sumar(std::uint8_t id, std::uint64_t mas) {
    alguno = true;
    bits[id] += mas;
    return bits[id] <= kBitsMaximos;
  }
  std::uint16_t Longitud() const {
    if (!alguno) return 0;
    const std::uint64_t mayor = *std::max_element(bits.begin(), bits.end());
    return static_cast<std::uint16_t>((mayor + 7) / 8 + 1);
  }
};

}  // namespace

std::optional<DescripcionReportes> LeerDescriptor(std::span<const std::uint8_t> descriptor) {
  Globales globales;
  std::vector<Globales> pila;
  Reportes entrada, salida;
  bool numerados = false;

  std::size_t i = 0;
  while (i < descriptor.size()) {
    const std::uint8_t prefijo = descriptor[i];
    if (prefijo == kPrefijoLargo) {
      // Long item: prefix, data size, tag, data. No long item tags are defined; skip it whole.
      if (descriptor.size() - i < 3) return std::nullopt;
      const std::size_t datos = descriptor[i + 1];
      if (descriptor.size() - i - 3 < datos) return std::nullopt;
      i += 3 + datos;
      continue;
    }

    static constexpr std::size_t kTamanosCortos[] = {0, 1, 2, 4};
    const std::size_t tamano = kTamanosCortos[prefijo & 0x3];
    const int tipo = (prefijo >> 2) & 0x3;
    const int etiqueta = prefijo >> 4;
    if (descriptor.size() - i - 1 < tamano) return std::nullopt;
    std::uint64_t valor = 0;
    for (std::size_t b = 0; b < tamano; ++b) {
      valor |= static_cast<std::uint64_t>(descriptor[i + 1 + b]) << (8 * b);
    }
    i += 1 + tamano;

    if (tipo == kTipoGlobal) {
      switch (etiqueta) {
        case kEtiquetaTamano:
          globales.tamano = valor;
          break;
        case kEtiquetaCuenta:
          globales.cuenta = valor;
          break;
        case kEtiquetaId:
          if (valor == 0 || valor > 0xFF) return std::nullopt;
          globales.id = static_cast<std::uint8_t>(valor);
          numerados = true;
          break;
        case kEtiquetaPush:
          if (pila.size() == kProfundidadMaxima) return std::nullopt;
          pila.push_back(globales);
          break;
        case kEtiquetaPop:
          if (pila.empty()) return std::nullopt;
          globales = pila.back();
          pila.pop_back();
          break;
        default:
          break;
      }
    } else if (tipo == kTipoPrincipal &&
               (etiqueta == kEtiquetaEntrada || etiqueta == kEtiquetaSalida)) {
      // Both factors are at most 32 bits wide, so the product fits; the sum is checked per item.
      const std::uint64_t bits = globales.tamano * globales.cuenta;
      Reportes& reportes = etiqueta == kEtiquetaEntrada ? entrada : salida;
      if (bits > kBitsMaximos || !reportes.Sumar(globales.id, bits)) return std::nullopt;
    }
  }

  DescripcionReportes d;
  d.capacidades.InputReportByteLength = entrada.Longitud();
  d.capacidades.OutputReportByteLength = salida.Longitud();
  d.numerados = numerados;
  return d;
}

}  // namespace ktz::links::hid
