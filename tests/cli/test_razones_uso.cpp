// The option parser's errors reach the user in Spanish, and options are read alike on every
// system: "/x.json" is a path, never an option.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "cli/orden.h"
#include "cli/razones_uso.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// One row of the rewording table: the name becomes the generated test's suffix through the lambda
// given to INSTANTIATE_TEST_SUITE_P.
struct Rewording {
  const char* nombre;
  const char* ingles;
  const char* espanol;
};

class EachReasonShape : public ::testing::TestWithParam<Rewording> {};

// An empty expected string means RazonEnEspanol must give no reason at all for that English text.
TEST_P(EachReasonShape, IsRewordedWithWhatItCarries) {
  EXPECT_EQ(ktz::cli::RazonEnEspanol(GetParam().ingles), GetParam().espanol);
}

// Extra arguments come back in the reverse of CLI11's order, so "z y x" reads "x y z". The dollar
// row checks that "$2" and "$&", which a regex replacement format would take as references, pass
// through literally.
INSTANTIATE_TEST_SUITE_P(
    Table, EachReasonShape,
    ::testing::Values(
        Rewording{"Required", "FILE is required", "falta FILE"},
        Rewording{"OneExtra", "The following argument was not expected: x", "no se esperaba: x"},
        Rewording{"SeveralExtras", "The following arguments were not expected: z y x",
                  "no se esperaba: x y z"},
        Rewording{"ExtrasKeepTheirDollars", "The following arguments were not expected: $2 $&",
                  "no se esperaba: $& $2"},
        Rewording{"Excludes", "--port excludes --usb", "--port no va con --usb"},
        Rewording{"Requires", "--save requires --port", "--save necesita --port"},
        Rewording{"NotAllowed", "The value 7 is not an allowed value for --baud",
                  "--baud no admite el valor 7"},
        Rewording{"NotConverted", "Could not convert: --loop = x", "--loop no admite el valor x"},
        Rewording{"FlagWithValue", "--json: too many inputs for a flag", "--json no lleva valor"},
        Rewording{"NotAMember", "BAUD: 1234 not in {9600,19200}",
                  "BAUD: «1234» no es uno de {9600,19200}"},
        Rewording{"OutOfRange", "--loop: Value -1 not in range 0 to 1000000",
                  "--loop: «-1» no está entre 0 y 1000000"},
        Rewording{"NotANumber", "--loop: Value x could not be converted",
                  "--loop: «x» no es un número"},
        Rewording{"ExactCount", "Expected exactly 1 argument to --port, got 0",
                  "--port lleva 1 valor(es) y se dieron 0"},
        Rewording{"ValueMissing", "--port: 1 required TEXT missing", "--port lleva 1 valor(es)"},
        Rewording{"AtMost", "CH START WIDTH: At Most 3 required but received 4",
                  "CH START WIDTH lleva a lo sumo 3 valor(es) y se dieron 4"},
        // A shape this version of CLI11 does not have: no reason rather than an English one.
        Rewording{"Unknown", "Something new went wrong", ""}),
    [](const auto& info) { return std::string(info.param.nombre); });

// Words of CLI11's English reasons; none may reach the user.
// Phrases of CLI11's English reasons; none may reach the user.
constexpr std::array kIngles = {"is required", "not expected", "xpected ", "excludes", "requires",
                                "Value ",      "range",        "onvert",   "allowed",  "following",
                                "not in",      "received",     "flag",     "missing",  "given"};

// Each parameter is a command line without the program name that the parser must refuse.
class EveryParserError : public ::testing::TestWithParam<std::vector<std::string>> {};

// A refusal must give no order, exit status 2, the tool's name as prefix, and none of the English
// fragments.
TEST_P(EveryParserError, IsWordedInSpanishOnly) {
  const auto lectura = ktz::cli::LeerOrden(GetParam());
  ASSERT_FALSE(lectura.orden);
  EXPECT_EQ(lectura.salida, 2);
  EXPECT_THAT(lectura.texto, HasSubstr("ktz-servo28-cli: "));
  // Fragments such as "xpected " and "onvert" match both the capitalised and the lower-case forms
  // of CLI11's words.
  for (const char* palabra : kIngles) {
    EXPECT_THAT(lectura.texto, Not(HasSubstr(palabra))) << "English left: " << palabra;
  }
}

// The lines cover missing and extra positionals, values outside a set or a range, non-numbers, a
// flag given a value, excluded options, an option with no value, too many values and an unknown
// option.
INSTANTIATE_TEST_SUITE_P(
    Table, EveryParserError,
    ::testing::Values(std::vector<std::string>{"play"}, std::vector<std::string>{"pose", "load"},
                      std::vector<std::string>{"speed"}, std::vector<std::string>{"speed", "1234"},
                      std::vector<std::string>{"--baud", "7", "get"},
                      std::vector<std::string>{"play", "x.json", "--loop", "-1"},
                      std::vector<std::string>{"play", "x.json", "--loop", "x"},
                      std::vector<std::string>{"--usb", "--port", "COM1", "get"},
                      std::vector<std::string>{"id", "sobra"},
                      std::vector<std::string>{"ports", "uno", "dos"},
                      std::vector<std::string>{"--json=quiza", "get"},
                      std::vector<std::string>{"--port"},
                      std::vector<std::string>{"pwm", "1", "2", "3", "4"},
                      std::vector<std::string>{"get", "--no-such-option"}));

// Paths starting with a slash or a backslash must reach both play, with --demo, and pose load
// unchanged as the file argument.
TEST(PathsFromTheRoot, AreArgumentsNotOptions) {
  for (const std::string ruta : {"/x.json", "/poses/saludo.json", "\\x.json"}) {
    const auto juega = ktz::cli::LeerOrden({"--demo", "play", ruta});
    ASSERT_TRUE(juega.orden) << ruta << ": " << juega.texto;
    EXPECT_EQ(juega.orden->comando, ktz::cli::Comando::Reproducir);
    EXPECT_EQ(juega.orden->archivo, ruta);
    const auto carga = ktz::cli::LeerOrden({"pose", "load", ruta});
    ASSERT_TRUE(carga.orden) << ruta << ": " << carga.texto;
    EXPECT_EQ(carga.orden->archivo, ruta);
  }
  // A Windows-style option is not one: "/json" is an extra argument of get, not --json.
  const auto estilo = ktz::cli::LeerOrden({"id", "/json"});
  // The message must quote the refused "/json", showing it was read as a stray argument.
  EXPECT_FALSE(estilo.orden);
  EXPECT_THAT(estilo.texto, HasSubstr("/json"));
}

}  // namespace
