#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "anfitrion/falla.h"
#include "dobles/eventos_falsos.h"
#include "links/modulo_usb.h"
#include "sim/controlador.h"
#include "sim/hid_virtual.h"

using ktz::anfitrion::Icono;
using ktz::dobles::EventosFalsos;
using ktz::dobles::MensajesGrabados;
using ktz::links::ModuloUSB;
using ktz::sim::Controlador;
using ktz::sim::Longitudes;
using ktz::sim::PlataformaHidVirtual;
using Bytes = std::vector<std::uint8_t>;

namespace {

constexpr std::uint16_t kVendedor = 0x1562;
constexpr std::uint16_t kProducto = 0x2312;
const char* const kNoSeDetecta = "No se detecta la controladora... Revise la conexión USB";

class DeslizadoresFijos : public ktz::links::Deslizadores {
 public:
  DeslizadoresFijos() {
    // Distinct values, so a byte out of place shows.
    for (int i = 0; i < 28; ++i) valores[i] = 101 + i;
  }
  int Valor(int indice) const override {
    if (falla) throw ktz::anfitrion::Falla("Control no disponible");
    return valores.at(indice);
  }
  std::array<int, 28> valores{};
  bool falla = false;
};

// The link against the virtual HID stack, with whatever interfaces a test stages. Its reads run on
// threads of their own, in real time; the loop's clock stands still meanwhile, and what is staged
// for now runs during the wait.
class ModuloUSBTest : public ::testing::Test {
 protected:
  ModuloUSBTest() { variables.Modo = 1; }

  void Silenciar(Controlador& c, bool silencioso = true) {
    auto fallas = c.LeerFallas();
    fallas.silencioso = silencioso;
    c.FijarFallas(fallas);
  }

  Bytes UltimoReporte(PlataformaHidVirtual::Id id) const {
    const auto escritos = hid.ReportesEscritos(id);
    return escritos.empty() ? Bytes{} : escritos.back();
  }

  Controlador controlador;
  Controlador otroControlador;
  PlataformaHidVirtual hid;
  ktz::settings::Variables variables;
  EventosFalsos ev;
  MensajesGrabados mensajes;
  DeslizadoresFijos deslizadores;
  ModuloUSB usb{variables, hid, ev, mensajes, deslizadores};
};

}  // namespace

// --- Finding the controller ---------------------------------------------------------------------

TEST_F(ModuloUSBTest, FindsTheControllerBehindInterfacesThatAreNotIt) {
  hid.AgregarSinDetalles();
  hid.AgregarNoSeAbre();
  hid.AgregarSinAtributos();
  hid.AgregarOtroDispositivo(kVendedor, 0x0001);  // right vendor, wrong product
  hid.AgregarOtroDispositivo(0x0001, kProducto);  // and the other way round
  const auto id = hid.AgregarControlador(controlador);

  usb.AbrirUSB(true);

  EXPECT_TRUE(usb.USBConectado());
  EXPECT_TRUE(mensajes.vistos.empty());
  // Only the controller's handle stays open; every other one opened was closed again.
  EXPECT_EQ(hid.HandlesAbiertos(), 1);
  controlador.FijarPosicion(3, 77);
  EXPECT_EQ(usb.LeerPosicion(3), 77);
  EXPECT_EQ(hid.ReportesEscritos(id).size(), 1u);
}

TEST_F(ModuloUSBTest, WithTwoControllersTheFirstEnumeratedIsUsed) {
  const auto primero = hid.AgregarControlador(controlador);
  const auto segundo = hid.AgregarControlador(otroControlador);
  usb.AbrirUSB(true);
  usb.EnviarPosicionServo(2, 200);
  EXPECT_EQ(hid.ReportesEscritos(primero).size(), 1u);
  EXPECT_TRUE(hid.ReportesEscritos(segundo).empty());
  EXPECT_EQ(controlador.Posicion(2), 200);
}

TEST_F(ModuloUSBTest, NotFoundShowsTheMessageOnlyWhenAsked) {
  hid.AgregarOtroDispositivo(0x046D, 0xC077);
  usb.AbrirUSB(false);
  EXPECT_FALSE(usb.USBConectado());
  EXPECT_TRUE(mensajes.vistos.empty());

  usb.AbrirUSB(true);
  EXPECT_FALSE(usb.USBConectado());
  ASSERT_EQ(mensajes.vistos.size(), 1u);
  EXPECT_EQ(mensajes.vistos[0].texto, kNoSeDetecta);
  EXPECT_EQ(mensajes.vistos[0].titulo, "Error");
  EXPECT_EQ(mensajes.vistos[0].icono, Icono::Critico);
}

TEST_F(ModuloUSBTest, AListThatCannotBeMadeMeansNotFound) {
  hid.AgregarControlador(controlador);
  hid.FallarListado(true);
  usb.AbrirUSB(true);
  EXPECT_FALSE(usb.USBConectado());
  ASSERT_EQ(mensajes.vistos.size(), 1u);
  EXPECT_EQ(mensajes.vistos[0].texto, kNoSeDetecta);
}

// With no controller, the start shows "not found" once; every slider move then searches again
// silently, and the searches leave nothing behind however many there are.
TEST_F(ModuloUSBTest, WithoutControllerEachMoveSearchesSilentlyAndLeaksNothing) {
  hid.AgregarOtroDispositivo(0x046D, 0xC077);
  usb.AbrirUSB(true);
  const int listados = hid.ListadosHechos();
  for (int i = 0; i < 10'000; ++i) usb.EnviarPosicionServo(i % 28, 1 + i % 255);
  EXPECT_EQ(hid.ListadosHechos(), listados + 10'000);
  EXPECT_EQ(mensajes.vistos.size(), 1u);
  EXPECT_EQ(hid.HandlesAbiertos(), 0);
  EXPECT_LE(hid.ListasVivas(), 1);
  EXPECT_EQ(hid.DatosPreparadosVivos(), 0);
}

// A controller that refuses every write is found again by each silent search; what the earlier
// open held is released first.
TEST_F(ModuloUSBTest, RepeatedReopensOfAFoundControllerLeakNothing) {
  const auto id = hid.AgregarControlador(controlador);
  usb.AbrirUSB(true);
  hid.FallarEscrituras(id, true);
  for (int i = 0; i < 10'000; ++i) usb.EnviarPosicionServo(0, 10);
  EXPECT_TRUE(usb.USBConectado());
  EXPECT_EQ(hid.HandlesAbiertos(), 1);
  EXPECT_EQ(hid.ListasVivas(), 1);
  EXPECT_EQ(hid.DatosPreparadosVivos(), 1);
}

TEST_F(ModuloUSBTest, ControllerPluggedInLaterIsFoundByTheNextFailedWrite) {
  const auto id = hid.AgregarControlador(controlador);
  hid.Desenchufar(id);
  usb.AbrirUSB(true);
  ASSERT_FALSE(usb.USBConectado());

  hid.Enchufar(id);
  usb.EnviarPosicionServo(4, 50);  // fails, searches, finds; not sent again
  EXPECT_TRUE(usb.USBConectado());
  EXPECT_TRUE(hid.ReportesEscritos(id).empty());
  usb.EnviarPosicionServo(4, 60);
  EXPECT_EQ(controlador.Posicion(4), 60);
}

TEST_F(ModuloUSBTest, UnplugDuringUseThenReplug) {
  const auto id = hid.AgregarControlador(controlador);
  usb.AbrirUSB(true);
  hid.Desenchufar(id);

  bool leida = true;
  EXPECT_EQ(usb.LeerPosicion(0, &leida), 0);  // "P" fails and does not search
  EXPECT_FALSE(leida);
  EXPECT_TRUE(usb.USBConectado());
  usb.EnviarPosicionServo(0, 30);  // "S" fails and searches: nothing there
  EXPECT_FALSE(usb.USBConectado());
  EXPECT_TRUE(mensajes.vistos.empty());
  EXPECT_EQ(hid.HandlesAbiertos(), 0);

  hid.Enchufar(id);
  usb.EnviarPosicionServo(0, 30);
  EXPECT_TRUE(usb.USBConectado());
  controlador.FijarPosicion(0, 99);
  EXPECT_EQ(usb.LeerPosicion(0), 99);
}

// --- Closing ------------------------------------------------------------------------------------

TEST_F(ModuloUSBTest, CloseBeforeOpenAndTwiceReleasesNothingAndShowsNothing) {
  usb.CerrarUSB();
  usb.CerrarUSB();
  EXPECT_TRUE(mensajes.vistos.empty());
  EXPECT_FALSE(usb.USBConectado());

  hid.AgregarControlador(controlador);
  usb.AbrirUSB(true);
  ASSERT_EQ(hid.HandlesAbiertos(), 1);
  usb.CerrarUSB();
  usb.CerrarUSB();
  EXPECT_EQ(hid.HandlesAbiertos(), 0);
  EXPECT_EQ(hid.ListasVivas(), 0);
  EXPECT_EQ(hid.DatosPreparadosVivos(), 0);
  EXPECT_TRUE(mensajes.vistos.empty());
  // Closing leaves the flag and the lengths: a write now fails for want of a handle.
  EXPECT_TRUE(usb.USBConectado());
  EXPECT_FALSE(usb.EscribirReporte());
}

TEST_F(ModuloUSBTest, BeforeAnyOpenEveryWriteFailsAndSearches) {
  const auto id = hid.AgregarControlador(controlador);
  EXPECT_FALSE(usb.EscribirReporte());
  EXPECT_EQ(hid.ListadosHechos(), 0);
  usb.EnviarPosicion();  // fails at once, then the silent search finds the controller
  EXPECT_TRUE(usb.USBConectado());
  EXPECT_EQ(hid.EscriturasIntentadas(id), 0);
}

// --- Report framing -----------------------------------------------------------------------------

TEST_F(ModuloUSBTest, OutputReportOf65CarriesTheWholeBufferBehindReportNumberZero) {
  const auto id = hid.AgregarControlador(controlador, Longitudes{65, 65});
  usb.AbrirUSB(true);
  usb.EnviarPosicion();
  Bytes esperado = {0, 'T'};
  for (int v : deslizadores.valores) esperado.push_back(static_cast<std::uint8_t>(v));
  esperado.resize(65, 0);
  EXPECT_EQ(UltimoReporte(id), esperado);
}

TEST_F(ModuloUSBTest, ShortOutputReportCutsTheCommand) {
  const auto id = hid.AgregarControlador(controlador, Longitudes{65, 9});
  usb.AbrirUSB(true);
  usb.EnviarPosicion();
  EXPECT_EQ(UltimoReporte(id), (Bytes{0, 'T', 101, 102, 103, 104, 105, 106, 107}));
}

TEST_F(ModuloUSBTest, LeftoversOfEarlierCommandsTravelBehindALaterOne) {
  const auto id = hid.AgregarControlador(controlador, Longitudes{65, 65});
  usb.AbrirUSB(true);
  usb.EnviarPosicion();
  usb.LeerPosicion(5);
  Bytes esperado = {0, 'P', 5};
  for (int canal = 1; canal < 28; ++canal) esperado.push_back(101 + canal);
  esperado.resize(65, 0);
  EXPECT_EQ(UltimoReporte(id), esperado);
}

TEST_F(ModuloUSBTest, LongestReportTheBufferCanFillIs67) {
  const auto id = hid.AgregarControlador(controlador, Longitudes{65, 67});
  usb.AbrirUSB(true);
  usb.EnviarPosicion();
  ASSERT_EQ(UltimoReporte(id).size(), 67u);
  EXPECT_EQ(UltimoReporte(id)[29], 128);
  EXPECT_EQ(UltimoReporte(id)[66], 0);
}

// The answer is the last byte of the input report, whatever stands before it.
TEST_F(ModuloUSBTest, AnswerIsTheLastByteOfTheInputReport) {
  for (const std::uint16_t m : {65, 9, 2}) {
    SCOPED_TRACE(m);
    Controlador mudo;
    PlataformaHidVirtual plataforma;
    const auto id = plataforma.AgregarControlador(mudo, Longitudes{m, 65});
    ModuloUSB enlace(variables, plataforma, ev, mensajes, deslizadores);
    enlace.AbrirUSB(true);
    // Its only report after the command carries 101, 102, ... behind the report number.
    auto fallas = mudo.LeerFallas();
    fallas.silencioso = true;
    for (std::size_t i = 1; i < m; ++i) fallas.rafaga.push_back(static_cast<std::uint8_t>(100 + i));
    mudo.FijarFallas(fallas);
    EXPECT_EQ(enlace.LeerPosicion(1), 100 + m - 1);
    EXPECT_EQ(plataforma.ReportesEscritos(id).size(), 1u);
  }
}

TEST_F(ModuloUSBTest, InputReportOfOneByteReadsButYieldsNothing) {
  const auto id = hid.AgregarControlador(controlador, Longitudes{1, 65});
  usb.AbrirUSB(true);
  controlador.FijarPosicion(2, 140);
  bool leida = true;
  EXPECT_EQ(usb.LeerPosicion(2, &leida), 0);
  EXPECT_FALSE(leida);  // no position came

  hid.EncolarReporte(id, {0});
  std::uint8_t valor = 42;
  EXPECT_TRUE(usb.LeerReporte(valor));
  EXPECT_EQ(valor, 42);
}

TEST_F(ModuloUSBTest, FailedReadLeavesTheValueAndReadersGiveZero) {
  const auto id = hid.AgregarControlador(controlador);
  usb.AbrirUSB(true);
  controlador.FijarPosicion(2, 140);
  hid.FallarLecturas(id, true);
  std::uint8_t valor = 42;
  EXPECT_FALSE(usb.LeerReporte(valor));
  EXPECT_EQ(valor, 42);
  bool leida = true;
  EXPECT_EQ(usb.LeerPosicion(2, &leida), 0);
  EXPECT_FALSE(leida);
  EXPECT_EQ(usb.LeerInicioPWM(2), 0);
  EXPECT_EQ(usb.LeerAnchoPWM(2), 0);
  EXPECT_TRUE(mensajes.vistos.empty());
}

// A report already waiting when a reading command goes out (an answer that came after its read gave
// up, or one the controller sent unasked) is not that command's answer: each read gets the value it
// asked for, instead of every later read being one answer behind.
TEST_F(ModuloUSBTest, ReportsWaitingBeforeAReadAreNotTakenForItsAnswer) {
  const auto id = hid.AgregarControlador(controlador);
  usb.AbrirUSB(true);
  for (int canal = 0; canal < 28; ++canal) controlador.FijarPosicion(canal, 10 + canal);
  usb.EnviarInicioPWM(5, 33);
  usb.EnviarAnchoPWM(5, 44);

  Bytes tardio(65, 0);
  tardio.back() = 0xEE;
  hid.EncolarReporte(id, tardio);
  hid.EncolarReporte(id, tardio);
  EXPECT_EQ(usb.LeerPosicion(0), 10);

  // From now on the controller follows every message, answered or not, with a report of its own.
  auto fallas = controlador.LeerFallas();
  fallas.rafaga = Bytes(64, 0xEE);
  controlador.FijarFallas(fallas);
  usb.EnviarPosicionServo(1, 11);
  for (int canal = 0; canal < 28; ++canal) {
    EXPECT_EQ(usb.LeerPosicion(canal), 10 + canal) << "channel " << canal;
  }
  EXPECT_EQ(usb.LeerInicioPWM(5), 33);
  EXPECT_EQ(usb.LeerAnchoPWM(5), 44);
}

// A controller that never answers costs one bounded wait, not a hung panel.
TEST_F(ModuloUSBTest, SilentControllerMakesTheReadFail) {
  hid.AgregarControlador(controlador);
  usb.AbrirUSB(true);
  auto fallas = controlador.LeerFallas();
  fallas.silencioso = true;
  controlador.FijarFallas(fallas);
  EXPECT_EQ(usb.LeerPosicion(0), 0);
  EXPECT_TRUE(mensajes.vistos.empty());
}

// --- Commands -----------------------------------------------------------------------------------

namespace {
struct Comando {
  const char* nombre;
  std::function<void(ModuloUSB&)> enviar;
  Bytes bytes;  // what the report carries after its number
};
}  // namespace

TEST_F(ModuloUSBTest, EachCommandWritesItsBytesInOneReport) {
  const std::vector<Comando> comandos = {
      {"P", [](ModuloUSB& u) { u.LeerPosicion(27); }, {'P', 27}},
      {"S", [](ModuloUSB& u) { u.EnviarPosicionServo(0, 255); }, {'S', 0, 255}},
      {"I", [](ModuloUSB& u) { u.EnviarComandoInicio(9, 1); }, {'I', 9, 1}},
      {"A", [](ModuloUSB& u) { u.EnviarVelocidad(4); }, {'A', 4}},
      {"Q", [](ModuloUSB& u) { u.LeerInicioPWM(3); }, {'Q', 3}},
      {"R", [](ModuloUSB& u) { u.LeerAnchoPWM(4); }, {'R', 4}},
      {"O", [](ModuloUSB& u) { u.EnviarInicioPWM(5, 60); }, {'O', 5, 60}},
      {"N", [](ModuloUSB& u) { u.EnviarAnchoPWM(6, 70); }, {'N', 6, 70}},
      {"Z", [](ModuloUSB& u) { u.LeerID(); }, {'Z', 13}},
  };
  const auto id = hid.AgregarControlador(controlador);
  usb.AbrirUSB(true);
  for (const auto& c : comandos) {
    SCOPED_TRACE(c.nombre);
    const auto antes = hid.ReportesEscritos(id).size();
    c.enviar(usb);
    ASSERT_EQ(hid.ReportesEscritos(id).size(), antes + 1);
    const Bytes reporte = UltimoReporte(id);
    ASSERT_EQ(reporte.size(), 65u);
    EXPECT_EQ(reporte[0], 0);
    EXPECT_EQ(Bytes(reporte.begin() + 1, reporte.begin() + 1 + c.bytes.size()), c.bytes);
  }
  EXPECT_TRUE(mensajes.vistos.empty());
  EXPECT_EQ(controlador.PosicionInicio(9), 1);
  EXPECT_EQ(controlador.IndiceVelocidad(), 4);
  EXPECT_EQ(controlador.InicioPwm(5), 60);
  EXPECT_EQ(controlador.AnchoPwm(6), 70);
}

TEST_F(ModuloUSBTest, ReadersReturnTheControllersValues) {
  hid.AgregarControlador(controlador);
  usb.AbrirUSB(true);
  usb.EnviarInicioPWM(7, 33);
  usb.EnviarAnchoPWM(7, 44);
  usb.EnviarPosicionServo(7, 55);
  bool leida = false;
  EXPECT_EQ(usb.LeerPosicion(7, &leida), 55);
  EXPECT_TRUE(leida);
  controlador.FijarPosicion(6, 0);
  EXPECT_EQ(usb.LeerPosicion(6, &leida), 0);
  EXPECT_TRUE(leida) << "a 0 that the controller answered is a position read";
  EXPECT_EQ(usb.LeerInicioPWM(7), 33);
  EXPECT_EQ(usb.LeerAnchoPWM(7), 44);
}

TEST_F(ModuloUSBTest, SpeedIsSentOnlyInModeOne) {
  const auto id = hid.AgregarControlador(controlador);
  usb.AbrirUSB(true);
  for (const std::int16_t modo : {2, 0, -1}) {
    variables.Modo = modo;
    usb.EnviarVelocidad(3);
  }
  EXPECT_EQ(hid.EscriturasIntentadas(id), 0);
  variables.Modo = 1;
  usb.EnviarVelocidad(3);
  EXPECT_EQ(hid.EscriturasIntentadas(id), 1);
}

// After a write is refused, only "S", "T", "A", "O" and "N" search again, once; none is resent.
TEST_F(ModuloUSBTest, RefusedWriteReopensOnlyForTheSendingCommands) {
  const std::vector<std::pair<Comando, bool>> casos = {
      {{"P", [](ModuloUSB& u) { EXPECT_EQ(u.LeerPosicion(1), 0); }, {}}, false},
      {{"Q", [](ModuloUSB& u) { EXPECT_EQ(u.LeerInicioPWM(1), 0); }, {}}, false},
      {{"R", [](ModuloUSB& u) { EXPECT_EQ(u.LeerAnchoPWM(1), 0); }, {}}, false},
      {{"Z", [](ModuloUSB& u) { u.LeerID(); }, {}}, false},
      {{"I", [](ModuloUSB& u) { u.EnviarComandoInicio(1, 2); }, {}}, false},
      {{"S", [](ModuloUSB& u) { u.EnviarPosicionServo(1, 2); }, {}}, true},
      {{"T", [](ModuloUSB& u) { u.EnviarPosicion(); }, {}}, true},
      {{"A", [](ModuloUSB& u) { u.EnviarVelocidad(1); }, {}}, true},
      {{"O", [](ModuloUSB& u) { u.EnviarInicioPWM(1, 2); }, {}}, true},
      {{"N", [](ModuloUSB& u) { u.EnviarAnchoPWM(1, 2); }, {}}, true},
  };
  const auto id = hid.AgregarControlador(controlador);
  usb.AbrirUSB(true);
  hid.FallarEscrituras(id, true);
  for (const auto& [c, reabre] : casos) {
    SCOPED_TRACE(c.nombre);
    const int listados = hid.ListadosHechos();
    const int intentos = hid.EscriturasIntentadas(id);
    c.enviar(usb);
    EXPECT_EQ(hid.ListadosHechos(), listados + (reabre ? 1 : 0));
    EXPECT_EQ(hid.EscriturasIntentadas(id), intentos + 1);
    EXPECT_TRUE(usb.USBConectado());
  }
  EXPECT_TRUE(mensajes.vistos.empty());
  EXPECT_EQ(controlador.MensajesAtendidos(), 0);
}

TEST_F(ModuloUSBTest, IdentificationReadsAtMost21ReportsAndStopsAtTheFirstFailure) {
  const auto id = hid.AgregarControlador(controlador);
  usb.AbrirUSB(true);
  auto fallas = controlador.LeerFallas();
  fallas.silencioso = true;
  controlador.FijarFallas(fallas);
  for (int i = 0; i < 25; ++i) {
    Bytes reporte(65);
    reporte.back() = static_cast<std::uint8_t>(i);
    hid.EncolarReporte(id, reporte);
  }
  usb.LeerID();
  std::uint8_t siguiente = 0;
  ASSERT_TRUE(usb.LeerReporte(siguiente));
  EXPECT_EQ(siguiente, 21);  // reports 0..20 were taken

  // A controller that answers with its identification: every report it sent is taken, then the
  // first read that finds none ends it.
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(usb.LeerReporte(siguiente));
  fallas.silencioso = false;
  controlador.FijarFallas(fallas);
  usb.LeerID();
  EXPECT_FALSE(usb.LeerReporte(siguiente));
  EXPECT_TRUE(mensajes.vistos.empty());
}

// --- Failure messages ---------------------------------------------------------------------------

namespace {
struct Falla {
  const char* nombre;
  std::function<void(ModuloUSB&)> ejecutar;
  std::string texto;
  const char* titulo;
  Icono icono;
};
}  // namespace

// Arguments that do not fit in a byte, and reports longer than the buffer, are failures: nothing
// is written and the operation's own message tells of it.
TEST_F(ModuloUSBTest, ArgumentsThatDoNotFitAByteShowTheOperationsMessage) {
  const std::string d = "Desbordamiento";
  const std::vector<Falla> fallas = {
      {"P", [](ModuloUSB& u) { EXPECT_EQ(u.LeerPosicion(256), 0); },
       "Error... al leer las posiciones", "Error", Icono::Advertencia},
      {"S", [](ModuloUSB& u) { u.EnviarPosicionServo(-1, 5); },
       "Error en la funcion EnviarPosiciónServo...", "", Icono::Ninguno},
      {"I", [](ModuloUSB& u) { u.EnviarComandoInicio(1, 256); },
       "Error en el sub EnviarComandoInicio...", "", Icono::Ninguno},
      {"A", [](ModuloUSB& u) { u.EnviarVelocidad(300); }, d + "... Enviar velocidad RS232", "",
       Icono::Ninguno},
      {"Q", [](ModuloUSB& u) { EXPECT_EQ(u.LeerInicioPWM(1000), 0); },
       d + "... Leyendo el parametro de inicio  del PWM", "", Icono::Ninguno},
      {"R", [](ModuloUSB& u) { EXPECT_EQ(u.LeerAnchoPWM(-5), 0); },
       d + "...Leyendo el parametro de Ancho del PWM", "", Icono::Ninguno},
      {"O", [](ModuloUSB& u) { u.EnviarInicioPWM(256, 1); },
       d + "... Enviando el parametro de Inicio  del PWM", "", Icono::Ninguno},
      {"N", [](ModuloUSB& u) { u.EnviarAnchoPWM(1, 32767); },
       d + "... Enviando el parametro de Ancho del PWM", "", Icono::Ninguno},
  };
  const auto id = hid.AgregarControlador(controlador);
  usb.AbrirUSB(true);
  for (const auto& f : fallas) {
    SCOPED_TRACE(f.nombre);
    mensajes.vistos.clear();
    f.ejecutar(usb);
    ASSERT_EQ(mensajes.vistos.size(), 1u);
    EXPECT_EQ(mensajes.vistos[0].texto, f.texto);
    EXPECT_EQ(mensajes.vistos[0].titulo, f.titulo);
    EXPECT_EQ(mensajes.vistos[0].icono, f.icono);
  }
  EXPECT_EQ(hid.EscriturasIntentadas(id), 0);
  EXPECT_EQ(hid.ListadosHechos(), 1);
}

TEST_F(ModuloUSBTest, OutputReportLongerThanTheBufferIsAFailureNotAnOverrun) {
  const auto id = hid.AgregarControlador(controlador, Longitudes{65, 68});
  usb.AbrirUSB(true);
  const std::string d = "El subíndice está fuera del intervalo";
  usb.EnviarVelocidad(2);
  usb.LeerID();
  usb.EnviarPosicion();  // "T" has no message of its own
  ASSERT_EQ(mensajes.vistos.size(), 2u);
  EXPECT_EQ(mensajes.vistos[0].texto, d + "... Enviar velocidad RS232");
  EXPECT_EQ(mensajes.vistos[1].texto, "Error... al leer la ID");
  EXPECT_EQ(mensajes.vistos[1].titulo, "Error");
  EXPECT_EQ(mensajes.vistos[1].icono, Icono::Advertencia);
  EXPECT_EQ(hid.EscriturasIntentadas(id), 0);
}

TEST_F(ModuloUSBTest, SliderThatCannotBeReadDropsTheTCommandQuietly) {
  const auto id = hid.AgregarControlador(controlador);
  usb.AbrirUSB(true);
  deslizadores.falla = true;
  usb.EnviarPosicion();
  deslizadores.falla = false;
  deslizadores.valores[27] = 256;
  usb.EnviarPosicion();
  EXPECT_TRUE(mensajes.vistos.empty());
  EXPECT_EQ(hid.EscriturasIntentadas(id), 0);
}

// --- Waiting for an answer -----------------------------------------------------------------------

// While a read waits, the user-interface thread goes on handling events: a slider's "S" goes out
// at once, and a second exchange (a click that would refresh) is refused rather than interleaved.
TEST_F(ModuloUSBTest, EventsRunDuringAReadAndASecondExchangeIsRefused) {
  const auto id = hid.AgregarControlador(controlador);
  usb.AbrirUSB(true);
  Silenciar(controlador);
  bool visto = false;
  bool anidadaLeida = true;
  ev.Programar(std::chrono::milliseconds(0), [&] {
    visto = true;
    EXPECT_TRUE(usb.EnIntercambio());
    EXPECT_EQ(usb.LeerPosicion(9, &anidadaLeida), 0);
    EXPECT_EQ(usb.LeerInicioPWM(9), 0);
    usb.LeerID();
    usb.EnviarPosicionServo(3, 99);
  });
  bool leida = true;
  EXPECT_EQ(usb.LeerPosicion(0, &leida), 0);
  EXPECT_TRUE(visto);
  EXPECT_FALSE(leida);
  EXPECT_FALSE(anidadaLeida);
  EXPECT_FALSE(usb.EnIntercambio());
  const auto escritos = hid.ReportesEscritos(id);
  ASSERT_EQ(escritos.size(), 2u);
  EXPECT_EQ(escritos[0][1], 'P');
  EXPECT_EQ(Bytes(escritos[1].begin() + 1, escritos[1].begin() + 4), (Bytes{'S', 3, 99}));
  EXPECT_EQ(controlador.Posicion(3), 99);
  EXPECT_TRUE(mensajes.vistos.empty());
}

// Closing the program during a read ends it at once: the read is cut short, not waited out (this
// platform would wait for ever), and no exchange starts afterwards.
TEST_F(ModuloUSBTest, ClosingDuringAReadEndsItAtOnceAndStartsNoOther) {
  const auto id = hid.AgregarControlador(controlador);
  usb.AbrirUSB(true);
  Silenciar(controlador);
  hid.LecturasSinLimite(id, true);
  ev.Programar(std::chrono::milliseconds(0), [&] { ev.Terminar(); });
  bool leida = true;
  EXPECT_EQ(usb.LeerPosicion(0, &leida), 0);
  EXPECT_FALSE(leida);
  EXPECT_EQ(hid.HandlesAbandonados(), 1);

  const int intentos = hid.EscriturasIntentadas(id);
  EXPECT_EQ(usb.LeerPosicion(1), 0);
  usb.LeerID();
  EXPECT_EQ(hid.EscriturasIntentadas(id), intentos);
  EXPECT_TRUE(mensajes.vistos.empty());
}

// A platform that overruns its own limit holds the panel for the link's margin once: the handle is
// then given up, later reads fail at once, and the next sending command searches again. (The
// loop's clock goes on once the worker has not woken it for 50 ms of real time.)
TEST_F(ModuloUSBTest, APlatformThatOverrunsItsLimitIsGivenUp) {
  const auto id = hid.AgregarControlador(controlador);
  usb.AbrirUSB(true);
  Silenciar(controlador);
  hid.LecturasSinLimite(id, true);
  ev.EsperaReal(std::chrono::milliseconds(50));
  const auto antes = ev.Ahora();
  bool leida = true;
  EXPECT_EQ(usb.LeerPosicion(0, &leida), 0);
  EXPECT_FALSE(leida);
  EXPECT_EQ(ev.Ahora() - antes, ModuloUSB::kLimiteLectura + ModuloUSB::kHolguraLectura);
  EXPECT_EQ(hid.HandlesAbandonados(), 1);
  const int intentos = hid.EscriturasIntentadas(id);
  EXPECT_EQ(usb.LeerPosicion(1, &leida), 0);
  EXPECT_EQ(hid.EscriturasIntentadas(id), intentos);

  hid.LecturasSinLimite(id, false);
  Silenciar(controlador, false);
  usb.EnviarPosicionServo(2, 22);  // no handle: the write fails and the link searches again
  usb.EnviarPosicionServo(2, 22);
  EXPECT_EQ(usb.LeerPosicion(2, &leida), 22);
  EXPECT_TRUE(leida);
  EXPECT_TRUE(mensajes.vistos.empty());
}

// A slider's failed write during a read re-opens the link (closing the handle the read waits on,
// as far as the link is concerned): the read still ends on the device it started on, which stays
// open until then.
TEST_F(ModuloUSBTest, AReopenDuringAReadLetsTheReadEndOnItsOwnHandle) {
  hid.AgregarControlador(controlador);
  usb.AbrirUSB(true);
  auto fallas = controlador.LeerFallas();
  fallas.retardo = std::chrono::milliseconds(100);
  controlador.FijarFallas(fallas);
  controlador.FijarPosicion(5, 55);
  ev.Programar(std::chrono::milliseconds(0), [&] {
    usb.CerrarUSB();
    usb.AbrirUSB(false);
  });
  bool leida = false;
  EXPECT_EQ(usb.LeerPosicion(5, &leida), 55);
  EXPECT_TRUE(leida);
  EXPECT_EQ(hid.HandlesAbiertos(), 1);
  fallas.retardo = std::chrono::milliseconds(0);
  controlador.FijarFallas(fallas);
  controlador.FijarPosicion(6, 66);
  EXPECT_EQ(usb.LeerPosicion(6), 66);
}
