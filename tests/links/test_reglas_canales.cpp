/*
 * Tests the channel rules taken from the settings, where each of the 28 channels may carry a name
 * and a minimum and maximum. Channels are numbered from 1 but stored from index 0. Positions are
 * checked channel by channel, only the first failure in channel order is reported, and positions
 * outside their limits can be clamped. Names compare after case folding over ASCII, Latin-1 and
 * Latin Extended-A. That comparison drives channel lookup, the names written to a file and the
 * names reported as differing from a pose.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "links/reglas_canales.h"

using ktz::links::AjustesCanales;
using ktz::links::FueraDeLimites;
using ktz::links::Limite;
using ktz::links::Posiciones;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// Channel 5 is "codo", 60..120; channel 28 "Pinza", 10..250; the rest unlimited and unnamed.
AjustesCanales Brazo() {
  AjustesCanales a;
  // Index 4 is channel 5, and index 27 is channel 28.
  a.canales[4] = {"codo", 60, 120};
  a.canales[27] = {"Pinza", 10, 250};
  return a;
}

Posiciones Todas(int v) {
  Posiciones p{};
  p.fill(static_cast<std::uint8_t>(v));
  return p;
}

struct CasoPosicion {
  int canal;
  int posicion;
  // nullopt means admitted. Otherwise it holds the expected channel, name, position, the limit
  // broken and that limit's value.
  std::optional<FueraDeLimites> esperado;
};

class PositionAgainstItsChannel : public ::testing::TestWithParam<CasoPosicion> {};

TEST_P(PositionAgainstItsChannel, IsAdmittedOrNamesTheLimitItBreaks) {
  const auto& caso = GetParam();
  EXPECT_EQ(ktz::links::FueraDeLimite(Brazo(), caso.canal, caso.posicion), caso.esperado);
}

INSTANTIATE_TEST_SUITE_P(
    Table, PositionAgainstItsChannel,
    ::testing::Values(CasoPosicion{5, 59, FueraDeLimites{5, "codo", 59, Limite::Minimo, 60}},
                      CasoPosicion{5, 60, std::nullopt}, CasoPosicion{5, 90, std::nullopt},
                      CasoPosicion{5, 120, std::nullopt},
                      CasoPosicion{5, 121, FueraDeLimites{5, "codo", 121, Limite::Maximo, 120}},
                      CasoPosicion{28, 1, FueraDeLimites{28, "Pinza", 1, Limite::Minimo, 10}},
                      CasoPosicion{28, 255, FueraDeLimites{28, "Pinza", 255, Limite::Maximo, 250}},
                      // An unlimited channel admits the whole byte range the board takes.
                      CasoPosicion{1, 1, std::nullopt}, CasoPosicion{1, 255, std::nullopt}));

TEST(Limits, TheFirstChannelInOrderIsTheOneNamed) {
  const AjustesCanales a = Brazo();
  Posiciones p = Todas(100);
  EXPECT_EQ(ktz::links::PrimeraFueraDeLimites(a, p), std::nullopt);
  // Channel 28 is broken first here, yet channel 5 is reported because the scan goes by channel.
  // Only once channel 5 is back inside does 28 show.
  p[27] = 251;
  p[4] = 130;
  EXPECT_EQ(ktz::links::PrimeraFueraDeLimites(a, p),
            (FueraDeLimites{5, "codo", 130, Limite::Maximo, 120}));
  p[4] = 100;
  EXPECT_EQ(ktz::links::PrimeraFueraDeLimites(a, p),
            (FueraDeLimites{28, "Pinza", 251, Limite::Maximo, 250}));
  // Without the section nothing the board takes is refused.
  EXPECT_EQ(ktz::links::PrimeraFueraDeLimites(AjustesCanales{}, Todas(1)), std::nullopt);
  EXPECT_EQ(ktz::links::PrimeraFueraDeLimites(AjustesCanales{}, Todas(255)), std::nullopt);
}

TEST(Limits, HoldingInsideMovesOnlyWhatIsOutsideToTheNearestLimit) {
  Posiciones p = Todas(3);
  p[4] = 200;
  p[27] = 255;
  // Each position outside its limits moves to the limit it broke, so 200 becomes 120 and 255
  // becomes 250. Channel 1 has no limits and keeps its 3.
  const Posiciones dentro = ktz::links::DentroDeLimites(Brazo(), p);
  EXPECT_EQ(dentro[4], 120);
  EXPECT_EQ(dentro[27], 250);
  EXPECT_EQ(dentro[0], 3);
  p[4] = 1;
  p[27] = 1;
  // Positions below the minimum rise to it: 1 becomes 60 on codo and 10 on Pinza.
  EXPECT_EQ(ktz::links::DentroDeLimites(Brazo(), p)[4], 60);
  EXPECT_EQ(ktz::links::DentroDeLimites(Brazo(), p)[27], 10);
}

// ---- Names ----

struct CasoMinusculas {
  const char* texto;
  const char* esperado;
};

class LowerCase : public ::testing::TestWithParam<CasoMinusculas> {};

TEST_P(LowerCase, FoldsAsciiAndLatinLettersAndLeavesTheRest) {
  EXPECT_EQ(ktz::links::EnMinusculas(GetParam().texto), GetParam().esperado);
}

// İ folds to a plain ASCII i with no added mark. A lone lead byte such as \xC3, at the end or
// before a non-continuation byte, is copied as it is, and the ASCII letters around it still fold.
INSTANTIATE_TEST_SUITE_P(
    Table, LowerCase,
    ::testing::Values(CasoMinusculas{"Codo Izq-2", "codo izq-2"},
                      CasoMinusculas{"MUÑECA ÁÉÍÓÚÜÇÀÈÂ", "muñeca áéíóúüçàèâ"},
                      CasoMinusculas{"ñandú", "ñandú"},
                      // × and ÷ sit among the letters and are no letters; ß and ÿ have no capital
                      // in the block.
                      CasoMinusculas{"×÷ßÿ", "×÷ßÿ"}, CasoMinusculas{"ŸØÞ", "ÿøþ"},
                      // Latin Extended-A, on either side of its lone letters ı, ĸ and ŉ.
                      CasoMinusculas{"ĀĂĲŁĹŃŊŐŒŠŹŻŽ", "āăĳłĺńŋőœšźżž"},
                      CasoMinusculas{"ıĸŉſ", "ıĸŉſ"}, CasoMinusculas{"İ", "i"},
                      // Beyond the two blocks, and bytes that are not UTF-8, stay as they are.
                      CasoMinusculas{"ΩЖ€", "ΩЖ€"}, CasoMinusculas{"A\xC3", "a\xC3"},
                      CasoMinusculas{"\xC3(B\xFF", "\xC3(b\xFF"}));

// Lookup returns 1-based channel numbers in ascending order. It matches whole names after folding
// case only, with no prefix match and no trimming, and keeps accented letters distinct, so nu is
// not ñu.
TEST(Names, AChannelIsFoundByItsNameButForCaseAndAnAmbiguousNameGivesEveryOwner) {
  AjustesCanales a = Brazo();
  a.canales[2].nombre = "Muñeca";
  a.canales[8].nombre = "Base";
  a.canales[9].nombre = "BASE";
  EXPECT_THAT(ktz::links::CanalesLlamados(a, "CODO"), ElementsAre(5));
  EXPECT_THAT(ktz::links::CanalesLlamados(a, "pinza"), ElementsAre(28));
  EXPECT_THAT(ktz::links::CanalesLlamados(a, "MUÑECA"), ElementsAre(3));
  EXPECT_THAT(ktz::links::CanalesLlamados(a, "base"), ElementsAre(9, 10));
  EXPECT_THAT(ktz::links::CanalesLlamados(a, "cod"), IsEmpty());
  EXPECT_THAT(ktz::links::CanalesLlamados(a, "codo "), IsEmpty());
  // Channels without a name are no one's, not the empty name's.
  EXPECT_THAT(ktz::links::CanalesLlamados(a, ""), IsEmpty());
  EXPECT_TRUE(ktz::links::MismoNombre("Ñu", "ñU"));
  EXPECT_FALSE(ktz::links::MismoNombre("nu", "ñu"));
}

// Channel names pose files carry against those of the settings.
using ktz::links::NombreDistinto;
using Nombres = std::map<int, std::string>;

AjustesCanales ConNombres(const Nombres& nombres) {
  AjustesCanales a;
  for (const auto& [canal, nombre] : nombres) {
    // Channels here run from 1 to 28, and the array is indexed from 0.
    a.canales[static_cast<std::size_t>(canal - 1)].nombre = nombre;
  }
  return a;
}

struct CasoGuardar {
  const char* que;
  // que labels the case, and escritos is the map the call should return for these settings and
  // file names.
  Nombres ajustes, archivo, escritos;
};

TEST(NombresAGuardar, TheSettingsWinAndAChannelTheyLeaveUnnamedKeepsTheFilesName) {
  // A settings name made only of blanks counts as no name, so the file's name survives.
  const std::vector<CasoGuardar> casos = {
      {"nothing named anywhere", {}, {}, {}},
      {"a new file takes the settings' names",
       {{5, "codo"}, {28, "pinza"}},
       {},
       {{5, "codo"}, {28, "pinza"}}},
      {"the settings' name replaces the file's", {{5, "codo"}}, {{5, "hombro"}}, {{5, "codo"}}},
      {"an unnamed channel keeps the file's name",
       {{5, "codo"}},
       {{1, "base"}, {5, "hombro"}},
       {{1, "base"}, {5, "codo"}}},
      {"a blank name in the settings names nothing", {{1, "  "}}, {{1, "base"}}, {{1, "base"}}},
  };
  for (const auto& caso : casos) {
    EXPECT_EQ(ktz::links::NombresAGuardar(ConNombres(caso.ajustes), caso.archivo), caso.escritos)
        << caso.que;
  }
}

struct CasoDistintos {
  const char* que;
  Nombres ajustes, pose;
  // Each entry reads channel, then the pose's name, then the settings' name, as the last case
  // shows.
  std::vector<NombreDistinto> distintos;
};

// Names compare after trimming blanks and folding case. A channel left unnamed in either one, or
// named empty in the pose, is never reported, and results come in ascending channel order.
TEST(NombresDistintos, OnlyChannelsBothNameOtherwiseDiffer) {
  const std::vector<CasoDistintos> casos = {
      {"the same names", {{5, "codo"}}, {{5, "codo"}}, {}},
      {"case and blanks do not count", {{5, "Codo"}}, {{5, " codo "}}, {}},
      {"accented letters fold too", {{9, "MUÑECA"}}, {{9, "muñeca"}}, {}},
      {"a pose without names", {{5, "codo"}}, {}, {}},
      {"a name the settings lack", {}, {{5, "codo"}}, {}},
      {"an empty name in the pose", {{5, "codo"}}, {{5, ""}}, {}},
      {"two differ, in channel order",
       {{3, "hombro"}, {5, "codo"}, {9, "muñeca"}},
       {{9, "mano"}, {3, "hombro"}, {5, "rodilla"}},
       {{5, "rodilla", "codo"}, {9, "mano", "muñeca"}}},
  };
  for (const auto& caso : casos) {
    EXPECT_EQ(ktz::links::NombresDistintos(ConNombres(caso.ajustes), caso.pose), caso.distintos)
        << caso.que;
  }
}

}  // namespace
