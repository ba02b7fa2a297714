/*
 * Checks the bytes each protocol message builder produces: a command letter followed by its
 * arguments, each checked to fit one byte. It also covers the 29-byte message for all channels and
 * the mapping from a speed text to its place in the speed list.
 */
#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "anfitrion/falla.h"
#include "protocol/comandos.h"

namespace p = ktz::protocol;
using Bytes = std::vector<std::uint8_t>;

// Each case pairs a built message with the bytes it must equal. The channel argument is
// zero-based, so the channel labelled 1 goes out as 0 and the one labelled 28 as 27.
TEST(Comandos, EachMessageIsItsLetterThenItsArgumentBytes) {
  struct Caso {
    const char* nombre;
    p::Mensaje mensaje;
    Bytes esperado;
  };
  const Caso casos[] = {
      {"P first channel", p::LeerPosicion(0), {'P', 0}},
      {"S channel labelled 1", p::EnviarPosicionServo(0, 200), {'S', 0, 200}},
      {"S channel labelled 28", p::EnviarPosicionServo(27, 1), {'S', 27, 1}},
      {"I", p::EnviarComandoInicio(5, 128), {'I', 5, 128}},
      {"A 9600", p::EnviarVelocidad(0), {'A', 0}},
      {"A 115200", p::EnviarVelocidad(4), {'A', 4}},
      {"Q", p::LeerInicioPWM(3), {'Q', 3}},
      {"R", p::LeerAnchoPWM(27), {'R', 27}},
      {"O", p::EnviarInicioPWM(1, 255), {'O', 1, 255}},
      {"N", p::EnviarAnchoPWM(2, 0), {'N', 2, 0}},
      {"Z carries a carriage return", p::LeerID(), {'Z', 13}},
  };
  for (const auto& c : casos) EXPECT_EQ(c.mensaje, c.esperado) << c.nombre;
}

TEST(Comandos, AllPositionsIs29BytesInChannelOrder) {
  std::vector<int> posiciones(p::kCanales);
  // iota gives channel i the value 100 + i, so a shifted or swapped channel shows. Channel 0 lands
  // in byte 1 as 100, and channel 27 in byte 28 as 127.
  std::iota(posiciones.begin(), posiciones.end(), 100);
  const p::Mensaje m = p::EnviarPosicion(posiciones);
  ASSERT_EQ(m.size(), 29u);
  EXPECT_EQ(m[0], 'T');
  for (int i = 0; i < p::kCanales; ++i) EXPECT_EQ(m[1 + i], 100 + i) << "channel " << i;
}

// AByte accepts only 0 to 255 and throws a Falla described as Desbordamiento rather than keeping
// the low eight bits. The builders reject out-of-range values the same way, and EnviarPosicion
// also rejects a list of 27 values instead of kCanales.
TEST(Comandos, ValuesThatAreNoByteFailInsteadOfWrapping) {
  EXPECT_EQ(p::AByte(0), 0);
  EXPECT_EQ(p::AByte(255), 255);
  for (int malo : {-1, 256, 1000, -32768}) {
    try {
      p::AByte(malo);
      ADD_FAILURE() << malo << " was accepted";
    } catch (const ktz::anfitrion::Falla& f) {
      EXPECT_EQ(f.Descripcion(), "Desbordamiento");
    }
  }
  EXPECT_THROW(p::EnviarPosicionServo(256, 1), ktz::anfitrion::Falla);
  EXPECT_THROW(p::EnviarVelocidad(-1), ktz::anfitrion::Falla);
  std::vector<int> posiciones(p::kCanales, 1);
  posiciones[27] = 300;
  EXPECT_THROW(p::EnviarPosicion(posiciones), ktz::anfitrion::Falla);
  EXPECT_THROW(p::EnviarPosicion(std::vector<int>(27, 1)), ktz::anfitrion::Falla);
}

TEST(Comandos, SpeedIndexIsThePositionInTheSpeedList) {
  EXPECT_EQ(p::IndiceVelocidad("9600"), 0);
  EXPECT_EQ(p::IndiceVelocidad("19200"), 1);
  EXPECT_EQ(p::IndiceVelocidad("38400"), 2);
  EXPECT_EQ(p::IndiceVelocidad("57600"), 3);
  EXPECT_EQ(p::IndiceVelocidad("115200"), 4);
  // Only an exact match counts: empty text, a trailing blank or a speed not in the list all give
  // nullopt.
  EXPECT_EQ(p::IndiceVelocidad(""), std::nullopt);
  EXPECT_EQ(p::IndiceVelocidad("9600 "), std::nullopt);
  EXPECT_EQ(p::IndiceVelocidad("4800"), std::nullopt);
}
