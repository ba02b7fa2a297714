// The channels' names and limits in the main window's behaviour: every slider ranged by its
// channel, nothing leaves the panel outside a limit, a pose past one is refused.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "banco_panel.h"
#include "poses/pose.h"

using ktz::pruebas::BancoPanel;
using ktz::pruebas::Lecturas28;
using ktz::pruebas::PosicionesDistintas;
using ktz::sim::Enlace;
using Bytes = std::vector<std::uint8_t>;

namespace {

// Channel 5 (index 4) is the elbow, 60..120; the controller reports 40 + index, so the elbow
// stands at 44, below its minimum. Channel 1 only has a minimum of 30.
constexpr const char* kCanales =
    "[Canales]\nNombre5=codo\nMinimo5=60\nMaximo5=120\nMinimo1=30\nNombre28=pinza\n";

class Canales : public testing::TestWithParam<Enlace> {
 protected:
  void SetUp() override {
    // The link under test picks the Settings mode, Modo=1 for Usb and 0 otherwise; the channel
    // section is the same for both.
    b.EscribirConf(
        std::string(GetParam() == Enlace::Usb ? "[Settings]\nModo=1\n" : "[Settings]\nModo=0\n") +
        kCanales);
    // Each channel reads 40 plus its index, so channel 1 reads 40, the elbow reads 44 and index 5
    // reads 45.
    b.FijarPosiciones(PosicionesDistintas(40));
    b.Cargar();
    // This is the count of messages after the start, so Nuevos returns only what a test itself
    // caused.
    inicio = b.CantidadRecibidos();
  }
  std::vector<Bytes> Nuevos() const { return b.Recibidos(GetParam(), inicio); }

  // Whether every message that carries positions keeps channels 1 and 5 inside their limits.
  static void DentroDeLosLimites(const std::vector<Bytes>& mensajes) {
    for (const Bytes& m : mensajes) {
      ASSERT_FALSE(m.empty());
      if ((m[0] == 'S' || m[0] == 'I') && m.size() == 3) {
        if (m[1] == 4) {
          EXPECT_TRUE(m[2] >= 60 && m[2] <= 120) << int{m[0]} << " " << int{m[2]};
        }
        if (m[1] == 0) {
          EXPECT_GE(m[2], 30) << int{m[0]};
        }
      } else if (m[0] == 'T' && m.size() == 29) {
        EXPECT_TRUE(m[5] >= 60 && m[5] <= 120) << int{m[5]};
        EXPECT_GE(m[1], 30);
      }
    }
  }

  BancoPanel b;
  std::size_t inicio = 0;
};

TEST_P(Canales, TheStartRangesEachSliderByItsChannelAndNamesIt) {
  const auto& v = b.vista;
  // Lecturas28 is the start's whole traffic, so no slider moved by a limit produced an S.
  EXPECT_EQ(b.Recibidos(GetParam()), Lecturas28()) << "the start sends nothing but the reads";
  EXPECT_TRUE(b.mensajes.vistos.empty());
  EXPECT_EQ(v.Barra(4).minimo, 60);
  EXPECT_EQ(v.Barra(4).maximo, 120);
  EXPECT_EQ(v.Barra(0).minimo, 30);
  EXPECT_EQ(v.Barra(0).maximo, 255);
  // Channel 28 has only a name, so it keeps the full range of 1 to 255.
  EXPECT_EQ(v.Barra(27).minimo, 1);
  EXPECT_EQ(v.Barra(27).maximo, 255);
  EXPECT_EQ(v.nombres[4], "codo");
  EXPECT_EQ(v.nombres[27], "pinza");
  // A channel without a Nombre key gets an empty name.
  EXPECT_EQ(v.nombres[0], "");
  // A position read outside the limits shows on the label; the slider stops at the limit.
  EXPECT_EQ(v.lval[4], "44");
  // The read is 44, below the elbow's minimum of 60, so the slider is clamped to 60 while the
  // label keeps 44.
  EXPECT_EQ(v.Barra(4).valor, 60);
  EXPECT_EQ(v.lval[0], "40");
  EXPECT_EQ(v.Barra(0).valor, 40);
  EXPECT_EQ(v.lval[5], "45");
  EXPECT_EQ(v.Barra(5).valor, 45);
}

TEST_P(Canales, ARefreshPastALimitMovesTheSliderToItAndSendsNothing) {
  auto posiciones = PosicionesDistintas(40);
  // 200 is above the elbow's maximum of 120, and 2 is below channel 1's minimum of 30.
  posiciones[4] = 200;
  posiciones[0] = 2;
  b.FijarPosiciones(posiciones);
  b.Panel().Leer_Posiciones();
  EXPECT_EQ(Nuevos(), Lecturas28()) << "only the reads: no S for the sliders the limits moved";
  EXPECT_EQ(b.vista.lval[4], "200");
  EXPECT_EQ(b.vista.Barra(4).valor, 120);
  EXPECT_EQ(b.vista.lval[0], "2");
  EXPECT_EQ(b.vista.Barra(0).valor, 30);
  // Clamping only moves the slider; the board keeps the position it reported.
  EXPECT_EQ(b.placa.Posicion(4), 200) << "the servo is left where it stands";
  // A later move inside the limits sends as ever.
  b.vista.Mover(4, 100);
  EXPECT_EQ(Nuevos().back(), (Bytes{'S', 4, 100}));
}

TEST_P(Canales, NoEntryPointSendsAPositionOutsideTheLimits) {
  auto& v = b.vista;
  // Send all and store right after the start, with the elbow's slider held at its minimum.
  v.PulsarCommand1();
  v.PulsarCommand2();
  // Clicks, arrows and drags past either end.
  v.Mover(4, 250);
  v.Mover(4, 1);
  v.Arrastrar(4, 255);
  v.Arrastrar(4, 3);
  v.Soltar(4);
  v.Mover(0, 1);
  v.PulsarCommand1();
  v.PulsarCommand2();
  const auto nuevos = Nuevos();
  // The first 29 messages come from the two buttons pressed right after the start. The clamped
  // moves follow them.
  ASSERT_EQ(nuevos.size(), 1u + 28u + 4u + 1u + 1u + 28u) << "every entry point sent";
  DentroDeLosLimites(nuevos);
  // The send-all carries the slider's 60, not the 44 that was read.
  EXPECT_EQ(nuevos[0][5], 60);
  // Mover(4, 250) is clamped to the maximum of 120, and Mover(4, 1) to the minimum of 60.
  EXPECT_EQ(nuevos[29], (Bytes{'S', 4, 120}));
  EXPECT_EQ(nuevos[30], (Bytes{'S', 4, 60}));
  EXPECT_EQ(b.placa.PosicionInicio(4), 60);
  // Mover(0, 1) was clamped to 30 before the second store, so the stored start is 30.
  EXPECT_EQ(b.placa.PosicionInicio(0), 30);
}

// Each case has a 0-based index, the position it asks for and the exact warning. The warning
// counts channels from 1 and adds the name only where one is set.
struct CasoPoseFuera {
  int indice;
  int posicion;
  const char* texto;
};

TEST_P(Canales, APosePastALimitIsRefusedWithOneBoxAndSendsNothing) {
  const std::vector<CasoPoseFuera> casos = {
      {4, 121,
       "No se pudo cargar la pose: el canal 5 (codo) pide 121 y su máximo es 120... No se "
       "envió nada"},
      {4, 59,
       "No se pudo cargar la pose: el canal 5 (codo) pide 59 y su mínimo es 60... No se "
       "envió nada"},
      {0, 29,
       "No se pudo cargar la pose: el canal 1 pide 29 y su mínimo es 30... No se envió "
       "nada"},
  };
  const std::string ruta = b.carpeta.Archivo("brazo.json");
  for (const auto& caso : casos) {
    ktz::poses::Pose pose;
    // 100 is inside every limit, so only the case's channel is out of range.
    for (int i = 0; i < 28; ++i) pose.posiciones[static_cast<std::size_t>(i)] = 100;
    pose.posiciones[static_cast<std::size_t>(caso.indice)] =
        static_cast<std::uint8_t>(caso.posicion);
    ASSERT_TRUE(ktz::poses::GuardarPose(ruta, pose));
    b.mensajes.vistos.clear();
    b.Panel().CargarPose(ruta);
    ASSERT_EQ(b.mensajes.vistos.size(), 1u) << caso.texto;
    EXPECT_EQ(b.mensajes.vistos[0].texto, caso.texto);
    EXPECT_EQ(b.mensajes.vistos[0].icono, ktz::anfitrion::Icono::Advertencia);
    EXPECT_TRUE(Nuevos().empty()) << caso.texto;
    // Index 5 still shows its read of 45, so a refused pose leaves every slider alone.
    EXPECT_EQ(b.vista.Barra(5).valor, 45) << "no slider moved";
  }
  // The limits themselves are inside.
  ktz::poses::Pose pose;
  // The elbow at its maximum of 120 and channel 1 at its minimum of 30 test both bounds as
  // inclusive; the pose goes out as one T message.
  for (int i = 0; i < 28; ++i) pose.posiciones[static_cast<std::size_t>(i)] = 120;
  pose.posiciones[0] = 30;
  ASSERT_TRUE(ktz::poses::GuardarPose(ruta, pose));
  b.mensajes.vistos.clear();
  b.Panel().CargarPose(ruta);
  EXPECT_TRUE(b.mensajes.vistos.empty());
  ASSERT_EQ(Nuevos().size(), 1u);
  EXPECT_EQ(Nuevos()[0][0], 'T');
  EXPECT_EQ(b.vista.Barra(4).valor, 120);
}

// The names give each instance a readable suffix, Usb or Serie.
INSTANTIATE_TEST_SUITE_P(Enlaces, Canales, testing::Values(Enlace::Usb, Enlace::Serie),
                         [](const auto& info) {
                           return info.param == Enlace::Usb ? "Usb" : "Serie";
                         });

TEST(CanalesMalEscritos, OneWarningAtStartNamesTheKeysAndThoseChannelsKeepTheFullRange) {
  BancoPanel b;
  // Minimo3 is not a number, and Minimo7=200 is above Maximo7=40, so both 7 keys are dropped.
  // Maximo9=80 is valid.
  b.EscribirConf(
      "[Settings]\nModo=1\n[Canales]\nMinimo3=abc\nMinimo7=200\nMaximo7=40\nMaximo9=80\n");
  b.FijarPosiciones(PosicionesDistintas(40));
  b.Cargar();
  ASSERT_EQ(b.mensajes.vistos.size(), 1u);
  EXPECT_EQ(b.mensajes.vistos[0].texto,
            "Conf.ini, sección Canales: se ignoran Minimo3, Minimo7 y Maximo7... Los límites van "
            "de 1 a 255, el mínimo no mayor que el máximo; esos canales conservan el recorrido "
            "completo");
  // Channel 3 is index 2, channel 7 is index 6 and channel 9 is index 8.
  EXPECT_EQ(b.vista.Barra(2).minimo, 1);
  EXPECT_EQ(b.vista.Barra(6).minimo, 1);
  EXPECT_EQ(b.vista.Barra(6).maximo, 255);
  EXPECT_EQ(b.vista.Barra(8).maximo, 80) << "a good limit stands";
  // A bad key still lets loading finish, and the 28 reads are still sent.
  EXPECT_TRUE(b.Panel().Cargado());
  EXPECT_EQ(b.CantidadRecibidos(), 28u);
}

TEST(CanalesMalEscritos, ABadMotionLimitIsNamedWithItsOwnRangeAndCostsNoChannelItsStops) {
  struct Caso {
    const char* canales;
    const char* aviso;
  };
  // Velocidad4=0 is below 1 and 9e9 is above 65535, so both are named. The second case mixes a
  // limit key with a motion key, so the warning joins both explanations.
  const Caso casos[] = {
      {"Velocidad4=0\nAceleracion4=9e9\nMinimo4=30\n",
       "Conf.ini, sección Canales: se ignoran Velocidad4 y Aceleracion4... La velocidad va de 1 a "
       "2550 y la aceleración de 1 a 65535; sin ellas el canal se mueve sin ese límite"},
      {"Minimo3=abc\nVelocidad5=rapido\nMinimo4=30\n",
       "Conf.ini, sección Canales: se ignoran Minimo3 y Velocidad5... Los límites van de 1 a 255, "
       "el mínimo no mayor que el máximo; esos canales conservan el recorrido completo. La "
       "velocidad va de 1 a 2550 y la aceleración de 1 a 65535; sin ellas el canal se mueve sin "
       "ese límite"},
  };
  for (const Caso& c : casos) {
    BancoPanel b;
    b.EscribirConf(std::string("[Settings]\nModo=1\n[Canales]\n") + c.canales);
    b.FijarPosiciones(PosicionesDistintas(40));
    b.Cargar();
    ASSERT_EQ(b.mensajes.vistos.size(), 1u) << c.canales;
    EXPECT_EQ(b.mensajes.vistos[0].texto, c.aviso);
    // Minimo4=30 is index 3, and it stands even though that channel's motion keys were dropped.
    EXPECT_EQ(b.Panel().Canales().canales[3].minimo, 30) << "the range of a channel stands";
    EXPECT_FALSE(b.Panel().Canales().canales[3].Limitado());
    // With their motion keys ignored, Limitado reports false for channels 4 and 5.
    EXPECT_FALSE(b.Panel().Canales().canales[4].Limitado());
  }
}

}  // namespace
