#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "controladora_pty.h"
#include "links/modulo_rs232.h"
#include "ui/fake/eventos_falsos.h"
#include "ui/qt/control_serie_qt.h"
#include "ui/qt/eventos_qt.h"

using namespace std::chrono_literals;
using ktz::pruebas::ControladoraPty;
using Respuesta = ControladoraPty::Respuesta;

namespace {

struct DeslizadoresFijos : ktz::links::Deslizadores {
  int Valor(int indice) const override { return 200 + indice; }
};

std::string Bytes(std::initializer_list<int> b) {
  std::string s;
  for (int x : b) s.push_back(static_cast<char>(x));
  return s;
}

class SerialOverPty : public ::testing::Test {
 protected:
  void SetUp() override {
    vars.Puerto = 1;
    vars.Baudios = "115200";
    vars.PuertoAbierto = link.AbrirPuerto(true);
    ASSERT_TRUE(vars.PuertoAbierto) << (mensajes.vistos.empty() ? "" : mensajes.vistos[0].texto);
  }

  template <typename F>
  std::chrono::milliseconds Medir(F&& f) {
    const auto antes = ev.Ahora();
    f();
    return std::chrono::duration_cast<std::chrono::milliseconds>(ev.Ahora() - antes);
  }

  ControladoraPty pty;
  ktz::ui::ControlSerieQt control{{{1, pty.Ruta()}}};
  ktz::ui::EventosQt ev;
  ktz::ui::MensajesGrabados mensajes;
  DeslizadoresFijos deslizadores;
  ktz::settings::Variables vars;
  ktz::links::ModuloRs232 link{vars, control, ev, mensajes, deslizadores};
};

TEST_F(SerialOverPty, EveryCommandArrivesExactly) {
  std::string todos = "T";
  for (int i = 0; i < 28; ++i) todos.push_back(static_cast<char>(200 + i));
  link.EnviarPosicionServo(27, 255);
  link.EnviarPosicion();
  link.EnviarComandoInicio(0, 13);
  link.EnviarVelocidad(4);
  EXPECT_EQ(link.LeerPosicion(0, true), 200);
  EXPECT_EQ(pty.Recibidos(),
            (std::vector<std::string>{Bytes({'S', 27, 255}), todos, Bytes({'I', 0, 13}),
                                      Bytes({'A', 4}), Bytes({'P', 0})}));
  EXPECT_TRUE(mensajes.vistos.empty());
}

TEST_F(SerialOverPty, ReadsAll28Channels) {
  for (int canal = 0; canal < 28; ++canal) {
    EXPECT_EQ(link.LeerPosicion(canal, true), pty.Posicion(canal)) << "canal " << canal;
  }
  EXPECT_EQ(pty.Recibidos().size(), 28u);
  EXPECT_TRUE(mensajes.vistos.empty());
}

TEST_F(SerialOverPty, SilentControllerTimesOutQuietlyOnRefresh) {
  pty.FijarResponder([](const std::string&) { return Respuesta{}; });
  for (int canal = 0; canal < 2; ++canal) {
    const auto duracion = Medir([&] { EXPECT_EQ(link.LeerPosicion(canal, false), 0); });
    EXPECT_GE(duracion, 315ms);
    EXPECT_LT(duracion, 3s);
  }
  EXPECT_TRUE(mensajes.vistos.empty());
}

TEST_F(SerialOverPty, AnswersSplitIntoSingleBytes) {
  pty.FijarResponder([](const std::string& m) {
    if (m[0] != 'P') return Respuesta{};
    return Respuesta{{{2ms, "d"}, {20ms, "\r"}}};
  });
  EXPECT_EQ(link.LeerPosicion(3, true), 100);
  pty.FijarResponder([](const std::string&) { return Respuesta{{{20ms, "\r"}, {20ms, "\r"}}}; });
  EXPECT_EQ(link.LeerPosicion(3, true), 13);
  EXPECT_TRUE(mensajes.vistos.empty());
}

TEST_F(SerialOverPty, GarbageEndsByTimeOutAndIsNotTakenForTheNextAnswer) {
  pty.FijarResponder([this](const std::string& m) {
    if (m == Bytes({'P', 1})) return Respuesta{{{0ms, "\x91\x07\xee"}, {350ms, "zz"}}};
    return pty.Sano(m);
  });
  EXPECT_EQ(link.LeerPosicion(1, true), 0x91);
  ASSERT_EQ(mensajes.vistos.size(), 1u);
  EXPECT_EQ(mensajes.vistos[0].texto, "Error de Time Out... Leer posicion");
  // The late "zz" is waiting when the next read starts.
  EsperarHasta(
      ev, [this] { return control.InBufferCount() > 0; }, ev.Ahora() + 2s);
  EXPECT_EQ(link.LeerPosicion(2, true), pty.Posicion(2));
  EXPECT_EQ(mensajes.vistos.size(), 1u);
}

TEST_F(SerialOverPty, ControllerClosingMidExchangeGivesAClearMessage) {
  pty.FijarResponder([](const std::string& m) {
    if (m[0] != 'P') return Respuesta{};
    // The value, then the cable is pulled before the carriage return.
    Respuesta r{{{0ms, "d"}, {60ms, ""}}};
    r.cerrar = true;
    return r;
  });
  std::uint8_t valor = 0;
  const auto duracion = Medir([&] { valor = link.LeerPosicion(4, false); });
  EXPECT_LT(duracion, 3s);
  EXPECT_EQ(valor, 100);
  ASSERT_EQ(mensajes.vistos.size(), 1u);
  EXPECT_EQ(mensajes.vistos[0].texto, "Input/output error... Leer posicion");
  EXPECT_EQ(mensajes.vistos[0].titulo, "Error");
  // The lost port keeps failing clearly, without a hang.
  link.EnviarPosicionServo(0, 1);
  ASSERT_EQ(mensajes.vistos.size(), 2u);
  EXPECT_EQ(mensajes.vistos[1].texto, "Input/output error... Enviar posicion Servo");
}

TEST_F(SerialOverPty, OpeningSetsTheLineAndReportsTheSystemsReasons) {
  vars.Baudios.clear();
  EXPECT_TRUE(link.AbrirPuerto(true));
  EXPECT_EQ(vars.Baudios, "9600");
  EXPECT_EQ(pty.Baudios(), 9600);

  vars.Baudios = "abc";
  EXPECT_FALSE(link.AbrirPuerto(true));
  EXPECT_FALSE(control.PortOpen());
  vars.Puerto = 0;
  EXPECT_FALSE(link.AbrirPuerto(true));
  ktz::ui::ControlSerieQt ausente({{1, "/dev/ktz-no-existe"}});
  vars.Puerto = 1;
  vars.Baudios = "9600";
  ktz::links::ModuloRs232 otro(vars, ausente, ev, mensajes, deslizadores);
  EXPECT_FALSE(otro.AbrirPuerto(true));

  std::vector<std::string> textos;
  for (const auto& m : mensajes.vistos) textos.push_back(m.texto);
  EXPECT_EQ(textos, (std::vector<std::string>{
                        "Configuración de puerto no válida: \"abc,N,8,1\"... Abrir puerto",
                        "Número de puerto no válido... Abrir puerto",
                        "No such file or directory... Abrir puerto"}));
}

}  // namespace
