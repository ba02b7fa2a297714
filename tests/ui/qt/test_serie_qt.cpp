
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QSocketNotifier>
#include <QTimer>

#include <fstream>
#include <string>
#include <vector>

#include "anfitrion/falla.h"
#include "apoyo/que.h"
#include "dobles/eventos_falsos.h"
#include "links/modulo_rs232.h"
#include "plataforma/posix/control_serie_termios.h"
#include "sim/controlador.h"
#include "sim/pty_serie.h"
#include "ui/qt/eventos_qt.h"

using namespace std::chrono_literals;

namespace {

// Built with AddressSanitizer (GCC says so one way, clang another).
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kConSanitizador = true;
#elif defined(__has_feature)
constexpr bool kConSanitizador = __has_feature(address_sanitizer);
#else
constexpr bool kConSanitizador = false;
#endif

ktz::links::Posiciones Fijas() {
  ktz::links::Posiciones p{};
  for (int i = 0; i < 28; ++i) p[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(200 + i);
  return p;
}

// The value read, or -1 when the read failed.
int Leida(const ktz::links::Resultado<std::uint8_t>& r) {
  return r ? *r : -1;
}

ktz::sim::Configuracion Placa() {
  ktz::sim::Configuracion c;
  for (int i = 0; i < 28; ++i) c.posicionesInicio[static_cast<std::size_t>(i)] = 100 + i;
  c.indiceVelocidad = 4;
  return c;
}

std::vector<std::uint8_t> Bytes(std::initializer_list<int> b) {
  return {b.begin(), b.end()};
}

// The serial link on the termios control inside Qt's loop, on a pty whose far end is the virtual
// controller at 115200.
class SerialOverPty : public ::testing::Test {
 protected:
  void SetUp() override {
    control.FijarPuertos({{1, pty.RutaEsclavo()}});
    vars.Puerto = 1;
    vars.Baudios = "115200";
    const auto abierto = link.Abrir();
    ASSERT_TRUE(abierto) << ktz::pruebas::Que(abierto);
  }

  void Fallas(const std::function<void(ktz::sim::Fallas&)>& cambiar) {
    auto f = placa.LeerFallas();
    cambiar(f);
    placa.FijarFallas(f);
  }

  template <typename F>
  std::chrono::milliseconds Medir(F&& f) {
    const auto antes = ev.Ahora();
    f();
    return std::chrono::duration_cast<std::chrono::milliseconds>(ev.Ahora() - antes);
  }

  ktz::sim::Controlador placa{Placa()};
  ktz::sim::PtySerie pty{placa, {.comprobarVelocidad = true, .alCaer = {}}};
  ktz::ui::EventosQt ev;
  ktz::cli::ControlSerieTermios control{ev};
  ktz::settings::Variables vars;
  ktz::links::ModuloRs232 link{vars, control, ev};
};

TEST_F(SerialOverPty, EveryCommandArrivesExactly) {
  std::vector<std::uint8_t> todos{'T'};
  for (int i = 0; i < 28; ++i) todos.push_back(static_cast<std::uint8_t>(200 + i));
  EXPECT_TRUE(link.EnviarPosicionServo(27, 255));
  EXPECT_TRUE(link.EnviarPosicion(Fijas()));
  EXPECT_TRUE(link.EnviarComandoInicio(0, 13));
  EXPECT_EQ(Leida(link.LeerPosicion(5)), 205);
  EXPECT_TRUE(link.EnviarVelocidad(4));
  ASSERT_TRUE(placa.registro().EsperarMensajes(5, 5s));
  std::vector<std::vector<std::uint8_t>> recibidos;
  for (const auto& m : placa.registro().Mensajes()) recibidos.push_back(m.bytes);
  EXPECT_EQ(recibidos, (std::vector<std::vector<std::uint8_t>>{Bytes({'S', 27, 255}), todos,
                                                               Bytes({'I', 0, 13}), Bytes({'P', 5}),
                                                               Bytes({'A', 4})}));
  EXPECT_EQ(placa.PosicionInicio(0), 13);
}

TEST_F(SerialOverPty, Reads28ChannelsEvenWithUnsolicitedBytesAfterEachAnswer) {
  for (const bool rafaga : {false, true}) {
    SCOPED_TRACE(rafaga);
    Fallas([&](auto& f) { f.rafaga = rafaga ? Bytes({7, 13}) : Bytes({}); });
    for (int canal = 0; canal < 28; ++canal) {
      EXPECT_EQ(Leida(link.LeerPosicion(canal)), 100 + canal) << "canal " << canal;
    }
  }
}

TEST_F(SerialOverPty, BytesTheSystemHoldsBeforeTheCommandAreNotItsAnswer) {
  // A watcher on the same terminal tells when bytes have reached the system's receive queue; it
  // never reads them. It opens while the port is closed: the port's open is exclusive.
  link.Cerrar();
  const int vigia = ::open(pty.RutaEsclavo().c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
  ASSERT_GE(vigia, 0);
  ASSERT_TRUE(link.Abrir());
  for (int canal : {3, 9}) {
    SCOPED_TRACE(canal);
    // A stray answer arrives while the program is busy: no event is processed before the read.
    pty.EnviarNoSolicitado(Bytes({7, 13}));
    pollfd p{vigia, POLLIN, 0};
    ASSERT_EQ(::poll(&p, 1, 5000), 1);
    EXPECT_EQ(Leida(link.LeerPosicion(canal)), 100 + canal);
  }
  ::close(vigia);
}

TEST_F(SerialOverPty, SilentControllerTimesOutQuietlyOnRefresh) {
  Fallas([](auto& f) { f.silencioso = true; });
  for (int canal = 0; canal < 2; ++canal) {
    const auto duracion =
        Medir([&] { EXPECT_EQ(ktz::pruebas::Que(link.LeerPosicion(canal)), "SinRespuesta"); });
    EXPECT_GE(duracion, 315ms);
    EXPECT_LT(duracion, 3s);
  }
}

TEST_F(SerialOverPty, AnswersSplitIntoSingleBytes) {
  Fallas([](auto& f) {
    f.troceado = true;
    f.pausaEntreBytes = 25ms;
  });
  EXPECT_EQ(Leida(link.LeerPosicion(3)), 103);
  placa.FijarPosicion(4, 13);
  EXPECT_EQ(Leida(link.LeerPosicion(4)), 13);
  EXPECT_TRUE(link.EnviarComandoInicio(1, 50));
}

TEST_F(SerialOverPty, GarbageTimesOutAndLeavesNothingForTheNextRead) {
  Fallas([](auto& f) { f.basura = true; });
  EXPECT_EQ(ktz::pruebas::Que(link.LeerPosicion(1)), "RespuestaIncompleta");
  EXPECT_EQ(ktz::pruebas::Que(link.EnviarVelocidad(4)), "RespuestaIncompleta");
  Fallas([](auto& f) { f.basura = false; });
  EXPECT_EQ(Leida(link.LeerPosicion(2)), 102);
}

TEST_F(SerialOverPty, ControllerDroppingTheLineMidExchangeGivesAClearMessage) {
  // The value comes without its carriage return, then the line drops while the link waits.
  Fallas([](auto& f) {
    f.sinRetornoDeCarro = true;
    f.desconectarTras = 1;
  });
  std::string que;
  EXPECT_LT(Medir([&] { que = ktz::pruebas::Que(link.LeerPosicion(4)); }), 3s);
  EXPECT_EQ(que, "Perdida: Input/output error");
  // The lost port is closed and counts as not open: what follows does nothing, without a hang,
  // until the user opens a port again.
  EXPECT_FALSE(vars.PuertoAbierto);
  EXPECT_FALSE(control.PortOpen());
  EXPECT_EQ(ktz::pruebas::Que(link.EnviarPosicionServo(0, 1)), "NoAbierta");
  EXPECT_EQ(ktz::pruebas::Que(link.LeerPosicion(0)), "NoAbierta");
}

// The line drops while the window idles: the control notices the hang-up from the loop alone and
// closes the port once, instead of being woken for it over and over.
TEST_F(SerialOverPty, AHangUpWhileIdleClosesThePort) {
  Fallas([](auto& f) { f.desconectarTras = 1; });
  // The message that makes the board drop the line is written whole.
  EXPECT_TRUE(link.EnviarPosicionServo(0, 1));
  EXPECT_TRUE(EsperarHasta(
      ev, [&] { return !control.PortOpen(); }, ev.Ahora() + 5s));
  const auto cuenta = control.InBufferCount();
  ASSERT_FALSE(cuenta);
  EXPECT_EQ(cuenta.Falla().motivo, ktz::links::Motivo::Perdida);
}

TEST_F(SerialOverPty, AnEmptySpeedOpensThePortAt9600) {
  // The board listens at 9600 only: a read answers only when the line really is at that speed.
  EXPECT_TRUE(link.EnviarVelocidad(0));
  ASSERT_EQ(placa.IndiceVelocidad(), 0);
  EXPECT_FALSE(link.LeerPosicion(6));
  vars.Baudios.clear();
  ASSERT_TRUE(link.Abrir());
  EXPECT_EQ(vars.Baudios, "9600");
  EXPECT_EQ(Leida(link.LeerPosicion(6)), 106);
}

TEST_F(SerialOverPty, ReadsGoOnAfterAReadThatFoundNothing) {
  // Another reader of the same terminal, woken first, takes a byte that the control was told had
  // arrived: its read then finds nothing (EAGAIN), which is no lost device, and the port must
  // still be watched.
  link.Cerrar();  // the port's open is exclusive: the other reader comes first
  const int ladron = ::open(pty.RutaEsclavo().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  ASSERT_GE(ladron, 0);
  QSocketNotifier aviso(ladron, QSocketNotifier::Read);
  int robados = 0;
  QObject::connect(&aviso, &QSocketNotifier::activated, [&] {
    char c;
    if (::read(ladron, &c, 1) == 1) ++robados;
    aviso.setEnabled(false);
  });
  // Re-opened, so the port is watched after the other reader and is woken second.
  ASSERT_TRUE(link.Abrir());
  termios t{};
  ASSERT_EQ(::tcgetattr(ladron, &t), 0);
  t.c_cc[VMIN] = 1;
  ASSERT_EQ(::tcsetattr(ladron, TCSANOW, &t), 0);

  pty.EnviarNoSolicitado(Bytes({'x'}));
  EsperarHasta(
      ev, [&] { return robados > 0; }, ev.Ahora() + 5s);
  ASSERT_EQ(robados, 1);
  EsperarHasta(
      ev, [] { return false; }, ev.Ahora() + 20ms);

  EXPECT_EQ(Leida(link.LeerPosicion(3)), 103);
  ::close(ladron);
}

// A second panel on a port the first one holds is told so in plain words, naming the port and who
// holds it.
TEST_F(SerialOverPty, APortAnotherProgramHoldsSaysSo) {
  ktz::cli::ControlSerieTermios segundo(ev);
  segundo.FijarPuertos({{1, pty.RutaEsclavo()}});
  ktz::settings::Variables otrasVars = vars;
  ktz::links::ModuloRs232 otro(otrasVars, segundo, ev);
  EXPECT_EQ(ktz::pruebas::Que(otro.Abrir()),
            "EnUso: El puerto COM1 (" + pty.RutaEsclavo() + ") lo está usando otro programa (" +
                program_invocation_short_name + ", pid " + std::to_string(::getpid()) + ")");
  // Once the first lets it go, the second has it.
  link.Cerrar();
  EXPECT_TRUE(otro.Abrir());
}

// Bytes nobody asked for, while the link waits for nothing: they are taken as they come and only
// the newest few KB kept, so a flood costs no memory; an answer afterwards is read as usual.
TEST_F(SerialOverPty, AFloodWhileIdleIsKeptWithinItsBound) {
  const auto residente = [] {
    std::ifstream estado("/proc/self/status");
    std::string linea;
    while (std::getline(estado, linea)) {
      if (linea.rfind("VmRSS:", 0) == 0) return std::stol(linea.substr(6)) * 1024;
    }
    return 0L;
  };
  constexpr std::uint64_t kInundacion = 64'000'000;
  const long antes = residente();
  pty.Inundar(kInundacion);
  // Idle in the event loop, as the window is, until the board has sent it all.
  QTimer vigia;
  vigia.start(20);
  EXPECT_TRUE(EsperarHasta(
      ev, [&] { return pty.InundacionPendiente() == 0; }, ev.Ahora() + 60s));
  EsperarHasta(
      ev, [] { return false; }, ev.Ahora() + 200ms);
  EXPECT_LE(ktz::links::CuentaO0(control.InBufferCount()),
            static_cast<int>(ktz::links::kTopeRecibidos));
  // A generous bound: kept whole, the flood alone would add 64 MB. (AddressSanitizer holds freed
  // memory back in its quarantine, so there the figure says nothing.)
  if (!kConSanitizador) {
    EXPECT_LT(residente() - antes, 16L * 1024 * 1024);
  }
  EXPECT_EQ(Leida(link.LeerPosicion(3)), 103);
}

// Answers that come after their read gave up, over a real port: every answer 350 ms late, or one
// byte every 290 ms. Reads fail, but none is given the answer of another channel.
TEST_F(SerialOverPty, LateAnswersNeverLandOnTheNextChannel) {
  struct Caso {
    const char* nombre;
    std::function<void(ktz::sim::Fallas&)> fallas;
  };
  const Caso casos[] = {
      {"every answer 350 ms late", [](auto& f) { f.retardo = 350ms; }},
      {"one byte every 290 ms",
       [](auto& f) {
         f.troceado = true;
         f.retardo = 290ms;
         f.pausaEntreBytes = 290ms;
       }},
  };
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.nombre);
    Fallas([&](auto& f) {
      f = {};
      caso.fallas(f);
    });
    for (int canal = 0; canal < 4; ++canal) {
      const auto leida = link.LeerPosicion(canal);
      if (leida) {
        EXPECT_EQ(*leida, 100 + canal) << "channel " << canal;
      }
    }
    // The board well again: the next read is its own, at once.
    Fallas([](auto& f) { f = {}; });
    EXPECT_EQ(Leida(link.LeerPosicion(7)), 107);
  }
}

TEST_F(SerialOverPty, FailedOpensCarryTheReason) {
  using ktz::pruebas::Que;
  vars.Baudios = "abc";
  EXPECT_EQ(Que(link.Abrir()), "Configuracion: Configuración de puerto no válida: \"abc,N,8,1\"");
  EXPECT_FALSE(control.PortOpen());
  vars.Baudios = "9600";
  vars.Puerto = 0;
  EXPECT_EQ(Que(link.Abrir()), "Configuracion: Número de puerto no válido");
  ktz::cli::ControlSerieTermios ausente(ev);
  ausente.FijarPuertos({{1, "/dev/ktz-no-existe"}});
  vars.Puerto = 1;
  ktz::links::ModuloRs232 otro(vars, ausente, ev);
  EXPECT_EQ(Que(otro.Abrir()), "NoEncontrada: No such file or directory (/dev/ktz-no-existe)");
}

}  // namespace
