/*
 * Drives the ktz-servo28-cli command line through BancoFalso, a bench that holds a simulated
 * board, a scripted serial port on a virtual clock, an in-process HID stack, a test directory and
 * captured output and error streams. Each test sets the board's faults, positions or settings
 * file, runs one or more command lines with banco.Correr, then checks three things: the exit
 * status, the exact text or JSON printed, and the messages the board logged. The statuses seen are
 * 0 for success, 1 for a failure on the link or on a write, 2 for wrong usage and 128 plus the
 * signal when interrupted. The Commands fixture fills a pose with the values 1 to 28 and offers
 * helpers that swap the placeholder "POSE" for the pose's path and read or write Conf.ini.
 * Parameterised suites add tables of commands, usage errors, scan replies and unwritable settings.
 * Board messages address channels by index, so CLI channel n appears as index n - 1.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>

#include "banco_falso.h"
#include "casos_ordenes.h"
#include "poses/pose.h"
#include "settings/funciones.h"

using namespace std::chrono_literals;
using ktz::prueba::BancoFalso;
using ktz::prueba::CasoOrden;
using ::testing::AllOf;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

namespace {

// Common fixture: every test gets a fresh bench, a pose and the path the pose will be saved to;
// nothing is written to disk until a test calls GuardarPose.
class Commands : public ::testing::Test {
 protected:
  void SetUp() override {
    // The values 1 to 28 differ from each other and from the 128 that an untouched board channel
    // reports, so a test can tell pose values from board values.
    for (int c = 0; c < 28; ++c) {
      pose.posiciones[static_cast<std::size_t>(c)] = static_cast<std::uint8_t>(1 + c);
    }
    // Only the path is set here; the file does not exist until saved, which the WrongUsage cases
    // rely on to get "no se puede leer".
    rutaPose = banco.dir.Archivo("pose.json");
  }

  // Takes the arguments by value and returns the copy with each element equal to "POSE" replaced
  // by rutaPose; any other element is left as it is.
  std::vector<std::string> ConPose(std::vector<std::string> args) {
    for (auto& a : args) {
      if (a == "POSE") a = rutaPose;
    }
    return args;
  }

  // Writes one key of Conf.ini in the bench directory through the same Funciones the program
  // reads, so a test can set up settings as the panel would have left them.
  void Ini(const std::string& seccion, const std::string& clave, const std::string& valor) {
    ktz::settings::Funciones f(banco.dir.Ruta().string(), banco.ev);
    f.EscribirIni("Conf.ini", seccion, clave, valor);
  }
  // Returns "(nada)" when the key is absent, so a missing key reads differently from a key with an
  // empty value.
  std::string LeerIni(const std::string& seccion, const std::string& clave) {
    ktz::settings::Funciones f(banco.dir.Ruta().string(), banco.ev);
    return f.LeerIni("Conf.ini", seccion, clave, "(nada)");
  }

  // gtest builds a new fixture object for each test, so faults, positions and captured output
  // never carry over from one test to the next.
  BancoFalso banco;
  ktz::poses::Pose pose;
  std::string rutaPose;
};

// ---- Each command's bytes, over USB (the in-process HID stack) ----

class CommandBytesOverUsb : public Commands, public ::testing::WithParamInterface<CasoOrden> {};

// Each table case runs with "--usb" in front. The bytes the board logs must equal the case's
// expected messages exactly, nothing may reach standard error and the serial port must see no
// call.
TEST_P(CommandBytesOverUsb, TheBoardReceivesExactlyTheseMessages) {
  const auto& caso = GetParam();
  banco.EnchufarUsb();
  // The pose is saved first because some table commands name it through POSE.
  ASSERT_TRUE(ktz::poses::GuardarPose(rutaPose, pose));
  auto args = ConPose(caso.argumentos);
  args.insert(args.begin(), "--usb");
  ASSERT_EQ(banco.Correr(args), 0) << banco.errores.str();
  EXPECT_EQ(banco.Recibidos(), caso.esperados);
  EXPECT_EQ(banco.errores.str(), "");
  EXPECT_TRUE(banco.puerto.llamadas.empty()) << "the serial port was touched";
}

// The name generator labels each instance with the case's nombre, so those names must be unique
// and valid as gtest names.
INSTANTIATE_TEST_SUITE_P(Table, CommandBytesOverUsb,
                         ::testing::ValuesIn(ktz::prueba::CasosOrdenes()),
                         [](const auto& info) { return std::string(info.param.nombre); });

// ---- The same over the serial link (a scripted port on the virtual clock) ----

class CommandBytesOverSerial : public Commands, public ::testing::WithParamInterface<CasoOrden> {};

// Same table without --usb, so the default serial link is used.
TEST_P(CommandBytesOverSerial, TheBoardReceivesExactlyTheseMessagesOrTheCommandIsRefused) {
  const auto& caso = GetParam();
  ASSERT_TRUE(ktz::poses::GuardarPose(rutaPose, pose));
  const int estado = banco.Correr(ConPose(caso.argumentos));
  // Cases marked soloUsb must be refused as wrong usage, with exit 2, before any byte reaches the
  // board.
  if (caso.soloUsb) {
    EXPECT_EQ(estado, 2);
    EXPECT_THAT(banco.errores.str(), HasSubstr("solo va por USB"));
    EXPECT_TRUE(banco.Recibidos().empty());
    return;
  }
  ASSERT_EQ(estado, 0) << banco.errores.str();
  EXPECT_EQ(banco.Recibidos(), caso.esperados);
  EXPECT_EQ(banco.errores.str(), "");
}

INSTANTIATE_TEST_SUITE_P(Table, CommandBytesOverSerial,
                         ::testing::ValuesIn(ktz::prueba::CasosOrdenes()),
                         [](const auto& info) { return std::string(info.param.nombre); });

// The link says when a PWM read got no answer, as it does for a position: a 0 is the board's, with
// no position read to check it.
// A board that answers 450 ms late over USB: "pwm" and "get" print right values or fail, never a
// late answer as another's.
TEST_F(Commands, ALateUsbBoardGivesRightValuesOrAFailure) {
  // Channel 3 gets a known PWM pair and position while the board still answers promptly, so the
  // later reads have known right answers.
  banco.EnchufarUsb();
  ASSERT_EQ(banco.Correr({"--usb", "pwm", "3", "20", "30"}), 0);
  ASSERT_EQ(banco.Correr({"--usb", "set", "3=77"}), 0);
  // The faults are read, changed and written back, so only the delay changes and every other fault
  // setting stays as it was.
  auto fallas = banco.placa.LeerFallas();
  fallas.retardo = 450ms;
  banco.placa.FijarFallas(fallas);
  // Each pair holds a command and the exact output it must print if it succeeds.
  for (const auto& [orden, bien] :
       {std::pair<std::vector<std::string>, std::string>{{"--usb", "pwm", "3"}, "3 20 30\n"},
        {{"--usb", "get", "3"}, "3 77\n"}}) {
    // Standard output is emptied before each run, so the comparison covers this command's output
    // only.
    banco.salida.str("");
    const int estado = banco.Correr(orden);
    // Either outcome passes. A run may not exit 0 with a wrong value, and a failed run may not
    // print anything.
    if (estado == 0) {
      EXPECT_EQ(banco.salida.str(), bien);
    } else {
      EXPECT_EQ(estado, 1);
      EXPECT_EQ(banco.salida.str(), "");
      EXPECT_THAT(banco.LineasError(), ElementsAre(HasSubstr("no respondió a tiempo")));
    }
  }
}

TEST_F(Commands, APwmReadOfZeroIsAValueAndASilentBoardAFailure) {
  banco.EnchufarUsb();
  // Writing 0 and 0 to channel 2 makes the read return zeros, which must still be printed as a
  // value.
  ASSERT_EQ(banco.Correr({"--usb", "pwm", "2", "0", "0"}), 0);
  ASSERT_EQ(banco.Correr({"--usb", "pwm", "2"}), 0) << banco.errores.str();
  EXPECT_EQ(banco.salida.str(), "2 0 0\n");
  const auto r = banco.Recibidos();
  // Counted across both runs, the board logs four messages; the last two are 'Q' and 'R' for board
  // index 1, that is channel 2.
  ASSERT_EQ(r.size(), 4u);
  EXPECT_EQ(r[2], (std::vector<std::uint8_t>{'Q', 1}));
  EXPECT_EQ(r[3], (std::vector<std::uint8_t>{'R', 1}));

  auto fallas = banco.placa.LeerFallas();
  // With the board silent, the same read must fail with exit 1 instead of printing zeros.
  fallas.silencioso = true;
  banco.placa.FijarFallas(fallas);
  EXPECT_EQ(banco.Correr({"--usb", "pwm", "2"}), 1);
  EXPECT_THAT(banco.LineasError(), ElementsAre(HasSubstr("no se pudo leer el PWM del canal 2")));
}

TEST_F(Commands, APositionOfZeroIsAValueOverEitherLinkAndOnlySilenceIsAFailure) {
  banco.EnchufarUsb();
  // Board index 2 is channel 3; channel 4 keeps the untouched 128.
  banco.placa.FijarPosicion(2, 0);
  // The serial link runs first, then USB; the board is plugged in, so both links reach the same
  // simulated board.
  for (const bool usb : {false, true}) {
    SCOPED_TRACE(usb ? "USB" : "serial");
    std::vector<std::string> args{"get", "3", "4"};
    if (usb) args.insert(args.begin(), "--usb");
    EXPECT_EQ(banco.Correr(args), 0) << banco.errores.str();
    EXPECT_EQ(banco.salida.str(), "3 0\n4 128\n");
    EXPECT_EQ(banco.errores.str(), "");

    // Silence is switched on for the failing run and off again at the end of each pass, so the
    // next link starts with a board that answers.
    auto fallas = banco.placa.LeerFallas();
    fallas.silencioso = true;
    banco.placa.FijarFallas(fallas);
    EXPECT_EQ(banco.Correr(args), 1);
    // The single error line names channel 3, the first one read, and neither channel gets any
    // output.
    EXPECT_THAT(banco.LineasError(), ElementsAre(HasSubstr("canal 3")));
    EXPECT_EQ(banco.salida.str(), "");
    fallas.silencioso = false;
    banco.placa.FijarFallas(fallas);
  }

  // A PWM read of 0 on that channel: the position read that checks it answers 0 too, and the
  // board is there.
  ASSERT_EQ(banco.Correr({"--usb", "pwm", "3", "0", "0"}), 0) << banco.errores.str();
  ASSERT_EQ(banco.Correr({"--usb", "pwm", "3"}), 0) << banco.errores.str();
  EXPECT_EQ(banco.salida.str(), "3 0 0\n");
}

// ---- Output ----

TEST_F(Commands, GetPrintsChannelAndPositionPerLineOrJson) {
  // Board index 2 is channel 3, so "get 3" shows 33 and the untouched channel 4 shows 128.
  banco.placa.FijarPosicion(2, 33);
  ASSERT_EQ(banco.Correr({"get", "3", "4"}), 0);
  EXPECT_EQ(banco.salida.str(), "3 33\n4 128\n");
  // With no settings written, the link is described as COM1 at 9600 baud. A channel that no pose
  // names gets "nombre": null.
  ASSERT_EQ(banco.Correr({"--json", "get", "3"}), 0);
  EXPECT_EQ(banco.salida.str(),
            "{\"demo\":false,\"enlace\":\"COM1 a 9600 baudios\",\"posiciones\":[{\"canal\":3,"
            "\"posicion\":33,\"nombre\":null}]}\n");
}

TEST_F(Commands, PoseSaveWritesWhatTheBoardHoldsAndKeepsTheNamesOfThePoseItReplaces) {
  // Board index 27 is channel 28. The pose saved before holds 28 there, so reading 9 back shows
  // that the board's value was written.
  banco.placa.FijarPosicion(27, 9);
  // Names are keyed by channel number, 28 here, and must survive the save while the positions are
  // replaced.
  pose.nombres = {{28, "pinza"}};
  ASSERT_TRUE(ktz::poses::GuardarPose(rutaPose, pose));
  ASSERT_EQ(banco.Correr({"pose", "save", rutaPose}), 0) << banco.errores.str();
  const auto leida = ktz::poses::LeerPose(rutaPose);
  ASSERT_TRUE(leida) << leida.Falla().Texto();
  EXPECT_EQ(leida->posiciones[27], 9);
  // Channel 1 comes back as the board's 128, not the 1 the replaced pose held.
  EXPECT_EQ(leida->posiciones[0], 128);
  EXPECT_EQ(leida->nombres, pose.nombres);
}

TEST_F(Commands, DemoSaysSoFirstOnStandardErrorAndInJson) {
  // With the bench's demo flag set, the output must say so once on standard error and as the first
  // member of the JSON object.
  banco.recursos.demo = true;
  ASSERT_EQ(banco.Correr({"--json", "set", "1=5"}), 0);
  const auto lineas = banco.LineasError();
  ASSERT_EQ(lineas.size(), 1u);
  EXPECT_THAT(lineas[0], HasSubstr("modo demo"));
  EXPECT_THAT(banco.salida.str(), StartsWith("{\"demo\":true,\"ok\":true"));
}

// ---- Settings: the panel's own file chooses the link ----

TEST_F(Commands, WithoutOptionsThePanelsLinkPortSpeedAndPortMapAreUsed) {
  // Modo 0 selects the serial link, Puerto gives the COM number and Baudios the speed, which the
  // port receives as "<baud>,N,8,1". The [Puertos] section maps a COM name to a device path.
  Ini("Settings", "Modo", "0");
  Ini("Settings", "Puerto", "3");
  Ini("Settings", "Baudios", "38400");
  Ini("Puertos", "COM3", "/dev/ttyUSB7");
  ASSERT_EQ(banco.Correr({"get", "1"}), 0) << banco.errores.str();
  EXPECT_EQ(banco.puerto.commPort, 3);
  EXPECT_EQ(banco.puerto.settings, "38400,N,8,1");
  EXPECT_EQ(banco.puertosFijados, (std::map<int, std::string>{{3, "/dev/ttyUSB7"}}));

  // The options override it; a device path opens that device.
  ASSERT_EQ(banco.Correr({"--port", "/dev/ttyACM0", "--baud", "115200", "get", "1"}), 0);
  // A device path is mapped to whichever COM number the tool picked, so the check looks it up
  // through commPort instead of naming a number.
  EXPECT_EQ(banco.puertosFijados.at(banco.puerto.commPort), "/dev/ttyACM0");
  EXPECT_EQ(banco.puerto.settings, "115200,N,8,1");
  // COM names are accepted in lower case; 12 lies inside the COM1 to COM16 range that the usage
  // table enforces.
  ASSERT_EQ(banco.Correr({"--port", "com12", "get", "1"}), 0);
  EXPECT_EQ(banco.puerto.commPort, 12);
}

TEST_F(Commands, ModoOneMeansUsbAndAnotherSettingsFileCanBeNamed) {
  banco.EnchufarUsb();
  // Modo 1 picks USB without any --usb option. The last logged message must have come over USB,
  // and the serial port must be untouched.
  Ini("Settings", "Modo", "1");
  ASSERT_EQ(banco.Correr({"get", "2"}), 0) << banco.errores.str();
  EXPECT_TRUE(banco.puerto.llamadas.empty());
  EXPECT_EQ(banco.placa.registro().Mensajes().back().enlace, ktz::sim::Enlace::Usb);

  // A second settings file holds Modo 0 and Puerto 5. --config makes the tool read it instead of
  // Conf.ini, so serial COM5 is used.
  ktz::prueba::GuardarBytes(banco.dir.Archivo("otro.ini"), "[Settings]\nModo=0\nPuerto=5\n");
  ASSERT_EQ(banco.Correr({"--config", banco.dir.Archivo("otro.ini"), "get", "2"}), 0);
  EXPECT_EQ(banco.puerto.commPort, 5);
}

TEST_F(Commands, SpeedWritesTheNewSpeedToTheSettingsAsThePanelsDialogDoes) {
  // speed tells the board and also saves Baudios=19200 to Conf.ini; afterwards the board's speed
  // index is 1.
  ASSERT_EQ(banco.Correr({"speed", "19200"}), 0) << banco.errores.str();
  EXPECT_EQ(LeerIni("Settings", "Baudios"), "19200");
  EXPECT_EQ(banco.placa.IndiceVelocidad(), 1);
}

TEST_F(Commands, PortsListsTheUsbBoardsTheLinkWouldFind) {
  banco.EnchufarUsb();
  // With one board plugged in, ports prints a single line: "usb" followed by that board's HID
  // path.
  ASSERT_EQ(banco.Correr({"ports"}), 0);
  EXPECT_EQ(banco.salida.str(), "usb " + banco.hid.Ruta(0) + "\n");
}

// ---- Writes that fail are failures ----

// A settings file that cannot be written: its folder is missing, or a folder stands in its place.
class UnwritableSettings : public Commands, public ::testing::WithParamInterface<const char*> {
 protected:
  // Returns the --config path for the current parameter. For "folder" it first creates a directory
  // named Conf.ini, so opening it as a file fails. Otherwise it points into the subfolder "falta",
  // which is never created.
  std::string Config() {
    const std::string caso = GetParam();
    if (caso == "folder") {
      std::filesystem::create_directory(banco.dir.Archivo("Conf.ini"));
      return banco.dir.Archivo("Conf.ini");
    }
    return banco.dir.Archivo("falta/Conf.ini");
  }
};

TEST_P(UnwritableSettings, SpeedSaysTheBoardChangedButTheFileDidNot) {
  // The run exits 1 even though the board took the new speed; the board is told before the file is
  // written, as the index check shows.
  EXPECT_EQ(banco.Correr({"--config", Config(), "--json", "speed", "19200"}), 1);
  EXPECT_EQ(banco.placa.IndiceVelocidad(), 1) << "the board was told first";
  // One line carries all three facts: the board's new speed, the failed write, and the key and
  // value to put in the file by hand.
  EXPECT_THAT(banco.LineasError(),
              ElementsAre(AllOf(HasSubstr("ya va a 19200 baudios"),
                                HasSubstr("no se pudo escribir la configuración"),
                                HasSubstr("Baudios=19200"))));
  const auto json = nlohmann::json::parse(banco.salida.str());
  EXPECT_EQ(json.at("ok"), false);
}

TEST_P(UnwritableSettings, ScanSaveSaysWhereItFoundTheBoardAndThatNothingWasSaved) {
  banco.EnchufarUsb();
  // The scan itself succeeds and prints where it found the board ("usb"), yet the run exits 1
  // because the save failed.
  EXPECT_EQ(banco.Correr({"--config", Config(), "scan", "--save"}), 1);
  EXPECT_EQ(banco.salida.str(), "usb\n");
  EXPECT_THAT(banco.LineasError(), ElementsAre(HasSubstr("no se pudo escribir la configuración")));
  // Calling Config() a second time is harmless: std::filesystem::create_directory returns false,
  // without throwing, when the directory already exists. The JSON form then reports found and
  // saved separately.
  EXPECT_EQ(banco.Correr({"--config", Config(), "--json", "scan", "--save"}), 1);
  const auto json = nlohmann::json::parse(banco.salida.str());
  EXPECT_EQ(json.at("encontrada"), true);
  EXPECT_EQ(json.at("guardada"), false);
  EXPECT_EQ(json.at("ok"), false);
}

// Each of the two values runs both tests above.
INSTANTIATE_TEST_SUITE_P(Table, UnwritableSettings, ::testing::Values("folder", "missingFolder"));

TEST_F(Commands, ScanSaveWritesItsKeysInOneGoAndSaysSaved) {
  banco.EnchufarUsb();
  Ini("Settings", "Modo", "0");
  // scan --save writes the link it found, so Modo goes from 0 to 1 because the board answered on
  // USB.
  ASSERT_EQ(banco.Correr({"--json", "scan", "--save"}), 0) << banco.errores.str();
  EXPECT_EQ(banco.salida.str(),
            "{\"demo\":false,\"encontrada\":true,\"enlace\":\"usb\",\"guardada\":true}\n");
  EXPECT_EQ(LeerIni("Settings", "Modo"), "1");
}

// ---- What the scan takes for the board ----

struct CasoBusqueda {
  // Instance name; the test also reads it to recognise the TalksUnasked case.
  const char* nombre;
  // Edits the board's faults before the scan runs.
  std::function<void(ktz::sim::Fallas&)> falla;
  // Whether the scan must accept what it heard as the board.
  bool esLaPlaca;
};

class ScanOverSerial : public Commands, public ::testing::WithParamInterface<CasoBusqueda> {};

// Serial scan on COM1 mapped to /dev/ttyUSB0. On acceptance, exactly the position reads of indices
// 0 and 1 reach the board, and one line gives the link, COM name, device and speed.
TEST_P(ScanOverSerial, OnlyTwoAnswersOfOneByteAndCarriageReturnWithQuietAroundThemQualify) {
  const auto& caso = GetParam();
  auto fallas = banco.placa.LeerFallas();
  caso.falla(fallas);
  banco.placa.FijarFallas(fallas);
  Ini("Puertos", "COM1", "/dev/ttyUSB0");
  // This is the only case whose setup is not a fault. The port delivers an unrequested line of
  // text 50 ms into the run, which must disqualify the port.
  if (std::string(caso.nombre) == "TalksUnasked") {
    banco.puerto.Recibir(50ms, "$GPGGA,123519\r\n");
  }
  EXPECT_EQ(banco.Correr({"scan"}), caso.esLaPlaca ? 0 : 1) << banco.errores.str();
  if (caso.esLaPlaca) {
    EXPECT_EQ(banco.salida.str(), "serie COM1 /dev/ttyUSB0 9600\n");
    EXPECT_EQ(banco.Recibidos(), (ktz::prueba::Mensajes{{'P', 0}, {'P', 1}}));
  } else {
    EXPECT_THAT(banco.LineasError(), ElementsAre(HasSubstr("no se encontró la controladora")));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, ScanOverSerial,
    ::testing::Values(CasoBusqueda{"TheBoard", [](ktz::sim::Fallas&) {}, true},
                      CasoBusqueda{"TheBoardAnsweringSlowlyByteByByte",
                                   [](ktz::sim::Fallas& f) {
                                     // A 100 ms delay with bytes arriving one at a time, 10 ms
                                     // apart, must still count as the board, so the scan has to
                                     // gather a split answer.
                                     f.retardo = 100ms;
                                     f.troceado = true;
                                     f.pausaEntreBytes = 10ms;
                                   },
                                   true},
                      CasoBusqueda{"Silent", [](ktz::sim::Fallas& f) { f.silencioso = true; },
                                   false},
                      CasoBusqueda{"NoCarriageReturn",
                                   [](ktz::sim::Fallas& f) { f.sinRetornoDeCarro = true; }, false},
                      CasoBusqueda{"Noise", [](ktz::sim::Fallas& f) { f.basura = true; }, false},
                      CasoBusqueda{"MoreAfterTheAnswer",
                                   [](ktz::sim::Fallas& f) {
                                     // Extra bytes after a well-formed answer disqualify it.
                                     f.rafaga = {'O', 'K'};
                                   },
                                   false},
                      CasoBusqueda{"AFixedAnswerIsStillTheBoard",
                                   [](ktz::sim::Fallas& f) {
                                     // A board that always answers the same fixed value is still
                                     // accepted; what is judged is the shape of the reply, not the
                                     // number.
                                     f.valorFijo = ktz::sim::ValorFijo{0, 13};
                                   },
                                   true},
                      CasoBusqueda{"TalksUnasked", [](ktz::sim::Fallas&) {}, false}),
    [](const auto& info) { return std::string(info.param.nombre); });

// An output whose every write fails, as standard output on a full disc does.
class SalidaLlena : public std::streambuf {
 protected:
  // overflow returns eof and xsputn accepts 0 bytes, so every write fails and the ostream sets
  // badbit.
  int_type overflow(int_type) override { return traits_type::eof(); }
  std::streamsize xsputn(const char*, std::streamsize) override { return 0; }
};

TEST_F(Commands, LostStandardOutputIsAFailureWithASentence) {
  SalidaLlena llena;
  std::ostream salida(&llena);
  // The resources are built by hand so that only standard output is replaced. The rest comes from
  // the bench, with a callback that ignores its argument and a lambda that returns no
  // PuertoDelSistema.
  ktz::cli::Recursos recursos{banco.ev,
                              banco.puerto,
                              [](const auto&) {},
                              banco.hid,
                              [] { return std::vector<ktz::cli::PuertoDelSistema>{}; },
                              [] { return 0; },
                              banco.dir.Ruta().string(),
                              salida,
                              banco.errores,
                              false};
  // The list covers a plain text result, a JSON result and a JSON usage error. Each must exit
  // non-zero and report the lost output.
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"get", "1"}, {"--json", "set", "1=5"}, {"--json", "mover"}}) {
    banco.errores.str("");
    // clear() resets the badbit left by the previous command, so each run starts on a good stream.
    salida.clear();
    EXPECT_NE(ktz::cli::EjecutarLinea(args, recursos), 0) << args.back();
    EXPECT_THAT(banco.errores.str(), HasSubstr("no se pudo escribir la salida estándar"))
        << args.back();
  }
}

// ---- Failures ----

TEST_F(Commands, ASilentBoardFailsAtTheFirstReadInOneSentenceWithinTheLinksBound) {
  auto fallas = banco.placa.LeerFallas();
  fallas.silencioso = true;
  banco.placa.FijarFallas(fallas);
  // Time is taken on the bench's virtual clock, so the measured span is exact.
  const auto antes = banco.ev.Ahora();
  EXPECT_EQ(banco.Correr({"get"}), 1);
  // One "P", its 15 ms pause and 300 ms time-out; not 28 of them.
  EXPECT_EQ(banco.ev.Ahora() - antes, 315ms);
  EXPECT_THAT(banco.LineasError(),
              ElementsAre("ktz-servo28-cli: no se pudo leer la posición del canal 1 (COM1 a 9600 "
                          "baudios): la controladora no respondió a tiempo; revise que esté "
                          "encendida, el cable y la velocidad."));
  EXPECT_EQ(banco.salida.str(), "");

  EXPECT_EQ(banco.Correr({"store", "--pose", rutaPose}), 2);  // no such pose file yet
  ASSERT_TRUE(ktz::poses::GuardarPose(rutaPose, pose));
  // With the pose file present, store goes on to read the board and fails there with exit 1,
  // naming channel 1.
  EXPECT_EQ(banco.Correr({"store", "--pose", rutaPose}), 1);
  EXPECT_THAT(banco.LineasError(),
              ElementsAre(HasSubstr("no se pudo guardar la posición de arranque del canal 1")));
}

TEST_F(Commands, AnAnswerWithoutItsCarriageReturnIsNoPosition) {
  auto fallas = banco.placa.LeerFallas();
  fallas.sinRetornoDeCarro = true;
  banco.placa.FijarFallas(fallas);
  // An answer that lacks its carriage return is rejected as incomplete instead of being parsed.
  EXPECT_EQ(banco.Correr({"get", "1"}), 1);
  EXPECT_THAT(banco.LineasError(), ElementsAre(HasSubstr("incompleta")));
}

// A board the user may not open is named, with the fix; not called missing.
TEST_F(Commands, AUsbBoardThatMayNotBeOpenedIsOneSentenceNamingTheFix) {
  banco.EnchufarUsb();
  // Opening board 0 is refused for lack of permission. The message must say the board is
  // connected, give its path and name the udev rule to install.
  banco.hid.NegarApertura(0, ktz::links::Motivo::SinPermiso);
  EXPECT_EQ(banco.Correr({"--usb", "get", "1"}), 1);
  EXPECT_THAT(banco.LineasError(),
              ElementsAre("ktz-servo28-cli: no se pudo abrir la controladora (USB): la "
                          "controladora está conectada (" +
                          banco.hid.Ruta(0) +
                          "), pero este usuario no tiene permiso para abrirla; instale la regla "
                          "udev 69-ktz-servo28.rules en /etc/udev/rules.d y vuelva a conectarla."));
  // Lifting the refusal lets the same command succeed, so the failure came only from the open.
  banco.hid.NegarApertura(0, std::nullopt);
  EXPECT_EQ(banco.Correr({"--usb", "get", "1"}), 0);
}

TEST_F(Commands, APortThatCannotOpenIsOneSentenceWithTheSystemsReason) {
  // The port's PortOpen call fails with the system's text, which the message repeats with a
  // lower-case first letter and a full stop at the end.
  banco.puerto.Fallar("PortOpen", "No such file or directory");
  EXPECT_EQ(banco.Correr({"--json", "set", "1=1"}), 1);
  EXPECT_THAT(banco.LineasError(),
              ElementsAre("ktz-servo28-cli: no se pudo abrir la controladora (COM1 a 9600 "
                          "baudios): no such file or directory."));
  // The JSON result still reports ok false.
  EXPECT_THAT(banco.salida.str(), HasSubstr("\"ok\":false"));
}

TEST_F(Commands, NoBoardOnUsbIsOneSentenceAndSilentUsbTooWithinTheLinksBound) {
  // EnchufarUsb has not been called yet, so USB finds no board.
  EXPECT_EQ(banco.Correr({"--usb", "get", "1"}), 1);
  EXPECT_THAT(banco.LineasError(), ElementsAre(HasSubstr("no se detecta la controladora por USB")));

  banco.EnchufarUsb();
  auto fallas = banco.placa.LeerFallas();
  fallas.silencioso = true;
  banco.placa.FijarFallas(fallas);
  // Time is measured on the real steady clock, not the bench's virtual one. The bound 28 × 300 ms
  // = 8.4 s would be reached if each of the 28 channels waited out its own time-out.
  const auto antes = std::chrono::steady_clock::now();
  EXPECT_EQ(banco.Correr({"--usb", "get"}), 1);
  EXPECT_THAT(banco.LineasError(), ElementsAre(HasSubstr("canal 1 (USB): la controladora no")));
  EXPECT_LT(std::chrono::steady_clock::now() - antes, 28 * 300ms) << "read on after a failure";
}

TEST_F(Commands, NeverFallsBackToTheSimulatorOrAnotherLink) {
  // USB asked for, no board there, a board answering on serial: still a failure.
  EXPECT_EQ(banco.Correr({"--usb", "set", "1=9"}), 1);
  EXPECT_TRUE(banco.Recibidos().empty());
}

// ---- Usage ----

struct CasoUso {
  const char* nombre;
  std::vector<std::string> argumentos;
  const char* motivo;
};

class WrongUsage : public Commands, public ::testing::WithParamInterface<CasoUso> {};

// Wrong usage exits 2 before any link opens. There must be one error line with the program prefix
// and the case's reason, no output, no port call and no board message.
TEST_P(WrongUsage, ExitsTwoWithOneLineAndTouchesNoPort) {
  const auto& caso = GetParam();
  EXPECT_EQ(banco.Correr(ConPose(caso.argumentos)), 2);
  const auto lineas = banco.LineasError();
  ASSERT_EQ(lineas.size(), 1u) << banco.errores.str();
  EXPECT_THAT(lineas[0], StartsWith("ktz-servo28-cli: "));
  EXPECT_THAT(lineas[0], HasSubstr(caso.motivo));
  EXPECT_EQ(banco.salida.str(), "");
  EXPECT_TRUE(banco.puerto.llamadas.empty());
  EXPECT_TRUE(banco.Recibidos().empty());
}

// With --json, the same reason also becomes the "error" member of a single JSON line, with ok and
// demo both false, and still appears once on standard error.
TEST_P(WrongUsage, WithJsonTheReasonIsAlsoOneErrorObjectOnStandardOutput) {
  const auto& caso = GetParam();
  std::vector<std::string> args = ConPose(caso.argumentos);
  args.insert(args.begin(), "--json");
  EXPECT_EQ(banco.Correr(args), 2);
  const std::string json = banco.salida.str();
  // Counting newlines first makes sure there is exactly one JSON line to parse.
  ASSERT_EQ(std::count(json.begin(), json.end(), '\n'), 1) << json;
  const auto objeto = nlohmann::json::parse(json);
  EXPECT_EQ(objeto.at("ok"), false);
  EXPECT_EQ(objeto.at("demo"), false);
  EXPECT_THAT(objeto.at("error").get<std::string>(), HasSubstr(caso.motivo));
  EXPECT_THAT(banco.LineasError(), ElementsAre(HasSubstr(caso.motivo)));
}

// Cases that name POSE get the fixture's path, which is never saved in this suite, so those cases
// fail with "no se puede leer". The table bounds channels to 1–28, positions to 1–255 and ports to
// COM1–COM16.
INSTANTIATE_TEST_SUITE_P(
    Table, WrongUsage,
    ::testing::Values(
        CasoUso{"NoCommand", {}, "falta la orden"},
        CasoUso{"UnknownCommand", {"mover"}, "orden desconocida: \"mover\""},
        CasoUso{"UnknownCommandAfterAnOptionsValue",
                {"--baud", "9600", "mover", "1"},
                "orden desconocida: \"mover\""},
        CasoUso{"PoseWithoutItsCommand", {"pose"}, "falta la orden de pose"},
        CasoUso{"UnknownPoseCommand",
                {"pose", "borrar", "x.json"},
                "orden desconocida: \"borrar\" (pose lleva save o load)"},
        CasoUso{
            "PortAboveThePanelsRange", {"--port", "COM17", "get"}, "los puertos son COM1 a COM16"},
        CasoUso{"SetWithoutPosition", {"set", "5"}, "CANAL=POSICION"},
        CasoUso{"Channel29", {"set", "29=3"}, "canal \"29\""},
        CasoUso{"Channel0", {"get", "0"}, "canal \"0\""},
        CasoUso{"PositionZero", {"set", "5=0"}, "posición \"0\""},
        CasoUso{"Position256", {"all", "256"}, "posición \"256\""},
        CasoUso{"AllTwoValues", {"all", "1", "2"}, "28 posiciones"},
        CasoUso{"PwmTwoValues", {"pwm", "3", "4"}, "CANAL INICIO ANCHO"},
        CasoUso{"PwmValueTooBig", {"pwm", "3", "4", "256"}, "ancho del PWM"},
        CasoUso{"UnknownSpeed", {"speed", "1234"}, "valor no válido"},
        CasoUso{"UsbAndPort", {"--usb", "--port", "COM1", "get"}, "incompatibles"},
        CasoUso{"PlayWithoutFile", {"play"}, "falta"},
        CasoUso{"NegativeLoop", {"play", "x.json", "--loop", "-1"}, "valor no válido"},
        CasoUso{"PoseMissingFile", {"pose", "load", "POSE"}, "no se puede leer"},
        CasoUso{"BadPoseForAll", {"all", "--pose", "POSE"}, "no se puede leer"},
        CasoUso{"ServeOnALinkOfItsOwn", {"--usb", "serve"}, "serve usa el enlace"},
        CasoUso{"ServeIgnoringLimits", {"serve", "--ignore-limits"}, "serve usa el enlace"},
        CasoUso{"ServeLoopWithoutPlay", {"serve", "--loop", "2"}, "--play"},
        CasoUso{"ServeSettingsNotConfIni", {"--config", "otro.ini", "serve"}, "Conf.ini"},
        CasoUso{"ServeMissingSequence", {"serve", "--play", "POSE"}, "no se puede leer"}),
    [](const auto& info) { return std::string(info.param.nombre); });

TEST_F(Commands, ABadSequenceSendsNothingAtAll) {
  // The sequence's only step, on the second line of the file, names pose "x". The error must cite
  // the file with ":2:", and the port must see no call.
  ktz::prueba::GuardarBytes(rutaPose,
                            "{\"formato\": \"ktz-servo28-secuencia\", \"version\": 1,\n"
                            "\"pasos\": [{\"pose\": \"x\"}]}\n");
  EXPECT_EQ(banco.Correr({"play", rutaPose}), 2);
  EXPECT_THAT(banco.LineasError(), ElementsAre(HasSubstr(rutaPose + ":2: ")));
  EXPECT_TRUE(banco.puerto.llamadas.empty());
}

class HelpOnEveryCommand : public Commands,
                           public ::testing::WithParamInterface<std::vector<std::string>> {};

// Appends --help to each command path. Its usage text must contain "Uso: ktz-servo28-cli" followed
// by that path; for example {"pose","save"} gives "Uso: ktz-servo28-cli pose save".
TEST_P(HelpOnEveryCommand, PrintsItsUsageAndExitsZero) {
  auto args = GetParam();
  args.push_back("--help");
  EXPECT_EQ(banco.Correr(args), 0);
  std::string uso = "Uso: ktz-servo28-cli";
  // GetParam() is read again instead of args, so "--help" is left out of the expected text.
  for (const auto& a : GetParam()) uso += " " + a;
  EXPECT_THAT(banco.salida.str(), HasSubstr(uso));
  EXPECT_TRUE(banco.puerto.llamadas.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Table, HelpOnEveryCommand,
    ::testing::Values(std::vector<std::string>{}, std::vector<std::string>{"ports"},
                      std::vector<std::string>{"scan"}, std::vector<std::string>{"get"},
                      std::vector<std::string>{"set"}, std::vector<std::string>{"all"},
                      std::vector<std::string>{"store"}, std::vector<std::string>{"speed"},
                      std::vector<std::string>{"pwm"}, std::vector<std::string>{"id"},
                      std::vector<std::string>{"pose"}, std::vector<std::string>{"pose", "save"},
                      std::vector<std::string>{"pose", "load"}, std::vector<std::string>{"play"},
                      std::vector<std::string>{"serve"}));

// ---- Signals ----

TEST_F(Commands, CtrlCDuringPlayStopsAfterTheStepInFlight) {
  // The pose and the sequence both sit in the bench directory, and the step names the pose by its
  // file name alone.
  ASSERT_TRUE(ktz::poses::GuardarPose(rutaPose, pose));
  const auto secuencia = banco.dir.Archivo("s.json");
  ktz::prueba::GuardarBytes(secuencia,
                            "{\"formato\": \"ktz-servo28-secuencia\", \"version\": 1, \"pasos\": "
                            "[{\"pose\": \"pose.json\", \"duracion\": 2}]}");
  // Every write on the scripted port takes this long, which lets the test check when the last
  // frame finished leaving.
  banco.puerto.DuracionEnvio(30208us);
  // The original hook is kept and called from the wrapper, so the port behaves as before while the
  // time of each write is recorded.
  auto alEscribir = banco.puerto.alEscribir;
  ktz::anfitrion::Instante ultima{};
  banco.puerto.alEscribir = [&](const std::string& e) {
    ultima = banco.ev.Ahora();
    alEscribir(e);
  };
  // The 28 reads take about 28 x 15.5 ms; the signal comes in the middle of the motion.
  banco.ev.Programar(1s, [this] { banco.senal = SIGINT; });
  // The run must end because of the signal, exiting 128 + SIGINT.
  EXPECT_EQ(banco.Correr({"play", secuencia, "--loop", "0"}), 128 + SIGINT);
  const auto recibidos = banco.Recibidos();
  ASSERT_GT(recibidos.size(), 28u);
  // After the 28 reads, every message is a 29-byte frame.
  for (std::size_t i = 28; i < recibidos.size(); ++i) EXPECT_EQ(recibidos[i].size(), 29u);
  // 2000 / 31 is 64 in integer division, so at most 91 messages may arrive, fewer than a full
  // two-second step of 31 ms frames would send.
  EXPECT_LT(recibidos.size(), 28u + 2000 / 31);
  // Nothing after the signal; the program closed the port only once the last "T" had left.
  EXPECT_LT(ultima - ktz::anfitrion::Instante{}, 1h + 1s);
  // The clock ends at least one send duration after the last write began, so the run did not end
  // while that frame was still being sent.
  EXPECT_GE(banco.ev.Ahora(), ultima + 30208us);
  EXPECT_THAT(banco.LineasError(), ElementsAre(HasSubstr("detenido por Ctrl+C")));
}

}  // namespace

// ---- set with a speed in the settings: paced as the panel paces it ----

class SetPaced : public Commands {
 protected:
  void SetUp() override {
    Commands::SetUp();
    // Board index 4 (channel 5) starts at 151 and index 5 (channel 6) at 100, which gives ramps of
    // known length.
    banco.placa.FijarPosicion(4, 151);
    banco.placa.FijarPosicion(5, 100);
    // Records the virtual time and the bytes of every message the board logs, in order of arrival.
    banco.placa.registro().AlAnotar([this](const ktz::sim::MensajeRecibido& m) {
      llegadas.emplace_back(banco.ev.Ahora(), m.bytes);
    });
  }
  std::vector<std::pair<ktz::anfitrion::Instante, std::vector<std::uint8_t>>> llegadas;
};

TEST_F(SetPaced, ALimitedChannelIsReadThenRampedAndTheToolEndsOnceTheTargetIsSent) {
  // Velocidad5 limits channel 5 to 50 units a second. From 151 to 200 is 49 units, about 0.98 s.
  Ini("Canales", "Velocidad5", "50");
  const auto inicio = banco.ev.Ahora();
  ASSERT_EQ(banco.Correr({"set", "5=200"}), 0) << banco.errores.str();
  const auto fin = banco.ev.Ahora();
  ASSERT_GE(llegadas.size(), 3u);
  // The current position is read first, so the ramp starts where the servo stands.
  EXPECT_EQ(llegadas[0].second, (std::vector<std::uint8_t>{'P', 4}));
  const auto desde = llegadas[0].first;
  int anterior = 151;
  auto antes = desde;
  for (std::size_t i = 1; i < llegadas.size(); ++i) {
    const auto& [cuando, bytes] = llegadas[i];
    ASSERT_EQ(bytes.size(), 3u);
    EXPECT_EQ(bytes[0], 'S');
    EXPECT_EQ(bytes[1], 4);
    const double t = std::chrono::duration<double>(cuando - antes).count();
    // Each step may cover at most 50 units per second of elapsed time plus one unit of slack. A 31
    // ms gap, for example, allows 50 × 0.031 + 1 = 2.55, so 2 units.
    EXPECT_LE(std::abs(bytes[2] - anterior), 50 * t + 1.0) << i;
    anterior = bytes[2];
    antes = cuando;
  }
  EXPECT_EQ(llegadas.back().second, (std::vector<std::uint8_t>{'S', 4, 200}));
  // 49 units at 50 a second, in frames of the line's pace at 9600 baud (31 ms).
  const double duracion = std::chrono::duration<double>(llegadas.back().first - desde).count();
  EXPECT_NEAR(duracion, 0.98, 0.032);
  EXPECT_LE(fin - llegadas.back().first, std::chrono::milliseconds(10))
      << "it returns once the last message has left";
  // The run cannot end before the ramp's 0.98 s has passed.
  EXPECT_GE(fin - inicio, std::chrono::milliseconds(980));
  EXPECT_EQ(banco.placa.Posicion(4), 200);
}

TEST_F(SetPaced, WithoutTheKeyOneSAsBeforeAndSeveralLimitedOnesGoInOneTAFrame) {
  // With no Canales key, a single S goes straight to the target and no read is sent.
  ASSERT_EQ(banco.Correr({"set", "5=200"}), 0) << banco.errores.str();
  ASSERT_EQ(llegadas.size(), 1u);
  EXPECT_EQ(llegadas[0].second, (std::vector<std::uint8_t>{'S', 4, 200}));

  llegadas.clear();
  banco.placa.FijarPosicion(4, 151);
  // Channels 5 and 6 are now limited to 100 a second, each 20 units from its target (151 to 171
  // and 100 to 80). Channel 7 has no limit.
  Ini("Canales", "Velocidad5", "100");
  Ini("Canales", "Velocidad6", "100");
  ASSERT_EQ(banco.Correr({"set", "5=171", "6=80", "7=9"}), 0) << banco.errores.str();
  // The unlimited one at once, then the 28 reads, then "T"s.
  ASSERT_GT(llegadas.size(), 30u);
  // The unlimited channel 7 (index 6) goes first, as an S.
  EXPECT_EQ(llegadas[0].second, (std::vector<std::uint8_t>{'S', 6, 9}));
  // Next comes one position read for each of the 28 channels, before any T frame.
  for (int i = 0; i < 28; ++i) EXPECT_EQ(llegadas[1 + i].second[0], 'P');
  for (std::size_t i = 29; i < llegadas.size(); ++i) {
    const auto& bytes = llegadas[i].second;
    ASSERT_EQ(bytes.size(), 29u);
    EXPECT_EQ(bytes[0], 'T');
    // In each T frame, byte k is channel k: channel 1 stays at 128 and channel 7 at the 9 just
    // sent.
    EXPECT_EQ(bytes[7], 9) << "the others where they stand";
    EXPECT_EQ(bytes[1], 128);
  }
  // The last frame holds both targets.
  EXPECT_EQ(llegadas.back().second[5], 171);
  EXPECT_EQ(llegadas.back().second[6], 80);
}

TEST_F(SetPaced, AChannelWhoseReadFailsGoesAtOnce) {
  Ini("Canales", "Velocidad5", "50");
  // A fresh Fallas object sets only silencioso and leaves every other field at its default.
  ktz::sim::Fallas fallas;
  fallas.silencioso = true;
  banco.placa.FijarFallas(fallas);
  ASSERT_EQ(banco.Correr({"set", "5=200"}), 0) << banco.errores.str();
  // The read goes out and gets no answer, so the target follows at once in a single S, and the
  // exit status stays 0.
  ASSERT_EQ(llegadas.size(), 2u);
  EXPECT_EQ(llegadas[0].second, (std::vector<std::uint8_t>{'P', 4}));
  EXPECT_EQ(llegadas[1].second, (std::vector<std::uint8_t>{'S', 4, 200}));
}

TEST_F(SetPaced, AllHoldsALimitedChannelWhereItStandsInTheTThenRampsIt) {
  Ini("Canales", "Velocidad5", "100");
  // all 200 sets every channel, but channel 5 is limited and so cannot jump.
  ASSERT_EQ(banco.Correr({"all", "200"}), 0) << banco.errores.str();
  // The 28 reads, one "T" with channel 5 where it stands, then channel 5 alone in "S".
  ASSERT_GT(llegadas.size(), 30u);
  for (int i = 0; i < 28; ++i) EXPECT_EQ(llegadas[static_cast<std::size_t>(i)].second[0], 'P');
  const auto& t = llegadas[28].second;
  ASSERT_EQ(t.size(), 29u);
  EXPECT_EQ(t[0], 'T');
  // T byte 5 keeps channel 5 at its current 151, while the unlimited channel 6 jumps from 100 to
  // 200.
  EXPECT_EQ(t[5], 151);
  EXPECT_EQ(t[6], 200);
  int anterior = 151;
  auto antes = llegadas[28].first;
  // After the T frame, only S messages for index 4 follow, ramping channel 5 under the same bound
  // as above, now at 100 units a second.
  for (std::size_t i = 29; i < llegadas.size(); ++i) {
    const auto& [cuando, bytes] = llegadas[i];
    ASSERT_EQ(bytes.size(), 3u);
    EXPECT_EQ(bytes[0], 'S');
    EXPECT_EQ(bytes[1], 4);
    const double lapso = std::chrono::duration<double>(cuando - antes).count();
    EXPECT_LE(std::abs(bytes[2] - anterior), 100 * lapso + 1.0) << i;
    anterior = bytes[2];
    antes = cuando;
  }
  EXPECT_EQ(llegadas.back().second, (std::vector<std::uint8_t>{'S', 4, 200}));
  EXPECT_EQ(banco.placa.Posicion(4), 200);
}
