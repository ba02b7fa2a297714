#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <vector>

#include "links/hid/descriptor.h"

using ktz::links::hid::LeerDescriptor;
using Bytes = std::vector<std::uint8_t>;

namespace {

// A vendor-defined interface: one input and one output report of `bytes` bytes each, without
// report IDs, as the controller declares them.
Bytes SinNumeros(std::uint8_t entrada, std::uint8_t salida) {
  return {0x06, 0x00,    0xFF,        // Usage Page (vendor)
          0x09, 0x01,                 // Usage
          0xA1, 0x01,                 // Collection (application)
          0x15, 0x00,                 //   Logical Minimum 0
          0x26, 0xFF,    0x00,        //   Logical Maximum 255
          0x75, 0x08,                 //   Report Size 8
          0x95, entrada,              //   Report Count
          0x09, 0x01,    0x81, 0x02,  // Input
          0x95, salida,               //   Report Count
          0x09, 0x01,    0x91, 0x02,  // Output
          0xC0};
}

struct Caso {
  const char* nombre;
  Bytes descriptor;
  std::uint16_t entrada;
  std::uint16_t salida;
  bool numerados;
};
void PrintTo(const Caso& c, std::ostream* os) {
  *os << c.nombre;
}

}  // namespace

class LongitudesDeReportes : public ::testing::TestWithParam<Caso> {};

TEST_P(LongitudesDeReportes, CountedAsWindowsDoes) {
  const Caso& c = GetParam();
  const auto d = LeerDescriptor(c.descriptor);
  ASSERT_TRUE(d.has_value());
  EXPECT_EQ(d->capacidades.InputReportByteLength, c.entrada);
  EXPECT_EQ(d->capacidades.OutputReportByteLength, c.salida);
  EXPECT_EQ(d->numerados, c.numerados);
}

INSTANTIATE_TEST_SUITE_P(
    Descriptores, LongitudesDeReportes,
    ::testing::Values(
        Caso{"Controladora64", SinNumeros(64, 64), 65, 65, false},
        Caso{"Pequeno", SinNumeros(8, 1), 9, 2, false},
        // Several numbered reports: the longest one counts, plus the number byte.
        Caso{"VariosNumerados",
             {0x75, 0x08, 0x85, 0x01, 0x95, 0x04, 0x81, 0x02,  // ID 1: 4 input bytes
              0x85, 0x02, 0x95, 0x10, 0x81, 0x02,              // ID 2: 16 input bytes
              0x85, 0x03, 0x95, 0x07, 0x91, 0x02},             // ID 3: 7 output bytes
             17,
             8,
             true},
        // Items of one report add up; bit fields round up to whole bytes.
        Caso{"CamposDeBits",
             {0x75, 0x01, 0x95, 0x05, 0x81, 0x02,   // 5 bits
              0x75, 0x03, 0x95, 0x01, 0x81, 0x03,   // 3 padding bits
              0x75, 0x08, 0x95, 0x02, 0x81, 0x02,   // 2 bytes
              0x75, 0x01, 0x95, 0x01, 0x81, 0x02},  // 1 bit more
             5,
             0,
             false},
        // A feature report is neither input nor output; an interface without outputs has 0.
        Caso{"SoloCaracteristica", {0x75, 0x08, 0x95, 0x20, 0xB1, 0x02}, 0, 0, false},
        // Push keeps the size and count, Pop restores them.
        Caso{"PushPop",
             {0x75, 0x08, 0x95, 0x04, 0xA4, 0x95, 0x30, 0x81, 0x02, 0xB4, 0x91, 0x02},
             49,
             5,
             false},
        // Long items are skipped whole, their data never taken for items.
        Caso{"ElementoLargo",
             {0xFE, 0x03, 0x10, 0x95, 0x7F, 0x81, 0x75, 0x08, 0x95, 0x02, 0x81, 0x02},
             3,
             0,
             false},
        // Four-byte data items are read little-endian.
        Caso{"DatosDeCuatroBytes",
             {0x77, 0x08, 0x00, 0x00, 0x00, 0x97, 0x00, 0x01, 0x00, 0x00, 0x91, 0x02},
             0,
             257,
             false},
        Caso{"Vacio", {}, 0, 0, false}),
    [](const auto& info) { return std::string(info.param.nombre); });

TEST(DescriptorMalformado, IsRejectedWithoutReadingPastTheEnd) {
  const std::vector<Bytes> malos = {
      {0x75},                    // item cut short
      {0x97, 0x01, 0x02},        // four-byte item with two bytes
      {0xFE},                    // long item without its size
      {0xFE, 0x05, 0x10, 0x01},  // long item shorter than its size
      {0xB4},                    // Pop without Push
      {0x85, 0x00},              // report ID 0
      {0x85},                    // report ID cut short
      // 0xFFFF fields of 0xFFFF bits: far beyond a 16-bit length
      {0x76, 0xFF, 0xFF, 0x96, 0xFF, 0xFF, 0x81, 0x02},
      // Sizes in range that add up beyond it
      {0x75, 0x08, 0x96, 0x00, 0x80, 0x81, 0x02, 0x81, 0x02},
  };
  for (const Bytes& d : malos) {
    // Each copy is exactly as long as the bad descriptor, so ASan catches any read beyond it.
    const auto copia = std::make_unique<std::uint8_t[]>(d.size() + (d.empty() ? 1 : 0));
    std::copy(d.begin(), d.end(), copia.get());
    EXPECT_FALSE(LeerDescriptor(std::span<const std::uint8_t>(copia.get(), d.size())).has_value())
        << "descriptor of " << d.size() << " bytes starting 0x" << std::hex << int(d[0]);
  }
}

TEST(DescriptorMalformado, DeepPushIsRefusedButModestNestingIsFine) {
  // Eight pushes, one report, eight pops.
  const Bytes modesto = {0xA4, 0xA4, 0xA4, 0xA4, 0xA4, 0xA4, 0xA4, 0xA4, 0x75, 0x08, 0x95,
                         0x01, 0x81, 0x02, 0xB4, 0xB4, 0xB4, 0xB4, 0xB4, 0xB4, 0xB4, 0xB4};
  const auto d = LeerDescriptor(modesto);
  ASSERT_TRUE(d.has_value());
  EXPECT_EQ(d->capacidades.InputReportByteLength, 2);

  EXPECT_FALSE(LeerDescriptor(Bytes(10'000, 0xA4)).has_value());
}
