/*
 * Checks how the link settings are read from an INI file in a temporary directory. It covers the
 * defaults when the file is missing, the [Settings] keys read as numbers or kept as text, and the
 * [Puertos] map filtered to the ports the program offers. It also covers NumeroCom's rule for
 * which port names count.
 */
#include <gtest/gtest.h>

#include "apoyo/directorio_temporal.h"
#include "dobles/eventos_falsos.h"
#include "links/ajustes_enlace.h"
#include "links/nombre_puerto.h"

using ktz::links::AjustesEnlace;
using ktz::links::LeerAjustesEnlace;
using ktz::links::NumeroCom;
using ktz::prueba::DirectorioTemporal;
using ktz::prueba::GuardarBytes;

TEST(AjustesEnlace, WithoutTheFileEveryKeyTakesItsDefault) {
  DirectorioTemporal dir;
  ktz::dobles::EventosFalsos ev;
  const ktz::settings::Funciones f(dir.Ruta().string(), ev);
  // The file name is passed to the reader, so a file that does not exist gives a complete
  // AjustesEnlace of defaults rather than a failure.
  const AjustesEnlace a = LeerAjustesEnlace(f, "Conf.ini");
  EXPECT_EQ(a.modo, 0);
  EXPECT_EQ(a.puerto, 1);
  EXPECT_EQ(a.baudios, "9600");
  EXPECT_TRUE(a.puertos.empty());
}

TEST(AjustesEnlace, ReadsTheKeysByTheNumberRuleAndThePortMap) {
  DirectorioTemporal dir;
  ktz::dobles::EventosFalsos ev;
  // Puerto= 12abc keeps its leading number 12 despite the blank and the trailing letters; COM17
  // lies beyond the offered ports and COM4= names no device, so neither enters the map.
  GuardarBytes(dir.Archivo("Otro.ini"),
               "[Settings]\nModo=2.5\nPuerto= 12abc\nBaudios=57600\n"
               "[Puertos]\nCOM3=/dev/ttyUSB0\nCOM16=/dev/ttyACM1\nCOM17=/dev/ttyACM2\nCOM4=\n");
  const ktz::settings::Funciones f(dir.Ruta().string(), ev);
  const AjustesEnlace a = LeerAjustesEnlace(f, "Otro.ini");
  EXPECT_EQ(a.modo, 2);  // halves go to even, and any value but 0 is USB for its caller
  EXPECT_EQ(a.puerto, 12);
  EXPECT_EQ(a.baudios, "57600");
  // Only the ports the program offers, and only those that name a device.
  EXPECT_EQ(a.puertos, (ktz::links::MapaPuertos{{3, "/dev/ttyUSB0"}, {16, "/dev/ttyACM1"}}));
}

TEST(NumeroCom, OnlyThePortsTheProgramOffersAreNumbers) {
  const struct {
    const char* texto;
    std::optional<int> numero;
  } casos[] = {
      {"COM1", 1},        {"com7", 7},   {"Com16", 16},          {"COM17", std::nullopt},
      {"COM0", {}},       {"COM01", {}}, {"COM255", {}},         {"COM", {}},
      {"COM-1", {}},      {"COM+1", {}}, {"COM1x", {}},          {"COM 1", {}},
      {"/dev/ttyS0", {}}, {"", {}},      {"COM99999999999", {}},
  };
  // COM0, a leading zero, signs, a blank, trailing text and a number too long for int all give no
  // number; the prefix may be in any case.
  for (const auto& c : casos) EXPECT_EQ(NumeroCom(c.texto), c.numero) << c.texto;
}
