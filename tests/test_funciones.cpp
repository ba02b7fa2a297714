/*
 * Exercises Funciones, which reads and writes keys of ini files kept in a given program directory.
 * It also waits a number of seconds while running due events on an event loop. Each test builds
 * its own temporary directory and an EventosFalsos virtual clock, so file contents are compared
 * byte for byte and waits cost no real time.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "apoyo/directorio_temporal.h"
#include "dobles/eventos_falsos.h"
#include "settings/funciones.h"
#include "settings/variables.h"

using namespace std::chrono_literals;
using ktz::dobles::EventosFalsos;
using ktz::prueba::DirectorioTemporal;
using ktz::prueba::GuardarBytes;
using ktz::prueba::LeerBytes;
using ktz::settings::Funciones;
using ktz::settings::Numero;
namespace s = ktz::settings;

// With Conf.ini absent, each read yields its default: mode 0, port 1 and 9600 baud. Numero turns
// the default text into the number, and reading must leave the directory without a file.
TEST(FuncionesIni, WithoutConfIniTheRunStartsOnRs232Port1At9600) {
  DirectorioTemporal dir;
  EventosFalsos ev;
  Funciones f(dir.Ruta().string(), ev);
  EXPECT_EQ(Numero(f.LeerIni(s::kArchivoConfiguracion, s::kSeccion, s::kClaveModo, "0")), 0);
  EXPECT_EQ(Numero(f.LeerIni(s::kArchivoConfiguracion, s::kSeccion, s::kClavePuerto, "1")), 1);
  EXPECT_EQ(f.LeerIni(s::kArchivoConfiguracion, s::kSeccion, s::kClaveBaudios, "9600"), "9600");
  EXPECT_FALSE(LeerBytes(dir.Archivo("Conf.ini"))) << "a read must not create the file";
}

// The bare directory and the same directory with a trailing separator name one file. The second
// pass's write replaces the first value, so the file ends holding Puerto=6 only.
TEST(FuncionesIni, TheFileLiesInTheProgramsDirectoryWithOrWithoutTrailingSeparator) {
  DirectorioTemporal dir;
  EventosFalsos ev;
  const std::string directorio = dir.Ruta().string();
  for (const std::string& d : {directorio, (dir.Ruta() / "").string()}) {
    Funciones f(d, ev);
    f.EscribirIni("Conf.ini", "Settings", "Puerto", d == directorio ? "5" : "6");
    EXPECT_EQ(f.LeerIni("Conf.ini", "Settings", "Puerto", "1"), d == directorio ? "5" : "6") << d;
  }
  EXPECT_EQ(LeerBytes(dir.Archivo("Conf.ini")), "[Settings]\r\nPuerto=6\r\n");
}

TEST(FuncionesIni, ReadsWhatAHandEditedFileHoldsAndCutsLongValues) {
  DirectorioTemporal dir;
  EventosFalsos ev;
  GuardarBytes(dir.Archivo("Conf.ini"), "[Settings]\r\nModo = 40000\r\nPuerto=2.5\r\nBaudios=" +
                                            std::string(300, '9') + "\r\n");
  Funciones f(dir.Ruta().string(), ev);
  EXPECT_EQ(Numero(f.LeerIni("Conf.ini", "Settings", "Modo", "0")), 32767);
  EXPECT_EQ(Numero(f.LeerIni("Conf.ini", "Settings", "Puerto", "1")), 2);
  EXPECT_EQ(f.LeerIni("Conf.ini", "Settings", "Baudios", "9600"), std::string(254, '9'));
}

// Writing Modo a second time replaces its line in place rather than adding another key.
TEST(FuncionesIni, PickingALinkStoresOneOrZeroUnderModo) {
  DirectorioTemporal dir;
  EventosFalsos ev;
  Funciones f(dir.Ruta().string(), ev);
  f.EscribirIni("Conf.ini", "Settings", "Modo", "1");
  EXPECT_EQ(LeerBytes(dir.Archivo("Conf.ini")), "[Settings]\r\nModo=1\r\n");
  f.EscribirIni("Conf.ini", "Settings", "Modo", "0");
  EXPECT_EQ(LeerBytes(dir.Archivo("Conf.ini")), "[Settings]\r\nModo=0\r\n");
}

// Zero, negative and NaN all count as no wait. The event due right now stays unrun, the clock does
// not move, and the loop is never asked to wait.
TEST(FuncionesEsperar, ZeroOrLessReturnsAtOnceWithoutProcessingEvents) {
  for (float segundos : {0.0f, -1.0f, std::numeric_limits<float>::quiet_NaN()}) {
    EventosFalsos ev;
    bool corrio = false;
    ev.Programar(0us, [&] { corrio = true; });
    const auto antes = ev.Ahora();
    Funciones f("", ev);
    EXPECT_EQ(f.Esperar(segundos), 0);
    EXPECT_FALSE(corrio) << segundos;
    EXPECT_EQ(ev.Ahora(), antes) << segundos;
    EXPECT_EQ(ev.Esperas(), 0) << segundos;
  }
}

// Events at 0 and 400 ms are due inside the second, and the 400 ms handler stages one for 700 ms
// that runs as well. The one at 1001 ms lies past the end, and the clock stops at exactly 1 s.
TEST(FuncionesEsperar, OneSecondKeepsProcessingEventsForOneSecond) {
  EventosFalsos ev;
  Funciones f("", ev);
  std::vector<int> vistos;
  ev.Programar(0us, [&] { vistos.push_back(0); });
  ev.Programar(400ms, [&] {
    vistos.push_back(400);
    // A handler that runs inside the wait may stage more work, which runs too while it is due.
    ev.Programar(300ms, [&] { vistos.push_back(700); });
  });
  ev.Programar(1001ms, [&] { vistos.push_back(1001); });
  const auto antes = ev.Ahora();
  EXPECT_EQ(f.Esperar(1.0f), 0);
  EXPECT_EQ(ev.Ahora() - antes, 1s);
  EXPECT_EQ(vistos, (std::vector<int>{0, 400, 700}));
}

// An infinite wait must end at the clock's largest instant instead of overflowing when the seconds
// are added to the current time.
TEST(FuncionesEsperar, AWaitBeyondTheClocksRangeEndsWithoutOverflow) {
  EventosFalsos ev;
  Funciones f("", ev);
  EXPECT_EQ(f.Esperar(std::numeric_limits<float>::infinity()), 0);
  EXPECT_EQ(ev.Ahora(), ktz::anfitrion::Instante::max());
}

// EscribirValores stores all its entries or none. Entries for a section the file lacks go into a
// new section at the end.
TEST(FuncionesIni, SeveralValuesGoInTogetherOrNotAtAll) {
  DirectorioTemporal dir;
  EventosFalsos ev;
  Funciones f(dir.Ruta().string(), ev);
  GuardarBytes(dir.Archivo("Conf.ini"), "[Settings]\r\nModo=1\r\n");
  EXPECT_TRUE(f.EscribirValores("Conf.ini", {{"Settings", "Modo", "0"},
                                             {"Settings", "Puerto", "3"},
                                             {"Puertos", "COM3", "/dev/ttyUSB0"}}));
  EXPECT_EQ(LeerBytes(dir.Archivo("Conf.ini")),
            "[Settings]\r\nModo=0\r\nPuerto=3\r\n[Puertos]\r\nCOM3=/dev/ttyUSB0\r\n");

  // A value that cannot be stored so that it reads back spoils the whole write.
  const auto antes = LeerBytes(dir.Archivo("Conf.ini"));
  // A line break in a value could not be read back as written, so the whole call returns false and
  // the earlier bytes stay.
  EXPECT_FALSE(f.EscribirValores(
      "Conf.ini", {{"Settings", "Modo", "1"}, {"Puertos", "COM4", "/dev/tty\nUSB1"}}));
  EXPECT_EQ(LeerBytes(dir.Archivo("Conf.ini")), antes);

  // Nor is a file written where none can be.
  Funciones sinCarpeta((dir.Ruta() / "falta").string(), ev);
  // A directory that does not exist, or a directory standing where the file should be, also makes
  // the call return false.
  EXPECT_FALSE(sinCarpeta.EscribirValores("Conf.ini", {{"Settings", "Modo", "1"}}));
  std::filesystem::create_directory(dir.Archivo("Otro.ini"));
  EXPECT_FALSE(f.EscribirValores("Otro.ini", {{"Settings", "Modo", "1"}}));
}
