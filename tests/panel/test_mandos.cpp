// Game controllers moving channels: the absolute mapping across a channel's limits, the moves as
// the user's slider moves (limits, ramps, Check1), unplug and replug, "Aprender" and the window,
// section Mando of Conf.ini. A fake controller platform, the recorded view and the virtual clock,
// against the virtual controller over USB.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "banco_panel.h"
#include "dobles/mandos_falsos.h"
#include "panel/mandos.h"
#include "panel/textos.h"

using ktz::dobles::MandosFalsos;
using ktz::dobles::PadDePrueba;
using ktz::panel::AsignacionDeTexto;
using ktz::panel::AsignacionMando;
using ktz::panel::PosicionDeEje;
using ktz::pruebas::BancoPanel;
using ktz::sim::Enlace;
using Bytes = std::vector<std::uint8_t>;
using namespace std::chrono_literals;

namespace {

// Both the name the fake platform reports and the controller part of each Mando key, so the two
// must match exactly for a channel to be followed.
const std::string kPad = "045e:028e Pad de prueba";

// One axis value, a channel's limits and direction, and the position PosicionDeEje must give for
// them.
struct CasoEje {
  int valor;
  int minimoCanal, maximoCanal;
  bool invertido;
  int esperada;
};

class MapeoDeEje : public testing::TestWithParam<CasoEje> {};

TEST_P(MapeoDeEje, TheAxisTravelSpansTheChannelLimits) {
  const CasoEje& c = GetParam();
  // An axis whose reported travel is the full signed 16-bit range, so -32768 and 32767 are its two
  // ends.
  const ktz::links::EjeMando eje{0, "X", -32768, 32767, 0};
  ktz::links::Canal canal;
  canal.minimo = c.minimoCanal;
  canal.maximo = c.maximoCanal;
  EXPECT_EQ(PosicionDeEje(c.valor, eje, canal, c.invertido), c.esperada);
}

// The value is placed along the axis travel and scaled onto the channel's limits. For example, 0
// lies 32768/65535 of the way, about half, so 60 + 30.0 = 90. Inverting swaps the ends, values
// past the travel stop at its end, and a channel with one allowed value (77..77) always gives it.
INSTANTIATE_TEST_SUITE_P(
    Casos, MapeoDeEje,
    testing::Values(CasoEje{-32768, 1, 255, false, 1}, CasoEje{32767, 1, 255, false, 255},
                    CasoEje{-32768, 1, 255, true, 255}, CasoEje{32767, 1, 255, true, 1},
                    CasoEje{0, 60, 120, false, 90},  // the middle of the travel: 30.0 of 60 units
                    CasoEje{32767, 60, 120, false, 120}, CasoEje{-32768, 60, 120, true, 120},
                    CasoEje{32767, 60, 120, true, 60},
                    CasoEje{-100000, 60, 120, false, 60},  // past the reported travel: its end
                    CasoEje{100000, 60, 120, false, 120}, CasoEje{5, 77, 77, false, 77}));

// A 0..255 trigger on 10..20: 128 gives 10 + 10·128/255 ≈ 15.02, so 15. An axis with no travel
// (5..5) divides nothing and gives the channel's minimum, or its maximum when inverted.
TEST(MapeoDeEje, ATriggerAndAnAxisWithoutTravelStayInTheLimits) {
  ktz::links::Canal canal;
  canal.minimo = 10;
  canal.maximo = 20;
  const ktz::links::EjeMando gatillo{2, "Z", 0, 255, 0};
  EXPECT_EQ(PosicionDeEje(0, gatillo, canal, false), 10);
  EXPECT_EQ(PosicionDeEje(255, gatillo, canal, false), 20);
  EXPECT_EQ(PosicionDeEje(128, gatillo, canal, false), 15);
  const ktz::links::EjeMando quieto{9, "", 5, 5, 5};
  EXPECT_EQ(PosicionDeEje(5, quieto, canal, false), 10);
  EXPECT_EQ(PosicionDeEje(5, quieto, canal, true), 20);
}

// The controller name is the last field and may itself hold commas, so it survives a round trip.
// Spaces around fields are dropped. An entry with a missing, empty, negative, non-numeric or
// too-large axis, an unknown direction, or an empty name is refused.
TEST(TextoDeAsignacion, ReadsWhatItWritesAndRefusesTheRest) {
  const AsignacionMando a{"045e:028e Pad, con coma", 3, true};
  EXPECT_EQ(AsignacionDeTexto(ktz::panel::TextoDeAsignacion(a)), a);
  EXPECT_EQ(AsignacionDeTexto(" 0 , normal , pad "), (AsignacionMando{"pad", 0, false}));
  for (const char* malo : {"", "abc", "0,normal", "0,normal,", "x,normal,pad", "-1,normal,pad",
                           "0,diagonal,pad", "1234567890,normal,pad", "0,,pad"}) {
    EXPECT_FALSE(AsignacionDeTexto(malo)) << malo;
  }
}

// Channel 5 (index 4) is the elbow, 60..120, on the pad's X; channel 6 on its Y inverted. The
// board reports 100 everywhere.
class Mandos : public testing::Test {
 protected:
  // `canales`: more keys of section Canales.
  void Cargar(const std::string& canales = "") {
    // Channel 5 gets limits 60..120. The extra keys in `canales` land in section Canales because
    // they are spliced in before [Mando].
    b.EscribirConf("[Settings]\nModo=1\n[Canales]\nNombre5=codo\nMinimo5=60\nMaximo5=120\n" +
                   canales + "[Mando]\nCanal5=0,normal," + kPad + "\nCanal6=1,invertido," + kPad +
                   "\n");
    b.FijarPosiciones(std::vector<int>(28, 100));
    pad.presentes.push_back(PadDePrueba(kPad));
    // The platform is set before Cargar so that the panel finds the pad when it reads section
    // Mando.
    b.mandos = &pad;
    b.Cargar();
    // Taken after loading, so Nuevos leaves out whatever the start sends.
    inicio = b.CantidadRecibidos();
  }
  std::vector<Bytes> Nuevos() const { return b.Recibidos(Enlace::Usb, inicio); }

  MandosFalsos pad;  // outlives the panel that listens to it
  BancoPanel b;
  std::size_t inicio = 0;
};

// Axis 0 at its top gives channel 5 its maximum, 120. Axis 1, inverted and at its top, gives
// channel 6 its minimum, 1, because that channel has no limits in the settings. Each move is one
// 'S' message: the index, then the value.
TEST_F(Mandos, AnAxisMovesItsChannelAcrossTheLimitsAsTheSliderWould) {
  Cargar();
  EXPECT_TRUE(b.mensajes.vistos.empty());
  EXPECT_TRUE(Nuevos().empty()) << "a controller at rest sends nothing at start";
  pad.Mover(kPad, 0, 32767);
  pad.Mover(kPad, 1, 32767);
  EXPECT_EQ(Nuevos(), (std::vector<Bytes>{{'S', 4, 120}, {'S', 5, 1}}));
  EXPECT_EQ(b.vista.Barra(4).valor, 120);
  EXPECT_EQ(b.vista.lval[4], "120");
  EXPECT_EQ(b.vista.Barra(5).valor, 1);
  pad.Mover(kPad, 0, -32768);
  EXPECT_EQ(Nuevos().back(), (Bytes{'S', 4, 60}));
  EXPECT_EQ(b.vista.lval[4], "60");
}

TEST_F(Mandos, AChangeWithinOnePositionUnitOrNoChangeSendsNothing) {
  Cargar();
  // 16384 lies 49152/65535 of the way, so 60 + 45.0 = 105. 16400 gives 45.01 and 16300 gives
  // 44.92, both still 105. 17500 gives 46.02, which is 106.
  pad.Mover(kPad, 0, 16384);  // 105
  ASSERT_EQ(Nuevos(), (std::vector<Bytes>{{'S', 4, 105}}));
  pad.Mover(kPad, 0, 16400);  // still 105
  pad.Mover(kPad, 0, 16300);
  // Called on the mandos directly, so that an unchanged value reaches them.
  b.Panel().MandosEnUso()->EjeMovido(kPad, 0, 16300);  // reported again, unmoved
  b.Panel().MandosEnUso()->EjeMovido(kPad, 3, 30000);  // an axis no channel follows
  EXPECT_EQ(Nuevos().size(), 1u);
  pad.Mover(kPad, 0, 17500);  // 106
  EXPECT_EQ(Nuevos().back(), (Bytes{'S', 4, 106}));
}

// While Check1 is on, the slider follows the stick but nothing is sent. Once it is off, the next
// move sends as usual.
TEST_F(Mandos, Check1KeepsTheBoardStillWhileTheSliderFollows) {
  Cargar();
  b.vista.MarcarCheck1(true);
  pad.Mover(kPad, 0, 32767);
  EXPECT_TRUE(Nuevos().empty());
  EXPECT_EQ(b.vista.Barra(4).valor, 120);
  b.vista.MarcarCheck1(false);
  pad.Mover(kPad, 0, -32768);
  EXPECT_EQ(Nuevos(), (std::vector<Bytes>{{'S', 4, 60}}));
}

// With a speed limit, a move is handed to the ramps rather than sent at once. The loop is capped
// at 200 frames of 20 ms, so a ramp that never ends fails the test instead of hanging. Every step
// it sends stays within 60..120.
TEST_F(Mandos, AChannelWithASpeedIsPacedByTheRamps) {
  Cargar("Velocidad5=50\n");
  pad.Mover(kPad, 0, 32767);
  EXPECT_TRUE(b.eventos.TemporizadorRampasActivo());
  b.eventos.Avanzar(20ms);
  const auto primeros = Nuevos();
  ASSERT_FALSE(primeros.empty());
  EXPECT_LT(primeros.front().at(2), 120) << "the first frame is a step, not the whole move";
  for (int i = 0; i < 200 && b.Panel().Rampas().EnCamino(); ++i) b.eventos.Avanzar(20ms);
  EXPECT_EQ(b.Panel().Rampas().Posicion(4), 120);
  for (const Bytes& m : Nuevos()) {
    if (m.at(0) == 'S') {
      EXPECT_GE(m.at(2), 60);
      EXPECT_LE(m.at(2), 120);
    }
  }
}

TEST_F(Mandos, UnpluggedMidMoveItsChannelsStayAndAReplugResumesOnTheNextMove) {
  Cargar();
  // At 10 ms, -16384 lies 16384/65535 of the way, about a quarter: 60 + 15 = 75. The report at 30
  // ms comes after the unplug and must send nothing.
  b.eventos.Programar(10ms, [&] { pad.Mover(kPad, 0, -16384); });
  b.eventos.Programar(20ms, [&] { pad.Desconectar(kPad); });
  b.eventos.Programar(30ms, [&] { b.Panel().MandosEnUso()->EjeMovido(kPad, 0, 32767); });
  b.eventos.Avanzar(40ms);
  EXPECT_EQ(Nuevos(), (std::vector<Bytes>{{'S', 4, 75}})) << "nothing from a vanished pad";
  EXPECT_EQ(b.vista.Barra(4).valor, 75);
  EXPECT_EQ(pad.seguidos, std::set<std::string>{kPad}) << "still followed: its plug is looked for";

  // Back in, its stick elsewhere: nothing moves until the stick does.
  auto otraVez = PadDePrueba(kPad);
  // Plugged back in with the stick at its bottom, which would map to 60. The channel stays at 75
  // until a move comes.
  otraVez.ejes[0].valor = -32768;
  pad.Conectar(otraVez);
  EXPECT_EQ(Nuevos().size(), 1u);
  EXPECT_EQ(b.vista.Barra(4).valor, 75);
  EXPECT_EQ(pad.seguidos, std::set<std::string>{kPad});
  pad.Mover(kPad, 0, 32767);
  EXPECT_EQ(Nuevos().back(), (Bytes{'S', 4, 120}));
}

// A controller that no Mando key names is neither polled nor able to move a channel.
TEST_F(Mandos, AnotherControllerIsNotFollowedNorMovesAnything) {
  Cargar();
  pad.Conectar(PadDePrueba("otro"));
  EXPECT_EQ(pad.seguidos, std::set<std::string>{kPad});
  pad.Mover("otro", 0, 32767);
  EXPECT_TRUE(Nuevos().empty());
}

// The warning text continues straight after kMandoIgnorado. Its start differs between one bad key
// and several, and several keys are joined with commas and "y".
struct CasoConf {
  const char* mando;
  const char* aviso;  // what the warning names
};

class ConfMando : public testing::TestWithParam<CasoConf> {};

// Canal2 is valid and keeps working alongside the bad keys: axis 0 at its top sends index 1 at
// 255, because the channel has no limits. The single warning also shows the expected form.
TEST_P(ConfMando, BadValuesAreIgnoredWithOneWarningAndTheGoodOnesHold) {
  MandosFalsos pad;
  BancoPanel b;
  b.EscribirConf(std::string("[Settings]\nModo=1\n[Mando]\nCanal2=0,normal,") + kPad + "\n" +
                 GetParam().mando);
  pad.presentes.push_back(PadDePrueba(kPad));
  b.mandos = &pad;
  b.Cargar();
  ASSERT_EQ(b.mensajes.vistos.size(), 1u);
  EXPECT_THAT(b.mensajes.vistos[0].texto,
              testing::StartsWith(std::string(ktz::panel::kMandoIgnorado) + GetParam().aviso));
  EXPECT_THAT(b.mensajes.vistos[0].texto, testing::HasSubstr("eje,normal,mando"));
  const std::size_t inicio = b.CantidadRecibidos();
  pad.Mover(kPad, 0, 32767);
  EXPECT_EQ(b.Recibidos(Enlace::Usb, inicio), (std::vector<Bytes>{{'S', 1, 255}}));
}

INSTANTIATE_TEST_SUITE_P(
    Valores, ConfMando,
    testing::Values(CasoConf{"Canal1=abc\n", " Canal1..."},
                    CasoConf{"Canal1=0,diagonal,pad\nCanal28=-3,normal,pad\n",
                             "n Canal1 y Canal28"},
                    CasoConf{"Canal3=0,normal,\nCanal4=99999999999,normal,x\nCanal5=,,\n",
                             "n Canal3, Canal4 y Canal5"}));

// ElegirCanal(2) picks channel 3, to be learned inverted. A move under a third of the travel is
// ignored, while the trigger pulled most of the way is taken, saved at once and listed first,
// since the list is ordered by channel. Its later release to 0, inverted, sends the maximum 255.
TEST_F(Mandos, AprenderTakesTheNextAxisThatMovesFarEnoughAndSavesIt) {
  Cargar();
  b.Panel().AbrirMando();
  ASSERT_TRUE(b.vista.mando && b.vista.mando->abierta);
  auto& v = *b.vista.mando;
  EXPECT_THAT(v.mandos, testing::ElementsAre("Pad de prueba (4 ejes)"));
  EXPECT_THAT(v.asignaciones, testing::ElementsAre("Canal 5 (codo): Pad de prueba, eje X, normal",
                                                   "Canal 6: Pad de prueba, eje Y, invertido"));
  v.ElegirCanal(2);
  v.invertido = true;
  v.PulsarAprender();
  EXPECT_EQ(v.textoAprender, ktz::panel::kCancelarAprender);
  EXPECT_EQ(pad.seguidos, std::set<std::string>{kPad});
  pad.Mover(kPad, 3, 10000);  // drift: under a third of the travel
  EXPECT_TRUE(b.Panel().MandosEnUso()->Aprendiendo());
  pad.Mover(kPad, 2, 200);  // the trigger, pulled most of the way
  EXPECT_FALSE(b.Panel().MandosEnUso()->Aprendiendo());
  EXPECT_EQ(v.textoAprender, ktz::panel::kAprender);
  EXPECT_THAT(b.LeerConf(), testing::HasSubstr("Canal3=2,invertido," + kPad));
  EXPECT_EQ(v.asignaciones.at(0), "Canal 3: Pad de prueba, eje Z, invertido");
  EXPECT_TRUE(Nuevos().empty()) << "taken where it stands: nothing moved yet";
  pad.Mover(kPad, 2, 0);
  EXPECT_EQ(Nuevos(), (std::vector<Bytes>{{'S', 2, 255}}));

  // Removed: saved at once, and the trigger moves nothing more.
  v.elegida = 0;
  // Quitar with a row chosen writes the key empty and drops the row. With no row chosen, it only
  // asks for one.
  v.PulsarQuitar();
  EXPECT_THAT(b.LeerConf(), testing::HasSubstr("Canal3=\n"));
  EXPECT_EQ(v.asignaciones.size(), 2u);
  pad.Mover(kPad, 2, 255);
  EXPECT_EQ(Nuevos().size(), 1u);
  v.elegida.reset();
  v.PulsarQuitar();
  EXPECT_EQ(v.estado, ktz::panel::kElijaAsignacion);
  EXPECT_EQ(v.asignaciones.size(), 2u);
}

// Plugs are watched only while the window is open. An unplug relists the controllers and marks the
// mapping absent. Closing the window stops the watching and cancels a learning in progress, so a
// later far move adds no key. The existing mapping still works: axis 1, inverted, gives channel 6
// its minimum, 1.
TEST_F(Mandos, TheWindowFollowsPlugsAndALearningEndsWithIt) {
  Cargar();
  EXPECT_FALSE(pad.conexiones);
  b.Panel().AbrirMando();
  auto& v = *b.vista.mando;
  EXPECT_TRUE(pad.conexiones) << "the window lists them: plugs are watched for";
  pad.Desconectar(kPad);
  EXPECT_THAT(v.mandos, testing::ElementsAre(ktz::panel::kSinMandos));
  EXPECT_THAT(v.asignaciones.at(0), testing::HasSubstr(kPad + ktz::panel::kMandoAusente));
  v.PulsarAprender();
  pad.Conectar(PadDePrueba(kPad));
  EXPECT_THAT(v.mandos, testing::ElementsAre("Pad de prueba (4 ejes)"));
  v.PulsarCerrar();
  EXPECT_FALSE(v.abierta);
  EXPECT_FALSE(pad.conexiones);
  EXPECT_FALSE(b.Panel().MandosEnUso()->Aprendiendo());
  EXPECT_EQ(b.Panel().MandoAbierto(), nullptr);
  pad.Mover(kPad, 1, 32767);  // a far move after closing maps nothing new
  EXPECT_THAT(b.LeerConf(), testing::Not(testing::HasSubstr("Canal1=")));
  EXPECT_EQ(Nuevos(), (std::vector<Bytes>{{'S', 5, 1}}));
}

// With no section Mando, the platform is still listened to, but no pad is polled and plugs are not
// watched.
TEST_F(Mandos, NothingIsFollowedWithoutAMapping) {
  MandosFalsos otro;
  BancoPanel sin;
  sin.EscribirConf("[Settings]\nModo=1\n");
  otro.presentes.push_back(PadDePrueba(kPad));
  sin.mandos = &otro;
  sin.Cargar();
  EXPECT_TRUE(otro.Escuchado());
  EXPECT_TRUE(otro.seguidos.empty()) << "a platform that polls has nothing to poll";
  EXPECT_FALSE(otro.conexiones);
}

}  // namespace
