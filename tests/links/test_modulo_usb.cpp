#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "apoyo/que.h"
#include "dobles/eventos_falsos.h"
#include "links/modulo_usb.h"
#include "sim/controlador.h"
#include "sim/hid_virtual.h"

using ktz::dobles::EventosFalsos;
using ktz::links::ModuloUSB;
using ktz::links::Posiciones;
using ktz::pruebas::Que;
using ktz::sim::Controlador;
using ktz::sim::Longitudes;
using ktz::sim::PlataformaHidVirtual;
using Bytes = std::vector<std::uint8_t>;

namespace {

constexpr std::uint16_t kVendedor = 0x1562;
constexpr std::uint16_t kProducto = 0x2312;

// Distinct values, so a byte out of place shows.
Posiciones Distintas() {
  Posiciones p{};
  for (int i = 0; i < 28; ++i) p[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(101 + i);
  return p;
}

// The link against the virtual HID stack, with whatever interfaces a test stages. Its reads run on
// threads of their own, in real time; the loop's clock stands still meanwhile, and what is staged
// for now runs during the wait.
class ModuloUSBTest : public ::testing::Test {
 protected:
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
  EventosFalsos ev;
  Posiciones valores = Distintas();
  ModuloUSB usb{hid, ev};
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

  EXPECT_TRUE(usb.Abrir());

  EXPECT_TRUE(usb.Conectada());
  // Only the controller's handle stays open; every other one opened was closed again.
  EXPECT_EQ(hid.HandlesAbiertos(), 1);
  controlador.FijarPosicion(3, 77);
  EXPECT_EQ(*usb.LeerPosicion(3), 77);
  EXPECT_EQ(hid.ReportesEscritos(id).size(), 1u);
}

TEST_F(ModuloUSBTest, WithTwoControllersTheFirstEnumeratedIsUsed) {
  const auto primero = hid.AgregarControlador(controlador);
  const auto segundo = hid.AgregarControlador(otroControlador);
  ASSERT_TRUE(usb.Abrir());
  EXPECT_TRUE(usb.EnviarPosicionServo(2, 200));
  EXPECT_EQ(hid.ReportesEscritos(primero).size(), 1u);
  EXPECT_TRUE(hid.ReportesEscritos(segundo).empty());
  EXPECT_EQ(controlador.Posicion(2), 200);
}

TEST_F(ModuloUSBTest, NotFoundIsSaid) {
  hid.AgregarOtroDispositivo(0x046D, 0xC077);
  EXPECT_EQ(Que(usb.Abrir()), "NoEncontrada");
  EXPECT_FALSE(usb.Conectada());
  EXPECT_EQ(usb.Nombre(), "USB");
  EXPECT_EQ(usb.Tipo(), ktz::links::TipoEnlace::Usb);
}

// A board the system lists that this user may not open, or that another program holds, is no
// absent board: the open says why, and which node.
TEST_F(ModuloUSBTest, ABoardThatCannotBeOpenedSaysWhy) {
  hid.AgregarOtroDispositivo(0x046D, 0xC077);
  const auto id = hid.AgregarControlador(controlador);
  for (const auto motivo : {ktz::links::Motivo::SinPermiso, ktz::links::Motivo::EnUso}) {
    hid.NegarApertura(id, motivo);
    const auto abierta = usb.Abrir();
    ASSERT_FALSE(abierta);
    EXPECT_EQ(abierta.Falla().motivo, motivo);
    EXPECT_EQ(abierta.Falla().dispositivo, hid.Ruta(id));
    EXPECT_FALSE(usb.Conectada());
  }
  EXPECT_EQ(Que(usb.Abrir()), "EnUso: Device or resource busy");
  // Once it may be opened, it is found.
  hid.NegarApertura(id, std::nullopt);
  EXPECT_TRUE(usb.Abrir());
  // And a second board that opens is taken over one that does not.
  hid.NegarApertura(id, ktz::links::Motivo::SinPermiso);
  hid.AgregarControlador(otroControlador);
  EXPECT_TRUE(usb.Abrir());
}

TEST_F(ModuloUSBTest, AListThatCannotBeMadeMeansNotFound) {
  hid.AgregarControlador(controlador);
  hid.FallarListado(true);
  EXPECT_EQ(Que(usb.Abrir()), "NoEncontrada");
  EXPECT_FALSE(usb.Conectada());
}

// With no controller, the start shows "not found" once; every slider move then searches again
// silently, and the searches leave nothing behind however many there are.
TEST_F(ModuloUSBTest, WithoutControllerEachMoveSearchesSilentlyAndLeaksNothing) {
  hid.AgregarOtroDispositivo(0x046D, 0xC077);
  ASSERT_FALSE(usb.Abrir());
  const int listados = hid.ListadosHechos();
  for (int i = 0; i < 10'000; ++i) {
    ASSERT_EQ(Que(usb.EnviarPosicionServo(i % 28, 1 + i % 255)), "NoAbierta");
  }
  EXPECT_EQ(hid.ListadosHechos(), listados + 10'000);
  EXPECT_EQ(hid.HandlesAbiertos(), 0);
  EXPECT_LE(hid.ListasVivas(), 1);
  EXPECT_EQ(hid.DatosPreparadosVivos(), 0);
}

// A controller that refuses every write is found again by each silent search; what the earlier
// open held is released first.
TEST_F(ModuloUSBTest, RepeatedReopensOfAFoundControllerLeakNothing) {
  const auto id = hid.AgregarControlador(controlador);
  ASSERT_TRUE(usb.Abrir());
  hid.FallarEscrituras(id, true);
  for (int i = 0; i < 10'000; ++i) ASSERT_EQ(Que(usb.EnviarPosicionServo(0, 10)), "Perdida");
  EXPECT_TRUE(usb.Conectada());
  EXPECT_EQ(hid.HandlesAbiertos(), 1);
  EXPECT_EQ(hid.ListasVivas(), 1);
  EXPECT_EQ(hid.DatosPreparadosVivos(), 1);
}

TEST_F(ModuloUSBTest, ControllerPluggedInLaterIsFoundByTheNextFailedWrite) {
  const auto id = hid.AgregarControlador(controlador);
  hid.Desenchufar(id);
  ASSERT_FALSE(usb.Abrir());
  ASSERT_FALSE(usb.Conectada());

  hid.Enchufar(id);
  EXPECT_FALSE(usb.EnviarPosicionServo(4, 50));  // fails, searches, finds; not sent again
  EXPECT_TRUE(usb.Conectada());
  EXPECT_TRUE(hid.ReportesEscritos(id).empty());
  EXPECT_TRUE(usb.EnviarPosicionServo(4, 60));
  EXPECT_EQ(controlador.Posicion(4), 60);
}

TEST_F(ModuloUSBTest, UnplugDuringUseThenReplug) {
  const auto id = hid.AgregarControlador(controlador);
  ASSERT_TRUE(usb.Abrir());
  hid.Desenchufar(id);

  EXPECT_EQ(Que(usb.LeerPosicion(0)), "Perdida");  // "P" fails and does not search
  EXPECT_TRUE(usb.Conectada());
  EXPECT_EQ(Que(usb.EnviarPosicionServo(0, 30)), "Perdida");  // searches: nothing there
  EXPECT_FALSE(usb.Conectada());
  EXPECT_EQ(hid.HandlesAbiertos(), 0);

  hid.Enchufar(id);
  EXPECT_EQ(Que(usb.EnviarPosicionServo(0, 30)), "NoAbierta");
  EXPECT_TRUE(usb.Conectada());
  controlador.FijarPosicion(0, 99);
  EXPECT_EQ(*usb.LeerPosicion(0), 99);
}

// --- Closing ------------------------------------------------------------------------------------

TEST_F(ModuloUSBTest, CloseBeforeOpenAndTwiceReleasesNothing) {
  usb.Cerrar();
  usb.Cerrar();
  EXPECT_FALSE(usb.Conectada());

  hid.AgregarControlador(controlador);
  ASSERT_TRUE(usb.Abrir());
  ASSERT_EQ(hid.HandlesAbiertos(), 1);
  usb.Cerrar();
  usb.Cerrar();
  EXPECT_EQ(hid.HandlesAbiertos(), 0);
  EXPECT_EQ(hid.ListasVivas(), 0);
  EXPECT_EQ(hid.DatosPreparadosVivos(), 0);
  // Closing leaves the flag and the lengths: a write now fails for want of a handle ("I" does not
  // search again).
  EXPECT_TRUE(usb.Conectada());
  EXPECT_EQ(Que(usb.EnviarComandoInicio(0, 1)), "NoAbierta");
}

TEST_F(ModuloUSBTest, BeforeAnyOpenEveryWriteFailsAndSearches) {
  const auto id = hid.AgregarControlador(controlador);
  EXPECT_EQ(Que(usb.EnviarComandoInicio(0, 1)), "NoAbierta");
  EXPECT_EQ(hid.ListadosHechos(), 0);
  // Fails at once, then the silent search finds the controller.
  EXPECT_EQ(Que(usb.EnviarPosicion(valores)), "NoAbierta");
  EXPECT_TRUE(usb.Conectada());
  EXPECT_EQ(hid.EscriturasIntentadas(id), 0);
}

// --- Report framing -----------------------------------------------------------------------------

TEST_F(ModuloUSBTest, OutputReportOf65CarriesTheWholeBufferBehindReportNumberZero) {
  const auto id = hid.AgregarControlador(controlador, Longitudes{65, 65});
  ASSERT_TRUE(usb.Abrir());
  EXPECT_TRUE(usb.EnviarPosicion(valores));
  Bytes esperado = {0, 'T'};
  for (int v : valores) esperado.push_back(static_cast<std::uint8_t>(v));
  esperado.resize(65, 0);
  EXPECT_EQ(UltimoReporte(id), esperado);
}

TEST_F(ModuloUSBTest, ShortOutputReportCutsTheCommand) {
  const auto id = hid.AgregarControlador(controlador, Longitudes{65, 9});
  ASSERT_TRUE(usb.Abrir());
  EXPECT_TRUE(usb.EnviarPosicion(valores));
  EXPECT_EQ(UltimoReporte(id), (Bytes{0, 'T', 101, 102, 103, 104, 105, 106, 107}));
}

TEST_F(ModuloUSBTest, LeftoversOfEarlierCommandsTravelBehindALaterOne) {
  const auto id = hid.AgregarControlador(controlador, Longitudes{65, 65});
  ASSERT_TRUE(usb.Abrir());
  EXPECT_TRUE(usb.EnviarPosicion(valores));
  EXPECT_TRUE(usb.LeerPosicion(5));
  Bytes esperado = {0, 'P', 5};
  for (int canal = 1; canal < 28; ++canal) esperado.push_back(101 + canal);
  esperado.resize(65, 0);
  EXPECT_EQ(UltimoReporte(id), esperado);
}

TEST_F(ModuloUSBTest, LongestReportTheBufferCanFillIs67) {
  const auto id = hid.AgregarControlador(controlador, Longitudes{65, 67});
  ASSERT_TRUE(usb.Abrir());
  EXPECT_TRUE(usb.EnviarPosicion(valores));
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
    ModuloUSB enlace(plataforma, ev);
    ASSERT_TRUE(enlace.Abrir());
    // Its only report after the command carries 101, 102, ... behind the report number.
    auto fallas = mudo.LeerFallas();
    fallas.silencioso = true;
    for (std::size_t i = 1; i < m; ++i) fallas.rafaga.push_back(static_cast<std::uint8_t>(100 + i));
    mudo.FijarFallas(fallas);
    EXPECT_EQ(*enlace.LeerPosicion(1), 100 + m - 1);
    EXPECT_EQ(plataforma.ReportesEscritos(id).size(), 1u);
  }
}

TEST_F(ModuloUSBTest, InputReportOfOneByteReadsButYieldsNothing) {
  const auto id = hid.AgregarControlador(controlador, Longitudes{1, 65});
  ASSERT_TRUE(usb.Abrir());
  controlador.FijarPosicion(2, 140);
  EXPECT_EQ(Que(usb.LeerPosicion(2)), "RespuestaIncompleta");  // no position came
  EXPECT_EQ(hid.ReportesEscritos(id).size(), 1u);
}

TEST_F(ModuloUSBTest, FailedReadIsSaidByEveryReader) {
  const auto id = hid.AgregarControlador(controlador);
  ASSERT_TRUE(usb.Abrir());
  controlador.FijarPosicion(2, 140);
  hid.FallarLecturas(id, true);
  // "Q" and "R" say so as "P" does: a 0 is never made up.
  EXPECT_EQ(Que(usb.LeerPosicion(2)), "SinRespuesta");
  EXPECT_EQ(Que(usb.LeerInicioPWM(2)), "SinRespuesta");
  EXPECT_EQ(Que(usb.LeerAnchoPWM(2)), "SinRespuesta");
}

// A report already waiting when a reading command goes out (an answer that came after its read gave
// up, or one the controller sent unasked) is not that command's answer: each read gets the value it
// asked for, instead of every later read being one answer behind.
TEST_F(ModuloUSBTest, ReportsWaitingBeforeAReadAreNotTakenForItsAnswer) {
  const auto id = hid.AgregarControlador(controlador);
  ASSERT_TRUE(usb.Abrir());
  for (int canal = 0; canal < 28; ++canal) controlador.FijarPosicion(canal, 10 + canal);
  EXPECT_TRUE(usb.EnviarInicioPWM(5, 33));
  EXPECT_TRUE(usb.EnviarAnchoPWM(5, 44));

  Bytes tardio(65, 0);
  tardio.back() = 0xEE;
  hid.EncolarReporte(id, tardio);
  hid.EncolarReporte(id, tardio);
  EXPECT_EQ(*usb.LeerPosicion(0), 10);

  // From now on the controller follows every message, answered or not, with a report of its own.
  auto fallas = controlador.LeerFallas();
  fallas.rafaga = Bytes(64, 0xEE);
  controlador.FijarFallas(fallas);
  EXPECT_TRUE(usb.EnviarPosicionServo(1, 11));
  for (int canal = 0; canal < 28; ++canal) {
    EXPECT_EQ(*usb.LeerPosicion(canal), 10 + canal) << "channel " << canal;
  }
  EXPECT_EQ(*usb.LeerInicioPWM(5), 33);
  EXPECT_EQ(*usb.LeerAnchoPWM(5), 44);
}

// A board that answers 450 ms late, past the read's limit: the report that comes after its read
// gave up is let in and dropped before the next command, so every read gives its own channel's
// value or fails, "Q" and "R" alike; never a late answer meant for another.
TEST_F(ModuloUSBTest, ALateReportIsNeverTakenForALaterAnswer) {
  hid.AgregarControlador(controlador);
  ASSERT_TRUE(usb.Abrir());
  for (int canal = 0; canal < 28; ++canal) controlador.FijarPosicion(canal, 100 + canal);
  ASSERT_TRUE(usb.EnviarInicioPWM(3, 33));
  ASSERT_TRUE(usb.EnviarAnchoPWM(3, 44));
  auto fallas = controlador.LeerFallas();
  fallas.retardo = std::chrono::milliseconds(450);
  controlador.FijarFallas(fallas);
  int fallidas = 0;
  for (int canal = 0; canal < 4; ++canal) {
    const auto leida = usb.LeerPosicion(canal);
    if (leida) {
      EXPECT_EQ(*leida, 100 + canal) << "channel " << canal;
    } else {
      ++fallidas;
    }
  }
  EXPECT_GT(fallidas, 0) << "450 ms is past the limit: some reads must fail";
  for (int vuelta = 0; vuelta < 2; ++vuelta) {
    const auto inicio = usb.LeerInicioPWM(3);
    EXPECT_TRUE(!inicio || *inicio == 33);
    const auto ancho = usb.LeerAnchoPWM(3);
    EXPECT_TRUE(!ancho || *ancho == 44);
  }

  // The board on time again: the first read after the late ones is its own.
  fallas.retardo = std::chrono::milliseconds(0);
  controlador.FijarFallas(fallas);
  EXPECT_EQ(*usb.LeerPosicion(9), 109);
  EXPECT_EQ(*usb.LeerAnchoPWM(3), 44);
}

// A controller that never answers costs one bounded wait, not a hung panel.
TEST_F(ModuloUSBTest, SilentControllerMakesTheReadFail) {
  hid.AgregarControlador(controlador);
  ASSERT_TRUE(usb.Abrir());
  auto fallas = controlador.LeerFallas();
  fallas.silencioso = true;
  controlador.FijarFallas(fallas);
  EXPECT_EQ(Que(usb.LeerPosicion(0)), "SinRespuesta");
}

// --- Commands -----------------------------------------------------------------------------------

namespace {
struct Comando {
  const char* nombre;
  std::function<bool(ModuloUSB&)> enviar;
  Bytes bytes;  // what the report carries after its number
};
}  // namespace

TEST_F(ModuloUSBTest, EachCommandWritesItsBytesInOneReport) {
  const std::vector<Comando> comandos = {
      {"P", [](ModuloUSB& u) { return u.LeerPosicion(27).Bien(); }, {'P', 27}},
      {"S", [](ModuloUSB& u) { return u.EnviarPosicionServo(0, 255).Bien(); }, {'S', 0, 255}},
      {"I", [](ModuloUSB& u) { return u.EnviarComandoInicio(9, 1).Bien(); }, {'I', 9, 1}},
      {"A", [](ModuloUSB& u) { return u.EnviarVelocidad(4).Bien(); }, {'A', 4}},
      {"Q", [](ModuloUSB& u) { return u.LeerInicioPWM(3).Bien(); }, {'Q', 3}},
      {"R", [](ModuloUSB& u) { return u.LeerAnchoPWM(4).Bien(); }, {'R', 4}},
      {"O", [](ModuloUSB& u) { return u.EnviarInicioPWM(5, 60).Bien(); }, {'O', 5, 60}},
      {"N", [](ModuloUSB& u) { return u.EnviarAnchoPWM(6, 70).Bien(); }, {'N', 6, 70}},
      {"Z", [](ModuloUSB& u) { return u.LeerID().Bien(); }, {'Z', 13}},
  };
  const auto id = hid.AgregarControlador(controlador);
  ASSERT_TRUE(usb.Abrir());
  for (const auto& c : comandos) {
    SCOPED_TRACE(c.nombre);
    const auto antes = hid.ReportesEscritos(id).size();
    EXPECT_TRUE(c.enviar(usb));
    ASSERT_EQ(hid.ReportesEscritos(id).size(), antes + 1);
    const Bytes reporte = UltimoReporte(id);
    ASSERT_EQ(reporte.size(), 65u);
    EXPECT_EQ(reporte[0], 0);
    EXPECT_EQ(Bytes(reporte.begin() + 1, reporte.begin() + 1 + c.bytes.size()), c.bytes);
  }
  EXPECT_EQ(controlador.PosicionInicio(9), 1);
  EXPECT_EQ(controlador.IndiceVelocidad(), 4);
  EXPECT_EQ(controlador.InicioPwm(5), 60);
  EXPECT_EQ(controlador.AnchoPwm(6), 70);
}

TEST_F(ModuloUSBTest, ReadersReturnTheControllersValues) {
  hid.AgregarControlador(controlador);
  ASSERT_TRUE(usb.Abrir());
  EXPECT_TRUE(usb.EnviarInicioPWM(7, 33));
  EXPECT_TRUE(usb.EnviarAnchoPWM(7, 44));
  EXPECT_TRUE(usb.EnviarPosicionServo(7, 55));
  EXPECT_EQ(*usb.LeerPosicion(7), 55);
  controlador.FijarPosicion(6, 0);
  const auto cero = usb.LeerPosicion(6);
  ASSERT_TRUE(cero) << "a 0 that the controller answered is a position read";
  EXPECT_EQ(*cero, 0);
  EXPECT_EQ(*usb.LeerInicioPWM(7), 33);
  EXPECT_EQ(*usb.LeerAnchoPWM(7), 44);
}

TEST_F(ModuloUSBTest, IdentificationIsWhatTheBoardAnswered) {
  const auto id = hid.AgregarControlador(controlador);
  ASSERT_TRUE(usb.Abrir());
  // A report waiting from before is not part of it.
  hid.EncolarReporte(id, Bytes(65, 'x'));
  const auto texto = usb.LeerID();
  ASSERT_TRUE(texto);
  EXPECT_EQ(*texto, "KTZ-Servo 28 v1.0");
  Silenciar(controlador);
  EXPECT_EQ(Que(usb.LeerID()), "SinRespuesta");
}

// After a write is refused, only "S", "T", "A", "O" and "N" search again, once; none is resent.
TEST_F(ModuloUSBTest, RefusedWriteReopensOnlyForTheSendingCommands) {
  struct Rechazo {
    const char* nombre;
    std::function<std::string(ModuloUSB&)> enviar;
  };
  const std::vector<std::pair<Rechazo, bool>> casos = {
      {{"P", [](ModuloUSB& u) { return Que(u.LeerPosicion(1)); }}, false},
      {{"Q", [](ModuloUSB& u) { return Que(u.LeerInicioPWM(1)); }}, false},
      {{"R", [](ModuloUSB& u) { return Que(u.LeerAnchoPWM(1)); }}, false},
      {{"Z", [](ModuloUSB& u) { return Que(u.LeerID()); }}, false},
      {{"I", [](ModuloUSB& u) { return Que(u.EnviarComandoInicio(1, 2)); }}, false},
      {{"S", [](ModuloUSB& u) { return Que(u.EnviarPosicionServo(1, 2)); }}, true},
      {{"T", [](ModuloUSB& u) { return Que(u.EnviarPosicion(Posiciones{})); }}, true},
      {{"A", [](ModuloUSB& u) { return Que(u.EnviarVelocidad(1)); }}, true},
      {{"O", [](ModuloUSB& u) { return Que(u.EnviarInicioPWM(1, 2)); }}, true},
      {{"N", [](ModuloUSB& u) { return Que(u.EnviarAnchoPWM(1, 2)); }}, true},
  };
  const auto id = hid.AgregarControlador(controlador);
  ASSERT_TRUE(usb.Abrir());
  hid.FallarEscrituras(id, true);
  for (const auto& [c, reabre] : casos) {
    SCOPED_TRACE(c.nombre);
    const int listados = hid.ListadosHechos();
    const int intentos = hid.EscriturasIntentadas(id);
    EXPECT_EQ(c.enviar(usb), "Perdida");
    EXPECT_EQ(hid.ListadosHechos(), listados + (reabre ? 1 : 0));
    EXPECT_EQ(hid.EscriturasIntentadas(id), intentos + 1);
    EXPECT_TRUE(usb.Conectada());
  }
  EXPECT_EQ(controlador.MensajesAtendidos(), 0);
}

// --- Commands that cannot be built -----------------------------------------------------------

// Arguments that do not fit in a byte, and reports longer than the buffer, cannot be built:
// nothing is written and nothing searched.
TEST_F(ModuloUSBTest, ArgumentsThatDoNotFitAByteWriteNothing) {
  const std::vector<std::pair<const char*, std::function<std::string(ModuloUSB&)>>> casos = {
      {"P", [](ModuloUSB& u) { return Que(u.LeerPosicion(256)); }},
      {"S", [](ModuloUSB& u) { return Que(u.EnviarPosicionServo(-1, 5)); }},
      {"I", [](ModuloUSB& u) { return Que(u.EnviarComandoInicio(1, 256)); }},
      {"A", [](ModuloUSB& u) { return Que(u.EnviarVelocidad(300)); }},
      {"Q", [](ModuloUSB& u) { return Que(u.LeerInicioPWM(1000)); }},
      {"R", [](ModuloUSB& u) { return Que(u.LeerAnchoPWM(-5)); }},
      {"O", [](ModuloUSB& u) { return Que(u.EnviarInicioPWM(256, 1)); }},
      {"N", [](ModuloUSB& u) { return Que(u.EnviarAnchoPWM(1, 32767)); }},
  };
  const auto id = hid.AgregarControlador(controlador);
  ASSERT_TRUE(usb.Abrir());
  for (const auto& [nombre, ejecutar] : casos) {
    SCOPED_TRACE(nombre);
    EXPECT_EQ(ejecutar(usb), "NoConstruible: Desbordamiento");
  }
  EXPECT_EQ(hid.EscriturasIntentadas(id), 0);
  EXPECT_EQ(hid.ListadosHechos(), 1);
}

TEST_F(ModuloUSBTest, OutputReportLongerThanTheBufferIsAFailureNotAnOverrun) {
  const auto id = hid.AgregarControlador(controlador, Longitudes{65, 68});
  ASSERT_TRUE(usb.Abrir());
  const std::string d = "NoConstruible: El subíndice está fuera del intervalo";
  EXPECT_EQ(Que(usb.EnviarVelocidad(2)), d);
  EXPECT_EQ(Que(usb.LeerID()), d);
  EXPECT_EQ(Que(usb.EnviarPosicion(valores)), d);
  EXPECT_EQ(hid.EscriturasIntentadas(id), 0);
  EXPECT_EQ(hid.ListadosHechos(), 1);
}

// --- Waiting for an answer -----------------------------------------------------------------------

// While a read waits, the user-interface thread goes on handling events: a slider's "S" goes out
// at once, and a second exchange (a click that would refresh) is refused rather than interleaved.
TEST_F(ModuloUSBTest, EventsRunDuringAReadAndASecondExchangeIsRefused) {
  const auto id = hid.AgregarControlador(controlador);
  ASSERT_TRUE(usb.Abrir());
  Silenciar(controlador);
  std::vector<std::string> anidadas;
  ev.Programar(std::chrono::milliseconds(0), [&] {
    EXPECT_TRUE(usb.EnIntercambio());
    anidadas.push_back(Que(usb.LeerPosicion(9)));
    anidadas.push_back(Que(usb.LeerInicioPWM(9)));
    anidadas.push_back(Que(usb.LeerID()));
    anidadas.push_back(Que(usb.EnviarPosicionServo(3, 99)));
  });
  EXPECT_EQ(Que(usb.LeerPosicion(0)), "SinRespuesta");
  EXPECT_EQ(anidadas, (std::vector<std::string>{"Ocupada", "Ocupada", "Ocupada", "bien"}));
  EXPECT_FALSE(usb.EnIntercambio());
  const auto escritos = hid.ReportesEscritos(id);
  ASSERT_EQ(escritos.size(), 2u);
  EXPECT_EQ(escritos[0][1], 'P');
  EXPECT_EQ(Bytes(escritos[1].begin() + 1, escritos[1].begin() + 4), (Bytes{'S', 3, 99}));
  EXPECT_EQ(controlador.Posicion(3), 99);
}

// Closing the program during a read ends it at once: the read is cut short, not waited out (this
// platform would wait for ever), and no exchange starts afterwards.
TEST_F(ModuloUSBTest, ClosingDuringAReadEndsItAtOnceAndStartsNoOther) {
  const auto id = hid.AgregarControlador(controlador);
  ASSERT_TRUE(usb.Abrir());
  Silenciar(controlador);
  hid.LecturasSinLimite(id, true);
  ev.Programar(std::chrono::milliseconds(0), [&] { ev.Terminar(); });
  EXPECT_EQ(Que(usb.LeerPosicion(0)), "Ocupada");
  EXPECT_EQ(hid.HandlesAbandonados(), 1);

  const int intentos = hid.EscriturasIntentadas(id);
  EXPECT_EQ(Que(usb.LeerPosicion(1)), "Ocupada");
  EXPECT_EQ(Que(usb.LeerID()), "Ocupada");
  EXPECT_EQ(hid.EscriturasIntentadas(id), intentos);
}

// A platform that overruns its own limit holds the panel for the link's margin once: the handle is
// then given up, later reads fail at once, and the next sending command searches again. (The
// loop's clock goes on once the worker has not woken it for 50 ms of real time.)
TEST_F(ModuloUSBTest, APlatformThatOverrunsItsLimitIsGivenUp) {
  const auto id = hid.AgregarControlador(controlador);
  ASSERT_TRUE(usb.Abrir());
  Silenciar(controlador);
  hid.LecturasSinLimite(id, true);
  ev.EsperaReal(std::chrono::milliseconds(50));
  const auto antes = ev.Ahora();
  EXPECT_EQ(Que(usb.LeerPosicion(0)), "SinRespuesta");
  EXPECT_EQ(ev.Ahora() - antes, ModuloUSB::kLimiteLectura + ModuloUSB::kHolguraLectura);
  EXPECT_EQ(hid.HandlesAbandonados(), 1);
  const int intentos = hid.EscriturasIntentadas(id);
  EXPECT_EQ(Que(usb.LeerPosicion(1)), "NoAbierta");
  EXPECT_EQ(hid.EscriturasIntentadas(id), intentos);

  hid.LecturasSinLimite(id, false);
  Silenciar(controlador, false);
  // No handle: the write fails and the link searches again.
  EXPECT_EQ(Que(usb.EnviarPosicionServo(2, 22)), "NoAbierta");
  EXPECT_TRUE(usb.EnviarPosicionServo(2, 22));
  EXPECT_EQ(*usb.LeerPosicion(2), 22);
}

// A slider's failed write during a read re-opens the link (closing the handle the read waits on,
// as far as the link is concerned): the read still ends on the device it started on, which stays
// open until then.
TEST_F(ModuloUSBTest, AReopenDuringAReadLetsTheReadEndOnItsOwnHandle) {
  hid.AgregarControlador(controlador);
  ASSERT_TRUE(usb.Abrir());
  auto fallas = controlador.LeerFallas();
  fallas.retardo = std::chrono::milliseconds(100);
  controlador.FijarFallas(fallas);
  controlador.FijarPosicion(5, 55);
  ev.Programar(std::chrono::milliseconds(0), [&] {
    usb.Cerrar();
    EXPECT_TRUE(usb.Abrir());
  });
  EXPECT_EQ(*usb.LeerPosicion(5), 55);
  EXPECT_EQ(hid.HandlesAbiertos(), 1);
  fallas.retardo = std::chrono::milliseconds(0);
  controlador.FijarFallas(fallas);
  controlador.FijarPosicion(6, 66);
  EXPECT_EQ(*usb.LeerPosicion(6), 66);
}
