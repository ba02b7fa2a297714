/*
 * Checks three readings a link needs: the device name for a port number, the line settings text of
 * speed, parity, data bits and stop bits, and how long a byte count takes on the wire. A failed
 * reading converts to false and carries a Motivo and a description that quotes the input.
 */
#include <gtest/gtest.h>

#include "links/configuracion_linea.h"
#include "links/nombre_puerto.h"

using ktz::links::BitsParada;
using ktz::links::ConfiguracionLinea;
using ktz::links::LeerConfiguracionLinea;
using ktz::links::Paridad;

// A settings entry wins for its port. A missing or empty entry falls back to /dev/ttyS with the
// number less one, so port 3 gives ttyS2. Windows names keep the number as given, past COM9 too.
TEST(NombrePuerto, SettingsMapFirstThenWineStyleDefault) {
  const std::map<int, std::string> puertos{{1, "/dev/ttyUSB0"}, {3, ""}};
  EXPECT_EQ(ktz::links::NombrePuertoPosix(1, puertos), "/dev/ttyUSB0");
  EXPECT_EQ(ktz::links::NombrePuertoPosix(2, puertos), "/dev/ttyS1");
  EXPECT_EQ(ktz::links::NombrePuertoPosix(3, puertos), "/dev/ttyS2");
  EXPECT_EQ(ktz::links::NombrePuertoPosix(16, {}), "/dev/ttyS15");
  EXPECT_EQ(ktz::links::NombrePuertoWindows(1), "\\\\.\\COM1");
  EXPECT_EQ(ktz::links::NombrePuertoWindows(16), "\\\\.\\COM16");
}

TEST(ConfiguracionLinea, ReadsEveryField) {
  EXPECT_EQ(LeerConfiguracionLinea("9600,N,8,1"),
            (ConfiguracionLinea{9600, Paridad::Ninguna, 8, BitsParada::Uno}));
  EXPECT_EQ(LeerConfiguracionLinea("115200,e,7,2"),
            (ConfiguracionLinea{115200, Paridad::Par, 7, BitsParada::Dos}));
  // Blanks around each field are dropped, parity reads in either case, and 1.5 stop bits is a
  // value of its own.
  EXPECT_EQ(LeerConfiguracionLinea(" 300 , O , 5 , 1.5 "),
            (ConfiguracionLinea{300, Paridad::Impar, 5, BitsParada::UnoYMedio}));
  EXPECT_EQ(LeerConfiguracionLinea("1200,M,6,1")->paridad, Paridad::Marca);
  EXPECT_EQ(LeerConfiguracionLinea("1200,S,6,1")->paridad, Paridad::Espacio);
}

TEST(ConfiguracionLinea, RejectsWhatDoesNotRead) {
  // Each string breaks one rule: a missing or extra field, a speed that is zero, negative, not all
  // digits or too large, an unknown or doubled parity letter, data bits outside 5 to 8, or stop
  // bits other than 1, 1.5 or 2.
  for (const char* malo : {"", ",N,8,1", "9600", "9600,N,8", "9600,N,8,1,1", "0,N,8,1",
                           "-9600,N,8,1", "96x0,N,8,1", "9600,X,8,1", "9600,NN,8,1", "9600,N,9,1",
                           "9600,N,4,1", "9600,N,8,3", "9600,N,8,", "99999999999,N,8,1"}) {
    SCOPED_TRACE(malo);
    const auto leida = LeerConfiguracionLinea(malo);
    ASSERT_FALSE(leida) << "accepted";
    EXPECT_EQ(leida.Falla().motivo, ktz::links::Motivo::Configuracion);
    EXPECT_EQ(leida.Falla().descripcion,
              std::string("Configuración de puerto no válida: \"") + malo + "\"");
  }
}

// A speed from a hand-edited settings file may hold any byte: the message quotes all of it, with
// NUL and control bytes escaped, so it neither stops early nor blames some other text.
TEST(ConfiguracionLinea, QuotesTextFromTheSettingsWholeAndSafely) {
  constexpr char kLeido[] =
      "96\0"
      "00\r\n\x1b[2J,N,8,1";
  // sizeof counts the literal's closing NUL, so taking one off keeps the inner NUL and every byte
  // after it.
  const std::string conNul(kLeido, sizeof kLeido - 1);
  const auto leida = LeerConfiguracionLinea(conNul);
  ASSERT_FALSE(leida) << "accepted";
  EXPECT_EQ(leida.Falla().descripcion,
            "Configuración de puerto no válida: \"96\\x0000\\x0D\\x0A\\x1B[2J,N,8,1\"");
}

TEST(TiempoEnSerie, TenBitsAByteAtTheSpeedRoundedUpAndAnUnreadableSpeedIs9600) {
  struct Caso {
    const char* baudios;
    std::size_t bytes;
    long long microsegundos;
  };
  // Ten bits a byte: 3 bytes at 9600 are 30 bits, exactly 3125 µs. 29 bytes at 115200 are 290
  // bits, 2517.36 µs, rounded up to 2518. An empty, non-numeric, zero or negative speed counts as
  // 9600.
  for (const Caso& c :
       {Caso{"9600", 3, 3125}, Caso{"115200", 29, 2518}, Caso{"19200", 0, 0}, Caso{"", 3, 3125},
        Caso{"rápido", 3, 3125}, Caso{"0", 3, 3125}, Caso{"-300", 3, 3125}}) {
    SCOPED_TRACE(c.baudios);
    EXPECT_EQ(ktz::links::TiempoEnSerie(c.baudios, c.bytes).count(), c.microsegundos);
  }
}
