// The Win32 serial control against the virtual controller: a COM port that Wine maps to the
// pseudo-terminal of ktz-servo28-sim. con_controladora.sh starts the boards, maps the ports and
// names them in the environment: KTZ_COM_SANA (a healthy board, start position 100) and
// KTZ_COM_CAE (a board that drops its line after its first message).
#include <gtest/gtest.h>
#include <windows.h>

#include <array>
#include <cstdlib>
#include <string>
#include <utility>

#include "anfitrion/falla.h"
#include "dobles/eventos_falsos.h"
#include "links/modulo_rs232.h"
#include "plataforma/win32/control_serie_win32.h"
#include "plataforma/win32/eventos_win32.h"

namespace {

using namespace std::chrono_literals;
using ktz::links::Motivo;
using ktz::win32::ControlSerieWin32;
using ktz::win32::EventosWin32;

std::int16_t Puerto(const char* variable) {
  const char* valor = std::getenv(variable);
  if (valor == nullptr) {
    ADD_FAILURE() << variable << " is not set: run this test through con_controladora.sh";
    return 0;
  }
  return static_cast<std::int16_t>(std::atoi(valor));
}

std::string Cadena(std::initializer_list<int> bytes) {
  std::string s;
  for (int b : bytes) s += static_cast<char>(b);
  return s;
}

// The description of the failure `r` says, or "(no failure)".
template <typename T>
std::string Describir(const ktz::links::Resultado<T>& r) {
  return r ? std::string("(no failure)") : r.Falla().descripcion;
}

class ControlSerieWin32Test : public ::testing::Test {
 protected:
  void Abrir(std::int16_t numero, const char* linea = "115200,N,8,1") {
    ASSERT_TRUE(puerto.CommPort(numero));
    ASSERT_TRUE(puerto.Settings(linea));
    ASSERT_TRUE(puerto.InputLen(0));
    ASSERT_TRUE(puerto.PortOpen(true));
  }
  // Events are processed until `n` bytes are counted as received, or two seconds pass.
  bool EsperarRecibidos(int n) {
    return ktz::anfitrion::EsperarHasta(
        ev, [&] { return ktz::links::CuentaO0(puerto.InBufferCount()) >= n; }, ev.Ahora() + 2s);
  }

  EventosWin32 ev;
  ControlSerieWin32 puerto{ev};
};

// The serial link on the real event layer and this control: every command reaches the board,
// whose answers show it (a position read back after it was sent).
TEST_F(ControlSerieWin32Test, TheSerialLinkDrivesTheBoardOverTheComPort) {
  ktz::links::Posiciones posiciones{};
  for (int i = 0; i < 28; ++i) posiciones[static_cast<std::size_t>(i)] = 30 + i;
  ktz::settings::Variables vars;
  vars.Puerto = Puerto("KTZ_COM_SANA");
  vars.Baudios = "115200";
  ktz::links::ModuloRs232 link{vars, puerto, ev};
  const auto abierto = link.Abrir();
  ASSERT_TRUE(abierto) << abierto.Falla().descripcion;
  EXPECT_EQ(puerto.NombreDispositivo(), "\\\\.\\COM" + std::to_string(vars.Puerto));
  // The value read, or -1 when the read failed.
  const auto leer = [&](int canal) {
    const auto r = link.LeerPosicion(canal);
    return r ? int{*r} : -1;
  };

  EXPECT_EQ(leer(6), 100) << "the board starts at 100";
  EXPECT_TRUE(link.EnviarPosicionServo(6, 201));
  EXPECT_EQ(leer(6), 201);
  EXPECT_TRUE(link.EnviarPosicion(posiciones));
  EXPECT_EQ(leer(0), 30);
  EXPECT_EQ(leer(27), 57);
  // Answers that end an exchange come while the driver still counts them: every one is taken.
  for (int canal = 0; canal < 28; ++canal) EXPECT_TRUE(link.EnviarComandoInicio(canal, 90));
  EXPECT_TRUE(link.EnviarVelocidad(4));
  // Put back as the other tests expect it.
  posiciones.fill(100);
  EXPECT_TRUE(link.EnviarPosicion(posiciones));
  EXPECT_EQ(leer(6), 100);
}

TEST_F(ControlSerieWin32Test, CountsAndReadsFollowWhatTheBoardSent) {
  Abrir(Puerto("KTZ_COM_SANA"));
  EXPECT_EQ(puerto.InBufferCount(), 0);
  EXPECT_EQ(puerto.Input(), "");
  ASSERT_TRUE(puerto.Output(Cadena({'P', 5})));
  ASSERT_TRUE(EsperarRecibidos(2));
  const auto porEnviar = puerto.OutBufferCount();
  ASSERT_TRUE(porEnviar);
  EXPECT_LE(*porEnviar, 0);
  EXPECT_EQ(puerto.Input(), Cadena({100, 13}));
  EXPECT_EQ(puerto.InBufferCount(), 0);

  // A read length takes the answer piece by piece.
  ASSERT_TRUE(puerto.InputLen(1));
  ASSERT_TRUE(puerto.Output(Cadena({'P', 5})));
  ASSERT_TRUE(EsperarRecibidos(2));
  EXPECT_EQ(puerto.Input(), Cadena({100}));
  EXPECT_EQ(puerto.Input(), Cadena({13}));
  EXPECT_EQ(puerto.Input(), "");
}

TEST_F(ControlSerieWin32Test, ManyAnswersInARowAllArriveInOrder) {
  Abrir(Puerto("KTZ_COM_SANA"));
  std::string escrito;
  for (int canal = 0; canal < 28; ++canal) escrito += Cadena({'P', canal});
  ASSERT_TRUE(puerto.Output(escrito));  // 28 answers of two bytes, back to back
  ASSERT_TRUE(EsperarRecibidos(56));
  std::string esperado;
  for (int canal = 0; canal < 28; ++canal) esperado += Cadena({100, 13});
  EXPECT_EQ(puerto.Input(), esperado);
}

TEST_F(ControlSerieWin32Test, AReopenedPortStartsEmpty) {
  const auto numero = Puerto("KTZ_COM_SANA");
  Abrir(numero);
  ASSERT_TRUE(puerto.Output(Cadena({'P', 1})));
  ASSERT_TRUE(EsperarRecibidos(2));
  ASSERT_TRUE(puerto.PortOpen(false));
  EXPECT_FALSE(puerto.PortOpen());
  ASSERT_TRUE(puerto.PortOpen(true));
  EXPECT_EQ(puerto.InBufferCount(), 0) << "an answer from before the open was kept";
  // The line settings may change while the port is open.
  ASSERT_TRUE(puerto.Settings("9600,N,8,1"));
  ASSERT_TRUE(puerto.Output(Cadena({'P', 1})));
  ASSERT_TRUE(EsperarRecibidos(2));
  EXPECT_EQ(puerto.Input(), Cadena({100, 13}));
}

TEST_F(ControlSerieWin32Test, MisuseFailsWithAClearDescription) {
  EXPECT_EQ(Describir(puerto.PortOpen(true)), "Número de puerto no válido");
  EXPECT_EQ(Describir(puerto.CommPort(0)), "Número de puerto no válido");
  EXPECT_EQ(Describir(puerto.Output("P")), "El puerto está cerrado");
  EXPECT_EQ(puerto.Output("P").Falla().motivo, Motivo::NoAbierta);
  EXPECT_EQ(Describir(puerto.InBufferCount()), "El puerto está cerrado");
  EXPECT_EQ(puerto.Settings("9600,N,9,1").Falla().motivo, Motivo::Configuracion);
  EXPECT_FALSE(puerto.InputLen(-1));
  Abrir(Puerto("KTZ_COM_SANA"));
  EXPECT_EQ(Describir(puerto.PortOpen(true)), "El puerto ya está abierto");
  EXPECT_EQ(Describir(puerto.CommPort(3)), "El puerto ya está abierto");
  EXPECT_FALSE(puerto.Settings("abc"));
  EXPECT_TRUE(puerto.PortOpen()) << "a bad setting closed the port";
}

TEST_F(ControlSerieWin32Test, APortThatDoesNotExistFailsWithTheSystemsDescription) {
  // No COM port 250 is mapped.
  ASSERT_TRUE(puerto.CommPort(250));
  ASSERT_TRUE(puerto.Settings("115200,N,8,1"));
  const auto abierto = puerto.PortOpen(true);
  const std::string texto = Describir(abierto);
  EXPECT_FALSE(puerto.PortOpen());
  ASSERT_FALSE(abierto);
  EXPECT_EQ(abierto.Falla().motivo, Motivo::NoEncontrada) << texto;
  EXPECT_NE(texto, "(no failure)");
  EXPECT_FALSE(texto.empty());
  EXPECT_NE(texto.back(), '.') << "the composed messages add \"...\" after it: " << texto;
  EXPECT_NE(texto.back(), '\n');
  EXPECT_EQ(texto.rfind("Error ", 0), std::string::npos) << "no system text: " << texto;
}

// How Windows' errors read as the link's reasons: a COM port another program has open is denied.
TEST(MotivoDeError, EachErrorHasItsKind) {
  const std::pair<DWORD, Motivo> casos[] = {
      {ERROR_FILE_NOT_FOUND, Motivo::NoEncontrada},
      {ERROR_PATH_NOT_FOUND, Motivo::NoEncontrada},
      {ERROR_DEVICE_NOT_CONNECTED, Motivo::NoEncontrada},
      {ERROR_ACCESS_DENIED, Motivo::EnUso},
      {ERROR_SHARING_VIOLATION, Motivo::EnUso},
      {ERROR_INVALID_FUNCTION, Motivo::NoEsSerie},
      {ERROR_GEN_FAILURE, Motivo::Sistema},
  };
  for (const auto& [error, motivo] : casos) {
    SCOPED_TRACE(error);
    EXPECT_EQ(ktz::win32::MotivoDeError(error), motivo);
  }
}

// The board hangs up after answering its first message: the control closes the port and names
// the failure to every member used afterwards; the link shows it and carries on.
TEST_F(ControlSerieWin32Test, ALineThatGoesAwayClosesThePortWithItsReason) {
  Abrir(Puerto("KTZ_COM_CAE"));
  ASSERT_TRUE(puerto.Output(Cadena({'P', 0})));
  ASSERT_TRUE(EsperarRecibidos(2));
  EXPECT_EQ(puerto.Input(), Cadena({128, 13}));
  ktz::anfitrion::EsperarHasta(
      ev, [&] { return !puerto.InBufferCount(); }, ev.Ahora() + 3s);
  EXPECT_FALSE(puerto.PortOpen());
  const auto escrito = puerto.Output(Cadena({'P', 0}));
  const std::string texto = Describir(escrito);
  EXPECT_NE(texto, "(no failure)");
  EXPECT_NE(texto, "El puerto está cerrado") << "the reason was lost";
  if (!escrito) {
    EXPECT_EQ(escrito.Falla().motivo, Motivo::Perdida);
  }
  EXPECT_EQ(Describir(puerto.Input()), texto);
}

}  // namespace
