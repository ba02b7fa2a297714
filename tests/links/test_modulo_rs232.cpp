#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "apoyo/que.h"
#include "dobles/control_serie_falso.h"
#include "dobles/eventos_falsos.h"
#include "links/modulo_rs232.h"

using namespace std::chrono_literals;
using ktz::dobles::ControlSerieFalso;
using ktz::dobles::EventosFalsos;
using ktz::links::FallaEnlace;
using ktz::links::ModuloRs232;
using ktz::links::Motivo;
using ktz::links::Posiciones;
using ktz::links::Resultado;
using ktz::pruebas::Que;
using Trozos = std::vector<std::pair<std::chrono::microseconds, std::string>>;

namespace {

class SerialLink : public ::testing::Test {
 protected:
  void SetUp() override {
    for (int i = 0; i < 28; ++i) posiciones[static_cast<std::size_t>(i)] = 10 + i;
    vars.Puerto = 2;
    vars.Baudios = "115200";
    ASSERT_TRUE(link.Abrir());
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
  Posiciones posiciones{};
  ktz::settings::Variables vars;
  ModuloRs232 link{vars, puerto, ev};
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
  EXPECT_TRUE(link.Abrir());
  EXPECT_EQ(puerto.llamadas,
            (std::vector<std::string>{"PortOpen(0)", "CommPort(3)", "Settings(9600,N,8,1)",
                                      "InputLen(0)", "PortOpen(1)"}));
  EXPECT_EQ(vars.Baudios, "9600");
  EXPECT_TRUE(vars.PuertoAbierto);
  EXPECT_TRUE(link.Conectada());
}

TEST_F(SerialLink, FailedOpenGivesTheDescriptionAndTheDeviceAndLeavesThePortClosed) {
  link.FijarPuertos({{2, "/dev/ttyUSB7"}});
  for (const char* miembro : {"CommPort", "Settings", "InputLen"}) {
    SCOPED_TRACE(miembro);
    puerto.Fallar(miembro, "No such file or directory");
    const auto r = link.Abrir();
    EXPECT_EQ(Que(r), "Sistema: No such file or directory");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.Falla().dispositivo, "COM2 (/dev/ttyUSB7)");
    EXPECT_FALSE(puerto.PortOpen());
    EXPECT_FALSE(link.Conectada());
    puerto.Fallar(miembro, "");
  }
}

// The control's reason for a failed open reaches the link's caller as it is, with the device.
TEST_F(SerialLink, AFailedOpenKeepsTheControlsReason) {
  link.FijarPuertos({{2, "/dev/ttyUSB7"}});
  for (const auto motivo : {Motivo::NoEncontrada, Motivo::SinPermiso, Motivo::EnUso,
                            Motivo::NoEsSerie, Motivo::Configuracion}) {
    SCOPED_TRACE(static_cast<int>(motivo));
    puerto.Fallar("PortOpen", "motivo", motivo);
    const auto r = link.Abrir();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.Falla().motivo, motivo);
    EXPECT_EQ(r.Falla().descripcion, "motivo");
    EXPECT_EQ(r.Falla().dispositivo, "COM2 (/dev/ttyUSB7)");
    EXPECT_FALSE(link.Conectada());
    puerto.Fallar("PortOpen", "");
  }
}

TEST_F(SerialLink, NameGivesPortDeviceAndSpeed) {
  link.FijarPuertos({{2, "/dev/ttyUSB7"}});
  EXPECT_EQ(link.Nombre(), "COM2 (/dev/ttyUSB7) a 115200 baudios");
  EXPECT_EQ(link.Tipo(), ktz::links::TipoEnlace::Serie);
}

TEST_F(SerialLink, CloseIgnoresFailuresAndTheLinkCountsAsClosed) {
  link.Cerrar();
  EXPECT_FALSE(puerto.PortOpen());
  EXPECT_FALSE(vars.PuertoAbierto);
  EXPECT_FALSE(link.Conectada());
  puerto.Fallar("PortOpen", "Roto");
  link.Cerrar();
  EXPECT_EQ(Que(link.EnviarPosicionServo(0, 1)), "NoAbierta");
}

// ---- When the operations act ----

TEST_F(SerialLink, WithThePortNotOpenedNothingIsWritten) {
  vars.PuertoAbierto = false;
  EXPECT_EQ(Que(link.LeerPosicion(0)), "NoAbierta");
  EXPECT_EQ(Que(link.EnviarPosicionServo(0, 100)), "NoAbierta");
  EXPECT_EQ(Que(link.EnviarPosicion(posiciones)), "NoAbierta");
  EXPECT_EQ(Que(link.EnviarComandoInicio(0, 100)), "NoAbierta");
  EXPECT_EQ(Que(link.EnviarVelocidad(4)), "NoAbierta");
  EXPECT_TRUE(puerto.escritos.empty());
  EXPECT_FALSE(ev.TemporizadorActivo());
}

TEST_F(SerialLink, ThePwmCommandsAndTheIdentificationAreNotCarried) {
  EXPECT_EQ(Que(link.LeerInicioPWM(0)), "NoDisponible");
  EXPECT_EQ(Que(link.LeerAnchoPWM(0)), "NoDisponible");
  EXPECT_EQ(Que(link.EnviarInicioPWM(0, 1)), "NoDisponible");
  EXPECT_EQ(Que(link.EnviarAnchoPWM(0, 1)), "NoDisponible");
  EXPECT_EQ(Que(link.LeerID()), "NoDisponible");
  EXPECT_TRUE(puerto.escritos.empty());
}

// ---- Bytes on the wire ----

TEST_F(SerialLink, WritesEachCommandExactlyInOneWrite) {
  Contestar({{1ms, "d\r"}});
  std::string todos = "T";
  for (int i = 0; i < 28; ++i) todos.push_back(static_cast<char>(10 + i));
  EXPECT_TRUE(link.LeerPosicion(0));
  EXPECT_TRUE(link.EnviarPosicionServo(27, 255));
  EXPECT_TRUE(link.EnviarPosicion(posiciones));
  EXPECT_TRUE(link.EnviarComandoInicio(3, 1));
  EXPECT_TRUE(link.EnviarVelocidad(4));
  EXPECT_EQ(puerto.escritos,
            (std::vector<std::string>{Bytes({'P', 0}), Bytes({'S', 27, 255}), todos,
                                      Bytes({'I', 3, 1}), Bytes({'A', 4})}));
  EXPECT_EQ(puerto.escritos[2].size(), 29u);
}

TEST_F(SerialLink, WireTimeAndBytesWaiting) {
  // 29 bytes of 10 bits at 115200 baud.
  EXPECT_EQ(link.TiempoEnLinea(29), 2518us);
  vars.Baudios = "9600";
  EXPECT_EQ(link.TiempoEnLinea(29), 30209us);
  puerto.DuracionEnvio(10ms);
  EXPECT_TRUE(link.EnviarPosicion(posiciones));
  EXPECT_EQ(link.BytesPorEnviar(), 29);
  link.Cerrar();
  EXPECT_EQ(link.BytesPorEnviar(), 0);
}

// ---- The answer of "P" ----

struct CasoRespuesta {
  const char* nombre;
  Trozos trozos;          // times count from the write; the pause ends 15 ms after it
  const char* resultado;  // "bien", or the failure's kind
  std::uint8_t valor;     // when it went well
  std::chrono::microseconds duracion;
  bool timeOut;  // the timer fired
};

class PositionAnswer : public SerialLink, public ::testing::WithParamInterface<CasoRespuesta> {};

TEST_P(PositionAnswer, ValueDurationAndTimeOut) {
  const auto& caso = GetParam();
  Contestar(caso.trozos);
  std::optional<Resultado<std::uint8_t>> r;
  EXPECT_EQ(Medir([&] { r.emplace(link.LeerPosicion(5)); }), caso.duracion);
  EXPECT_EQ(Que(*r), caso.resultado);
  if (*r) {
    EXPECT_EQ(**r, caso.valor);
  }
  EXPECT_EQ(vars.TimeOut, caso.timeOut);
  EXPECT_FALSE(ev.TemporizadorActivo());
}

INSTANTIATE_TEST_SUITE_P(
    SerialLink, PositionAnswer,
    ::testing::Values(
        CasoRespuesta{"OneRead", {{5ms, "d\r"}}, "bien", 100, 15ms, false},
        CasoRespuesta{
            "SplitValueThenLoneReturn", {{20ms, "d"}, {40ms, "\r"}}, "bien", 100, 40ms, false},
        CasoRespuesta{"SplitIntoSingleBytes",
                      {{20ms, "7"}, {30ms, "x"}, {50ms, "\r"}},
                      "bien",
                      '7',
                      50ms,
                      false},
        CasoRespuesta{"ValueThirteen", {{5ms, "\r\r"}}, "bien", 13, 15ms, false},
        CasoRespuesta{
            "ValueThirteenAloneFirst", {{20ms, "\r"}, {60ms, "\r"}}, "bien", 13, 60ms, false},
        CasoRespuesta{"NoReturnEndsByTimeOut",
                      {{20ms, "d"}, {60ms, "e"}},
                      "RespuestaIncompleta",
                      0,
                      315ms,
                      true},
        CasoRespuesta{"Silent", {}, "SinRespuesta", 0, 315ms, true},
        CasoRespuesta{
            "ReturnOnTheTimerTick", {{20ms, "d"}, {315ms, "\r"}}, "bien", 100, 315ms, true}),
    [](const auto& info) { return std::string(info.param.nombre); });

TEST_F(SerialLink, AfterTimingOutWhileOutputDrainsItStillReadsOnce) {
  puerto.DuracionEnvio(1s);
  Contestar({{100ms, "d\r"}});
  EXPECT_EQ(Medir([&] {
              const auto r = link.LeerPosicion(5);
              ASSERT_TRUE(r);
              EXPECT_EQ(*r, 100);
            }),
            315ms);
  EXPECT_EQ(puerto.lecturas, 1);
  Contestar({});
  ev.Avanzar(1s);
  EXPECT_EQ(Que(link.LeerPosicion(5)), "SinRespuesta");
  EXPECT_EQ(puerto.lecturas, 2);
}

TEST_F(SerialLink, BytesWaitingBeforeTheCommandAreNotItsAnswer) {
  // A late answer to a read that timed out, then unsolicited bytes.
  puerto.alEscribir = [this](const std::string& e) {
    if (e == Bytes({'P', 1})) puerto.Recibir(400ms, Bytes({5, 13}));
  };
  EXPECT_EQ(Que(link.LeerPosicion(1)), "SinRespuesta");
  ev.Avanzar(200ms);
  puerto.Recibir(0ms, "zz");
  ev.Avanzar(1ms);
  Contestar({{20ms, "d\r"}});
  const auto r = link.LeerPosicion(2);
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, 100);
}

// ---- "I" and "A" ----

TEST_F(SerialLink, StartAndSpeedCommandsReportTheirTimeOuts) {
  EXPECT_EQ(Que(link.EnviarComandoInicio(0, 100)), "SinRespuesta");
  Contestar({{10ms, "O"}});
  ev.Avanzar(1s);
  EXPECT_EQ(Que(link.EnviarVelocidad(0)), "RespuestaIncompleta");
}

TEST_F(SerialLink, SpeedGoesStraightToPollingWhileStartWaitsForTheOutput) {
  puerto.DuracionEnvio(1s);
  Contestar({{10ms, "OK\r"}});
  EXPECT_EQ(Medir([&] { EXPECT_TRUE(link.EnviarVelocidad(2)); }), 10ms);
  ev.Avanzar(2s);
  EXPECT_EQ(Medir([&] { EXPECT_TRUE(link.EnviarComandoInicio(0, 50)); }), 300ms);
}

// ---- Failures ----

struct CasoFalla {
  const char* nombre;
  const char* miembro;  // the member of the port that fails
  std::function<std::string(ModuloRs232&)> operacion;
};

class Failure : public SerialLink, public ::testing::WithParamInterface<CasoFalla> {};

TEST_P(Failure, TheDescriptionAndTheDeviceComeBackAndTheTimerIsStopped) {
  const auto& caso = GetParam();
  link.FijarPuertos({{2, "/dev/ttyUSB7"}});
  puerto.Fallar(caso.miembro, "Input/output error");
  EXPECT_EQ(caso.operacion(link), "Sistema: Input/output error");
  EXPECT_FALSE(ev.TemporizadorActivo());
  // The port is still open: it is in use as before.
  EXPECT_TRUE(link.Conectada());
}

INSTANTIATE_TEST_SUITE_P(
    SerialLink, Failure,
    ::testing::Values(
        CasoFalla{"Servo", "Output", [](auto& l) { return Que(l.EnviarPosicionServo(1, 2)); }},
        CasoFalla{"AllOutput", "Output",
                  [](auto& l) { return Que(l.EnviarPosicion(Posiciones{})); }},
        CasoFalla{"Read", "Output", [](auto& l) { return Que(l.LeerPosicion(1)); }},
        CasoFalla{"ReadInWait", "OutBufferCount", [](auto& l) { return Que(l.LeerPosicion(1)); }},
        CasoFalla{"Start", "Input", [](auto& l) { return Que(l.EnviarComandoInicio(1, 2)); }},
        CasoFalla{"Speed", "Input", [](auto& l) { return Que(l.EnviarVelocidad(1)); }}),
    [](const auto& info) { return std::string(info.param.nombre); });

TEST_F(SerialLink, ArgumentsThatAreNotOneByteWriteNothing) {
  EXPECT_EQ(Que(link.EnviarPosicionServo(300, 1)), "NoConstruible: Desbordamiento");
  EXPECT_EQ(Que(link.LeerPosicion(-1)), "NoConstruible: Desbordamiento");
  EXPECT_EQ(Que(link.EnviarVelocidad(256)), "NoConstruible: Desbordamiento");
  EXPECT_EQ(Que(link.EnviarComandoInicio(0, 256)), "NoConstruible: Desbordamiento");
  EXPECT_TRUE(puerto.escritos.empty());
}

TEST_F(SerialLink, PortLostMidAnswerIsALoss) {
  Contestar({{20ms, "d"}});
  ev.Programar(50ms, [this] { puerto.Colgar(0ms, "Input/output error"); });
  EXPECT_EQ(Que(link.LeerPosicion(3)), "Perdida: Input/output error");
  EXPECT_FALSE(ev.TemporizadorActivo());
}

TEST_F(SerialLink, WithoutATimerTheDeadlinesEndTheWaits) {
  ev.FallarTemporizador(true);
  EXPECT_EQ(Medir([&] { EXPECT_EQ(Que(link.LeerPosicion(3)), "SinRespuesta"); }), 315ms);
  Contestar({{30ms, "d\r"}});
  // The read after the one that timed out first waits, by its deadline too, for the line to stay
  // quiet for a time-out: the silent read's answer might still come.
  EXPECT_EQ(Medir([&] { EXPECT_EQ(*link.LeerPosicion(3), 100); }), 330ms);
  EXPECT_EQ(Medir([&] { EXPECT_TRUE(link.EnviarVelocidad(1)); }), 30ms);
}

// ---- Re-entry from events handled during a wait ----

TEST_F(SerialLink, ASecondExchangeDuringAWaitIsRefusedWhileServoMovesGoOut) {
  // Half the answer waits unread (the output is still draining) when the second exchange is
  // tried: refusing it must leave those bytes alone.
  puerto.DuracionEnvio(80ms);
  Contestar({{20ms, "d"}, {100ms, "\r"}});
  std::vector<std::string> anidadas;
  ev.Programar(50ms, [&] {
    EXPECT_TRUE(link.EnIntercambio());
    anidadas.push_back(Que(link.LeerPosicion(9)));
    anidadas.push_back(Que(link.EnviarComandoInicio(9, 1)));
    anidadas.push_back(Que(link.EnviarVelocidad(1)));
    anidadas.push_back(Que(link.EnviarPosicionServo(4, 200)));
  });
  EXPECT_EQ(*link.LeerPosicion(3), 100);
  EXPECT_EQ(anidadas, (std::vector<std::string>{"Ocupada", "Ocupada", "Ocupada", "bien"}));
  EXPECT_EQ(puerto.escritos, (std::vector<std::string>{Bytes({'P', 3}), Bytes({'S', 4, 200})}));
  EXPECT_FALSE(link.EnIntercambio());
}

TEST_F(SerialLink, ClosingTheProgramEndsTheExchangeAtOnceAndStartsNoOther) {
  ev.Programar(100ms, [this] { ev.Terminar(); });
  EXPECT_EQ(Medir([&] { EXPECT_EQ(Que(link.LeerPosicion(3)), "Ocupada"); }), 100ms);
  EXPECT_EQ(Que(link.EnviarVelocidad(1)), "Ocupada");
  EXPECT_EQ(Que(link.LeerPosicion(4)), "Ocupada");
  EXPECT_EQ(puerto.escritos, (std::vector<std::string>{Bytes({'P', 3})}));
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

  // What a refresh does: every channel in turn; what each read came to.
  std::vector<std::string> Refrescar() {
    std::vector<std::string> leidas;
    for (int canal = 0; canal < 28; ++canal) leidas.push_back(Que(link.LeerPosicion(canal)));
    return leidas;
  }
};

TEST_F(LostPort, HangUpMidRefreshIsOneLossAndEveryLaterOperationFindsThePortClosed) {
  // Each read takes 15 ms: the line goes during channel 5's.
  puerto.Colgar(80ms, "Input/output error");
  const auto leidas = Refrescar();
  for (int canal = 0; canal < 28; ++canal) {
    EXPECT_EQ(leidas[static_cast<std::size_t>(canal)], canal < 5    ? "bien"
                                                       : canal == 5 ? "Perdida: Input/output error"
                                                                    : "NoAbierta")
        << "channel " << canal;
  }
  EXPECT_FALSE(vars.PuertoAbierto);
  EXPECT_FALSE(link.Conectada());
  EXPECT_FALSE(puerto.PortOpen());
  EXPECT_EQ(puerto.cierres, 1);
  EXPECT_EQ(puerto.escritos.size(), 6u);  // "P" for channels 0 to 5, nothing after the loss

  // Sends, the start command and the speed do nothing now, as with a port never opened.
  EXPECT_EQ(Que(link.EnviarPosicionServo(3, 200)), "NoAbierta");
  EXPECT_EQ(Que(link.EnviarPosicion(posiciones)), "NoAbierta");
  EXPECT_EQ(Que(link.EnviarComandoInicio(3, 200)), "NoAbierta");
  EXPECT_EQ(Que(link.EnviarVelocidad(4)), "NoAbierta");
  EXPECT_EQ(puerto.escritos.size(), 6u);

  // Until the user opens the port again.
  ASSERT_TRUE(link.Abrir());
  EXPECT_EQ(Refrescar(), std::vector<std::string>(28, "bien"));
  EXPECT_TRUE(link.EnviarPosicionServo(3, 200));
  EXPECT_EQ(puerto.escritos.back(), Bytes({'S', 3, 200}));
}

// The loss met by a send, as when the cable is pulled and a slider's arrow is then held down: one
// loss, whatever number of sends follow.
TEST_F(LostPort, HangUpWhileIdleIsOneLossForTheFirstSend) {
  puerto.Colgar(0ms, "Input/output error");
  ev.Avanzar(1ms);
  std::vector<std::string> envios;
  for (int i = 0; i < 150; ++i) envios.push_back(Que(link.EnviarPosicionServo(4, 100 + i)));
  EXPECT_EQ(envios.front(), "Perdida: Input/output error");
  EXPECT_EQ(std::count(envios.begin(), envios.end(), "NoAbierta"), 149);
  EXPECT_FALSE(vars.PuertoAbierto);
  EXPECT_TRUE(puerto.escritos.empty());
}

// A failure that leaves the port open is no loss: each one still says so, and the port stays in
// use.
TEST_F(LostPort, AFailureOnAPortStillOpenKeepsItInUse) {
  puerto.Fallar("Output", "Write timed out");
  EXPECT_EQ(Que(link.EnviarPosicionServo(4, 100)), "Sistema: Write timed out");
  EXPECT_EQ(Que(link.EnviarPosicionServo(4, 101)), "Sistema: Write timed out");
  EXPECT_TRUE(vars.PuertoAbierto);
  EXPECT_TRUE(puerto.PortOpen());
  puerto.Fallar("Output", "");
  EXPECT_TRUE(link.EnviarPosicionServo(4, 102));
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
      const auto r = link.LeerPosicion(canal);
      if (r) leidas[static_cast<std::size_t>(canal)] = *r;
    }
  });
  EXPECT_EQ(leidas, caso.leidas);
  EXPECT_EQ(duracion, caso.duracion);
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
