// The command-line tool on its real console pieces (the poll() event layer, the termios serial
// control) against the virtual controller behind pseudo-terminals.
#include <gmock/gmock.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <sstream>
#include <utility>

#include <nlohmann/json.hpp>

#include "apoyo/directorio_temporal.h"
#include "banco_falso.h"
#include "casos_ordenes.h"
#include "cli/programa.h"
#include "plataforma/posix/cerrojo_puerto.h"
#include "plataforma/posix/control_serie_termios.h"
#include "plataforma/posix/eventos_posix.h"
#include "poses/pose.h"
#include "settings/funciones.h"
#include "sim/controlador.h"
#include "sim/hablador_pty.h"
#include "sim/pty_serie.h"

using ktz::prueba::CasoOrden;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

class OverPty : public ::testing::Test {
 protected:
  int Correr(const std::vector<std::string>& argumentos) {
    salida.str("");
    errores.str("");
    return ktz::cli::EjecutarLinea(argumentos, recursos);
  }

  std::string LeerIni(const std::string& seccion, const std::string& clave) {
    ktz::settings::Funciones f(dir.Ruta().string(), eventos);
    return f.LeerIni("Conf.ini", seccion, clave, "(nada)");
  }

  ktz::prueba::DirectorioTemporal dir;
  ktz::cli::EventosPosix eventos;
  // The ports' lock files go in the test's folder.
  ktz::cli::ControlSerieTermios puerto{eventos, {dir.Ruta().string()}};
  ktz::sim::PlataformaHidVirtual hid;
  std::vector<ktz::cli::PuertoDelSistema> sistema;
  std::ostringstream salida;
  std::ostringstream errores;
  ktz::cli::Recursos recursos{
      eventos,
      puerto,
      [this](const std::map<int, std::string>& m) { puerto.FijarPuertos(m); },
      hid,
      [this] { return sistema; },
      [] { return 0; },
      dir.Ruta().string(),
      salida,
      errores,
      false};
};

class CommandBytesOverPty : public OverPty, public ::testing::WithParamInterface<CasoOrden> {};

TEST_P(CommandBytesOverPty, TheBoardReceivesExactlyTheseMessages) {
  const auto& caso = GetParam();
  ktz::sim::Controlador placa(ktz::prueba::BancoFalso::Configuracion());
  ktz::sim::PtySerie pty(placa);
  ktz::poses::Pose pose;
  for (int c = 0; c < 28; ++c) pose.posiciones[static_cast<std::size_t>(c)] = 1 + c;
  const auto rutaPose = dir.Archivo("pose.json");
  ASSERT_TRUE(ktz::poses::GuardarPose(rutaPose, pose));
  std::vector<std::string> args{"--port", pty.RutaEsclavo(), "--baud", "115200"};
  for (auto a : caso.argumentos) args.push_back(a == "POSE" ? rutaPose : a);
  ASSERT_EQ(Correr(args), 0) << errores.str();
  // Commands without an answer are on the line when the program returns; the board's thread
  // notes them a moment later.
  ASSERT_TRUE(placa.registro().EsperarMensajes(caso.esperados.size(), std::chrono::seconds(5)));
  ktz::prueba::Mensajes recibidos;
  for (const auto& m : placa.registro().Mensajes()) recibidos.push_back(m.bytes);
  EXPECT_EQ(recibidos, caso.esperados);
}

std::vector<CasoOrden> CasosSerie() {
  std::vector<CasoOrden> casos;
  for (auto& c : ktz::prueba::CasosOrdenes()) {
    if (!c.soloUsb) casos.push_back(c);
  }
  return casos;
}

INSTANTIATE_TEST_SUITE_P(Table, CommandBytesOverPty, ::testing::ValuesIn(CasosSerie()),
                         [](const auto& info) { return std::string(info.param.nombre); });

TEST_F(OverPty, ScanFindsTheBoardOnTheThirdPortAt38400AndSavesItForThePanel) {
  // COM1 answers nothing, COM2 noise, the board on the third port listens at 38400 only.
  ktz::sim::Controlador muda;
  auto f = muda.LeerFallas();
  f.silencioso = true;
  muda.FijarFallas(f);
  ktz::sim::Controlador ruidosa;
  f = ruidosa.LeerFallas();
  f.silencioso = false;
  f.basura = true;
  ruidosa.FijarFallas(f);
  ktz::sim::Configuracion c;
  c.indiceVelocidad = 2;
  ktz::sim::Controlador placa(c);
  ktz::sim::PtySerie ptyMuda(muda);
  ktz::sim::PtySerie ptyRuidosa(ruidosa);
  ktz::sim::PtySerie ptyPlaca(placa, {.comprobarVelocidad = true});
  // The first two are in the panel's port map; the board's port is one the system lists.
  ktz::prueba::GuardarBytes(
      dir.Archivo("Conf.ini"),
      "[Puertos]\nCOM1=" + ptyMuda.RutaEsclavo() + "\nCOM2=" + ptyRuidosa.RutaEsclavo() + "\n");
  sistema = {{0, ptyPlaca.RutaEsclavo()}};

  ASSERT_EQ(Correr({"scan", "--save"}), 0) << errores.str();
  EXPECT_EQ(salida.str(), "serie COM3 " + ptyPlaca.RutaEsclavo() + " 38400\n");
  EXPECT_EQ(errores.str(), "");
  // Every port was asked by a position read, the board's at the speeds before 38400 too.
  EXPECT_EQ(muda.registro().Cantidad(), 5u);
  EXPECT_EQ(ruidosa.registro().Cantidad(), 5u);
  // At 38400 two reads, which the board answered as only it does.
  EXPECT_EQ(placa.registro().Cantidad(), 2u);

  // What the panel reads at start.
  EXPECT_EQ(LeerIni("Settings", "Modo"), "0");
  EXPECT_EQ(LeerIni("Settings", "Puerto"), "3");
  EXPECT_EQ(LeerIni("Settings", "Baudios"), "38400");
  EXPECT_EQ(LeerIni("Puertos", "COM3"), ptyPlaca.RutaEsclavo());
  EXPECT_EQ(LeerIni("Puertos", "COM1"), ptyMuda.RutaEsclavo());

  // And from then on the tool finds it without options.
  ASSERT_EQ(Correr({"get", "1"}), 0) << errores.str();
  EXPECT_EQ(salida.str(), "1 128\n");
}

TEST_F(OverPty, ScanWithNoBoardAnywhereIsOneSentence) {
  ktz::sim::Controlador muda;
  auto f = muda.LeerFallas();
  f.silencioso = true;
  muda.FijarFallas(f);
  ktz::sim::PtySerie pty(muda);
  sistema = {{0, pty.RutaEsclavo()}, {0, dir.Archivo("no-es-un-puerto")}};
  EXPECT_EQ(Correr({"scan", "--save"}), 1);
  EXPECT_EQ(errores.str(),
            "ktz-servo28-cli: no se encontró la controladora: ni por USB ni en 2 puerto(s) serie a "
            "ninguna de las cinco velocidades.\n");
  EXPECT_EQ(LeerIni("Settings", "Modo"), "(nada)");
}

// Devices that talk on a serial line but are not the board: the scan takes none of them, names
// where it heard them, and leaves the settings as they were.
class ScanAgainstATalker : public OverPty,
                           public ::testing::WithParamInterface<ktz::sim::Hablador> {};

TEST_P(ScanAgainstATalker, NeverTakesItForTheBoard) {
  ktz::sim::HabladorPty otro(GetParam());
  const std::string antes =
      "[Settings]\nModo=0\nPuerto=2\nBaudios=19200\n[Puertos]\nCOM1=" + otro.RutaEsclavo() + "\n";
  ktz::prueba::GuardarBytes(dir.Archivo("Conf.ini"), antes);
  EXPECT_EQ(Correr({"scan", "--save"}), 1);
  EXPECT_EQ(salida.str(), "");
  EXPECT_THAT(errores.str(), HasSubstr("no se encontró la controladora"));
  EXPECT_THAT(errores.str(),
              HasSubstr("responde otro aparato, no la controladora, en " + otro.RutaEsclavo()));
  EXPECT_EQ(ktz::prueba::LeerBytes(dir.Archivo("Conf.ini")), antes);
}

TEST_P(ScanAgainstATalker, FindsTheBoardOnTheNextPort) {
  ktz::sim::HabladorPty otro(GetParam());
  ktz::sim::Controlador placa;
  ktz::sim::PtySerie pty(placa);
  ktz::prueba::GuardarBytes(dir.Archivo("Conf.ini"), "[Puertos]\nCOM1=" + otro.RutaEsclavo() +
                                                         "\nCOM2=" + pty.RutaEsclavo() + "\n");
  ASSERT_EQ(Correr({"--json", "scan", "--save"}), 0) << errores.str();
  EXPECT_THAT(salida.str(), HasSubstr("\"puerto\":\"COM2\""));
  EXPECT_EQ(LeerIni("Settings", "Puerto"), "2");
  EXPECT_EQ(LeerIni("Settings", "Baudios"), "9600");
}

INSTANTIATE_TEST_SUITE_P(Table, ScanAgainstATalker,
                         ::testing::Values(ktz::sim::Hablador::Nmea, ktz::sim::Hablador::Modem,
                                           ktz::sim::Hablador::Ruido),
                         [](const auto& info) {
                           switch (info.param) {
                             case ktz::sim::Hablador::Nmea:
                               return std::string("Nmea");
                             case ktz::sim::Hablador::Modem:
                               return std::string("ModemOk");
                             case ktz::sim::Hablador::Ruido:
                               return std::string("Noise");
                           }
                           return std::string();
                         });

TEST_F(OverPty, TheModemIsAskedAndAnswersButNotAsTheBoard) {
  // The one talker that stays quiet until asked: it is asked, and its "OK" does not do.
  ktz::sim::HabladorPty modem(ktz::sim::Hablador::Modem);
  sistema = {{0, modem.RutaEsclavo()}};
  EXPECT_EQ(Correr({"scan"}), 1);
  EXPECT_GT(modem.Recibidos(), 0u);
}

TEST_F(OverPty, AReadOnlySettingsFileIsLeftAloneAndSaidSo) {
  if (::geteuid() == 0) GTEST_SKIP() << "root may write a read-only file";
  ktz::sim::Controlador placa;
  ktz::sim::PtySerie pty(placa);
  const std::string antes = "[Settings]\nBaudios=9600\n";
  ktz::prueba::GuardarBytes(dir.Archivo("Conf.ini"), antes);
  std::filesystem::permissions(dir.Archivo("Conf.ini"), std::filesystem::perms::owner_read);
  EXPECT_EQ(Correr({"--port", pty.RutaEsclavo(), "speed", "57600"}), 1);
  EXPECT_THAT(errores.str(), HasSubstr("no se pudo escribir la configuración"));
  EXPECT_EQ(ktz::prueba::LeerBytes(dir.Archivo("Conf.ini")), antes);
}

TEST_F(OverPty, ABoardThatDropsTheLineIsOneSentence) {
  ktz::sim::Controlador placa;
  auto f = placa.LeerFallas();
  f.desconectarTras = 3;
  placa.FijarFallas(f);
  ktz::sim::PtySerie pty(placa);
  EXPECT_EQ(Correr({"--port", pty.RutaEsclavo(), "get"}), 1);
  const auto texto = errores.str();
  EXPECT_EQ(std::count(texto.begin(), texto.end(), '\n'), 1) << texto;
  EXPECT_THAT(texto, HasSubstr("no se pudo leer la posición del canal 4"));
}

TEST_F(OverPty, APortThatIsNotThereIsOneSentenceNamingIt) {
  EXPECT_EQ(Correr({"--port", "/dev/ttyNoHay9", "get"}), 1);
  EXPECT_THAT(errores.str(), HasSubstr("no se pudo abrir la controladora (COM1 (/dev/ttyNoHay9) a "
                                       "9600 baudios): no such file or directory"));
}

// With --json, a port that does not open says why as the local API's code, beside the sentence:
// a script tells a missing device from one that is no serial port without reading the words.
TEST_F(OverPty, JsonCarriesWhyThePortDidNotOpen) {
  const std::string archivo = dir.Archivo("no-es-puerto");
  ktz::prueba::GuardarBytes(archivo, "texto");
  const std::pair<std::string, std::string> casos[] = {
      {"/dev/ttyNoHay9", "no_encontrada"},
      {archivo, "no_es_serie"},
  };
  for (const auto& [ruta, motivo] : casos) {
    SCOPED_TRACE(ruta);
    EXPECT_EQ(Correr({"--json", "--port", ruta, "get", "1"}), 1);
    const auto json = nlohmann::json::parse(salida.str());
    EXPECT_EQ(json.value("ok", true), false);
    EXPECT_EQ(json.value("motivo", ""), motivo);
    EXPECT_EQ(json.value("dispositivo", ""), "COM1 (" + ruta + ")");
    EXPECT_THAT(json.value("error", ""), HasSubstr("no se pudo abrir la controladora"));
    EXPECT_THAT(errores.str(), HasSubstr("; revise el puerto elegido."));
  }
}

// A device this user may not open: as user nobody (the tests run as root, whom no mode stops),
// in a child process, the tool's --json says sin_permiso, and the sentence says what to do.
TEST_F(OverPty, JsonSaysADeviceWithoutPermissionIsNotPermitted) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to run the tool as a second user (nobody)";
  const passwd* nadie = ::getpwnam("nobody");
  if (nadie == nullptr) GTEST_SKIP() << "no user 'nobody' on this system";
  ktz::sim::Controlador placa;
  ktz::sim::PtySerie pty(placa);
  // Root's alone: nobody may neither read nor write it, nor make lock files in the folder.
  ASSERT_EQ(::chown(pty.RutaEsclavo().c_str(), 0, 0), 0);
  ASSERT_EQ(::chmod(pty.RutaEsclavo().c_str(), 0600), 0);
  int tubo[2];
  ASSERT_EQ(::pipe(tubo), 0);
  const pid_t hijo = ::fork();
  if (hijo == 0) {
    ::close(tubo[0]);
    if (::setgroups(0, nullptr) != 0 || ::setgid(nadie->pw_gid) != 0 ||
        ::setuid(nadie->pw_uid) != 0) {
      ::_exit(98);
    }
    const int estado = Correr({"--json", "--port", pty.RutaEsclavo(), "get", "1"});
    const std::string texto = salida.str() + "\n" + errores.str();
    if (::write(tubo[1], texto.data(), texto.size()) < 0) ::_exit(97);
    ::_exit(estado);
  }
  ::close(tubo[1]);
  std::string leido;
  char b[4096];
  for (ssize_t n; (n = ::read(tubo[0], b, sizeof b)) > 0;)
    leido.append(b, static_cast<std::size_t>(n));
  ::close(tubo[0]);
  int estado = 0;
  ASSERT_EQ(::waitpid(hijo, &estado, 0), hijo);
  ASSERT_TRUE(WIFEXITED(estado));
  ASSERT_EQ(WEXITSTATUS(estado), 1) << leido;
  const auto json = nlohmann::json::parse(leido.substr(0, leido.find('\n')));
  EXPECT_EQ(json.value("motivo", ""), "sin_permiso");
  EXPECT_THAT(json.value("error", ""),
              HasSubstr("permission denied (" + pty.RutaEsclavo() +
                        "); este usuario no puede abrir el puerto: añádalo al grupo"));
  EXPECT_TRUE(placa.registro().Mensajes().empty());
}

// The tool keeps to the lock file another program holds on the port, as root too (whom the
// terminal's exclusive mode lets through), writes nothing to the port and says who holds it.
TEST_F(OverPty, APortAnotherProgramHoldsIsRefusedNamingTheHolder) {
  ktz::sim::Controlador placa;
  ktz::sim::PtySerie pty(placa);
  const pid_t otro = ::fork();
  if (otro == 0) {
    ::pause();
    ::_exit(0);
  }
  ASSERT_GT(otro, 0);
  char cerrojo[64];
  std::snprintf(cerrojo, sizeof cerrojo, "%10d\nminicom\n", static_cast<int>(otro));
  ktz::prueba::GuardarBytes(ktz::cli::CerrojoPuerto::Ruta(dir.Ruta().string(), pty.RutaEsclavo()),
                            cerrojo);
  EXPECT_EQ(Correr({"--json", "--port", pty.RutaEsclavo(), "get"}), 1);
  EXPECT_THAT(errores.str(), HasSubstr("lo está usando otro programa (minicom, pid " +
                                       std::to_string(otro) + "); ciérrelo y vuelva a intentarlo"));
  const auto json = nlohmann::json::parse(salida.str());
  EXPECT_EQ(json.value("motivo", ""), "en_uso");
  EXPECT_EQ(json["poseedor"], (nlohmann::json{{"pid", otro}, {"programa", "minicom"}}));
  EXPECT_TRUE(placa.registro().Mensajes().empty());
  // Once that program is gone, its lock is stale and the port is the tool's.
  ::kill(otro, SIGKILL);
  ::waitpid(otro, nullptr, 0);
  EXPECT_EQ(Correr({"--port", pty.RutaEsclavo(), "get"}), 0) << errores.str();
}

}  // namespace
