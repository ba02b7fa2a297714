/*
 * Checks LeerOpciones, which turns the simulator's command-line arguments into either an Opciones
 * value or an error message, held in one variant. One test sets every switch and checks where each
 * value lands in fallas, configuracion and the top-level flags. Others check the defaults, the
 * impostor choice, and that each bad argument gives a message naming the option or its allowed
 * range.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "sim/opciones.h"

namespace {

using namespace std::chrono_literals;
using ktz::sim::LeerOpciones;
using ktz::sim::Opciones;

// This wrapper lets the tests pass braced lists of string_view literals.
std::variant<Opciones, std::string> Leer(std::vector<std::string_view> args) {
  return LeerOpciones(args);
}

TEST(Opciones, EveryFaultSwitchAndBoardSettingIsRead) {
  const auto r =
      Leer({"--serial", "--uhid", "--silent", "--delay=250", "--split=7", "--no-cr", "--garbage",
            "--burst=1,0x0d,255", "--fixed=3:0", "--disconnect-after=5", "--start=200",
            "--speed-index=4", "--id=Mi placa", "--check-speed", "--flood=200", "--trace"});
  // On failure, the parser's own message is printed.
  ASSERT_TRUE(std::holds_alternative<Opciones>(r)) << std::get<std::string>(r);
  const auto& o = std::get<Opciones>(r);
  EXPECT_TRUE(o.serie);
  EXPECT_TRUE(o.uhid);
  EXPECT_TRUE(o.comprobarVelocidad);
  EXPECT_TRUE(o.traza);
  EXPECT_TRUE(o.fallas.silencioso);
  EXPECT_EQ(o.fallas.retardo, 250ms);
  EXPECT_TRUE(o.fallas.troceado);
  EXPECT_EQ(o.fallas.pausaEntreBytes, 7ms);
  EXPECT_TRUE(o.fallas.sinRetornoDeCarro);
  EXPECT_TRUE(o.fallas.basura);
  // Burst bytes may be decimal or 0x hex, so 0x0d reads as 13.
  EXPECT_EQ(o.fallas.rafaga, (std::vector<std::uint8_t>{1, 13, 255}));
  ASSERT_TRUE(o.fallas.valorFijo);
  EXPECT_EQ(o.fallas.valorFijo->canal, 3);
  EXPECT_EQ(o.fallas.valorFijo->valor, 0);
  EXPECT_EQ(o.fallas.desconectarTras, 5);
  // --flood is read in megabytes, so 200 becomes 200,000,000 bytes.
  EXPECT_EQ(o.inundarTrasMensaje, 200'000'000u);
  // --start=200 is checked at index 27, the last of the 28 channels.
  EXPECT_EQ(o.configuracion.posicionesInicio[27], 200);
  EXPECT_EQ(o.configuracion.indiceVelocidad, 4);
  EXPECT_EQ(o.configuracion.identificacion, "Mi placa");
}

TEST(Opciones, DefaultsAreAHealthyBoard) {
  const auto r = Leer({"--serial", "--split"});
  ASSERT_TRUE(std::holds_alternative<Opciones>(r));
  const auto& o = std::get<Opciones>(r);
  EXPECT_FALSE(o.uhid);
  EXPECT_FALSE(o.traza);
  EXPECT_FALSE(o.fallas.silencioso);
  EXPECT_EQ(o.fallas.retardo, 0ms);
  // --split without a value turns splitting on and keeps the default 20 ms gap between bytes.
  EXPECT_EQ(o.fallas.pausaEntreBytes, 20ms) << "--split without a value keeps the default gap";
  // desconectarTras stays empty unless --disconnect-after is given.
  EXPECT_FALSE(o.fallas.desconectarTras);
  EXPECT_EQ(o.configuracion.posicionesInicio[0], 128);
  // --help is accepted with no --serial or --uhid, whereas an empty command line is rejected.
  EXPECT_TRUE(std::holds_alternative<Opciones>(Leer({"--help"}))) << "help needs no link";
}

TEST(Opciones, AnImpostorServesInsteadOfTheBoard) {
  const struct {
    std::string_view arg;
    ktz::sim::Hablador tipo;
  } casos[] = {{"--impostor=nmea", ktz::sim::Hablador::Nmea},
               {"--impostor=modem", ktz::sim::Hablador::Modem},
               {"--impostor=noise", ktz::sim::Hablador::Ruido}};
  // Each impostor name maps to its own Hablador.
  for (const auto& c : casos) {
    const auto r = Leer({c.arg});
    ASSERT_TRUE(std::holds_alternative<Opciones>(r)) << std::get<std::string>(r);
    EXPECT_EQ(std::get<Opciones>(r).impostor, c.tipo) << c.arg;
  }
}

TEST(Opciones, BadCommandLinesNameTheCulprit) {
  struct Caso {
    std::vector<std::string_view> args;
    std::string textoEsperado;
  };
  // Each case must be rejected, and its message need only contain the expected text. The cases
  // cover missing link choice, unknown options, values on switches, empty or malformed values, and
  // out-of-range channels, bytes and indices. They also include an impostor combined with
  // --serial.
  const Caso casos[] = {
      {{}, "--serial, --uhid"},
      {{"--serial", "--frobnicate"}, "unknown option '--frobnicate'"},
      {{"serial"}, "unknown option 'serial'"},
      {{"--serial=yes"}, "--serial takes no value"},
      {{"--serial", "--delay"}, "--delay needs a value"},
      {{"--serial", "--delay="}, "--delay needs a value"},
      {{"--serial", "--delay=-5"}, "bad value '-5' for --delay"},
      {{"--serial", "--delay=12ms"}, "bad value '12ms'"},
      {{"--serial", "--fixed=28:1"}, "channel 0..27"},
      {{"--serial", "--fixed=3"}, "CHANNEL:VALUE"},
      {{"--serial", "--fixed=3:256"}, "value 0..255"},
      {{"--serial", "--burst=1,,2"}, "bytes 0..255"},
      {{"--serial", "--burst=1,"}, "bytes 0..255"},
      {{"--serial", "--burst=0x100"}, "bytes 0..255"},
      {{"--serial", "--disconnect-after=0"}, "at least 1"},
      {{"--serial", "--start=0"}, "1..255"},
      {{"--serial", "--speed-index=5"}, "0..4"},
      {{"--serial", "--split=x"}, "bad value 'x' for --split"},
      {{"--serial", "--flood=0"}, "megabytes"},
      {{"--impostor=gps"}, "nmea, modem or noise"},
      {{"--impostor=nmea", "--serial"}, "without --serial"},
  };
  for (const auto& c : casos) {
    const auto r = Leer(c.args);
    ASSERT_TRUE(std::holds_alternative<std::string>(r)) << c.textoEsperado;
    EXPECT_THAT(std::get<std::string>(r), testing::HasSubstr(c.textoEsperado));
  }
}

}  // namespace
