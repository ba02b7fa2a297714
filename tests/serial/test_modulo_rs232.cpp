#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "anfitrion/falla.h"
#include "dobles/control_serie_falso.h"
#include "dobles/eventos_falsos.h"
#include "links/modulo_rs232.h"

using namespace std::chrono_literals;
using ktz::anfitrion::Icono;
using ktz::dobles::ControlSerieFalso;
using ktz::dobles::EventosFalsos;
using ktz::dobles::MensajesGrabados;
using ktz::links::ModuloRs232;
using Trozos = std::vector<std::pair<std::chrono::microseconds, std::string>>;

namespace {

struct DeslizadoresFijos : ktz::links::Deslizadores {
  std::array<int, 28> valores{};
  int rotoEn = -1;  // the slider whose reading fails
  int Valor(int indice) const override {
    if (indice == rotoEn) throw ktz::anfitrion::Falla("Control roto");
    return valores[static_cast<std::size_t>(indice)];
  }
};

class SerialLink : public ::testing::Test {
 protected:
  void SetUp() override {
    for (int i = 0; i < 28; ++i) deslizadores.valores[static_cast<std::size_t>(i)] = 10 + i;
    vars.Puerto = 2;
    vars.Baudios = "115200";
    vars.PuertoAbierto = link.AbrirPuerto(true);
    ASSERT_TRUE(vars.PuertoAbierto);
    puerto.llamadas.clear();
  }

  // The controller answers every command but "S" and "T" with `trozos`, each piece arriving the
  // given time after the command was written.
  void Contestar(Trozos trozos) {
    puerto.alEscribir = [this, trozos](const std::string& escrito) {
      if (escrito[0] == 'S' || escrito[0] == 'T') return;
      for (const auto& [cuando, bytes] : trozos) puerto.Recibir(cuando, bytes);
    };
  }

  std::chrono::microseconds Medir(const std::function<void()>& accion) {
    const auto antes = ev.Ahora();
    accion();
    return std::chrono::duration_cast<std::chrono::microseconds>(ev.Ahora() - antes);
  }

  EventosFalsos ev;
  ControlSerieFalso puerto{ev};
  MensajesGrabados mensajes;
  DeslizadoresFijos deslizadores;
  ktz::settings::Variables vars;
  ModuloRs232 link{vars, puerto, ev, mensajes, deslizadores};
};

std::string Bytes(std::initializer_list<int> b) {
  std::string s;
  for (int x : b) s.push_back(static_cast<char>(x));
  return s;
}

// ---- Opening and closing ----

TEST_F(SerialLink, OpensInOrderAndAnEmptySpeedBecomes9600) {
  vars.Baudios.clear();
  vars.Puerto = 3;
  EXPECT_TRUE(link.AbrirPuerto(true));
  EXPECT_EQ(puerto.llamadas,
            (std::vector<std::string>{"PortOpen(0)", "CommPort(3)", "Settings(9600,N,8,1)",
                                      "InputLen(0)", "PortOpen(1)"}));
  EXPECT_EQ(vars.Baudios, "9600");
  EXPECT_TRUE(mensajes.vistos.empty());
}

TEST_F(SerialLink, FailedOpenShowsTheDescriptionOnlyWhenAskedAndLeavesThePortClosed) {
  for (const char* miembro : {"CommPort", "Settings", "InputLen"}) {
    SCOPED_TRACE(miembro);
    mensajes.vistos.clear();
    puerto.Fallar(miembro, "No such file or directory");
    EXPECT_FALSE(link.AbrirPuerto(true));
    EXPECT_FALSE(puerto.PortOpen());
    ASSERT_EQ(mensajes.vistos.size(), 1u);
    EXPECT_EQ(mensajes.vistos[0].texto, "No such file or directory... Abrir puerto");
    EXPECT_EQ(mensajes.vistos[0].titulo, "Error");
    EXPECT_EQ(mensajes.vistos[0].icono, Icono::Informacion);
    EXPECT_FALSE(link.AbrirPuerto(false));
    EXPECT_EQ(mensajes.vistos.size(), 1u);
    puerto.Fallar(miembro, "");
  }
}

TEST_F(SerialLink, CloseIgnoresFailuresAndLeavesPuertoAbierto) {
  link.CerrarPuerto();
  EXPECT_FALSE(puerto.PortOpen());
  EXPECT_TRUE(vars.PuertoAbierto);
  puerto.Fallar("PortOpen", "Roto");
  link.CerrarPuerto();
  EXPECT_TRUE(mensajes.vistos.empty());
}

// ---- When the operations act ----

TEST_F(SerialLink, WithThePortNotOpenedNothingIsWrittenOrShown) {
  vars.PuertoAbierto = false;
  bool leida = true;
  EXPECT_EQ(link.LeerPosicion(0, true, &leida), 0);
  EXPECT_FALSE(leida);
  link.EnviarPosicionServo(0, 100);
  link.EnviarPosicion();
  link.EnviarComandoInicio(0, 100);
  link.EnviarVelocidad(4);
  EXPECT_TRUE(puerto.escritos.empty());
  EXPECT_TRUE(mensajes.vistos.empty());
  EXPECT_FALSE(ev.TemporizadorActivo());
}

TEST_F(SerialLink, InUsbModeOnlyThePositionReadStillGoesOut) {
  vars.Modo = 1;
  link.EnviarPosicionServo(0, 100);
  link.EnviarPosicion();
  link.EnviarComandoInicio(0, 100);
  link.EnviarVelocidad(4);
  EXPECT_TRUE(puerto.escritos.empty());
  const auto duracion = Medir([&] { EXPECT_EQ(link.LeerPosicion(7, false), 0); });
  EXPECT_EQ(puerto.escritos, (std::vector<std::string>{Bytes({'P', 7})}));
  EXPECT_EQ(duracion, 315ms);
  EXPECT_TRUE(mensajes.vistos.empty());
}

// ---- Bytes on the wire ----

TEST_F(SerialLink, WritesEachCommandExactlyInOneWrite) {
  Contestar({{1ms, "\r"}});
  std::string todos = "T";
  for (int i = 0; i < 28; ++i) todos.push_back(static_cast<char>(10 + i));
  link.LeerPosicion(0, true);
  link.EnviarPosicionServo(27, 255);
  link.EnviarPosicion();
  link.EnviarComandoInicio(3, 1);
  link.EnviarVelocidad(4);
  EXPECT_EQ(puerto.escritos,
            (std::vector<std::string>{Bytes({'P', 0}), Bytes({'S', 27, 255}), todos,
                                      Bytes({'I', 3, 1}), Bytes({'A', 4})}));
  EXPECT_EQ(puerto.escritos[2].size(), 29u);
}

// ---- The answer of "P" ----

struct CasoRespuesta {
  const char* nombre;
  Trozos trozos;  // times count from the write; the pause ends 15 ms after it
  std::uint8_t valor;
  std::chrono::microseconds duracion;
  bool timeOut;  // the timer fired
  bool mensaje;  // the time-out message is shown
};

class PositionAnswer : public SerialLink, public ::testing::WithParamInterface<CasoRespuesta> {};

TEST_P(PositionAnswer, ValueDurationAndTimeOut) {
  const auto& caso = GetParam();
  Contestar(caso.trozos);
  std::uint8_t valor = 0;
  bool leida = false;
  EXPECT_EQ(Medir([&] { valor = link.LeerPosicion(5, true, &leida); }), caso.duracion);
  EXPECT_EQ(valor, caso.valor);
  // The read counts as made exactly when the answer came whole, which is when no time-out
  // message is due.
  EXPECT_EQ(leida, !caso.mensaje);
  EXPECT_EQ(mensajes.Textos(), caso.mensaje
                                   ? std::vector<std::string>{"Error de Time Out... Leer posicion"}
                                   : std::vector<std::string>{});
  EXPECT_EQ(vars.TimeOut, caso.timeOut);
  EXPECT_FALSE(ev.TemporizadorActivo());
}

INSTANTIATE_TEST_SUITE_P(
    SerialLink, PositionAnswer,
    ::testing::Values(
        CasoRespuesta{"OneRead", {{5ms, "d\r"}}, 100, 15ms, false, false},
        CasoRespuesta{
            "SplitValueThenLoneReturn", {{20ms, "d"}, {40ms, "\r"}}, 100, 40ms, false, false},
        CasoRespuesta{"SplitIntoSingleBytes",
                      {{20ms, "7"}, {30ms, "x"}, {50ms, "\r"}},
                      '7',
                      50ms,
                      false,
                      false},
        CasoRespuesta{"ValueThirteen", {{5ms, "\r\r"}}, 13, 15ms, false, false},
        CasoRespuesta{
            "ValueThirteenAloneFirst", {{20ms, "\r"}, {60ms, "\r"}}, 13, 60ms, false, false},
        CasoRespuesta{"NoReturnEndsByTimeOut", {{20ms, "d"}, {60ms, "e"}}, 100, 315ms, true, true},
        CasoRespuesta{"Silent", {}, 0, 315ms, true, true},
        CasoRespuesta{
            "ReturnOnTheTimerTick", {{20ms, "d"}, {315ms, "\r"}}, 100, 315ms, true, false}),
    [](const auto& info) { return std::string(info.param.nombre); });

TEST_F(SerialLink, RefreshReadsShowNoTimeOut) {
  EXPECT_EQ(link.LeerPosicion(5, false), 0);
  EXPECT_TRUE(vars.TimeOut);
  EXPECT_TRUE(mensajes.vistos.empty());
}

TEST_F(SerialLink, AfterTimingOutWhileOutputDrainsItStillReadsOnce) {
  puerto.DuracionEnvio(1s);
  Contestar({{100ms, "d\r"}});
  EXPECT_EQ(Medir([&] { EXPECT_EQ(link.LeerPosicion(5, true), 100); }), 315ms);
  EXPECT_EQ(puerto.lecturas, 1);
  EXPECT_TRUE(mensajes.vistos.empty());  // the answer came complete
  Contestar({});
  ev.Avanzar(1s);
  EXPECT_EQ(link.LeerPosicion(5, true), 0);
  EXPECT_EQ(puerto.lecturas, 2);
  EXPECT_EQ(mensajes.Textos(), std::vector<std::string>{"Error de Time Out... Leer posicion"});
}

TEST_F(SerialLink, BytesWaitingBeforeTheCommandAreNotItsAnswer) {
  // A late answer to a read that timed out, then unsolicited bytes.
  puerto.alEscribir = [this](const std::string& e) {
    if (e == Bytes({'P', 1})) puerto.Recibir(400ms, Bytes({5, 13}));
  };
  EXPECT_EQ(link.LeerPosicion(1, false), 0);
  ev.Avanzar(200ms);
  puerto.Recibir(0ms, "zz");
  ev.Avanzar(1ms);
  Contestar({{20ms, "d\r"}});
  EXPECT_EQ(link.LeerPosicion(2, true), 100);
  EXPECT_TRUE(mensajes.vistos.empty());
}

// ---- "I" and "A" ----

TEST_F(SerialLink, StartAndSpeedCommandsReportTheirTimeOuts) {
  link.EnviarComandoInicio(0, 100);
  link.EnviarVelocidad(0);
  ASSERT_EQ(mensajes.vistos.size(), 2u);
  EXPECT_EQ(mensajes.vistos[0].texto, "Error de Time Out en el comando de inicio");
  EXPECT_EQ(mensajes.vistos[1].texto, "Error de Time Out enviando la velocidad al puerto serie");
  for (const auto& m : mensajes.vistos) {
    EXPECT_EQ(m.titulo, "Error");
    EXPECT_EQ(m.icono, Icono::Informacion);
  }
}

TEST_F(SerialLink, SpeedGoesStraightToPollingWhileStartWaitsForTheOutput) {
  puerto.DuracionEnvio(1s);
  Contestar({{10ms, "OK\r"}});
  EXPECT_EQ(Medir([&] { link.EnviarVelocidad(2); }), 10ms);
  ev.Avanzar(2s);
  EXPECT_EQ(Medir([&] { link.EnviarComandoInicio(0, 50); }), 300ms);
  EXPECT_TRUE(mensajes.vistos.empty());
}

// ---- Failures ----

struct CasoFalla {
  const char* nombre;
  const char* miembro;  // the member of the port that fails, or "" for a slider
  std::function<void(ModuloRs232&)> operacion;
  const char* texto;
};

class FailureMessage : public SerialLink, public ::testing::WithParamInterface<CasoFalla> {};

TEST_P(FailureMessage, DescriptionThenSuffixAndTheTimerStopped) {
  const auto& caso = GetParam();
  if (*caso.miembro) {
    puerto.Fallar(caso.miembro, "Input/output error");
  } else {
    deslizadores.rotoEn = 27;
  }
  caso.operacion(link);
  ASSERT_EQ(mensajes.vistos.size(), 1u);
  EXPECT_EQ(mensajes.vistos[0].texto, caso.texto);
  EXPECT_EQ(mensajes.vistos[0].titulo, "Error");
  EXPECT_EQ(mensajes.vistos[0].icono, Icono::Informacion);
  EXPECT_FALSE(ev.TemporizadorActivo());
}

INSTANTIATE_TEST_SUITE_P(
    SerialLink, FailureMessage,
    ::testing::Values(CasoFalla{"Servo", "Output", [](auto& l) { l.EnviarPosicionServo(1, 2); },
                                "Input/output error... Enviar posicion Servo"},
                      CasoFalla{"AllOutput", "Output", [](auto& l) { l.EnviarPosicion(); },
                                "Input/output error... Enviar posicion"},
                      CasoFalla{"AllSlider", "", [](auto& l) { l.EnviarPosicion(); },
                                "Control roto... Enviar posicion"},
                      CasoFalla{"Read", "Output",
                                [](auto& l) { EXPECT_EQ(l.LeerPosicion(1, false), 0); },
                                "Input/output error... Leer posicion"},
                      CasoFalla{"ReadInWait", "OutBufferCount",
                                [](auto& l) { l.LeerPosicion(1, false); },
                                "Input/output error... Leer posicion"},
                      CasoFalla{"Start", "Input", [](auto& l) { l.EnviarComandoInicio(1, 2); },
                                "Input/output error... Enviar comando de inicio"},
                      CasoFalla{"Speed", "Input", [](auto& l) { l.EnviarVelocidad(1); },
                                "Input/output error... Enviando velocidad de inicio"}),
    [](const auto& info) { return std::string(info.param.nombre); });

TEST_F(SerialLink, ArgumentsThatAreNotOneByteWriteNothing) {
  link.EnviarPosicionServo(300, 1);
  EXPECT_EQ(link.LeerPosicion(-1, false), 0);
  link.EnviarVelocidad(256);
  EXPECT_TRUE(puerto.escritos.empty());
  EXPECT_EQ(mensajes.Textos(),
            (std::vector<std::string>{"Desbordamiento... Enviar posicion Servo",
                                      "Desbordamiento... Leer posicion",
                                      "Desbordamiento... Enviando velocidad de inicio"}));
}

TEST_F(SerialLink, PortLostMidAnswerKeepsTheValueReadSoFar) {
  Contestar({{20ms, "d"}});
  ev.Programar(50ms, [this] { puerto.Fallar("InBufferCount", "Input/output error"); });
  EXPECT_EQ(link.LeerPosicion(3, false), 100);
  EXPECT_EQ(mensajes.Textos(), std::vector<std::string>{"Input/output error... Leer posicion"});
  EXPECT_FALSE(ev.TemporizadorActivo());
}

TEST_F(SerialLink, WithoutATimerTheDeadlinesEndTheWaits) {
  ev.FallarTemporizador(true);
  EXPECT_EQ(Medir([&] { EXPECT_EQ(link.LeerPosicion(3, true), 0); }), 315ms);
  EXPECT_EQ(mensajes.Textos(), std::vector<std::string>{"Error de Time Out... Leer posicion"});
  Contestar({{30ms, "d\r"}});
  // The read after the one that timed out first waits, by its deadline too, for the line to stay
  // quiet for a time-out: the silent read's answer might still come.
  EXPECT_EQ(Medir([&] { EXPECT_EQ(link.LeerPosicion(3, true), 100); }), 330ms);
  EXPECT_EQ(Medir([&] { link.EnviarVelocidad(1); }), 30ms);
}

// ---- Re-entry from events handled during a wait ----

TEST_F(SerialLink, ASecondExchangeDuringAWaitIsRefusedWhileServoMovesGoOut) {
  // Half the answer waits unread (the output is still draining) when the second exchange is
  // tried: refusing it must leave those bytes alone.
  puerto.DuracionEnvio(80ms);
  Contestar({{20ms, "d"}, {100ms, "\r"}});
  std::uint8_t anidado = 99;
  bool anidadaLeida = true;
  ev.Programar(50ms, [&] {
    EXPECT_TRUE(link.EnIntercambio());
    anidado = link.LeerPosicion(9, true, &anidadaLeida);
    link.EnviarComandoInicio(9, 1);
    link.EnviarVelocidad(1);
    link.EnviarPosicionServo(4, 200);
  });
  EXPECT_EQ(link.LeerPosicion(3, true), 100);
  EXPECT_EQ(anidado, 0);
  EXPECT_FALSE(anidadaLeida);
  EXPECT_EQ(puerto.escritos, (std::vector<std::string>{Bytes({'P', 3}), Bytes({'S', 4, 200})}));
  EXPECT_TRUE(mensajes.vistos.empty());
  EXPECT_FALSE(link.EnIntercambio());
}

TEST_F(SerialLink, ClosingTheProgramEndsTheExchangeAtOnceAndSilently) {
  ev.Programar(100ms, [this] { ev.Terminar(); });
  bool leida = true;
  EXPECT_EQ(Medir([&] { EXPECT_EQ(link.LeerPosicion(3, true, &leida), 0); }), 100ms);
  EXPECT_FALSE(leida);
  link.EnviarVelocidad(1);
  EXPECT_EQ(link.LeerPosicion(4, true), 0);
  EXPECT_EQ(puerto.escritos, (std::vector<std::string>{Bytes({'P', 3})}));
  EXPECT_TRUE(mensajes.vistos.empty());
  EXPECT_FALSE(ev.TemporizadorActivo());
}

// ---- A port that hangs up ----

// A scripted controller that answers each "P" with the channel plus 10, 5 ms after the command.
class LostPort : public SerialLink {
 protected:
  void SetUp() override {
    SerialLink::SetUp();
    puerto.alEscribir = [this](const std::string& e) {
      if (e[0] == 'P') puerto.Recibir(5ms, Bytes({10 + e[1], 13}));
    };
  }

  // What a refresh does: every channel in turn, no time-out message; which reads were made.
  std::vector<bool> Refrescar() {
    std::vector<bool> leidas;
    for (int canal = 0; canal < 28; ++canal) {
      bool leida = false;
      link.LeerPosicion(canal, false, &leida);
      leidas.push_back(leida);
    }
    return leidas;
  }
};

TEST_F(LostPort, HangUpMidRefreshShowsOneMessageAndEndsEveryLaterOperationQuietly) {
  // Each read takes 15 ms: the line goes during channel 5's.
  puerto.Colgar(80ms, "Input/output error");
  const auto leidas = Refrescar();
  for (int canal = 0; canal < 28; ++canal) {
    EXPECT_EQ(leidas[static_cast<std::size_t>(canal)], canal < 5) << "channel " << canal;
  }
  EXPECT_EQ(mensajes.Textos(), std::vector<std::string>{"Input/output error... Leer posicion"});
  EXPECT_FALSE(vars.PuertoAbierto);
  EXPECT_FALSE(puerto.PortOpen());
  EXPECT_EQ(puerto.cierres, 1);
  EXPECT_EQ(puerto.escritos.size(), 6u);  // "P" for channels 0 to 5, nothing after the loss

  // Sends, the start command and the speed are silent now, as with a port never opened.
  link.EnviarPosicionServo(3, 200);
  link.EnviarPosicion();
  link.EnviarComandoInicio(3, 200);
  link.EnviarVelocidad(4);
  Refrescar();
  EXPECT_EQ(mensajes.vistos.size(), 1u);
  EXPECT_EQ(puerto.escritos.size(), 6u);

  // Until the user opens the port again.
  vars.PuertoAbierto = link.AbrirPuerto(true);
  ASSERT_TRUE(vars.PuertoAbierto);
  EXPECT_EQ(Refrescar(), std::vector<bool>(28, true));
  link.EnviarPosicionServo(3, 200);
  EXPECT_EQ(puerto.escritos.back(), Bytes({'S', 3, 200}));
  EXPECT_EQ(mensajes.vistos.size(), 1u);
}

// The loss met by a send, as when the cable is pulled and a slider's arrow is then held down: one
// message, whatever number of sends follow.
TEST_F(LostPort, HangUpWhileIdleShowsOneMessageForTheFirstSend) {
  puerto.Colgar(0ms, "Input/output error");
  ev.Avanzar(1ms);
  for (int i = 0; i < 150; ++i) link.EnviarPosicionServo(4, 100 + i);
  EXPECT_EQ(mensajes.Textos(),
            std::vector<std::string>{"Input/output error... Enviar posicion Servo"});
  EXPECT_FALSE(vars.PuertoAbierto);
  EXPECT_TRUE(puerto.escritos.empty());
}

// A failure that leaves the port open is no loss: each one still says so, and the port stays in
// use.
TEST_F(LostPort, AFailureOnAPortStillOpenKeepsItInUse) {
  puerto.Fallar("Output", "Write timed out");
  link.EnviarPosicionServo(4, 100);
  link.EnviarPosicionServo(4, 101);
  EXPECT_EQ(mensajes.vistos.size(), 2u);
  EXPECT_TRUE(vars.PuertoAbierto);
  EXPECT_TRUE(puerto.PortOpen());
  puerto.Fallar("Output", "");
  link.EnviarPosicionServo(4, 102);
  EXPECT_EQ(puerto.escritos, (std::vector<std::string>{Bytes({'S', 4, 102})}));
}

// ---- Answers that come after their read gave up ----

// A controller scripted per "P": each answer's pieces, their times counted from the command.
struct CasoTardio {
  const char* nombre;
  std::function<Trozos(int canal)> respuesta;
  // What each of the three reads of channels 0, 1 and 2 gives: the value, or nothing when the
  // read failed.
  std::array<std::optional<int>, 3> leidas;
  std::chrono::microseconds duracion;  // of the three reads together
};

void PrintTo(const CasoTardio& caso, std::ostream* salida) {
  *salida << caso.nombre;
}

class LateAnswer : public SerialLink, public ::testing::WithParamInterface<CasoTardio> {};

TEST_P(LateAnswer, NoValueIsTakenForTheNextChannels) {
  const auto& caso = GetParam();
  puerto.alEscribir = [&](const std::string& e) {
    if (e[0] != 'P') return;
    for (const auto& [cuando, bytes] : caso.respuesta(e[1])) puerto.Recibir(cuando, bytes);
  };
  std::array<std::optional<int>, 3> leidas;
  const auto duracion = Medir([&] {
    for (int canal = 0; canal < 3; ++canal) {
      bool leida = false;
      const int valor = link.LeerPosicion(canal, false, &leida);
      if (leida) leidas[static_cast<std::size_t>(canal)] = valor;
    }
  });
  EXPECT_EQ(leidas, caso.leidas);
  EXPECT_EQ(duracion, caso.duracion);
  EXPECT_TRUE(mensajes.vistos.empty());
}

std::string Valor(int canal) {
  return Bytes({'a' + canal});
}

INSTANTIATE_TEST_SUITE_P(
    SerialLink, LateAnswer,
    ::testing::Values(
        // Channel 0's carriage return comes 85 ms after its read gave up; channel 1 waits for it
        // (and drops it) before its command, then reads in 15 ms.
        CasoTardio{"LateReturn",
                   [](int c) {
                     return c == 0 ? Trozos{{20ms, Valor(0)}, {400ms, "\r"}}
                                   : Trozos{{5ms, Valor(c) + "\r"}};
                   },
                   {std::nullopt, 'b', 'c'},
                   315ms + 85ms + 15ms + 15ms},
        // One byte every 290 ms: every read gives up after its value, and its carriage return is
        // dropped before the next command instead of being read as that channel's position.
        CasoTardio{"OneByteEvery290ms",
                   [](int c) {
                     return Trozos{{290ms, Valor(c)}, {580ms, "\r"}};
                   },
                   {std::nullopt, std::nullopt, std::nullopt},
                   580ms + 580ms + 315ms},
        // Every whole answer comes 350 ms after its command, 35 ms after its read gave up: the
        // next read drops it first, so none is taken for the wrong channel.
        CasoTardio{"EveryAnswerLate",
                   [](int c) {
                     return Trozos{{350ms, Valor(c) + "\r"}};
                   },
                   {std::nullopt, std::nullopt, std::nullopt},
                   350ms + 350ms + 315ms},
        // A late answer whose value is 13: its first byte is the value, the second ends it.
        CasoTardio{"LateValueThirteen",
                   [](int c) {
                     return c == 0 ? Trozos{{350ms, "\r\r"}} : Trozos{{5ms, Valor(c) + "\r"}};
                   },
                   {std::nullopt, 'b', 'c'},
                   350ms + 15ms + 15ms},
        // A read that got nothing: the next waits until the line has been quiet for a time-out.
        CasoTardio{"SilentReadCostsTheNextOneTimeOut",
                   [](int c) {
                     return c == 0 ? Trozos{} : Trozos{{5ms, Valor(c) + "\r"}};
                   },
                   {std::nullopt, 'b', 'c'},
                   315ms + 300ms + 15ms + 15ms},
        // Noise without a carriage return that never stops: the wait ends after two time-outs.
        CasoTardio{"EndlessNoiseEndsTheWaitAfterTwoTimeOuts",
                   [](int c) {
                     if (c != 0) return Trozos{{5ms, Valor(c) + "\r"}};
                     Trozos ruido;
                     for (int i = 1; i <= 20; ++i) ruido.push_back({i * 100ms, "z"});
                     return ruido;
                   },
                   {std::nullopt, 'b', 'c'},
                   315ms + 600ms + 15ms + 15ms}),
    [](const auto& info) { return std::string(info.param.nombre); });

}  // namespace
