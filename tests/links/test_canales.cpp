/*
 * Checks LeerCanales, which reads per-channel names, ranges and motion limits from the [Canales]
 * section of an INI file. Each test writes the file through Leer, then inspects the channel array,
 * where index i holds the keys numbered i+1, together with the list of ignored keys. A broken
 * range key resets both bounds of its channel to 1..255. A broken motion key resets only that
 * limit to 0. Neither touches the neighbouring channels.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "apoyo/directorio_temporal.h"
#include "dobles/eventos_falsos.h"
#include "links/canales.h"

using ktz::links::AjustesCanales;
using ktz::links::LeerCanales;
using ktz::prueba::DirectorioTemporal;
using ktz::prueba::GuardarBytes;

namespace {

// An empty content writes no file at all, so that case reads a missing file rather than an empty
// one.
AjustesCanales Leer(const std::string& contenido) {
  DirectorioTemporal dir;
  ktz::dobles::EventosFalsos ev;
  if (!contenido.empty()) GuardarBytes(dir.Archivo("Conf.ini"), contenido);
  const ktz::settings::Funciones f(dir.Ruta().string(), ev);
  return LeerCanales(f, "Conf.ini");
}

}  // namespace

TEST(Canales, AFileWithoutTheSectionLeavesEveryChannelUnnamedWithTheFullRange) {
  // Both a missing file and a file holding only other sections must give the defaults and report
  // no ignored key.
  for (const std::string conf : {"", "[Settings]\nModo=1\n"}) {
    const AjustesCanales a = Leer(conf);
    for (const auto& c : a.canales) {
      EXPECT_EQ(c.nombre, "") << conf;
      EXPECT_EQ(c.minimo, 1) << conf;
      EXPECT_EQ(c.maximo, 255) << conf;
    }
    EXPECT_TRUE(a.clavesIgnoradas.empty()) << conf;
  }
}

// Minimo28 is absent, so channel 28 takes 1 for its minimum while keeping its Maximo28 of 90;
// channel 2, named by no key, keeps the whole range.
TEST(Canales, KeysAreNumberedFrom1AsTheWindowNumbersTheChannels) {
  const AjustesCanales a =
      Leer("[Canales]\nNombre1=codo\nMinimo1=40\nMaximo1=200\nNombre28=pinza\nMaximo28=90\n");
  EXPECT_EQ(a.canales[0].nombre, "codo");
  EXPECT_EQ(a.canales[0].minimo, 40);
  EXPECT_EQ(a.canales[0].maximo, 200);
  EXPECT_EQ(a.canales[27].nombre, "pinza");
  EXPECT_EQ(a.canales[27].minimo, 1);
  EXPECT_EQ(a.canales[27].maximo, 90);
  EXPECT_EQ(a.canales[1].minimo, 1);
  EXPECT_EQ(a.canales[1].maximo, 255);
  EXPECT_TRUE(a.clavesIgnoradas.empty());
}

// One case for channel 5: the text of each key, or no key at all; the bounds that must result at
// index 4; and the keys that must be reported as ignored.
struct CasoLimites {
  const char* minimo;  // nullptr: the key is missing
  const char* maximo;
  int esperadoMinimo;
  int esperadoMaximo;
  std::vector<std::string> ignoradas;
};

class LimitesDeUnCanal : public testing::TestWithParam<CasoLimites> {};

TEST_P(LimitesDeUnCanal, ABadValueLeavesTheFullRangeAndNamesItsKeys) {
  const CasoLimites& c = GetParam();
  std::string conf = "[Canales]\n";
  if (c.minimo != nullptr) conf += std::string("Minimo5=") + c.minimo + "\n";
  if (c.maximo != nullptr) conf += std::string("Maximo5=") + c.maximo + "\n";
  const AjustesCanales a = Leer(conf);
  EXPECT_EQ(a.canales[4].minimo, c.esperadoMinimo);
  EXPECT_EQ(a.canales[4].maximo, c.esperadoMaximo);
  EXPECT_EQ(a.clavesIgnoradas, c.ignoradas);
  // The other channels never suffer from one channel's bad value.
  EXPECT_EQ(a.canales[3].minimo, 1);
  EXPECT_EQ(a.canales[5].maximo, 255);
}

// Good values are whole numbers from 1 to 255, with the minimum not above the maximum. A fault in
// either key resets both bounds but names only the faulty key. When two values that are each good
// are crossed, as 200 and 40, both keys are named. A lone good key combines with the other's
// default, so 200 alone gives 200..255.
INSTANTIATE_TEST_SUITE_P(
    Casos, LimitesDeUnCanal,
    testing::Values(
        CasoLimites{"30", "220", 30, 220, {}},
        CasoLimites{" 30 ", "220", 30, 220, {}},  // blanks around are no fault
        CasoLimites{"1", "255", 1, 255, {}},
        CasoLimites{"100", "100", 100, 100, {}},  // a joint held at one position
        CasoLimites{"30", nullptr, 30, 255, {}}, CasoLimites{nullptr, "220", 1, 220, {}},
        CasoLimites{"abc", "220", 1, 255, {"Minimo5"}},
        CasoLimites{"30", "12abc", 1, 255, {"Maximo5"}},
        CasoLimites{"30.5", "220", 1, 255, {"Minimo5"}},
        CasoLimites{"-5", "220", 1, 255, {"Minimo5"}}, CasoLimites{"0", "220", 1, 255, {"Minimo5"}},
        CasoLimites{"30", "256", 1, 255, {"Maximo5"}},
        CasoLimites{"30", "99999", 1, 255, {"Maximo5"}},
        CasoLimites{"x", "y", 1, 255, {"Minimo5", "Maximo5"}},
        CasoLimites{"200", "40", 1, 255, {"Minimo5", "Maximo5"}},
        CasoLimites{"200", nullptr, 200, 255, {}}, CasoLimites{nullptr, "0", 1, 255, {"Maximo5"}}));

struct CasoMarcha {
  const char* velocidad;  // nullptr: the key is missing
  const char* aceleracion;
  int esperadaVelocidad;
  int esperadaAceleracion;
  std::vector<std::string> ignoradas;
};

class MarchaDeUnCanal : public testing::TestWithParam<CasoMarcha> {};

// Channel 5 always has the valid range 30..220 here, so any change to its bounds could only come
// from a motion key.
TEST_P(MarchaDeUnCanal, ABadValueLeavesThatMotionUnlimitedAndNamesItsKey) {
  const CasoMarcha& c = GetParam();
  std::string conf = "[Canales]\nMinimo5=30\nMaximo5=220\n";
  if (c.velocidad != nullptr) conf += std::string("Velocidad5=") + c.velocidad + "\n";
  if (c.aceleracion != nullptr) conf += std::string("Aceleracion5=") + c.aceleracion + "\n";
  const AjustesCanales a = Leer(conf);
  EXPECT_EQ(a.canales[4].velocidad, c.esperadaVelocidad);
  EXPECT_EQ(a.canales[4].aceleracion, c.esperadaAceleracion);
  EXPECT_EQ(a.canales[4].Limitado(), c.esperadaVelocidad > 0 || c.esperadaAceleracion > 0);
  EXPECT_EQ(a.clavesIgnoradas, c.ignoradas);
  // A bad motion limit never costs the channel its range, nor another channel anything.
  EXPECT_EQ(a.canales[4].minimo, 30);
  EXPECT_EQ(a.canales[4].maximo, 220);
  EXPECT_FALSE(a.canales[3].Limitado());
  EXPECT_FALSE(a.canales[5].Limitado());
}

// Velocidad accepts 1..2550 and Aceleracion 1..65535. Zero, negatives, decimals, exponents, words
// and a velocity with leading zeros are refused. A refused key leaves its limit at 0, and the
// other motion key is still kept, as in 0 and 400.
INSTANTIATE_TEST_SUITE_P(
    Casos, MarchaDeUnCanal,
    testing::Values(CasoMarcha{nullptr, nullptr, 0, 0, {}},  // today's behaviour exactly
                    CasoMarcha{"50", nullptr, 50, 0, {}}, CasoMarcha{nullptr, "400", 0, 400, {}},
                    CasoMarcha{" 50 ", "400", 50, 400, {}}, CasoMarcha{"1", "1", 1, 1, {}},
                    CasoMarcha{"2550", "65535", 2550, 65535, {}},
                    CasoMarcha{"2551", "65536", 0, 0, {"Velocidad5", "Aceleracion5"}},
                    CasoMarcha{"0", "400", 0, 400, {"Velocidad5"}},
                    CasoMarcha{"50", "-3", 50, 0, {"Aceleracion5"}},
                    CasoMarcha{"50.5", "4e2", 0, 0, {"Velocidad5", "Aceleracion5"}},
                    CasoMarcha{"000050", "400", 0, 400, {"Velocidad5"}},
                    CasoMarcha{"rapido", nullptr, 0, 0, {"Velocidad5"}}));

// Aceleracion1=0 counts as ignored because 0 is refused, and Maximo3=999 lies out of range. The
// list follows channel number, then range before motion, whatever order the lines have in the
// file.
TEST(Canales, IgnoredKeysAreListedInChannelOrderRangeBeforeMotion) {
  const AjustesCanales a =
      Leer("[Canales]\nVelocidad2=x\nMinimo2=y\nAceleracion1=0\nMaximo3=999\n");
  EXPECT_EQ(a.clavesIgnoradas,
            (std::vector<std::string>{"Aceleracion1", "Minimo2", "Velocidad2", "Maximo3"}));
}
