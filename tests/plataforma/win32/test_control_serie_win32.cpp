// The Win32 serial control against the virtual controller: a COM port that Wine maps to the
// pseudo-terminal of ktz-servo28-sim. con_controladora.sh starts the boards, maps the ports and
// names them in the environment: KTZ_COM_SANA (a healthy board, start position 100) and
// KTZ_COM_CAE (a board that drops its line after its first message).
#include <gtest/gtest.h>
#include <windows.h>

#include <array>
#include <cstdlib>
#include <string>

#include "anfitrion/falla.h"
#include "dobles/eventos_falsos.h"
#include "links/modulo_rs232.h"
#include "plataforma/win32/control_serie_win32.h"
#include "plataforma/win32/eventos_win32.h"

namespace {

using namespace std::chrono_literals;
using ktz::anfitrion::Falla;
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

std::string Describir(const std::function<void()>& accion) {
  try {
    accion();
  } catch (const Falla& e) {
    return e.Descripcion();
  }
  return "(no failure)";
}

class ControlSerieWin32Test : public ::testing::Test {
 protected:
  void Abrir(std::int16_t numero, const char* linea = "115200,N,8,1") {
    puerto.CommPort(numero);
    puerto.Settings(linea);
    puerto.InputLen(0);
    puerto.PortOpen(true);
  }
  // Events are processed until `n` bytes are counted as received, or two seconds pass.
  bool EsperarRecibidos(int n) {
    return ktz::anfitrion::EsperarHasta(
        ev, [&] { return puerto.InBufferCount() >= n; }, ev.Ahora() + 2s);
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
  puerto.Output(Cadena({'P', 5}));
  ASSERT_TRUE(EsperarRecibidos(2));
  EXPECT_LE(puerto.OutBufferCount(), 0);
  EXPECT_EQ(puerto.Input(), Cadena({100, 13}));
  EXPECT_EQ(puerto.InBufferCount(), 0);

  // A read length takes the answer piece by piece.
  puerto.InputLen(1);
  puerto.Output(Cadena({'P', 5}));
  ASSERT_TRUE(EsperarRecibidos(2));
  EXPECT_EQ(puerto.Input(), Cadena({100}));
  EXPECT_EQ(puerto.Input(), Cadena({13}));
  EXPECT_EQ(puerto.Input(), "");
}

TEST_F(ControlSerieWin32Test, ManyAnswersInARowAllArriveInOrder) {
  Abrir(Puerto("KTZ_COM_SANA"));
  std::string escrito;
  for (int canal = 0; canal < 28; ++canal) escrito += Cadena({'P', canal});
  puerto.Output(escrito);  // 28 answers of two bytes, back to back
  ASSERT_TRUE(EsperarRecibidos(56));
  std::string esperado;
  for (int canal = 0; canal < 28; ++canal) esperado += Cadena({100, 13});
  EXPECT_EQ(puerto.Input(), esperado);
}

TEST_F(ControlSerieWin32Test, AReopenedPortStartsEmpty) {
  const auto numero = Puerto("KTZ_COM_SANA");
  Abrir(numero);
  puerto.Output(Cadena({'P', 1}));
  ASSERT_TRUE(EsperarRecibidos(2));
  puerto.PortOpen(false);
  EXPECT_FALSE(puerto.PortOpen());
  puerto.PortOpen(true);
  EXPECT_EQ(puerto.InBufferCount(), 0) << "an answer from before the open was kept";
  // The line settings may change while the port is open.
  puerto.Settings("9600,N,8,1");
  puerto.Output(Cadena({'P', 1}));
  ASSERT_TRUE(EsperarRecibidos(2));
  EXPECT_EQ(puerto.Input(), Cadena({100, 13}));
}

TEST_F(ControlSerieWin32Test, MisuseFailsWithAClearDescription) {
  EXPECT_EQ(Describir([&] { puerto.PortOpen(true); }), "Número de puerto no válido");
  EXPECT_EQ(Describir([&] { puerto.CommPort(0); }), "Número de puerto no válido");
  EXPECT_EQ(Describir([&] { puerto.Output("P"); }), "El puerto está cerrado");
  EXPECT_EQ(Describir([&] { puerto.InBufferCount(); }), "El puerto está cerrado");
  EXPECT_THROW(puerto.Settings("9600,N,9,1"), Falla);
  EXPECT_THROW(puerto.InputLen(-1), Falla);
  Abrir(Puerto("KTZ_COM_SANA"));
  EXPECT_EQ(Describir([&] { puerto.PortOpen(true); }), "El puerto ya está abierto");
  EXPECT_EQ(Describir([&] { puerto.CommPort(3); }), "El puerto ya está abierto");
  EXPECT_THROW(puerto.Settings("abc"), Falla);
  EXPECT_TRUE(puerto.PortOpen()) << "a bad setting closed the port";
}

TEST_F(ControlSerieWin32Test, APortThatDoesNotExistFailsWithTheSystemsDescription) {
  // No COM port 250 is mapped.
  const std::string texto = Describir([&] { Abrir(250); });
  EXPECT_FALSE(puerto.PortOpen());
  EXPECT_NE(texto, "(no failure)");
  EXPECT_FALSE(texto.empty());
  EXPECT_NE(texto.back(), '.') << "the composed messages add \"...\" after it: " << texto;
  EXPECT_NE(texto.back(), '\n');
  EXPECT_EQ(texto.rfind("Error ", 0), std::string::npos) << "no system text: " << texto;
}

// The board hangs up after answering its first message: the control closes the port and names
// the failure to every member used afterwards; the link shows it and carries on.
TEST_F(ControlSerieWin32Test, ALineThatGoesAwayClosesThePortWithItsReason) {
  Abrir(Puerto("KTZ_COM_CAE"));
  puerto.Output(Cadena({'P', 0}));
  ASSERT_TRUE(EsperarRecibidos(2));
  EXPECT_EQ(puerto.Input(), Cadena({128, 13}));
  ktz::anfitrion::EsperarHasta(
      ev,
      [&] {
        try {
          puerto.InBufferCount();
          return false;
        } catch (const Falla&) {
          return true;
        }
      },
      ev.Ahora() + 3s);
  EXPECT_FALSE(puerto.PortOpen());
  const std::string texto = Describir([&] { puerto.Output(Cadena({'P', 0})); });
  EXPECT_NE(texto, "(no failure)");
  EXPECT_NE(texto, "El puerto está cerrado") << "the reason was lost";
  EXPECT_EQ(Describir([&] { puerto.Input(); }), texto);
}

}  // namespace
