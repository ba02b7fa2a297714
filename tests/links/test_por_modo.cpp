// The choice by Modo, made in one place, and both boards reaching the one controller through it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "apoyo/banco_placa.h"
#include "links/modulo_rs232.h"
#include "links/modulo_usb.h"
#include "links/por_modo.h"

using ktz::sim::Enlace;

namespace {

// One row per Modo value, with the board it should pick.
struct CasoModo {
  std::int16_t modo;
  bool serie;
  bool velocidad;  // whether "A" goes anywhere
};

class PorModo : public testing::TestWithParam<CasoModo> {};

TEST_P(PorModo, TheSerialLinkForModo0UsbForAnyOtherAndTheSpeedOnlyFor0And1) {
  ktz::pruebas::BancoPlaca b;
  ktz::links::ModuloRs232 serie(b.variables, b.serie, b.eventos);
  ktz::links::ModuloUSB usb(b.hid, b.eventos);
  const auto modo = GetParam().modo;
  EXPECT_EQ(ktz::links::UsaSerie(modo), GetParam().serie);
  // The cast gives the conditional operator a common type, Placa*, so both branches compare
  // against the address of the reference PlacaPorModo returns.
  EXPECT_EQ(&ktz::links::PlacaPorModo(modo, serie, usb),
            GetParam().serie ? static_cast<ktz::links::Placa*>(&serie) : &usb);
  EXPECT_EQ(ktz::links::EnviaVelocidad(modo), GetParam().velocidad);
}

// Only 0 is serial. 1 is USB but still sends the speed, while 2 and a negative Modo go to USB
// without it.
INSTANTIATE_TEST_SUITE_P(Modos, PorModo,
                         testing::Values(CasoModo{0, true, true}, CasoModo{1, false, true},
                                         CasoModo{2, false, false}, CasoModo{-1, false, false}));

TEST(BothBoards, OpeningKeepsWhetherTheControllerWasReachedAndEachOperationReachesIt) {
  ktz::pruebas::BancoPlaca b;
  ktz::links::ModuloRs232 serie(b.variables, b.serie, b.eventos);
  ktz::links::ModuloUSB usb(b.hid, b.eventos);
  b.variables.Puerto = 1;
  b.variables.Baudios = "9600";
  b.placa.FijarPosicion(7, 123);
  ktz::links::Posiciones cincuenta{};
  cincuenta.fill(50);

  // A failing PortOpen leaves the port closed and the variables' flag false. After the empty
  // message, the next Abrir succeeds.
  b.serie.Fallar("PortOpen", "Puerto ocupado");
  EXPECT_FALSE(serie.Abrir());
  EXPECT_FALSE(b.variables.PuertoAbierto);
  EXPECT_FALSE(serie.Conectada());
  b.serie.Fallar("PortOpen", "");
  EXPECT_TRUE(serie.Abrir());
  EXPECT_TRUE(b.variables.PuertoAbierto);
  EXPECT_TRUE(serie.Conectada());
  // The value comes from the bench board, where FijarPosicion put 123.
  EXPECT_EQ(*serie.LeerPosicion(7), 123);
  EXPECT_TRUE(serie.EnviarPosicionServo(3, 9));
  EXPECT_TRUE(serie.EnviarPosicion(cincuenta));
  EXPECT_TRUE(serie.EnviarComandoInicio(4, 60));
  EXPECT_TRUE(serie.EnviarVelocidad(1));

  EXPECT_FALSE(usb.Conectada());
  EXPECT_TRUE(usb.Abrir());
  EXPECT_TRUE(usb.Conectada());
  // Opening USB holds one HID handle, and Cerrar gives it back.
  EXPECT_EQ(b.hid.HandlesAbiertos(), 1);
  EXPECT_EQ(*usb.LeerPosicion(7), 50) << "where the serial \"T\" put it";
  EXPECT_TRUE(usb.EnviarPosicionServo(3, 10));
  EXPECT_TRUE(usb.EnviarPosicion(cincuenta));
  EXPECT_TRUE(usb.EnviarComandoInicio(4, 61));
  EXPECT_TRUE(usb.EnviarVelocidad(2));
  usb.Cerrar();
  EXPECT_EQ(b.hid.HandlesAbiertos(), 0);

  // "T" and the 28 positions, all 50.
  std::vector<std::uint8_t> t(1 + 28, 50);
  t[0] = 'T';
  using Mensajes = std::vector<std::vector<std::uint8_t>>;
  EXPECT_EQ(b.Recibidos(Enlace::Serie),
            (Mensajes{{'P', 7}, {'S', 3, 9}, t, {'I', 4, 60}, {'A', 1}}));
  EXPECT_EQ(b.Recibidos(Enlace::Usb),
            (Mensajes{{'P', 7}, {'S', 3, 10}, t, {'I', 4, 61}, {'A', 2}}));
}

}  // namespace
