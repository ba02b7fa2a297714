/*
 * Drives a simulated board over a pseudo-terminal. PtySerie serves a Controlador on a pty and
 * gives out the slave path, which ClientePosix opens like a serial port to write messages and read
 * answers. The LineaSerie fixture opens the client after the pty exists, and SetUp stops a test
 * when that open failed. The tests cover answers ending in carriage return 13, unaltered bytes,
 * split messages, faults seen on the line, flushing on reopen, unsolicited bytes, floods, dropping
 * the line, speed checking and prompt shutdown.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>

#include "cliente_posix.h"
#include "sim/controlador.h"
#include "sim/pty_serie.h"

namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;
using ktz::sim::Controlador;
using ktz::sim::Fallas;
using ktz::sim::PtySerie;

// stat succeeds only while the path exists; this is used to check that the slave device node is
// gone after a drop.
bool Existe(const std::string& ruta) {
  struct stat st;
  return ::stat(ruta.c_str(), &st) == 0;
}

struct LineaSerie : testing::Test {
  Controlador controlador;
  PtySerie pty{controlador};
  // Members are built in declaration order, so the client opens the path of a pty that already
  // exists.
  ClientePosix cliente{pty.RutaEsclavo()};

  void SetUp() override { ASSERT_TRUE(cliente.Abierto()) << pty.RutaEsclavo(); }
};

TEST_F(LineaSerie, AnswersAReadAndObeysAMoveEndToEnd) {
  ASSERT_TRUE(cliente.Escribir({'P', 0}));
  // An answer to P is the position, 128 when untouched, followed by carriage return 13.
  EXPECT_EQ(cliente.Leer(5s), Bytes({128, 13}));

  // A move answers nothing; the position read afterwards shows it. Bytes pass unchanged: 10 and
  // 13 are not translated, 0x11 and 0x13 are no flow control.
  for (std::uint8_t v : {10, 13, 0x11, 0x13, 255}) {
    ASSERT_TRUE(cliente.Escribir({'S', 27, v}));
    ASSERT_TRUE(cliente.Escribir({'P', 27}));
    EXPECT_EQ(cliente.Leer(5s), Bytes({v, 13})) << int(v);
  }
  EXPECT_EQ(controlador.Posicion(27), 255);
  // One P, then an S and a P for each of the five values, gives 11 messages in the board's record.
  EXPECT_TRUE(controlador.registro().EsperarMensajes(11, 5s));
}

TEST_F(LineaSerie, AMessageSplitAcrossWritesIsAnsweredOnceComplete) {
  ASSERT_TRUE(cliente.Escribir({'I', 3}));
  // Nothing is answered while the message is incomplete.
  EXPECT_TRUE(cliente.Leer(50ms).empty());
  ASSERT_TRUE(cliente.Escribir({77}));
  EXPECT_EQ(cliente.Leer(5s), Bytes({'O', 'K', 13}));
  EXPECT_EQ(controlador.PosicionInicio(3), 77);
}

TEST_F(LineaSerie, FaultsShowOnTheLine) {
  struct Caso {
    const char* nombre;
    Fallas fallas;
    Bytes esperado;
  };
  Fallas sinCr;
  sinCr.sinRetornoDeCarro = true;
  Fallas basura;
  basura.basura = true;
  Fallas callado;
  callado.silencioso = true;
  Fallas fijo;
  fijo.valorFijo = ktz::sim::ValorFijo{0, 0};
  Fallas rafaga;
  rafaga.rafaga = {'x', 'y'};
  // Each case sets its faults, writes P 0 and reads for 300 ms. Without a carriage return only 128
  // comes, a silent board sends nothing, a fixed value {0, 0} forces channel 0 to read 0, and a
  // burst follows the normal answer.
  for (const Caso& c : {Caso{"no carriage return", sinCr, {128}}, Caso{"silent", callado, {}},
                        Caso{"fixed value", fijo, {0, 13}},
                        Caso{"burst after the answer", rafaga, {128, 13, 'x', 'y'}}}) {
    controlador.FijarFallas(c.fallas);
    ASSERT_TRUE(cliente.Escribir({'P', 0}));
    EXPECT_EQ(cliente.Leer(300ms, false), c.esperado) << c.nombre;
  }
  // Garbage is checked on its own, because its bytes are not fixed: the answer is four bytes, none
  // of them a carriage return.
  controlador.FijarFallas(basura);
  ASSERT_TRUE(cliente.Escribir({'P', 0}));
  const Bytes ruido = cliente.Leer(300ms, false);
  EXPECT_EQ(ruido.size(), 4u);
  EXPECT_EQ(std::count(ruido.begin(), ruido.end(), 13), 0);
}

TEST_F(LineaSerie, DelayedAndSplitAnswersArriveLateAndInPieces) {
  Fallas f;
  f.retardo = 300ms;
  f.troceado = true;
  f.pausaEntreBytes = 100ms;
  controlador.FijarFallas(f);
  // With a 300 ms delay, a 100 ms read sees nothing. The later read collects the pieces in trozos,
  // and a split answer must come in more than one.
  ASSERT_TRUE(cliente.Escribir({'I', 0, 1}));
  EXPECT_TRUE(cliente.Leer(100ms).empty()) << "nothing before the delay";
  std::vector<Bytes> trozos;
  EXPECT_EQ(cliente.Leer(5s, true, &trozos), Bytes({'O', 'K', 13}));
  EXPECT_GT(trozos.size(), 1u) << "the answer came in one piece";
}

TEST_F(LineaSerie, AReopenedPortStartsEmptyLikeARealOne) {
  {
    ClientePosix otro(pty.RutaEsclavo());
    ASSERT_TRUE(otro.Escribir({'P', 0}));
    ASSERT_TRUE(otro.EsperarDatos(5s)) << "no answer reached the line";
    // Closed with the answer unread.
  }
  // The open is seen on the serving thread a moment later; then the stale answer is gone unread.
  ClientePosix nuevo(pty.RutaEsclavo());
  EXPECT_TRUE(nuevo.EsperarVacio(5s)) << "a stale answer survived the reopen";
  controlador.FijarPosicion(1, 61);
  ASSERT_TRUE(nuevo.Escribir({'P', 1}));
  EXPECT_EQ(nuevo.Leer(5s), Bytes({61, 13}));
}

TEST_F(LineaSerie, UnsolicitedBytesReachTheLineWithoutAnyMessage) {
  pty.EnviarNoSolicitado({1, 2, 3, 13});
  EXPECT_EQ(cliente.Leer(5s), Bytes({1, 2, 3, 13}));
}

// A flood is paced by the reader: every byte arrives, none is a carriage return, and the board
// holds none of it in memory ahead of the line.
TEST_F(LineaSerie, AFloodReachesTheLineWholeAtTheReadersPace) {
  // The loop reads until all three million bytes have come or 60 s have passed. Afterwards,
  // nothing may remain pending in the pty.
  constexpr std::uint64_t kCantidad = 3'000'000;
  pty.Inundar(kCantidad);
  std::uint64_t recibidos = 0;
  bool conRetorno = false;
  const auto fin = std::chrono::steady_clock::now() + 60s;
  while (recibidos < kCantidad && std::chrono::steady_clock::now() < fin) {
    const Bytes trozo = cliente.Leer(1s, false);
    recibidos += trozo.size();
    conRetorno = conRetorno || std::count(trozo.begin(), trozo.end(), 13) > 0;
  }
  EXPECT_EQ(recibidos, kCantidad);
  EXPECT_FALSE(conRetorno);
  EXPECT_EQ(pty.InundacionPendiente(), 0u);
  // The board still answers afterwards.
  ASSERT_TRUE(cliente.Escribir({'P', 0}));
  EXPECT_EQ(cliente.Leer(5s), Bytes({128, 13}));
}

TEST(PtySerie, AFloodFollowsEachMessageWhenAsked) {
  Controlador controlador;
  ktz::sim::OpcionesPty opciones;
  // Each handled message is followed by 1000 flood bytes. S answers nothing, so only the flood
  // arrives, while P gives its two answer bytes and then the flood.
  opciones.inundarTrasMensaje = 1000;
  PtySerie pty(controlador, opciones);
  ClientePosix cliente(pty.RutaEsclavo());
  ASSERT_TRUE(cliente.Abierto());
  ASSERT_TRUE(cliente.Escribir({'S', 0, 9}));
  EXPECT_EQ(cliente.Leer(300ms, false).size(), 1000u);
  ASSERT_TRUE(cliente.Escribir({'P', 0}));
  const Bytes respuesta = cliente.Leer(300ms, false);
  ASSERT_EQ(respuesta.size(), 1002u);
  EXPECT_EQ(Bytes(respuesta.begin(), respuesta.begin() + 2), Bytes({9, 13}));
}

TEST_F(LineaSerie, DropsTheLineAfterNMessagesOnceItsLastAnswerIsOut) {
  Fallas f;
  f.desconectarTras = 2;
  controlador.FijarFallas(f);
  // Three messages are sent in one write, but only S 0 9 and P 0 are handled before the drop. The
  // answer 9, 13 still comes out, and then the line hangs up and the slave path disappears.
  ASSERT_TRUE(cliente.Escribir({'S', 0, 9, 'P', 0, 'P', 1}));
  EXPECT_EQ(cliente.Leer(5s), Bytes({9, 13}));
  EXPECT_TRUE(cliente.EsperarColgado(5s));
  EXPECT_FALSE(pty.Conectado());
  EXPECT_FALSE(Existe(pty.RutaEsclavo()));
  EXPECT_EQ(controlador.registro().Cantidad(), 2u) << "nothing after the drop is heard";
}

TEST(PtySerie, TellsWhenTheControllerDropsTheLine) {
  Controlador controlador;
  Fallas f;
  f.desconectarTras = 1;
  controlador.FijarFallas(f);
  std::promise<void> caida;
  ktz::sim::OpcionesPty opciones;
  // alCaer runs when the controller drops the line. A promise can be set only once, so the test
  // relies on a single call.
  opciones.alCaer = [&] { caida.set_value(); };
  PtySerie pty(controlador, opciones);
  ClientePosix cliente(pty.RutaEsclavo());
  ASSERT_TRUE(cliente.Escribir({'S', 0, 1}));
  EXPECT_EQ(caida.get_future().wait_for(5s), std::future_status::ready);
  EXPECT_FALSE(pty.Conectado());
}

TEST(PtySerie, LineSpeedMustMatchTheBoards) {
  Controlador controlador;
  ktz::sim::OpcionesPty opciones;
  opciones.comprobarVelocidad = true;
  PtySerie pty(controlador, opciones);
  // The client opens at 9600, and only after the board changes speed does the check start
  // rejecting it.
  ClientePosix cliente(pty.RutaEsclavo(), B9600);
  ASSERT_TRUE(cliente.Abierto());

  // A with index 2 is still answered at 9600. After that, the board hears only the speed of index
  // 2, which the test shows to be B38400.
  ASSERT_TRUE(cliente.Escribir({'A', 2}));
  EXPECT_EQ(cliente.Leer(5s), Bytes({'O', 'K', 13})) << "answered at the old speed";
  EXPECT_EQ(controlador.IndiceVelocidad(), 2);

  ASSERT_TRUE(cliente.Escribir({'P', 0}));
  EXPECT_TRUE(cliente.Leer(200ms).empty()) << "the board no longer hears 9600";

  cliente.FijarVelocidad(B38400);
  ASSERT_TRUE(cliente.Escribir({'P', 0}));
  EXPECT_EQ(cliente.Leer(5s), Bytes({128, 13}));
}

TEST(PtySerie, StopsPromptlyWithAnAnswerStillPending) {
  Controlador controlador;
  Fallas f;
  // A 60 s delay keeps the answer to P pending, and waiting for the board's record makes sure the
  // message was taken.
  f.retardo = 60s;
  controlador.FijarFallas(f);
  auto pty = std::make_unique<PtySerie>(controlador);
  const std::string ruta = pty->RutaEsclavo();
  ClientePosix cliente(ruta);
  ASSERT_TRUE(cliente.Escribir({'P', 0}));
  ASSERT_TRUE(controlador.registro().EsperarMensajes(1, 5s));
  const auto inicio = std::chrono::steady_clock::now();
  // Destroying the pty must not wait out the pending delay, and the client then sees the line hang
  // up.
  pty.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - inicio, 30s);
  EXPECT_TRUE(cliente.EsperarColgado(5s));
}

}  // namespace
