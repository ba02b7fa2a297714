// The ramps: a limited channel's moves paced a frame at a time over a board at the end of a line,
// on the virtual clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "dobles/eventos_falsos.h"
#include "links/marcha.h"
#include "sesion/rampas.h"

using ktz::anfitrion::Instante;
using ktz::links::AjustesCanales;
using ktz::sesion::Rampas;
using std::chrono::microseconds;
using namespace std::chrono_literals;

namespace {

// A board behind a serial line on the virtual clock: what it is handed stays in the output for
// its time on the line; it keeps every "S" and "T" with the moment it was handed over and the
// bytes then waiting before it.
class PlacaGrabadora : public ktz::links::Placa {
 public:
  PlacaGrabadora(ktz::dobles::EventosFalsos& ev, int baudios) : ev_(ev), baudios_(baudios) {}

  struct Envio {
    Instante cuando;
    char letra;
    int canal;  // "S"
    int posicion;
    ktz::links::Posiciones todas;  // "T"
    int esperando;                 // bytes still in the output when it was handed over
  };
  std::vector<Envio> envios;
  bool fallar = false;
  // A converter slower than its speed holds each message this much longer.
  microseconds retraso{0};

  ktz::links::TipoEnlace Tipo() const override { return ktz::links::TipoEnlace::Serie; }
  ktz::links::Resultado<void> Abrir() override { return {}; }
  void Cerrar() override {}
  bool Conectada() const override { return true; }
  std::string Nombre() const override { return "COM1"; }
  ktz::links::Resultado<std::uint8_t> LeerPosicion(int) override { return No(); }
  ktz::links::Resultado<void> EnviarPosicionServo(int canal, int posicion) override {
    if (fallar) return ktz::links::FallaEnlace{ktz::links::Motivo::Perdida, "", "COM1"};
    envios.push_back({ev_.Ahora(), 'S', canal, posicion, {}, pendientes_});
    Ocupar(3);
    return {};
  }
  ktz::links::Resultado<void> EnviarPosicion(const ktz::links::Posiciones& p) override {
    if (fallar) return ktz::links::FallaEnlace{ktz::links::Motivo::Perdida, "", "COM1"};
    envios.push_back({ev_.Ahora(), 'T', -1, 0, p, pendientes_});
    Ocupar(29);
    return {};
  }
  ktz::links::Resultado<void> EnviarComandoInicio(int, int) override { return No(); }
  ktz::links::Resultado<void> EnviarVelocidad(int) override { return No(); }
  ktz::links::Resultado<std::uint8_t> LeerInicioPWM(int) override { return No(); }
  ktz::links::Resultado<std::uint8_t> LeerAnchoPWM(int) override { return No(); }
  ktz::links::Resultado<void> EnviarInicioPWM(int, int) override { return No(); }
  ktz::links::Resultado<void> EnviarAnchoPWM(int, int) override { return No(); }
  ktz::links::Resultado<std::string> LeerID() override { return No(); }
  int BytesPorEnviar() override { return pendientes_; }
  microseconds TiempoEnLinea(std::size_t bytes) const override {
    return microseconds(static_cast<long long>(bytes) * 10'000'000 / baudios_);
  }

 private:
  static ktz::links::FallaEnlace No() { return {ktz::links::Motivo::NoDisponible, {}, {}}; }
  void Ocupar(int bytes) {
    pendientes_ += bytes;
    ev_.Programar(TiempoEnLinea(static_cast<std::size_t>(bytes)) + retraso,
                  [this, bytes] { pendientes_ -= bytes; });
  }
  ktz::dobles::EventosFalsos& ev_;
  int baudios_;
  int pendientes_ = 0;
};

struct Banco {
  explicit Banco(int baudios = 115200) : placa(ev, baudios) {
    for (int i = 0; i < 28; ++i) rampas.Situar(i, 100);
  }
  // Runs the clock until nothing moves (bounded: a ramp that never ends fails).
  void Terminar() {
    for (int i = 0; i < 10'000 && rampas.EnCamino(); ++i) ev.Avanzar(1ms);
    ev.Avanzar(100ms);
  }
  ktz::dobles::EventosFalsos ev;
  PlacaGrabadora placa;
  AjustesCanales canales;
  Rampas rampas{ev, [this]() -> ktz::links::Placa& { return placa; }, canales};
};

double Segundos(microseconds d) {
  return std::chrono::duration<double>(d).count();
}

// The time the last half unit takes, at the end of a move: a message carries the target once it
// rounds to it.
microseconds MedioPaso(const ktz::links::Canal& c) {
  const double s = c.aceleracion > 0 ? std::sqrt(1.0 / c.aceleracion) : 0.5 / c.velocidad;
  return microseconds(static_cast<long long>(std::ceil(s * 1e6)));
}

// The messages keep within the channel's speed between any two of them (+1 unit of rounding), and
// within its acceleration, which a frame at a time changes the speed by a·T at most: from rest, no
// further in t than a·t·(t + T)/2 from the start, and to rest no further than that from the target
// t before it lands (+1.5 units). `desde` and `destino` bound
// every position unless the target changed on the way (`sinPasarse` false). The last carries the
// target.
void ComprobarRecorrido(const Banco& b, Instante inicio, int canal, int desde, int destino,
                        const std::string& caso, bool sinPasarse = true) {
  const ktz::links::Canal& c = b.canales.canales[static_cast<std::size_t>(canal)];
  ASSERT_FALSE(b.placa.envios.empty()) << caso;
  const Instante llegada = b.placa.envios.back().cuando + MedioPaso(c);
  const double cuadro = Segundos(b.rampas.Periodo());
  int anterior = desde;
  Instante antes = inicio;
  for (std::size_t i = 0; i < b.placa.envios.size(); ++i) {
    const auto& e = b.placa.envios[i];
    ASSERT_EQ(e.letra, 'S') << caso << ": one channel moving goes in \"S\"";
    ASSERT_EQ(e.canal, canal) << caso;
    const double t = Segundos(std::chrono::duration_cast<microseconds>(e.cuando - antes));
    ASSERT_GT(t, 0.0) << caso;
    if (c.velocidad > 0) {
      EXPECT_LE(std::abs(e.posicion - anterior), c.velocidad * t + 1.0) << caso << " #" << i;
    }
    if (c.aceleracion > 0) {
      const double desdeInicio =
          Segundos(std::chrono::duration_cast<microseconds>(e.cuando - inicio));
      const double hastaLlegada =
          Segundos(std::chrono::duration_cast<microseconds>(llegada - e.cuando));
      EXPECT_LE(std::abs(e.posicion - desde),
                c.aceleracion * desdeInicio * (desdeInicio + cuadro) / 2 + 1.5)
          << caso << " #" << i << ": faster off the mark than its acceleration";
      if (sinPasarse) {
        EXPECT_LE(std::abs(destino - e.posicion),
                  c.aceleracion * hastaLlegada * (hastaLlegada + cuadro) / 2 + 1.5)
            << caso << " #" << i << ": braking harder than its acceleration";
      }
    }
    if (sinPasarse) {
      EXPECT_TRUE(std::min(desde, destino) <= e.posicion && e.posicion <= std::max(desde, destino))
          << caso << " #" << i << ": never past the target";
    }
    anterior = e.posicion;
    antes = e.cuando;
  }
  EXPECT_EQ(b.placa.envios.back().posicion, destino) << caso;
}

TEST(Rampas, ALimitedChannelGoesInOneSAFrameWithinItsLimitsAndLandsOnTheTarget) {
  const struct {
    int velocidad, aceleracion, desde, destino;
  } casos[] = {
      {50, 0, 151, 200},   {50, 0, 200, 151}, {2550, 0, 1, 255},     {1, 0, 100, 103},
      {100, 200, 20, 230}, {0, 500, 230, 20}, {300, 65535, 10, 250}, {40, 30, 100, 110},
  };
  for (const auto& k : casos) {
    const std::string caso = "v=" + std::to_string(k.velocidad) +
                             " a=" + std::to_string(k.aceleracion) + " " + std::to_string(k.desde) +
                             "->" + std::to_string(k.destino);
    Banco b;
    ktz::links::Canal& c = b.canales.canales[4];
    c.velocidad = k.velocidad;
    c.aceleracion = k.aceleracion;
    b.rampas.Situar(4, k.desde);
    const Instante inicio = b.ev.Ahora();
    ASSERT_TRUE(b.rampas.Mover(4, k.destino)) << caso;
    EXPECT_TRUE(b.ev.TemporizadorRampasActivo()) << caso;
    EXPECT_EQ(b.ev.IntervaloTemporizadorRampas(), 20ms) << caso << ": a servo frame at 115200";
    b.Terminar();
    ComprobarRecorrido(b, inicio, 4, k.desde, k.destino, caso);
    // As long as the profile takes, give or take a frame and the last half unit.
    const auto duracion = b.placa.envios.back().cuando - inicio;
    const auto perfil = ktz::links::TiempoDeMarcha(c, k.destino - k.desde);
    EXPECT_LE(duracion, perfil + 20ms) << caso;
    EXPECT_GE(duracion, perfil - MedioPaso(c) - 20ms) << caso;
    EXPECT_FALSE(b.rampas.EnCamino()) << caso;
    EXPECT_FALSE(b.ev.TemporizadorRampasActivo()) << caso << ": no timer left ticking";
    EXPECT_EQ(b.rampas.Posicion(4), k.destino) << caso;
  }
}

TEST(Rampas, FromOneFiftyOneToTwoHundredAtFiftyAFrameIsOneUnitAndTakesAlmostASecond) {
  Banco b;
  b.canales.canales[4].velocidad = 50;
  b.rampas.Situar(4, 151);
  const Instante inicio = b.ev.Ahora();
  ASSERT_TRUE(b.rampas.Mover(4, 200));
  b.Terminar();
  ASSERT_EQ(b.placa.envios.size(), 49u);
  for (std::size_t i = 0; i < 49; ++i) EXPECT_EQ(b.placa.envios[i].posicion, 152 + int(i));
  EXPECT_EQ(b.placa.envios.back().cuando - inicio, 980ms);
}

TEST(Rampas, SeveralChannelsGoInOneTWithTheOthersWhereTheyStandAndEveryOneInsideItsLimits) {
  Banco b;
  b.canales.canales[0].velocidad = 100;
  b.canales.canales[1].velocidad = 100;
  // Channel 3 stands past the limits it has now: a "T" carries it at its limit.
  b.canales.canales[2].minimo = 120;
  // Channel 4 was never known: a "T" carries what the owner supposes (its slider).
  b.rampas.Olvidar(3);
  b.rampas.Supuesta([](int indice) { return indice == 3 ? 77 : 0; });
  b.rampas.Situar(5, 33);
  ASSERT_TRUE(b.rampas.Mover(0, 110));
  ASSERT_TRUE(b.rampas.Mover(1, 90));
  b.Terminar();
  ASSERT_EQ(b.placa.envios.size(), 5u);
  for (const auto& e : b.placa.envios) {
    ASSERT_EQ(e.letra, 'T');
    EXPECT_EQ(e.todas[2], 120);
    EXPECT_EQ(e.todas[3], 77);
    EXPECT_EQ(e.todas[5], 33);
    EXPECT_EQ(e.todas[27], 100);
  }
  EXPECT_EQ(b.placa.envios.back().todas[0], 110);
  EXPECT_EQ(b.placa.envios.back().todas[1], 90);
  // What a "T" carried is where those servos stand now.
  EXPECT_TRUE(b.rampas.Conocida(3));
  EXPECT_EQ(b.rampas.Posicion(3), 77);
}

TEST(Rampas, ANewTargetWhileMovingIsApproachedFromWhereItIsWithoutAJumpOrAnAbruptTurn) {
  Banco b;
  ktz::links::Canal& c = b.canales.canales[4];
  c.velocidad = 200;
  c.aceleracion = 400;
  b.rampas.Situar(4, 50);
  const Instante inicio = b.ev.Ahora();
  ASSERT_TRUE(b.rampas.Mover(4, 250));
  b.ev.Avanzar(500ms);
  ASSERT_TRUE(b.rampas.EnCamino(4));
  const int alli = b.rampas.Posicion(4);
  ASSERT_GT(alli, 60);
  // Back past where it started turning: it brakes, turns and comes back.
  ASSERT_TRUE(b.rampas.Mover(4, 60));
  b.Terminar();
  int masLejos = 0;
  for (const auto& e : b.placa.envios) masLejos = std::max(masLejos, e.posicion);
  EXPECT_GT(masLejos, alli) << "it brakes before turning";
  // The whole journey, re-target included, keeps the limits.
  ComprobarRecorrido(b, inicio, 4, 50, 60, "re-target", false);
  EXPECT_EQ(b.placa.envios.back().posicion, 60);
}

TEST(Rampas, AChannelWithoutLimitsOrNeverKnownIsTheCallersToSendAtOnce) {
  Banco b;
  EXPECT_FALSE(b.rampas.Mover(4, 200)) << "no motion limit";
  b.canales.canales[6].velocidad = 50;
  b.rampas.Olvidar(6);
  EXPECT_FALSE(b.rampas.Acompasa(6));
  EXPECT_FALSE(b.rampas.Mover(6, 200)) << "never known: its first move goes at once";
  b.rampas.Situar(6, 200);
  EXPECT_TRUE(b.rampas.Acompasa(6));
  EXPECT_TRUE(b.rampas.Mover(6, 200)) << "paced, and already there";
  EXPECT_FALSE(b.ev.TemporizadorRampasActivo());
  b.ev.Avanzar(1s);
  EXPECT_TRUE(b.placa.envios.empty());
  EXPECT_EQ(b.ev.InicioTemporizadorRampasCuenta(), 0);
}

TEST(Rampas, OverASlowLineAMessageWaitsForTheOneBeforeAndNoneQueuesUp) {
  // 2400 baud: a "T" takes 121 ms, so the frame is 121 ms; the converter holds each message
  // 200 ms more, so some frames find the line busy.
  Banco b(2400);
  b.placa.retraso = 200ms;
  b.canales.canales[0].velocidad = 100;
  b.canales.canales[1].velocidad = 100;
  EXPECT_EQ(b.rampas.Periodo(), 121ms);
  ASSERT_TRUE(b.rampas.Mover(0, 200));
  ASSERT_TRUE(b.rampas.Mover(1, 50));
  b.Terminar();
  ASSERT_GE(b.placa.envios.size(), 2u);
  double anterior0 = 100;
  Instante antes = b.placa.envios.front().cuando - b.rampas.Periodo();
  for (const auto& e : b.placa.envios) {
    EXPECT_EQ(e.esperando, 0) << "handed over only once the line is free";
    // The frames it skipped go into the next message: still within the speed for the time it
    // covers.
    const int p0 = e.letra == 'T' ? e.todas[0] : (e.canal == 0 ? e.posicion : anterior0);
    const double t = Segundos(std::chrono::duration_cast<microseconds>(e.cuando - antes));
    EXPECT_LE(std::abs(p0 - anterior0), 100 * t + 1.0);
    anterior0 = p0;
    antes = e.cuando;
  }
  EXPECT_EQ(b.placa.envios.front().letra, 'T');
  EXPECT_EQ(b.rampas.Posicion(0), 200);
  EXPECT_EQ(b.rampas.Posicion(1), 50);
}

TEST(Rampas, HeldItWaitsStoppedItStandsWhereItWasSentAndAFailureStopsEveryRamp) {
  Banco b;
  b.canales.canales[4].velocidad = 50;
  bool retenida = false;
  b.rampas.Retener([&] { return retenida; });
  int paradas = 0;
  b.rampas.AlParar([&] { ++paradas; });
  ASSERT_TRUE(b.rampas.Mover(4, 200));
  b.ev.Avanzar(200ms);
  const std::size_t antes = b.placa.envios.size();
  ASSERT_EQ(antes, 10u);
  retenida = true;
  b.ev.Avanzar(1s);
  EXPECT_EQ(b.placa.envios.size(), antes) << "held: nothing goes";
  retenida = false;
  b.ev.Avanzar(20ms);
  ASSERT_EQ(b.placa.envios.size(), antes + 1);
  EXPECT_EQ(b.placa.envios.back().posicion, 111) << "it resumes unhurried, not a second's jump";

  b.rampas.Detener();
  EXPECT_FALSE(b.ev.TemporizadorRampasActivo());
  EXPECT_EQ(paradas, 1);
  EXPECT_EQ(b.rampas.Posicion(4), 111);
  b.ev.Avanzar(1s);
  EXPECT_EQ(b.placa.envios.size(), antes + 1);

  ASSERT_TRUE(b.rampas.Mover(4, 150));
  b.placa.fallar = true;
  int fallos = 0;
  b.rampas.AlEnviarCada([&](const auto&, bool, const ktz::links::Resultado<void>& r) {
    if (!r) ++fallos;
  });
  b.ev.Avanzar(100ms);
  EXPECT_EQ(fallos, 1) << "one failure, then nothing more is tried";
  EXPECT_FALSE(b.rampas.EnCamino());
  EXPECT_FALSE(b.ev.TemporizadorRampasActivo());
  EXPECT_EQ(b.rampas.Posicion(4), 111) << "where the last message that went left it";
}

TEST(Rampas, TheProgramClosingStopsTheTimerAtOnceAndNothingMoreGoes) {
  Banco b;
  b.canales.canales[4].velocidad = 50;
  ASSERT_TRUE(b.rampas.Mover(4, 200));
  b.ev.Avanzar(100ms);
  const std::size_t antes = b.placa.envios.size();
  b.ev.Terminar();
  b.ev.Avanzar(100ms);
  EXPECT_EQ(b.placa.envios.size(), antes);
  EXPECT_FALSE(b.ev.TemporizadorRampasActivo());
  EXPECT_FALSE(b.rampas.Mover(4, 10));
}

}  // namespace
