// The one link interface: the choice by Modo, and the two adapters over the modules.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "apoyo/banco_placa.h"
#include "links/enlaces.h"

using ktz::sim::Enlace;

namespace {

// Records every call as "<name>:<operation>" in a log shared by both links.
class EnlaceAnotado : public ktz::links::Enlace {
 public:
  // The log is held by reference, so it must outlive both links that write to it.
  EnlaceAnotado(std::string nombre, std::vector<std::string>& registro)
      : nombre_(std::move(nombre)), registro_(registro) {}
  void Abrir(bool) override { Anotar("Abrir"); }
  void Cerrar() override { Anotar("Cerrar"); }
  // Pushes to the log directly, since Anotar is not const. Writing through the reference member is
  // allowed in a const method.
  bool Conectado() const override {
    registro_.push_back(nombre_ + ":Conectado");
    return true;
  }
  // Returns a fixed value. The tests check only the log.
  std::optional<std::uint8_t> LeerPosicion(int) override {
    Anotar("P");
    return 1;
  }
  void EnviarPosicionServo(int, int) override { Anotar("S"); }
  void EnviarPosicion() override { Anotar("T"); }
  void EnviarComandoInicio(int, int) override { Anotar("I"); }
  void EnviarVelocidad(int) override { Anotar("A"); }

 private:
  void Anotar(const char* operacion) { registro_.push_back(nombre_ + ":" + operacion); }
  std::string nombre_;
  std::vector<std::string>& registro_;
};

struct CasoModo {
  std::int16_t modo;
  const char* elegido;
  bool velocidad;  // whether "A" goes anywhere
};

class PorModo : public testing::TestWithParam<CasoModo> {};

TEST_P(PorModo, EveryOperationGoesToTheLinkOfTheModoInForceAndTheSpeedOnlyFor0And1) {
  std::vector<std::string> registro;
  EnlaceAnotado serie("serie", registro), usb("usb", registro);
  // Default-constructed settings whose Modo is set below, after the link is built.
  ktz::settings::Variables variables;
  ktz::links::EnlacePorModo enlace(variables, serie, usb);
  // Modo is set after the link is built, so the choice cannot have been fixed at construction.
  variables.Modo = GetParam().modo;

  enlace.Abrir(true);
  enlace.Cerrar();
  enlace.Conectado();
  enlace.LeerPosicion(0);
  enlace.EnviarPosicionServo(0, 1);
  enlace.EnviarPosicion();
  enlace.EnviarComandoInicio(0, 1);
  enlace.EnviarVelocidad(2);

  std::vector<std::string> esperado;
  for (const char* op : {"Abrir", "Cerrar", "Conectado", "P", "S", "T", "I"}) {
    esperado.push_back(std::string(GetParam().elegido) + ":" + op);
  }
  // Only modes 0 and 1 pass the speed command on. Other modes drop it without any call.
  if (GetParam().velocidad) esperado.push_back(std::string(GetParam().elegido) + ":A");
  EXPECT_EQ(registro, esperado);

  // The choice is made anew at each call.
  registro.clear();
  // Mode 0 flips to 1 and every other mode flips to 0. The same call must then go to the other
  // link: usb for mode 0, serie for the rest.
  variables.Modo = GetParam().modo == 0 ? 1 : 0;
  enlace.EnviarPosicion();
  EXPECT_EQ(registro,
            std::vector<std::string>{std::string(GetParam().modo == 0 ? "usb" : "serie") + ":T"});
}

// Mode 0 picks serial, and any other value, including 2 and -1, picks USB. Only modes 0 and 1
// forward "A".
INSTANTIATE_TEST_SUITE_P(Modos, PorModo,
                         testing::Values(CasoModo{0, "serie", true}, CasoModo{1, "usb", true},
                                         CasoModo{2, "usb", false}, CasoModo{-1, "usb", false}));

// Every slider reads 50. The USB check below expects this value back.
struct Deslizadores50 : ktz::links::Deslizadores {
  int Valor(int) const override { return 50; }
};

TEST(Adaptadores, OpeningKeepsWhetherTheControllerWasReachedAndEachOperationReachesIt) {
  ktz::pruebas::BancoPlaca b;
  Deslizadores50 deslizadores;
  ktz::links::Enlaces enlaces(b.variables, b.serie, b.eventos, b.mensajes, b.hid, deslizadores);
  ktz::links::Enlace& enlace = enlaces.PorModo();
  b.variables.Puerto = 1;
  b.variables.Baudios = "9600";
  // Channel 7 on the simulated board holds 123, which the serial read returns.
  b.placa.FijarPosicion(7, 123);

  b.variables.Modo = 0;
  // Opening fails with this message until an empty message clears the fault.
  b.serie.Fallar("PortOpen", "Puerto ocupado");
  enlace.Abrir(false);
  EXPECT_FALSE(b.variables.PuertoAbierto);
  // Conectado follows whether the last open reached the port.
  EXPECT_FALSE(enlace.Conectado());
  b.serie.Fallar("PortOpen", "");
  enlace.Abrir(false);
  EXPECT_TRUE(b.variables.PuertoAbierto);
  EXPECT_TRUE(enlace.Conectado());
  enlace.Cerrar();
  EXPECT_TRUE(b.serie.PortOpen()) << "the windows never close the serial port";
  EXPECT_EQ(enlace.LeerPosicion(7), 123);
  enlace.EnviarPosicionServo(3, 9);
  enlace.EnviarPosicion();
  enlace.EnviarComandoInicio(4, 60);
  enlace.EnviarVelocidad(1);

  b.variables.Modo = 1;
  // USB has not been opened yet, so it is not connected even though serial is.
  EXPECT_FALSE(enlace.Conectado());
  enlace.Abrir(false);
  EXPECT_TRUE(enlace.Conectado());
  // Opening over USB holds exactly one device handle.
  EXPECT_EQ(b.hid.HandlesAbiertos(), 1);
  EXPECT_EQ(enlace.LeerPosicion(7), 50) << "where the serial \"T\" put it";
  enlace.EnviarPosicionServo(3, 10);
  enlace.EnviarPosicion();
  enlace.EnviarComandoInicio(4, 61);
  enlace.EnviarVelocidad(2);
  enlace.Cerrar();
  // Cerrar on the USB side releases that handle.
  EXPECT_EQ(b.hid.HandlesAbiertos(), 0);

  // "T" and the 28 positions, all 50. (Built in place: GCC 12 at -O2 sees a false overflow in an
  // insert after a one-byte vector.)
  std::vector<std::uint8_t> t(1 + 28, 50);
  t[0] = 'T';
  using Mensajes = std::vector<std::vector<std::uint8_t>>;
  // Each link received the same five kinds of message in call order, with the values passed to it.
  EXPECT_EQ(b.Recibidos(Enlace::Serie),
            (Mensajes{{'P', 7}, {'S', 3, 9}, t, {'I', 4, 60}, {'A', 1}}));
  EXPECT_EQ(b.Recibidos(Enlace::Usb),
            (Mensajes{{'P', 7}, {'S', 3, 10}, t, {'I', 4, 61}, {'A', 2}}));
  // No message box was shown, not even for the failed open.
  EXPECT_TRUE(b.mensajes.vistos.empty());
}

}  // namespace
