// The main window's moves of channels with a speed or an acceleration: paced by the ramps a frame
// at a time, the sliders where the user put them, the labels following what was sent; the others
// exactly as before. On the recorded view and the virtual clock, against the virtual controller.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "banco_panel.h"

using ktz::pruebas::BancoPanel;
using ktz::sim::Enlace;
using Bytes = std::vector<std::uint8_t>;
using namespace std::chrono_literals;

namespace {

// The controller reports 151 on every channel; at 115200 baud a frame is the servo's 20 ms.
class Rampas : public testing::Test {
 protected:
  void Cargar(const std::string& canales) {
    b.EscribirConf("[Settings]\nModo=0\nBaudios=115200\n[Canales]\n" + canales);
    b.FijarPosiciones(std::vector<int>(28, 151));
    b.placa.registro().AlAnotar([this](const ktz::sim::MensajeRecibido& m) {
      llegadas.push_back({b.eventos.Ahora(), m.bytes});
    });
    b.Cargar();
    llegadas.clear();
  }
  struct Llegada {
    ktz::anfitrion::Instante cuando;
    Bytes bytes;
  };
  // Runs the clock on until the ramps stand (bounded).
  void HastaQueParen() {
    for (int i = 0; i < 1000 && b.Panel().Rampas().EnCamino(); ++i) b.eventos.Avanzar(10ms);
  }

  BancoPanel b;
  std::vector<Llegada> llegadas;
};

TEST_F(Rampas, AChannelWithoutLimitsSendsOneSAtOnceAsBeforeAndNoTimerRuns) {
  Cargar("Velocidad9=50\n");
  b.vista.Mover(4, 200);
  ASSERT_EQ(llegadas.size(), 1u);
  EXPECT_EQ(llegadas[0].bytes, (Bytes{'S', 4, 200}));
  EXPECT_EQ(b.vista.lval[4], "200");
  EXPECT_FALSE(b.eventos.TemporizadorRampasActivo());
  b.vista.Arrastrar(4, 120);
  EXPECT_EQ(llegadas.back().bytes, (Bytes{'S', 4, 120}));
  b.Panel().Command1_Click();
  ASSERT_EQ(llegadas.size(), 3u);
  EXPECT_EQ(llegadas[2].bytes[0], 'T') << "one \"T\" with all 28, at once";
  EXPECT_EQ(llegadas[2].bytes[5], 120);
  EXPECT_FALSE(b.eventos.TemporizadorRampasActivo());
  EXPECT_EQ(b.eventos.InicioTemporizadorRampasCuenta(), 0);
}

TEST_F(Rampas, ALimitedSliderRampsWithinItsSpeedWhileTheLabelFollowsWhatWasSent) {
  Cargar("Velocidad5=50\n");
  const auto inicio = b.eventos.Ahora();
  b.vista.Mover(4, 200);
  EXPECT_TRUE(llegadas.empty()) << "nothing at once";
  EXPECT_EQ(b.vista.Barra(4).valor, 200) << "the slider stands where the user put it";
  EXPECT_EQ(b.vista.lval[4], "151");
  b.eventos.Avanzar(500ms);
  ASSERT_FALSE(llegadas.empty());
  // The label follows at a screen's pace: a position sent within the last repaint interval.
  const auto reciente = [&](int mostrada) {
    for (const auto& l : llegadas) {
      if (l.bytes[2] == mostrada && b.eventos.Ahora() - l.cuando <= 40ms) return true;
    }
    return false;
  };
  EXPECT_TRUE(reciente(std::stoi(b.vista.lval[4]))) << b.vista.lval[4];
  EXPECT_TRUE(reciente(b.Panel().PosicionMostrada(4)));
  HastaQueParen();
  ASSERT_EQ(llegadas.size(), 49u);
  int anterior = 151;
  auto antes = inicio;
  for (const auto& l : llegadas) {
    ASSERT_EQ(l.bytes.size(), 3u);
    EXPECT_EQ(l.bytes[0], 'S');
    EXPECT_EQ(l.bytes[1], 4);
    const double t = std::chrono::duration<double>(l.cuando - antes).count();
    EXPECT_LE(std::abs(l.bytes[2] - anterior), 50 * t + 1.0);
    anterior = l.bytes[2];
    antes = l.cuando;
  }
  EXPECT_EQ(llegadas.back().bytes[2], 200);
  // 49 units at 50 a second, give or take the line's time.
  EXPECT_NEAR(std::chrono::duration<double>(llegadas.back().cuando - inicio).count(), 0.98, 0.021);
  EXPECT_EQ(b.vista.lval[4], "200");
  EXPECT_FALSE(b.eventos.TemporizadorRampasActivo()) << "no timer left ticking";
}

// A ramp of all 28 channels at a "T" per 20 ms: each label is repainted at about 30 a second, not
// at every message, and shows exactly where the last message left its servo once the ramps stand.
TEST_F(Rampas, TheLabelsFollowARampAtAScreensPaceAndEndExact) {
  std::string conf;
  for (int c = 1; c <= 28; ++c) conf += "Velocidad" + std::to_string(c) + "=50\n";
  Cargar(conf);
  const auto antes = b.vista.textosValorFijados;
  for (int i = 0; i < 28; ++i) b.vista.Mover(i, 250);
  HastaQueParen();
  ASSERT_GE(llegadas.size(), 90u);
  for (int i = 0; i < 28; ++i) {
    SCOPED_TRACE(i);
    const int repintados = b.vista.textosValorFijados[static_cast<std::size_t>(i)] -
                           antes[static_cast<std::size_t>(i)];
    EXPECT_LE(repintados, static_cast<int>(llegadas.size() * 20 / 33) + 4);
    EXPECT_GE(repintados, static_cast<int>(llegadas.size() / 3)) << "the labels did not follow";
    EXPECT_EQ(b.vista.lval[static_cast<std::size_t>(i)], "250");
  }
  EXPECT_EQ(llegadas.back().bytes[0], 'T');
  EXPECT_EQ(llegadas.back().bytes[1 + 27], 250);
  // The view was told once that a ramp ran, and once that it ended.
  EXPECT_EQ(b.vista.enMarchaDicho, (std::vector<bool>{true, false}));
}

TEST_F(Rampas, ANewTargetMidRampGoesOnFromWhereItWasSentWithoutAJump) {
  Cargar("Velocidad5=100\nAceleracion5=200\n");
  b.vista.Arrastrar(4, 230);
  b.eventos.Avanzar(600ms);
  ASSERT_FALSE(llegadas.empty());
  const int alli = llegadas.back().bytes[2];
  const std::size_t hasta = llegadas.size();
  b.vista.Arrastrar(4, 140);
  HastaQueParen();
  ASSERT_GT(llegadas.size(), hasta);
  int anterior = alli;
  for (std::size_t i = hasta; i < llegadas.size(); ++i) {
    EXPECT_LE(std::abs(llegadas[i].bytes[2] - anterior), 3) << i << ": no jump";
    anterior = llegadas[i].bytes[2];
  }
  EXPECT_EQ(llegadas.back().bytes[2], 140);
}

TEST_F(Rampas, SendToAllAndAPoseSendTheOthersAtOnceAndRampTheLimitedOnesInOneTAFrame) {
  Cargar("Velocidad5=50\nVelocidad6=100\n");
  b.vista.MarcarCheck1(true);
  b.vista.Mover(4, 171);
  b.vista.Mover(5, 131);
  b.vista.Mover(10, 30);
  EXPECT_TRUE(llegadas.empty()) << "Check1 still sends nothing";
  b.vista.MarcarCheck1(false);
  b.Panel().Command1_Click();
  ASSERT_EQ(llegadas.size(), 1u);
  const Bytes& primera = llegadas[0].bytes;
  ASSERT_EQ(primera.size(), 29u);
  EXPECT_EQ(primera[11], 30) << "an unlimited channel goes at once";
  EXPECT_EQ(primera[5], 151) << "a limited one stays where it stands";
  EXPECT_EQ(primera[6], 151);
  HastaQueParen();
  ASSERT_GT(llegadas.size(), 2u);
  EXPECT_EQ(llegadas[1].bytes[0], 'T') << "two channels moving: one \"T\" a frame";
  EXPECT_EQ(llegadas[1].bytes[11], 30);
  // Channel 6 lands first; channel 5, alone from then on, goes in "S".
  Bytes ultimaT;
  for (const auto& l : llegadas) {
    if (l.bytes[0] == 'T') ultimaT = l.bytes;
  }
  ASSERT_EQ(ultimaT.size(), 29u);
  EXPECT_EQ(ultimaT[6], 131);
  EXPECT_EQ(llegadas.back().bytes, (Bytes{'S', 4, 171}));
  EXPECT_EQ(b.Panel().Rampas().Posicion(4), 171);
  EXPECT_EQ(b.Panel().Rampas().Posicion(5), 131);
  EXPECT_EQ(b.vista.lval[4], "171");
  EXPECT_EQ(b.vista.lval[5], "131");
}

TEST_F(Rampas, ARefreshStopsTheRampWhereItWasSentAndClosingStopsTheTimerAtOnce) {
  Cargar("Velocidad5=50\n");
  b.vista.Mover(4, 200);
  b.eventos.Avanzar(200ms);
  ASSERT_TRUE(b.eventos.TemporizadorRampasActivo());
  const int enviada = llegadas.back().bytes[2];
  b.Panel().Leer_Posiciones();
  EXPECT_FALSE(b.Panel().Rampas().EnCamino());
  EXPECT_FALSE(b.eventos.TemporizadorRampasActivo());
  const std::size_t tras = llegadas.size();
  b.eventos.Avanzar(1s);
  for (std::size_t i = tras; i < llegadas.size(); ++i) {
    EXPECT_EQ(llegadas[i].bytes[0], 'P') << "the refresh's reads only";
  }
  EXPECT_EQ(b.Panel().Rampas().Posicion(4), enviada) << "where the last message left it";
  EXPECT_EQ(b.vista.lval[4], std::to_string(enviada));

  b.vista.Mover(4, 100);
  b.eventos.Avanzar(100ms);
  ASSERT_TRUE(b.eventos.TemporizadorRampasActivo());
  const std::size_t alCerrar = llegadas.size();
  b.Panel().Form_Unload();
  EXPECT_FALSE(b.eventos.TemporizadorRampasActivo());
  b.eventos.Avanzar(1s);
  EXPECT_EQ(llegadas.size(), alCerrar);
}

}  // namespace
