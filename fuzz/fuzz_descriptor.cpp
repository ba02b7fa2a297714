// Feeds arbitrary bytes to the report descriptor reader: it must neither read out of bounds nor
// overflow, and what it accepts must stay accepted when harmless items are added behind it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "links/hid/descriptor.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* datos, std::size_t tamano) {
  const std::span<const std::uint8_t> descriptor(datos, tamano);
  const auto d = ktz::links::hid::LeerDescriptor(descriptor);
  if (!d) return 0;

  // A local Usage item and an End Collection declare no report: the lengths cannot change.
  std::vector<std::uint8_t> mas(descriptor.begin(), descriptor.end());
  mas.insert(mas.end(), {0x09, 0x01, 0xC0});
  const auto e = ktz::links::hid::LeerDescriptor(mas);
  if (!e || e->capacidades.InputReportByteLength != d->capacidades.InputReportByteLength ||
      e->capacidades.OutputReportByteLength != d->capacidades.OutputReportByteLength ||
      e->numerados != d->numerados) {
    std::abort();
  }
  return 0;
}
