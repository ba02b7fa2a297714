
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

struct DeslizadoresFijos : ktz::links::Deslizadores {
  int Valor(int indice) const override { return 200 + indice; }
};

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
    vars.PuertoAbierto = link.AbrirPuerto(true);
    ASSERT_TRUE(vars.PuertoAbierto) << (mensajes.vistos.empty() ? "" : mensajes.vistos[0].texto);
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
  ktz::dobles::MensajesGrabados mensajes;
  DeslizadoresFijos deslizadores;
  ktz::settings::Variables vars;
  ktz::links::ModuloRs232 link{vars, control, ev, mensajes, deslizadores};
};

TEST_F(SerialOverPty, EveryCommandArrivesExactly) {
  std::vector<std::uint8_t> todos{'T'};
  for (int i = 0; i < 28; ++i) todos.push_back(static_cast<std::uint8_t>(200 + i));
  link.EnviarPosicionServo(27, 255);
  link.EnviarPosicion();
  link.EnviarComandoInicio(0, 13);
  EXPECT_EQ(link.LeerPosicion(5, true), 205);
  link.EnviarVelocidad(4);
  ASSERT_TRUE(placa.registro().EsperarMensajes(5, 5s));
  std::vector<std::vector<std::uint8_t>> recibidos;
  for (const auto& m : placa.registro().Mensajes()) recibidos.push_back(m.bytes);
  EXPECT_EQ(recibidos, (std::vector<std::vector<std::uint8_t>>{Bytes({'S', 27, 255}), todos,
                                                               Bytes({'I', 0, 13}), Bytes({'P', 5}),
                                                               Bytes({'A', 4})}));
  EXPECT_EQ(placa.PosicionInicio(0), 13);
  EXPECT_TRUE(mensajes.vistos.empty());
}

TEST_F(SerialOverPty, Reads28ChannelsEvenWithUnsolicitedBytesAfterEachAnswer) {
  for (const bool rafaga : {false, true}) {
    SCOPED_TRACE(rafaga);
    Fallas([&](auto& f) { f.rafaga = rafaga ? Bytes({7, 13}) : Bytes({}); });
    for (int canal = 0; canal < 28; ++canal) {
      EXPECT_EQ(link.LeerPosicion(canal, true), 100 + canal) << "canal " << canal;
    }
  }
  EXPECT_TRUE(mensajes.vistos.empty());
}

TEST_F(SerialOverPty, BytesTheSystemHoldsBeforeTheCommandAreNotItsAnswer) {
  // A watcher on the same terminal tells when bytes have reached the system's receive queue; it
  // never reads them. It opens while the port is closed: the port's open is exclusive.
  link.CerrarPuerto();
  const int vigia = ::open(pty.RutaEsclavo().c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
  ASSERT_GE(vigia, 0);
  ASSERT_TRUE(link.AbrirPuerto(true));
  for (int canal : {3, 9}) {
    SCOPED_TRACE(canal);
    // A stray answer arrives while the program is busy: no event is processed before the read.
    pty.EnviarNoSolicitado(Bytes({7, 13}));
    pollfd p{vigia, POLLIN, 0};
    ASSERT_EQ(::poll(&p, 1, 5000), 1);
    EXPECT_EQ(link.LeerPosicion(canal, true), 100 + canal);
  }
  EXPECT_TRUE(mensajes.vistos.empty());
  ::close(vigia);
}

TEST_F(SerialOverPty, SilentControllerTimesOutQuietlyOnRefresh) {
  Fallas([](auto& f) { f.silencioso = true; });
  for (int canal = 0; canal < 2; ++canal) {
    const auto duracion = Medir([&] { EXPECT_EQ(link.LeerPosicion(canal, false), 0); });
    EXPECT_GE(duracion, 315ms);
    EXPECT_LT(duracion, 3s);
  }
  EXPECT_TRUE(mensajes.vistos.empty());
}

TEST_F(SerialOverPty, AnswersSplitIntoSingleBytes) {
  Fallas([](auto& f) {
    f.troceado = true;
    f.pausaEntreBytes = 25ms;
  });
  EXPECT_EQ(link.LeerPosicion(3, true), 103);
  placa.FijarPosicion(4, 13);
  EXPECT_EQ(link.LeerPosicion(4, true), 13);
  link.EnviarComandoInicio(1, 50);
  EXPECT_TRUE(mensajes.vistos.empty());
}

TEST_F(SerialOverPty, GarbageTimesOutAndLeavesNothingForTheNextRead) {
  Fallas([](auto& f) { f.basura = true; });
  link.LeerPosicion(1, true);
  link.EnviarVelocidad(4);
  EXPECT_EQ(mensajes.Textos(),
            (std::vector<std::string>{"Error de Time Out... Leer posicion",
                                      "Error de Time Out enviando la velocidad al puerto serie"}));
  Fallas([](auto& f) { f.basura = false; });
  EXPECT_EQ(link.LeerPosicion(2, true), 102);
  EXPECT_EQ(mensajes.vistos.size(), 2u);
}

TEST_F(SerialOverPty, ControllerDroppingTheLineMidExchangeGivesAClearMessage) {
  // The value comes without its carriage return, then the line drops while the link waits.
  Fallas([](auto& f) {
    f.sinRetornoDeCarro = true;
    f.desconectarTras = 1;
  });
  std::uint8_t valor = 0;
  EXPECT_LT(Medir([&] { valor = link.LeerPosicion(4, false); }), 3s);
  EXPECT_EQ(valor, 104);
  EXPECT_EQ(mensajes.Textos(), std::vector<std::string>{"Input/output error... Leer posicion"});
  EXPECT_EQ(mensajes.vistos[0].titulo, "Error");
  // The lost port is closed and counts as not open: what follows is silent, without a hang,
  // until the user opens a port again.
  EXPECT_FALSE(vars.PuertoAbierto);
  EXPECT_FALSE(control.PortOpen());
  link.EnviarPosicionServo(0, 1);
  bool leida = true;
  EXPECT_EQ(link.LeerPosicion(0, true, &leida), 0);
  EXPECT_FALSE(leida);
  EXPECT_EQ(mensajes.vistos.size(), 1u);
}

// The line drops while the window idles: the control notices the hang-up from the loop alone and
// closes the port once, instead of being woken for it over and over.
TEST_F(SerialOverPty, AHangUpWhileIdleClosesThePort) {
  Fallas([](auto& f) { f.desconectarTras = 1; });
  link.EnviarPosicionServo(0, 1);
  EXPECT_TRUE(EsperarHasta(
      ev, [&] { return !control.PortOpen(); }, ev.Ahora() + 5s));
  EXPECT_THROW(control.InBufferCount(), ktz::anfitrion::Falla);
  EXPECT_TRUE(mensajes.vistos.empty());
}

TEST_F(SerialOverPty, AnEmptySpeedOpensThePortAt9600) {
  // The board listens at 9600 only: a read answers only when the line really is at that speed.
  link.EnviarVelocidad(0);
  ASSERT_EQ(placa.IndiceVelocidad(), 0);
  EXPECT_EQ(link.LeerPosicion(6, false), 0);
  vars.Baudios.clear();
  ASSERT_TRUE(link.AbrirPuerto(true));
  EXPECT_EQ(vars.Baudios, "9600");
  EXPECT_EQ(link.LeerPosicion(6, true), 106);
  EXPECT_TRUE(mensajes.vistos.empty());
}

TEST_F(SerialOverPty, ReadsGoOnAfterAReadThatFoundNothing) {
  // Another reader of the same terminal, woken first, takes a byte that the control was told had
  // arrived: its read then finds nothing (EAGAIN), which is no lost device, and the port must
  // still be watched.
  link.CerrarPuerto();  // the port's open is exclusive: the other reader comes first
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
  ASSERT_TRUE(link.AbrirPuerto(true));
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

  EXPECT_EQ(link.LeerPosicion(3, true), 103);
  EXPECT_TRUE(mensajes.vistos.empty());
  ::close(ladron);
}

// A second panel on a port the first one holds is told so in plain words, naming the port and who
// holds it.
TEST_F(SerialOverPty, APortAnotherProgramHoldsSaysSo) {
  ktz::cli::ControlSerieTermios segundo(ev);
  segundo.FijarPuertos({{1, pty.RutaEsclavo()}});
  ktz::settings::Variables otrasVars = vars;
  ktz::links::ModuloRs232 otro(otrasVars, segundo, ev, mensajes, deslizadores);
  EXPECT_FALSE(otro.AbrirPuerto(true));
  EXPECT_EQ(
      mensajes.Textos(),
      std::vector<std::string>{"El puerto COM1 (" + pty.RutaEsclavo() +
                               ") lo está usando otro programa (" + program_invocation_short_name +
                               ", pid " + std::to_string(::getpid()) + ")... Abrir puerto"});
  // Once the first lets it go, the second has it.
  link.CerrarPuerto();
  EXPECT_TRUE(otro.AbrirPuerto(true));
  EXPECT_EQ(mensajes.vistos.size(), 1u);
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
  EXPECT_LE(control.InBufferCount(), static_cast<int>(ktz::links::kTopeRecibidos));
  // A generous bound: kept whole, the flood alone would add 64 MB. (AddressSanitizer holds freed
  // memory back in its quarantine, so there the figure says nothing.)
  if (!kConSanitizador) {
    EXPECT_LT(residente() - antes, 16L * 1024 * 1024);
  }
  EXPECT_EQ(link.LeerPosicion(3, true), 103);
  EXPECT_TRUE(mensajes.vistos.empty());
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
      bool leida = false;
      const int valor = link.LeerPosicion(canal, false, &leida);
      if (leida) {
        EXPECT_EQ(valor, 100 + canal) << "channel " << canal;
      }
    }
    // The board well again: the next read is its own, at once.
    Fallas([](auto& f) { f = {}; });
    bool leida = false;
    EXPECT_EQ(link.LeerPosicion(7, false, &leida), 107);
    EXPECT_TRUE(leida);
  }
  EXPECT_TRUE(mensajes.vistos.empty());
}

TEST_F(SerialOverPty, FailedOpensCarryTheReason) {
  vars.Baudios = "abc";
  EXPECT_FALSE(link.AbrirPuerto(true));
  EXPECT_FALSE(control.PortOpen());
  vars.Baudios = "9600";
  vars.Puerto = 0;
  EXPECT_FALSE(link.AbrirPuerto(true));
  ktz::cli::ControlSerieTermios ausente(ev);
  ausente.FijarPuertos({{1, "/dev/ktz-no-existe"}});
  vars.Puerto = 1;
  ktz::links::ModuloRs232 otro(vars, ausente, ev, mensajes, deslizadores);
  EXPECT_FALSE(otro.AbrirPuerto(true));
  EXPECT_EQ(
      mensajes.Textos(),
      (std::vector<std::string>{"Configuración de puerto no válida: \"abc,N,8,1\"... Abrir puerto",
                                "Número de puerto no válido... Abrir puerto",
                                "No such file or directory (/dev/ktz-no-existe)... Abrir puerto"}));
}

}  // namespace
