/*
 * Tests two settings helpers: Numero, which turns the number at the start of a text into a 16-bit
 * integer, and RutaEnDirectorio, which joins a directory and a file name with exactly one
 * separator.
 */
#include <gtest/gtest.h>

#include <string>

#include "settings/funciones.h"

using ktz::settings::Numero;
using ktz::settings::RutaEnDirectorio;

// Leading blanks and a sign are skipped, and the longest number at the start is read, ignoring the
// rest. Halves round to the even neighbour: 1.5 and 2.5 give 2, 3.5 gives 4. Results saturate at
// -32768 and 32767, and text without digits gives 0.
TEST(Numero, ReadsTheNumberAtTheStartOfTheText) {
  struct Caso {
    std::string texto;
    int esperado;
  } casos[] = {
      {"0", 0},
      {"1", 1},
      {"1.5", 2},
      {"2.5", 2},
      {"3.5", 4},
      {"-2.5", -2},
      {"0.5", 0},
      {".5", 0},
      {".6", 1},
      {"5.", 5},
      {" 7", 7},
      {"\t 7", 7},
      {"-3", -3},
      {"+4", 4},
      {"12abc", 12},
      {"abc", 0},
      {"", 0},
      {"-", 0},
      {".", 0},
      {"1 2", 1},
      {"40000", 32767},
      {"-40000", -32768},
      {"32767", 32767},
      {"-32768", -32768},
      {"99999999999999999999999999999999999999", 32767},
      // Beyond what a double holds, large saturates but tiny is still tiny.
      {"1" + std::string(400, '0'), 32767},
      {"-1" + std::string(400, '0'), -32768},
      {"0." + std::string(400, '0') + "1", 0},
      {"-0." + std::string(400, '0') + "1", 0},
      {std::string(400, '0') + ".6", 1},
  };
  for (const auto& c : casos) EXPECT_EQ(Numero(c.texto), c.esperado) << '"' << c.texto << '"';
}

TEST(RutaEnDirectorio, NeverDoublesTheSeparator) {
#ifdef _WIN32
  EXPECT_EQ(RutaEnDirectorio("C:\\", "Conf.ini"), "C:\\Conf.ini");
  EXPECT_EQ(RutaEnDirectorio("C:\\Programas\\KTZ", "Conf.ini"), "C:\\Programas\\KTZ\\Conf.ini");
#else
  EXPECT_EQ(RutaEnDirectorio("/", "Conf.ini"), "/Conf.ini");
  EXPECT_EQ(RutaEnDirectorio("/opt/ktz", "Conf.ini"), "/opt/ktz/Conf.ini");
#endif
  // A trailing slash is accepted on every platform, so this case sits outside the platform
  // branches.
  EXPECT_EQ(RutaEnDirectorio("/opt/ktz/", "Conf.ini"), "/opt/ktz/Conf.ini");
}
