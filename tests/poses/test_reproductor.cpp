#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <optional>
#include <vector>

#include "placa_en_linea.h"
#include "poses/limites.h"
#include "poses/reproductor.h"

using namespace std::chrono_literals;
using ktz::anfitrion::Instante;
using ktz::poses::Reproductor;
using ktz::poses::Secuencia;
using ktz::prueba::PlacaEnLinea;
using Posiciones = std::array<std::uint8_t, 28>;

namespace {

Posiciones Todas(int v) {
  Posiciones p{};
  p.fill(static_cast<std::uint8_t>(v));
  return p;
}

// "play" at 9600 baud: a "T" is 29 bytes of 10 bits, 30.208 ms on the wire, and the line holds
// each one in its output for that long.
class Play9600 : public ::testing::Test {
 protected:
  std::chrono::microseconds enLinea = 30208us;
  ktz::dobles::EventosFalsos ev;
  PlacaEnLinea placa{ev, 9600};
  int senal = 0;
  Reproductor reproductor{placa, ev, [this] { return senal; }};
  std::vector<PlacaEnLinea::Envio>& envios = placa.envios;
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
  ASSERT_TRUE(r.Bien());
  EXPECT_EQ(r.senal, 0);

  // The budget: as many "T" as whole 31 ms periods fit in each pose's duration.
  ASSERT_EQ(envios.size(), 32u + 16u);
  EXPECT_EQ(r.pasos, 48);
  for (std::size_t i = 0; i < envios.size(); ++i) {
    SCOPED_TRACE(i);
    // Never a queue: each message finds the output empty.
    EXPECT_EQ(envios[i].enSalida, 29);
    if (i > 0) {
      EXPECT_GE(envios[i].cuando - envios[i - 1].cuando, enLinea);
      EXPECT_LE(envios[i].cuando - envios[i - 1].cuando, 1'000'000us / 32);
    }
  }
  EXPECT_EQ(envios[31].posiciones, Todas(250));
  EXPECT_EQ(envios.back().posiciones, secuencia.pasos[1].pose.posiciones);
  EXPECT_EQ(r.ultima, secuencia.pasos[1].pose.posiciones);
  // Moving smoothly: channel 1 rises on every step of the first pose, by no more than a step's
  // share of the way.
  for (std::size_t i = 1; i < 32; ++i) {
    EXPECT_GT(envios[i].posiciones[0], envios[i - 1].posiciones[0]);
    EXPECT_LE(envios[i].posiciones[0] - envios[i - 1].posiciones[0], 240 / 32 + 1);
  }
  // The timeline never slides: the last message arrives 1.5 s after the first one's timeline
  // start (its arrival less one step of the first pose).
  const auto inicio = envios[0].cuando + enLinea - 1'000'000us / 32;
  EXPECT_EQ(std::chrono::duration_cast<std::chrono::microseconds>(envios.back().cuando + enLinea -
                                                                  inicio),
            1500ms);
  // And the player returns only once the last message has left.
  EXPECT_EQ(placa.BytesPorEnviar(), 0);
  EXPECT_GE(ev.Ahora(), envios.back().cuando + enLinea);
}

TEST_F(Play9600, APortSlowerThanItsSpeedDropsOverdueStepsInsteadOfLagging) {
  const auto salida = 70ms;  // a converter that cannot keep up with 9600 baud
  placa.Salida(salida);
  const auto r = reproductor.Reproducir(secuencia, 1, Todas(10));
  ASSERT_TRUE(r.Bien());
  ASSERT_GE(envios.size(), 2u);
  EXPECT_LT(envios.size(), 48u);
  for (std::size_t i = 1; i < envios.size(); ++i) {
    EXPECT_GE(envios[i].cuando - envios[i - 1].cuando, salida);
    EXPECT_EQ(envios[i].enSalida, 29);
  }
  EXPECT_EQ(envios.back().posiciones, secuencia.pasos[1].pose.posiciones);
  // The end is at most one message late on the timeline.
  const auto inicio = envios[0].cuando + enLinea - 1'000'000us / 32;
  EXPECT_LE(envios.back().cuando + salida - inicio, 1500ms + salida);
}

TEST_F(Play9600, LoopsStartEachRoundFromWhereTheLastEnded) {
  const auto r = reproductor.Reproducir(secuencia, 3, Todas(10));
  ASSERT_TRUE(r.Bien());
  EXPECT_EQ(envios.size(), 144u);
  EXPECT_EQ(envios[47].posiciones, secuencia.pasos[1].pose.posiciones);
  EXPECT_EQ(envios[48 + 31].posiciones, Todas(250));
  EXPECT_EQ(envios.back().posiciones, secuencia.pasos[1].pose.posiciones);
}

TEST_F(Play9600, ASignalStopsAfterTheStepInFlightWithNothingHalfSent) {
  ev.Programar(400ms, [this] { senal = SIGINT; });
  const auto r = reproductor.Reproducir(secuencia, 0, Todas(10));
  EXPECT_EQ(r.senal, SIGINT);
  ASSERT_FALSE(envios.empty());
  // Nothing handed over after the signal, and the last message left whole before returning.
  EXPECT_LE(envios.back().cuando, Instante{} + 1h + 400ms);
  EXPECT_GE(envios.size(), 12u);
  EXPECT_EQ(placa.BytesPorEnviar(), 0);
  EXPECT_GE(ev.Ahora(), envios.back().cuando + enLinea);
  EXPECT_LT(ev.Ahora(), Instante{} + 1h + 400ms + 2 * enLinea);
  EXPECT_EQ(r.pasos, static_cast<int>(envios.size()));
  EXPECT_EQ(r.ultima, envios.back().posiciones);
}

TEST_F(Play9600, ABoardLostMidwayStopsThePlayWithItsFailure) {
  placa.PerderEnElEnvio(5);
  const auto r = reproductor.Reproducir(secuencia, 1, Todas(10));
  ASSERT_FALSE(r.Bien());
  EXPECT_EQ(r.falla->motivo, ktz::links::Motivo::Perdida);
  EXPECT_EQ(r.pasos, 4);
  EXPECT_EQ(envios.size(), 4u);
  EXPECT_EQ(r.ultima, envios.back().posiciones);
}

// Steps of 0 and of less than a period, on each kind of line: each is stretched to one period,
// sends one "T" carrying its pose exactly, and "T" never come closer together than the period
// (the wire time of a "T", and never less than the servos' 20 ms frame).
struct CasoLinea {
  const char* nombre;
  int baudios;  // 0: USB
  std::chrono::microseconds periodo;
};

class ShortSteps : public ::testing::TestWithParam<CasoLinea> {};

TEST_P(ShortSteps, AreStretchedToOnePeriodEachAndSendTheirPoseExactly) {
  const auto& caso = GetParam();
  ktz::dobles::EventosFalsos ev;
  PlacaEnLinea placa(ev, caso.baudios);
  Reproductor reproductor(placa, ev, [] { return 0; });
  ASSERT_EQ(reproductor.Periodo(), caso.periodo);
  Secuencia rafaga;
  for (int i = 0; i < 200; ++i) {
    const auto duracion = std::chrono::milliseconds(i % 3 == 0 ? 0 : i % 3 == 1 ? 1 : 19);
    rafaga.pasos.push_back({{Todas(1 + i), {}}, duracion});
  }
  const Instante inicio = ev.Ahora();
  const auto r = reproductor.Reproducir(rafaga, 1, Todas(1));
  ASSERT_TRUE(r.Bien());
  ASSERT_EQ(placa.envios.size(), 200u);
  for (std::size_t i = 0; i < placa.envios.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(placa.envios[i].posiciones, Todas(1 + static_cast<int>(i)));
    if (i > 0) {
      EXPECT_GE(placa.envios[i].cuando - placa.envios[i - 1].cuando, caso.periodo);
    }
  }
  // Not slower than the stretch either: 200 periods, less the first message's wire time.
  EXPECT_LE(placa.envios.back().cuando - inicio, 200 * caso.periodo);
}

INSTANTIATE_TEST_SUITE_P(Table, ShortSteps,
                         ::testing::Values(CasoLinea{"Serial9600", 9600, 31ms},
                                           CasoLinea{"Serial115200", 115200, 20ms},
                                           CasoLinea{"Usb", 0, 20ms}),
                         [](const auto& info) { return std::string(info.param.nombre); });

TEST(ShortSteps, AStepJustOverAPeriodStillSendsOneMessageAPeriod) {
  ktz::dobles::EventosFalsos ev;
  PlacaEnLinea placa(ev, 0);
  Reproductor reproductor(placa, ev, [] { return 0; });
  const Secuencia s{{{{Todas(200), {}}, 59ms}, {{Todas(9), {}}, 0ms}}};
  const auto r = reproductor.Reproducir(s, 1, Todas(1));
  ASSERT_TRUE(r.Bien());
  // 59 ms hold two whole 20 ms periods; the 0 ms step gets one of its own.
  ASSERT_EQ(placa.envios.size(), 3u);
  EXPECT_EQ(placa.envios[1].posiciones, Todas(200));
  EXPECT_EQ(placa.envios[2].posiciones, Todas(9));
  EXPECT_GE(placa.envios[2].cuando - placa.envios[1].cuando, 20ms);
}

// ---- The channels' limits ----

// Channel 5 "codo" 60..120, channel 28 10..250: the player sends nothing past them.
ktz::links::AjustesCanales Brazo() {
  ktz::links::AjustesCanales a;
  a.canales[4] = {"codo", 60, 120};
  a.canales[27] = {"", 10, 250};
  return a;
}

TEST(PlayWithinLimits, ASequenceWithAStepPastALimitIsRefusedWholeBeforeTheFirstMessage) {
  ktz::dobles::EventosFalsos ev;
  PlacaEnLinea placa(ev, 115200);
  Reproductor reproductor(
      placa, ev, [] { return 0; }, Brazo());
  Posiciones lejos = Todas(100);
  lejos[27] = 251;
  // The first step is fine; the third breaks channel 28's maximum, the second channel 5's minimum.
  Posiciones bajo = Todas(100);
  bajo[4] = 59;
  const Secuencia s{
      {{{Todas(100), {}}, 500ms}, {{bajo, {}}, 0ms, "agacharse"}, {{lejos, {}}, 0ms, "estirar"}}};
  const auto antes = ev.Ahora();
  const auto r = reproductor.Reproducir(s, 0, Todas(100));
  EXPECT_FALSE(r.Bien());
  ASSERT_TRUE(r.fueraDeLimites);
  EXPECT_EQ(*r.fueraDeLimites,
            (ktz::poses::PasoFueraDeLimites{
                2, "agacharse", {5, "codo", 59, ktz::links::Limite::Minimo, 60}}));
  EXPECT_FALSE(r.falla);
  EXPECT_TRUE(placa.envios.empty());
  EXPECT_EQ(r.pasos, 0);
  EXPECT_EQ(ev.Ahora(), antes) << "waited for nothing";

  // The check on its own names the step by its place and its name.
  const Secuencia soloLejos{{{{Todas(100), {}}, 0ms}, {{lejos, {}}, 0ms}}};
  EXPECT_EQ(
      ktz::poses::PrimerPasoFueraDeLimites(soloLejos, Brazo()),
      (ktz::poses::PasoFueraDeLimites{2, "", {28, "", 251, ktz::links::Limite::Maximo, 250}}));
  EXPECT_EQ(ktz::poses::PrimerPasoFueraDeLimites(soloLejos, ktz::links::AjustesCanales{}),
            std::nullopt);
}

// Limits followed from where the program keeps them hold from the message after each change: a
// narrowed maximum holds the servo at it while the rest moves on, and a widened one lets it go
// again. Nothing stops the playback.
TEST(PlayWithinLimits, LimitsChangedWhilePlayingHoldFromTheNextMessage) {
  ktz::dobles::EventosFalsos ev;
  PlacaEnLinea placa(ev, 9600);
  ktz::links::AjustesCanales reglas;
  Reproductor reproductor(placa, ev, [] { return 0; });
  reproductor.SeguirReglas(reglas);
  std::size_t alEstrechar = 0, alEnsanchar = 0;
  ev.Programar(1300ms, [&] {
    reglas.canales[4].maximo = 120;
    alEstrechar = placa.envios.size();
  });
  ev.Programar(3300ms, [&] {
    reglas.canales[4].maximo = 255;
    alEnsanchar = placa.envios.size();
  });
  // Swinging 60..200 for about 4.5 s.
  const Secuencia s{{{{Todas(200), {}}, 500ms}, {{Todas(60), {}}, 500ms}}};
  const auto r = reproductor.Reproducir(s, 4, Todas(60));
  ASSERT_TRUE(r.Bien());
  ASSERT_GT(alEstrechar, 0u);
  ASSERT_GT(alEnsanchar, alEstrechar + 30);
  const auto& e = placa.envios;
  const auto arriba = [&](std::size_t desde, std::size_t hasta, int canal) {
    int mayor = 0;
    for (std::size_t i = desde; i < hasta; ++i)
      mayor = std::max<int>(mayor, e[i].posiciones[canal]);
    return mayor;
  };
  EXPECT_EQ(arriba(0, alEstrechar, 4), 200);
  for (std::size_t i = alEstrechar; i < alEnsanchar; ++i) {
    SCOPED_TRACE(i);
    EXPECT_LE(e[i].posiciones[4], 120);
  }
  EXPECT_EQ(arriba(alEstrechar, alEnsanchar, 4), 120) << "held at the new limit";
  EXPECT_EQ(arriba(alEstrechar, alEnsanchar, 0), 200) << "the other servos keep their swing";
  EXPECT_EQ(arriba(alEnsanchar, e.size(), 4), 200) << "the widened limit lets it go again";
  EXPECT_EQ(r.pasos, static_cast<int>(e.size()));
}

// A servo the board holds past a limit (a start position stored before the limits were set): the
// motion leaves from the limit, never from where the servo is, since every position between two
// positions inside the limits is inside them.
TEST(PlayWithinLimits, AServoStartingPastALimitMovesFromTheLimitAndNeverLeavesTheRange) {
  for (const int desde : {1, 255}) {
    SCOPED_TRACE(desde);
    ktz::dobles::EventosFalsos ev;
    PlacaEnLinea placa(ev, 9600);
    Reproductor reproductor(
        placa, ev, [] { return 0; }, Brazo());
    const Secuencia s{{{{Todas(100), {}}, 1000ms}, {{Todas(120), {}}, 300ms}}};
    const auto r = reproductor.Reproducir(s, 2, Todas(desde));
    ASSERT_TRUE(r.Bien());
    ASSERT_GT(placa.envios.size(), 30u);
    for (const auto& envio : placa.envios) {
      EXPECT_GE(envio.posiciones[4], 60);
      EXPECT_LE(envio.posiciones[4], 120);
      EXPECT_GE(envio.posiciones[27], 10);
      EXPECT_LE(envio.posiciones[27], 250);
    }
    // Smoothly from the limit: the first message is one step's share away from it.
    const int limite = desde == 1 ? 60 : 120;
    EXPECT_LE(std::abs(placa.envios[0].posiciones[4] - limite), 3);
    EXPECT_EQ(placa.envios.back().posiciones, Todas(120));
  }
  // Without limits the motion leaves from where the servo is.
  ktz::dobles::EventosFalsos ev;
  PlacaEnLinea placa(ev, 9600);
  Reproductor libre(placa, ev, [] { return 0; });
  ASSERT_TRUE(libre.Reproducir({{{{Todas(100), {}}, 1000ms}}}, 1, Todas(1)).Bien());
  EXPECT_LT(placa.envios[0].posiciones[4], 10);
}

}  // namespace

namespace {

TEST(EasedMotion, EndsExactlySymmetricAndNeverTurningBack) {
  using ktz::poses::Avance;
  using ktz::poses::Movimiento;
  EXPECT_EQ(Avance(Movimiento::Suave, 0.0), 0.0);
  EXPECT_EQ(Avance(Movimiento::Suave, 1.0), 1.0);
  EXPECT_EQ(Avance(Movimiento::Suave, 0.5), 0.5);
  // Outside 0..1 it holds at the ends.
  EXPECT_EQ(Avance(Movimiento::Suave, -0.5), 0.0);
  EXPECT_EQ(Avance(Movimiento::Suave, 1.5), 1.0);
  double antes = 0.0;
  for (int i = 1; i <= 1000; ++i) {
    const double f = i / 1000.0;
    const double a = Avance(Movimiento::Suave, f);
    SCOPED_TRACE(f);
    EXPECT_GE(a, antes);
    EXPECT_NEAR(Avance(Movimiento::Suave, 1.0 - f), 1.0 - a, 1e-12);
    EXPECT_EQ(Avance(Movimiento::Recto, f), f);
    // Slower than a straight line in the first half, faster in the second.
    if (f < 0.5) {
      EXPECT_LT(a, f);
    } else if (f > 0.5 && f < 1.0) {
      EXPECT_GT(a, f);
    }
    antes = a;
  }
  // At rest at both ends: the first hundredth of the time covers a few ten-thousandths.
  EXPECT_LT(Avance(Movimiento::Suave, 0.01), 0.0003);
}

// Over USB (one report per 1 ms frame, a "T" every 20 ms): a second per step is 50 messages.
struct EnUsb {
  ktz::dobles::EventosFalsos ev;
  PlacaEnLinea placa{ev, 0};
  Reproductor reproductor{placa, ev, [] { return 0; }};
  std::vector<PlacaEnLinea::Envio>& envios = placa.envios;
  Secuencia secuencia{{{{Todas(100), {}}, 1000ms, "uno"},
                       {{Todas(200), {}}, 1000ms, "dos", ktz::poses::Movimiento::Suave},
                       {{Todas(50), {}}, 1000ms, "tres"}}};
};

TEST(PlayUsb, EachMessageIsReportedWithItsStepAndAnEasedStepEndsExactly) {
  EnUsb t;
  auto& [ev, placa, reproductor, envios, secuencia] = t;
  std::vector<std::pair<Posiciones, std::size_t>> vistos;
  reproductor.AlEnviarCada(
      [&](const Posiciones& p, std::size_t paso) { vistos.emplace_back(p, paso); });
  const auto r = reproductor.Reproducir(secuencia, 1, Todas(100));
  ASSERT_TRUE(r.Bien());
  EXPECT_FALSE(r.detenida);
  ASSERT_EQ(envios.size(), 150u);
  ASSERT_EQ(vistos.size(), envios.size());
  for (std::size_t i = 0; i < envios.size(); ++i) {
    EXPECT_EQ(vistos[i].first, envios[i].posiciones) << i;
    EXPECT_EQ(vistos[i].second, i / 50) << i;
  }
  // The eased step: the same exact ends as a straight one, gentle at both.
  EXPECT_EQ(envios[99].posiciones, Todas(200));
  EXPECT_EQ(envios[50].posiciones, Todas(100)) << "barely moved after one frame";
  EXPECT_EQ(envios[74].posiciones, Todas(150)) << "halfway at half the time";
  EXPECT_EQ(envios[98].posiciones, Todas(200)) << "barely moving before the end";
  EXPECT_LE(envios[55].posiciones[0], 105) << "a straight line would be at 112";
  // The straight step after it keeps an even pace: 3 every frame.
  EXPECT_EQ(envios[101].posiciones[0] - envios[100].posiciones[0], -3);
}

TEST(PlayUsb, StartsAtTheStepAskedTheFirstTimeThroughAndAtTheFirstAfter) {
  EnUsb t;
  auto& [ev, placa, reproductor, envios, secuencia] = t;
  std::vector<std::size_t> pasos;
  reproductor.AlEnviarCada([&](const Posiciones&, std::size_t paso) {
    if (pasos.empty() || pasos.back() != paso) pasos.push_back(paso);
  });
  const auto r = reproductor.Reproducir(secuencia, 2, Todas(200), 1);
  ASSERT_TRUE(r.Bien());
  EXPECT_EQ(pasos, (std::vector<std::size_t>{1, 2, 0, 1, 2}));
  EXPECT_EQ(envios.size(), 250u);
  EXPECT_EQ(envios.front().posiciones, Todas(200));
  // One past the end starts at the first step.
  envios.clear();
  pasos.clear();
  ASSERT_TRUE(reproductor.Reproducir(secuencia, 1, Todas(100), 3).Bien());
  EXPECT_EQ(pasos, (std::vector<std::size_t>{0, 1, 2}));
}

TEST(PlayUsb, DetenerFromAHandlerOrTheProgramsEndStopsBeforeTheNextMessage) {
  const struct {
    const char* nombre;
    std::function<void(EnUsb&)> detener;
  } casos[] = {
      {"from the report of a message",
       [](EnUsb& t) {
         t.reproductor.AlEnviarCada([&t](const Posiciones&, std::size_t) {
           if (t.envios.size() == 30) t.reproductor.Detener();
         });
       }},
      {"from an event while it waits",
       [](EnUsb& t) { t.ev.Programar(610ms, [&t] { t.reproductor.Detener(); }); }},
      {"the program's end", [](EnUsb& t) { t.ev.Programar(610ms, [&t] { t.ev.Terminar(); }); }},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    EnUsb t;
    c.detener(t);
    const auto inicio = t.ev.Ahora();
    const auto r = t.reproductor.Reproducir(t.secuencia, 0, Todas(100));
    EXPECT_TRUE(r.detenida);
    EXPECT_EQ(r.senal, 0);
    EXPECT_TRUE(r.Bien());
    EXPECT_EQ(t.envios.size(), 30u);
    EXPECT_EQ(r.pasos, 30);
    EXPECT_LT(t.ev.Ahora() - inicio, 620ms);
    // Stopped, it plays again from the start when asked.
    if (!t.ev.Terminando()) {
      t.reproductor.AlEnviarCada({});
      EXPECT_TRUE(t.reproductor.Reproducir(t.secuencia, 1, Todas(100)).Bien());
      EXPECT_EQ(t.envios.size(), 180u);
    }
  }
}

// What a show that resumes after a lost board needs: which turn each message belongs to, and
// whether a stop was asked for (also before the play begins, and not carried into the next).
TEST(PlayUsb, TellsTheTurnOfEachMessageAndWhetherItWasStopped) {
  EnUsb t;
  EXPECT_FALSE(t.reproductor.Detenido());
  t.reproductor.Detener();
  EXPECT_TRUE(t.reproductor.Detenido()) << "a stop asked for before the play";
  std::vector<int> vueltas;
  t.reproductor.AlEnviarCada([&t, &vueltas](const Posiciones&, std::size_t) {
    vueltas.push_back(t.reproductor.Vuelta());
    if (t.envios.size() == 320) t.reproductor.Detener();
  });
  const auto r = t.reproductor.Reproducir(t.secuencia, 3, Todas(100));
  EXPECT_TRUE(r.detenida) << "the play clears the earlier stop, then takes the new one";
  EXPECT_TRUE(t.reproductor.Detenido());
  ASSERT_EQ(vueltas.size(), 320u);
  for (std::size_t i = 0; i < vueltas.size(); ++i) EXPECT_EQ(vueltas[i], static_cast<int>(i / 150));
  EXPECT_EQ(t.reproductor.Vuelta(), 2);
  // The next play counts its own turns from 0.
  t.reproductor.AlEnviarCada({});
  EXPECT_TRUE(t.reproductor.Reproducir(t.secuencia, 1, Todas(100)).Bien());
  EXPECT_FALSE(t.reproductor.Detenido());
  EXPECT_EQ(t.reproductor.Vuelta(), 0);
}

}  // namespace

namespace {

// An event loop that wakes every wait a little late, as a loaded system does.
class EventosTardios : public ktz::dobles::EventosFalsos {
 public:
  void EsperarEvento(Instante limite) override {
    EventosFalsos::EsperarEvento(limite);
    Avanzar(300us);
  }
};

TEST(PlayOnALateLoop, AWakeUpsLatenessIsNotCarriedIntoEveryLaterMessage) {
  EventosTardios ev;
  PlacaEnLinea placa{ev, 0};
  Reproductor reproductor{placa, ev, [] { return 0; }};
  const Secuencia s{{{{Todas(255), {}}, 2000ms}}};
  const auto inicio = ev.Ahora();
  ASSERT_TRUE(reproductor.Reproducir(s, 1, Todas(1)).Bien());
  // Each message may be woken 0.3 ms late, none later than that: every one of the 100 goes out
  // (none dropped as overdue), a period apart give or take the lateness, the last on time.
  ASSERT_EQ(placa.envios.size(), 100u);
  for (std::size_t i = 0; i < placa.envios.size(); ++i) {
    const auto debido = inicio + 20ms * static_cast<int>(i + 1);
    EXPECT_GE(placa.envios[i].cuando, debido) << i;
    EXPECT_LE(placa.envios[i].cuando, debido + 1ms) << i;
  }
  EXPECT_EQ(placa.envios.back().posiciones, Todas(255));
}

}  // namespace

// Motion limits stretch the steps that are too short for them. At 9600 baud a period is 31 ms.
class PlayWithinMotionLimits : public ::testing::Test {
 protected:
  // The steps of `a` from the start through its positions, the start and end counted twice: at
  // rest on both sides.
  static std::vector<int> Trayecto(const std::vector<PlacaEnLinea::Envio>& envios, int desde,
                                   std::size_t canal) {
    std::vector<int> p{desde, desde};
    for (const auto& e : envios) p.push_back(e.posiciones[canal]);
    p.push_back(p.back());
    return p;
  }
  ktz::dobles::EventosFalsos ev;
  PlacaEnLinea placa{ev, 9600};
  ktz::links::AjustesCanales reglas;
  Reproductor reproductor{placa, ev, [] { return 0; }};
  std::chrono::microseconds enLinea = 30208us;
};

TEST_F(PlayWithinMotionLimits, AStepTooFastForASpeedTakesTheTimeItNeedsAtThatSpeed) {
  reglas.canales[4] = {"codo", 1, 255, 120, 0};
  reproductor.SeguirReglas(reglas);
  // 240 units at 120 a second: 2 s instead of 1; the half-second step is fast enough.
  Posiciones medio = Todas(250);
  medio[4] = 200;
  const Secuencia s{{{{Todas(250), {}}, 1000ms}, {{medio, {}}, 500ms}}};
  const auto r = reproductor.Reproducir(s, 1, Todas(10));
  ASSERT_TRUE(r.Bien());
  ASSERT_EQ(r.estirados.size(), 1u);
  EXPECT_EQ(r.estirados[0].paso, 0u);
  EXPECT_EQ(r.estirados[0].duracion, 1000ms);
  EXPECT_EQ(r.estirados[0].real, 2000ms);
  EXPECT_EQ(r.estirados[0].canal, 4);
  EXPECT_EQ(r.estirados[0].nombre, "codo");

  // 64 periods in the stretched step, 16 in the other; each pose reached exactly at its end.
  const auto& envios = placa.envios;
  ASSERT_EQ(envios.size(), 64u + 16u);
  EXPECT_EQ(envios[63].posiciones, Todas(250));
  EXPECT_EQ(envios.back().posiciones, medio);
  const auto inicio = envios[0].cuando + enLinea - 2'000'000us / 64;
  EXPECT_EQ(
      std::chrono::duration_cast<std::chrono::microseconds>(envios[63].cuando + enLinea - inicio),
      2000ms);
  EXPECT_EQ(std::chrono::duration_cast<std::chrono::microseconds>(envios.back().cuando + enLinea -
                                                                  inicio),
            2500ms);
  // Never further between two messages than the speed allows, the rounding unit aside; every
  // channel keeps to the step's (longer) time, still in a straight line.
  for (std::size_t i = 1; i < envios.size(); ++i) {
    SCOPED_TRACE(i);
    const double dt =
        std::chrono::duration<double>(envios[i].cuando - envios[i - 1].cuando).count();
    EXPECT_LE(std::abs(envios[i].posiciones[4] - envios[i - 1].posiciones[4]), 120.0 * dt + 1.0);
  }
  EXPECT_NEAR(envios[31].posiciones[0], 10 + 240 / 2, 1);
}

TEST_F(PlayWithinMotionLimits, AccelerationIsHeldEasedOrStraightFromRestToRest) {
  for (const auto movimiento : {ktz::poses::Movimiento::Suave, ktz::poses::Movimiento::Recto}) {
    SCOPED_TRACE(movimiento == ktz::poses::Movimiento::Suave ? "suave" : "recto");
    placa.envios.clear();
    reglas.canales[27] = {"", 1, 255, 200, 150};
    reproductor.SeguirReglas(reglas);
    const Secuencia s{{{{Todas(250), {}}, 300ms, "", movimiento}}};
    const auto r = reproductor.Reproducir(s, 1, Todas(10));
    ASSERT_TRUE(r.Bien());
    ASSERT_EQ(r.estirados.size(), 1u);
    // Suave: sqrt(6·240/150) = 3.098 s. Recto: 240 < 200²/150, never at top
    // speed: 2·sqrt(240/150) = 2.530 s.
    EXPECT_EQ(r.estirados[0].real, movimiento == ktz::poses::Movimiento::Suave ? 3099ms : 2530ms);
    EXPECT_EQ(r.estirados[0].canal, 27);
    EXPECT_EQ(placa.envios.back().posiciones, Todas(250));
    // From rest to rest: the change of step between messages stays within what the acceleration
    // allows in a period (0.144 units at 31 ms) but for rounding, and speed within 200 a second.
    const auto p = Trayecto(placa.envios, 10, 27);
    const double dt = 0.031;
    for (std::size_t i = 2; i < p.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_LE(std::abs(p[i] - 2 * p[i - 1] + p[i - 2]), 150.0 * dt * dt + 2.0);
      EXPECT_LE(std::abs(p[i] - p[i - 1]), 200.0 * dt + 1.0);
    }
  }
}

// Limits changed while playing hold from the next step's time: the step already under way keeps
// its pace.
TEST_F(PlayWithinMotionLimits, ASpeedSetWhilePlayingStretchesTheStepsThatBeginAfter) {
  reproductor.SeguirReglas(reglas);
  ev.Programar(500ms, [&] { reglas.canales[0].velocidad = 100; });
  const Secuencia s{{{{Todas(210), {}}, 1000ms}, {{Todas(10), {}}, 1000ms}}};
  const auto r = reproductor.Reproducir(s, 1, Todas(10));
  ASSERT_TRUE(r.Bien());
  ASSERT_EQ(r.estirados.size(), 1u);
  EXPECT_EQ(r.estirados[0].paso, 1u);
  EXPECT_EQ(r.estirados[0].real, 2000ms);
  EXPECT_EQ(r.estirados[0].nombre, "");
  EXPECT_EQ(placa.envios.size(), 32u + 64u);
  EXPECT_EQ(placa.envios[31].posiciones, Todas(210));
  EXPECT_EQ(placa.envios.back().posiciones, Todas(10));
}
