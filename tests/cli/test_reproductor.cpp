#include <gtest/gtest.h>

#include <csignal>
#include <vector>

#include "banco_falso.h"
#include "cli/reproductor.h"
#include "links/modulo_rs232.h"

using namespace std::chrono_literals;
using ktz::anfitrion::Instante;
using ktz::cli::Reproductor;
using ktz::poses::Secuencia;
using Posiciones = std::array<std::uint8_t, 28>;

namespace {

Posiciones Todas(int v) {
  Posiciones p{};
  p.fill(static_cast<std::uint8_t>(v));
  return p;
}

// "play" at 9600 baud on the fake loop: a "T" is 29 bytes of 10 bits, 30.208 ms on the wire, and
// the fake port holds each one in its output buffer for `enLinea`.
class Play9600 : public ::testing::Test {
 protected:
  void SetUp() override {
    banco.puerto.DuracionEnvio(enLinea);
    const auto alEscribir = banco.puerto.alEscribir;
    banco.puerto.alEscribir = [this, alEscribir](const std::string& escrito) {
      if (escrito[0] == 'T') {
        envios.push_back({banco.ev.Ahora(), escrito, banco.puerto.OutBufferCount()});
      }
      alEscribir(escrito);
    };
    ASSERT_TRUE(placa.Abrir());
  }

  struct Envio {
    Instante cuando;
    std::string bytes;
    int enBuffer;  // bytes waiting in the port, this message's included
  };

  Posiciones Carga(const Envio& e) const {
    Posiciones p{};
    for (int i = 0; i < 28; ++i) p[i] = static_cast<std::uint8_t>(e.bytes[1 + i]);
    return p;
  }

  std::chrono::microseconds enLinea = 30208us;
  ktz::prueba::BancoFalso banco;
  ktz::settings::Variables variables = [] {
    ktz::settings::Variables v;
    v.Puerto = 1;
    v.Baudios = "9600";
    return v;
  }();
  ktz::links::ModuloRs232 placa{variables, banco.puerto, banco.ev};
  Reproductor reproductor{placa, banco.ev, [this] { return banco.senal; }};
  std::vector<Envio> envios;
  // From all at 10 to all at 250 in one second, then to a mixed pose in half a second.
  Secuencia secuencia{{{{Todas(250), {}}, 1000ms},
                       {{Posiciones{1,  2,  3,  250, 128, 17, 99, 200, 201, 5,  6,  7,  8,  9,
                                    10, 11, 12, 13,  14,  15, 16, 17,  18,  19, 20, 21, 22, 23},
                         {}},
                        500ms}}};
};

TEST_F(Play9600, PacesTheStepsAtTheLinksBudgetAndReachesEachPoseExactly) {
  EXPECT_EQ(reproductor.Periodo(), 31ms);
  const auto r = reproductor.Reproducir(secuencia, 1, Todas(10));
  ASSERT_FALSE(r.falla);
  EXPECT_EQ(r.senal, 0);

  // The budget: as many "T" as whole 31 ms periods fit in each pose's duration.
  ASSERT_EQ(envios.size(), 32u + 16u);
  EXPECT_EQ(r.pasos, 48);
  for (std::size_t i = 0; i < envios.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(envios[i].bytes.size(), 29u);
    // Never a queue: each message finds the port empty.
    EXPECT_EQ(envios[i].enBuffer, 29);
    if (i > 0) {
      EXPECT_GE(envios[i].cuando - envios[i - 1].cuando, enLinea);
      EXPECT_LE(envios[i].cuando - envios[i - 1].cuando, 1'000'000us / 32);
    }
  }
  EXPECT_EQ(Carga(envios[31]), Todas(250));
  EXPECT_EQ(Carga(envios.back()), secuencia.pasos[1].pose.posiciones);
  EXPECT_EQ(r.ultima, secuencia.pasos[1].pose.posiciones);
  // Moving smoothly: channel 1 rises on every step of the first pose, by no more than a step's
  // share of the way.
  for (std::size_t i = 1; i < 32; ++i) {
    EXPECT_GT(Carga(envios[i])[0], Carga(envios[i - 1])[0]);
    EXPECT_LE(Carga(envios[i])[0] - Carga(envios[i - 1])[0], 240 / 32 + 1);
  }
  // The timeline never slides: the last message arrives 1.5 s after the first one's timeline
  // start (its arrival less one step of the first pose).
  const auto inicio = envios[0].cuando + enLinea - 1'000'000us / 32;
  EXPECT_EQ(std::chrono::duration_cast<std::chrono::microseconds>(envios.back().cuando + enLinea -
                                                                  inicio),
            1500ms);
  // And the program returns only once the last message has left.
  EXPECT_EQ(banco.puerto.OutBufferCount(), 0);
  EXPECT_GE(banco.ev.Ahora(), envios.back().cuando + enLinea);
}

TEST_F(Play9600, APortSlowerThanItsSpeedDropsOverdueStepsInsteadOfLagging) {
  enLinea = 70ms;  // a converter that cannot keep up with 9600 baud
  banco.puerto.DuracionEnvio(enLinea);
  const auto r = reproductor.Reproducir(secuencia, 1, Todas(10));
  ASSERT_FALSE(r.falla);
  ASSERT_GE(envios.size(), 2u);
  EXPECT_LT(envios.size(), 48u);
  for (std::size_t i = 1; i < envios.size(); ++i) {
    EXPECT_GE(envios[i].cuando - envios[i - 1].cuando, enLinea);
    EXPECT_EQ(envios[i].enBuffer, 29);
  }
  EXPECT_EQ(Carga(envios.back()), secuencia.pasos[1].pose.posiciones);
  // The end is at most one message late on the timeline.
  const auto inicio = envios[0].cuando + 30208us - 1'000'000us / 32;
  EXPECT_LE(envios.back().cuando + enLinea - inicio, 1500ms + enLinea);
}

TEST_F(Play9600, LoopsStartEachRoundFromWhereTheLastEnded) {
  const auto r = reproductor.Reproducir(secuencia, 3, Todas(10));
  ASSERT_FALSE(r.falla);
  EXPECT_EQ(envios.size(), 144u);
  EXPECT_EQ(Carga(envios[47]), secuencia.pasos[1].pose.posiciones);
  EXPECT_EQ(Carga(envios[48 + 31]), Todas(250));
  EXPECT_EQ(Carga(envios.back()), secuencia.pasos[1].pose.posiciones);
}

TEST_F(Play9600, ASignalStopsAfterTheStepInFlightWithNothingHalfSent) {
  banco.ev.Programar(400ms, [this] { banco.senal = SIGINT; });
  const auto r = reproductor.Reproducir(secuencia, 0, Todas(10));
  EXPECT_EQ(r.senal, SIGINT);
  ASSERT_FALSE(envios.empty());
  // Nothing handed over after the signal, and the last message left whole before returning.
  EXPECT_LE(envios.back().cuando, Instante{} + 1h + 400ms);
  EXPECT_GE(envios.size(), 12u);
  EXPECT_EQ(banco.puerto.OutBufferCount(), 0);
  EXPECT_GE(banco.ev.Ahora(), envios.back().cuando + enLinea);
  EXPECT_LT(banco.ev.Ahora(), Instante{} + 1h + 400ms + 2 * enLinea);
  EXPECT_EQ(r.pasos, static_cast<int>(envios.size()));
  EXPECT_EQ(r.ultima, Carga(envios.back()));
}

TEST_F(Play9600, AZeroDurationStepJumpsInOneMessage) {
  const Secuencia salto{{{{Todas(77), {}}, 0ms}}};
  const auto r = reproductor.Reproducir(salto, 1, Todas(10));
  ASSERT_FALSE(r.falla);
  ASSERT_EQ(envios.size(), 1u);
  EXPECT_EQ(Carga(envios[0]), Todas(77));
}

}  // namespace
