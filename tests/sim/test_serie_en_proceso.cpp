/*
 * Tests SerieEnProceso, an in-process serial control wired to a Controlador, both through the
 * members of a serial control and through ModuloRs232 running on top of it. The control is given a
 * callback that it calls to wake the caller when an answer falls due later; Timbre counts those
 * calls across threads. Abrir sets the port number, line settings and a read length of 0 before
 * opening, and opening without a port number fails.
 */
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "anfitrion/falla.h"
#include "apoyo/que.h"
#include "dobles/eventos_falsos.h"
#include "links/modulo_rs232.h"
#include "sim/controlador.h"
#include "sim/serie_en_proceso.h"

namespace {

using namespace std::chrono_literals;
using ktz::links::Motivo;
using ktz::pruebas::Que;
using ktz::sim::Controlador;
using ktz::sim::Fallas;
using ktz::sim::SerieEnProceso;

std::string Cadena(std::initializer_list<int> bytes) {
  std::string s;
  // Each int becomes one char, so bytes such as 13 or 201 can be written as plain numbers.
  for (int b : bytes) s += static_cast<char>(b);
  return s;
}

// Counts the wake-ups the control asks for, from whatever thread.
struct Timbre {
  std::mutex mutex;
  std::condition_variable sonado;
  int veces = 0;
  // The count is raised under the lock, and waiters are notified after it is released.
  void Tocar() {
    {
      std::lock_guard lock(mutex);
      ++veces;
    }
    sonado.notify_all();
  }
  bool EsperarVeces(int n, std::chrono::milliseconds limite) {
    std::unique_lock lock(mutex);
    // The predicate guards against spurious wake-ups, and the wait returns false if n calls have
    // not come within the limit.
    return sonado.wait_for(lock, limite, [&] { return veces >= n; });
  }
};

class SerieEnProcesoTest : public ::testing::Test {
 protected:
  void Abrir(int puerto = 1) {
    ASSERT_TRUE(serie.CommPort(static_cast<std::int16_t>(puerto)));
    ASSERT_TRUE(serie.Settings("9600,N,8,1"));
    ASSERT_TRUE(serie.InputLen(0));
    ASSERT_TRUE(serie.PortOpen(true));
  }
  // Input until `n` bytes have come or two seconds have passed.
  std::string Leer(std::size_t n) {
    std::string leido;
    const auto limite = std::chrono::steady_clock::now() + 2s;
    while (leido.size() < n && std::chrono::steady_clock::now() < limite) {
      // Whatever is buffered is appended on each pass, with a 1 ms sleep between polls.
      leido += serie.Input().Valor();
      if (leido.size() < n) std::this_thread::sleep_for(1ms);
    }
    return leido;
  }

  Controlador placa;
  Timbre timbre;
  // The callback captures this. timbre is declared before serie, so it exists when serie is built
  // and is destroyed after it.
  SerieEnProceso serie{placa, [this] { timbre.Tocar(); }};
};

// The serial link's every command, over the in-process control, reaches the board and its
// answers come back: what the demo panel does on RS232.
TEST_F(SerieEnProcesoTest, TheSerialLinkWorksOverIt) {
  ktz::links::Posiciones posiciones{};
  // The 28 positions run from 50 to 77, so channel 0 expects 50 and channel 27 expects 77.
  for (int i = 0; i < 28; ++i) posiciones[static_cast<std::size_t>(i)] = 50 + i;
  ktz::dobles::EventosFalsos ev;
  ktz::settings::Variables vars;
  vars.Puerto = 7;
  vars.Baudios = "115200";
  ktz::links::ModuloRs232 link{vars, serie, ev};
  // Abrir on the link applies Puerto 7 and Baudios 115200 from vars to the control.
  ASSERT_TRUE(link.Abrir());
  EXPECT_EQ(serie.Puerto(), 7);
  EXPECT_EQ(serie.Linea().baudios, 115200);

  placa.FijarPosicion(3, 201);
  const auto leida = link.LeerPosicion(3);
  ASSERT_TRUE(leida);
  EXPECT_EQ(*leida, 201);
  EXPECT_TRUE(link.EnviarPosicionServo(4, 77));
  EXPECT_EQ(placa.Posicion(4), 77);
  EXPECT_TRUE(link.EnviarPosicion(posiciones));
  EXPECT_EQ(placa.Posicion(0), 50);
  EXPECT_EQ(placa.Posicion(27), 77);
  EXPECT_TRUE(link.EnviarComandoInicio(2, 99));
  EXPECT_EQ(placa.PosicionInicio(2), 99);
  EXPECT_TRUE(link.EnviarVelocidad(4));
  EXPECT_EQ(placa.IndiceVelocidad(), 4);
  EXPECT_EQ(timbre.veces, 0) << "answers due at once need no wake-up";
}

TEST_F(SerieEnProcesoTest, AnAnswerDueLaterArrivesThenAndWakesTheLoop) {
  Fallas f;
  f.retardo = 40ms;
  placa.FijarFallas(f);
  placa.FijarPosicion(0, 66);
  Abrir();
  const auto antes = std::chrono::steady_clock::now();
  ASSERT_TRUE(serie.Output(Cadena({'P', 0})));
  // Right after the write, nothing is buffered. After the wake-up call, both answer bytes are
  // there.
  EXPECT_EQ(serie.InBufferCount(), 0);
  ASSERT_TRUE(timbre.EsperarVeces(1, 2s)) << "no wake-up for the late answer";
  EXPECT_GE(std::chrono::steady_clock::now() - antes, 40ms);
  EXPECT_EQ(serie.InBufferCount(), 2);
  EXPECT_EQ(serie.Input(), Cadena({66, 13}));
  EXPECT_EQ(serie.InBufferCount(), 0);
}

TEST_F(SerieEnProcesoTest, SplitAnswersComeInOrderPieceByPiece) {
  Fallas f;
  f.troceado = true;
  f.pausaEntreBytes = 15ms;
  placa.FijarFallas(f);
  // Position 13 is the same as carriage return, so the answer to P 1 is 13, 13, followed by OK, 13
  // for I 1 44, five bytes in all.
  placa.FijarPosicion(1, 13);
  Abrir();
  ASSERT_TRUE(serie.Output(Cadena({'P', 1})));
  ASSERT_TRUE(serie.Output("I"));  // a message in pieces: the board waits for its arguments
  ASSERT_TRUE(serie.Output(Cadena({1, 44})));
  EXPECT_EQ(Leer(5), Cadena({13, 13, 'O', 'K', 13}));
  EXPECT_EQ(placa.PosicionInicio(1), 44);
  // The split pieces arrive later, so at least two wake-up calls are made.
  EXPECT_GE(timbre.veces, 2);
}

TEST_F(SerieEnProcesoTest, ReadLengthLimitsEachInput) {
  Abrir();
  // With a read length of 1, each Input returns at most one byte; with 0, as Abrir sets, it
  // returns everything buffered.
  ASSERT_TRUE(serie.InputLen(1));
  ASSERT_TRUE(serie.Output(Cadena({'P', 2})));
  EXPECT_EQ(serie.InBufferCount(), 2);
  EXPECT_EQ(serie.Input(), Cadena({128}));
  EXPECT_EQ(serie.Input(), Cadena({13}));
  EXPECT_EQ(serie.Input(), "");
}

TEST_F(SerieEnProcesoTest, MembersFailAsARealControlDoes) {
  // Que renders a failure as its motivo, a colon, then its text.
  EXPECT_EQ(Que(serie.PortOpen(true)), "Configuracion: Número de puerto no válido")
      << "no port number yet";
  EXPECT_EQ(Que(serie.CommPort(0)), "Configuracion: Número de puerto no válido");
  EXPECT_EQ(serie.Settings("9600,X,8,1").Falla().motivo, Motivo::Configuracion);
  EXPECT_FALSE(serie.InputLen(-1));
  Abrir(16);
  EXPECT_FALSE(serie.PortOpen(true)) << "already open";
  EXPECT_FALSE(serie.CommPort(2)) << "the number of an open port stays";
  ASSERT_TRUE(serie.PortOpen(false));
  // PortOpen with no argument only reports whether the port is open.
  EXPECT_FALSE(serie.PortOpen());
  EXPECT_EQ(Que(serie.Output("P")), "NoAbierta: El puerto está cerrado");
  EXPECT_EQ(Que(serie.Input()), "NoAbierta: El puerto está cerrado");
  EXPECT_EQ(Que(serie.InBufferCount()), "NoAbierta: El puerto está cerrado");
  EXPECT_EQ(Que(serie.OutBufferCount()), "NoAbierta: El puerto está cerrado");
}

TEST_F(SerieEnProcesoTest, AnAnswerLeftUnreadIsGoneWhenThePortOpensAgain) {
  Abrir();
  ASSERT_TRUE(serie.Output(Cadena({'P', 0})));
  ASSERT_TRUE(serie.Output("I"));  // half a message, which a new open must not complete
  ASSERT_EQ(serie.InBufferCount(), 2);
  ASSERT_TRUE(serie.PortOpen(false));
  ASSERT_TRUE(serie.PortOpen(true));
  // Closing and reopening throws away the unread answer and the half message I.
  EXPECT_EQ(serie.InBufferCount(), 0);
  ASSERT_TRUE(serie.Output(Cadena({'P', 1})));
  EXPECT_EQ(serie.Input(), Cadena({128, 13}));
  EXPECT_EQ(placa.registro().Cantidad(), 2u);
}

TEST_F(SerieEnProcesoTest, ABoardThatDropsTheLineTakesThePortWithIt) {
  Fallas f;
  f.desconectarTras = 1;
  // The board drops the line after its first message, but that message's answer is still read.
  placa.FijarFallas(f);
  Abrir();
  ASSERT_TRUE(serie.Output(Cadena({'P', 0})));
  EXPECT_EQ(serie.Input(), Cadena({128, 13})) << "the last answer is still read";
  const auto limite = std::chrono::steady_clock::now() + 2s;
  // The port closes on its own after the drop, which is polled for here for up to 2 s.
  while (serie.PortOpen() && std::chrono::steady_clock::now() < limite) {
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_FALSE(serie.PortOpen());
  EXPECT_EQ(Que(serie.Output(Cadena({'P', 0}))), "Perdida: El dispositivo no está conectado")
      << "a dropped line took a write";
  EXPECT_EQ(Que(serie.PortOpen(true)), "NoEncontrada: El dispositivo no está conectado")
      << "the port is gone for good";
}

}  // namespace
