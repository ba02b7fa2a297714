#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "apoyo/que.h"
#include "dobles/eventos_falsos.h"
#include "links/hid/hid_linux.h"
#include "links/modulo_usb.h"

using namespace std::chrono_literals;
using ktz::links::hid::PlataformaHidraw;
namespace fs = std::filesystem;

namespace {

// A stand-in for /sys/class/hidraw and /dev: entries that are not HID devices at all, so every
// open either fails or yields a file that answers no HID request.
class HidrawFalso : public ::testing::Test {
 protected:
  HidrawFalso() {
    fs::create_directories(raiz / "clase");
    fs::create_directories(raiz / "dev");
  }
  ~HidrawFalso() override { fs::remove_all(raiz); }

  void Entrada(const std::string& nombre) { fs::create_directory(raiz / "clase" / nombre); }
  void Archivo(const std::string& nombre) { std::ofstream(raiz / "dev" / nombre) << "x"; }
  std::string Dev(const std::string& nombre) const { return (raiz / "dev" / nombre).string(); }

  static int DescriptoresAbiertos() {
    return static_cast<int>(std::distance(fs::directory_iterator("/proc/self/fd"), {}));
  }

  static fs::path RaizDeLaPrueba() {
    return fs::temp_directory_path() /
           ("ktz-hidraw-" + std::to_string(getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
  }

  fs::path raiz = RaizDeLaPrueba();
  PlataformaHidraw plataforma{(raiz / "clase").string(), (raiz / "dev").string()};
};

}  // namespace

TEST_F(HidrawFalso, ListsInterfacesInNumericOrderAndIgnoresOtherEntries) {
  for (const char* n :
       {"hidraw10", "hidraw2", "other", "hidraw0", "hidrawx", "hidraw", "hidraw1a"}) {
    Entrada(n);
  }
  const auto lista = plataforma.ListarInterfaces();
  ASSERT_NE(lista, nullptr);
  std::vector<std::string> rutas;
  for (int i = 0; lista->Existe(i); ++i) rutas.push_back(lista->RutaDispositivo(i).value());
  EXPECT_EQ(rutas, (std::vector<std::string>{Dev("hidraw0"), Dev("hidraw2"), Dev("hidraw10")}));
  EXPECT_FALSE(lista->RutaDispositivo(3).has_value());
  EXPECT_FALSE(lista->Existe(-1));
}

TEST_F(HidrawFalso, NoHidrawSupportIsAnEmptyList) {
  PlataformaHidraw sinSoporte((raiz / "no-existe").string(), (raiz / "dev").string());
  const auto lista = sinSoporte.ListarInterfaces();
  ASSERT_NE(lista, nullptr);
  EXPECT_FALSE(lista->Existe(0));
}

TEST_F(HidrawFalso, InterfacesThatCannotBeOpenedOrQueriedAreSkipped) {
  Entrada("hidraw0");  // no device file at all
  Entrada("hidraw1");
  Archivo("hidraw1");  // opens, but answers no HID request
  EXPECT_EQ(ktz::pruebas::Que(plataforma.Abrir(Dev("hidraw0"))),
            "NoEncontrada: No such file or directory");
  const auto archivo = ktz::links::hid::AbiertoONulo(plataforma.Abrir(Dev("hidraw1")));
  ASSERT_NE(archivo, nullptr);
  EXPECT_FALSE(archivo->LeerAtributos().has_value());
  EXPECT_EQ(archivo->ObtenerDatosPreparados(), nullptr);

  ktz::dobles::EventosFalsos eventos;
  ktz::links::ModuloUSB usb(plataforma, eventos);
  const auto abierta = usb.Abrir();
  ASSERT_FALSE(abierta);
  EXPECT_EQ(abierta.Falla().motivo, ktz::links::Motivo::NoEncontrada);
  EXPECT_FALSE(usb.Conectada());
}

// The list names each interface's numbers from its uevent, which everyone may read: a board whose
// node this user may not open is still known as the board.
TEST_F(HidrawFalso, TheListGivesTheNumbersOfTheUeventWithoutOpening) {
  for (const char* n : {"hidraw0", "hidraw1", "hidraw2"}) Entrada(n);
  fs::create_directories(raiz / "clase" / "hidraw0" / "device");
  std::ofstream(raiz / "clase" / "hidraw0" / "device" / "uevent")
      << "DRIVER=hid-generic\nHID_ID=0003:00001562:00002312\nHID_NAME=KTZ\n";
  fs::create_directories(raiz / "clase" / "hidraw1" / "device");
  std::ofstream(raiz / "clase" / "hidraw1" / "device" / "uevent") << "HID_ID=roto\n";
  const auto lista = plataforma.ListarInterfaces();
  ASSERT_NE(lista, nullptr);
  const auto numeros = lista->AtributosListados(0);
  ASSERT_TRUE(numeros.has_value());
  EXPECT_EQ(numeros->VendorID, 0x1562);
  EXPECT_EQ(numeros->ProductID, 0x2312);
  EXPECT_FALSE(lista->AtributosListados(1).has_value());
  EXPECT_FALSE(lista->AtributosListados(2).has_value());
  EXPECT_FALSE(lista->AtributosListados(3).has_value());
}

TEST_F(HidrawFalso, AnOpenThatFailsSaysWhyAndWhich) {
  fs::create_directory(raiz / "dev" / "hidraw5");  // a directory cannot be opened for writing
  const auto directorio = plataforma.Abrir(Dev("hidraw5"));
  ASSERT_FALSE(directorio);
  EXPECT_EQ(directorio.Falla().motivo, ktz::links::Motivo::Sistema);
  EXPECT_EQ(directorio.Falla().descripcion, "Is a directory");
  EXPECT_EQ(directorio.Falla().dispositivo, Dev("hidraw5"));
}

// Every slider move with no controller searches again; the descriptors opened on the way are all
// closed again.
TEST_F(HidrawFalso, TenThousandFailedWritesLeaveTheOpenFileCountUnchanged) {
  for (const char* n : {"hidraw0", "hidraw1", "hidraw2"}) {
    Entrada(n);
    Archivo(n);
  }
  ktz::dobles::EventosFalsos eventos;
  ktz::links::ModuloUSB usb(plataforma, eventos);
  ASSERT_FALSE(usb.Abrir());
  const int antes = DescriptoresAbiertos();
  for (int i = 0; i < 10'000; ++i) ASSERT_FALSE(usb.EnviarPosicionServo(0, 1));
  EXPECT_EQ(DescriptoresAbiertos(), antes);
}

// A FIFO stands in for the device file: it shows how reports are framed on the way in and out.
TEST_F(HidrawFalso, ReportsTravelWithTheirNumberAndReadsAreBounded) {
  const std::string fifo = Dev("hidraw0");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const auto dispositivo = ktz::links::hid::AbiertoONulo(plataforma.Abrir(fifo));
  ASSERT_NE(dispositivo, nullptr);

  // Opened close-on-exec: a program started from the panel inherits no device.
  bool cerrarAlEjecutar = false;
  for (const auto& e : fs::directory_iterator("/proc/self/fd")) {
    std::error_code error;
    if (fs::read_symlink(e.path(), error) == fifo) {
      const int fd = std::stoi(e.path().filename().string());
      cerrarAlEjecutar = (fcntl(fd, F_GETFD) & FD_CLOEXEC) != 0;
    }
  }
  EXPECT_TRUE(cerrarAlEjecutar);

  std::vector<std::uint8_t> reporte(4, 0xEE);
  EXPECT_FALSE(dispositivo->Leer(reporte, 20ms));  // nothing arrives: the limit ends the wait

  const int otroExtremo = open(fifo.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(otroExtremo, 0);
  ASSERT_EQ(write(otroExtremo, "abc", 3), 3);
  // Without report IDs (no descriptor says otherwise) the number 0 is put in front.
  ASSERT_TRUE(dispositivo->Leer(reporte, 1000ms));
  EXPECT_EQ(reporte, (std::vector<std::uint8_t>{0, 'a', 'b', 'c'}));
  // With no time to wait, a report already there is still taken (the link drops stale reports so).
  ASSERT_EQ(write(otroExtremo, "def", 3), 3);
  ASSERT_TRUE(dispositivo->Leer(reporte, 0ms));
  EXPECT_EQ(reporte, (std::vector<std::uint8_t>{0, 'd', 'e', 'f'}));
  EXPECT_FALSE(dispositivo->Leer(reporte, 0ms));

  // An input report of one byte has room for its number only; the report is still taken.
  ASSERT_EQ(write(otroExtremo, "q", 1), 1);
  std::vector<std::uint8_t> soloNumero(1, 0xEE);
  ASSERT_TRUE(dispositivo->Leer(soloNumero, 1000ms));
  EXPECT_EQ(soloNumero[0], 0);
  EXPECT_FALSE(dispositivo->Leer(reporte, 20ms));

  // The output report goes out whole, its number 0 first.
  const std::vector<std::uint8_t> salida = {0, 'P', 5};
  ASSERT_TRUE(dispositivo->Escribir(salida));
  std::uint8_t recibido[8] = {};
  ASSERT_EQ(read(otroExtremo, recibido, sizeof recibido), 3);
  EXPECT_EQ(std::vector<std::uint8_t>(recibido, recibido + 3), salida);
  close(otroExtremo);
}

// The link gives a handle up when the read it waits for must end now (the program is closing): the
// read waiting on another thread ends at once, and every later one fails without reading.
TEST_F(HidrawFalso, GivingUpEndsAWaitingReadAtOnceAndEveryLaterOne) {
  const std::string fifo = Dev("hidraw0");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const auto dispositivo = ktz::links::hid::AbiertoONulo(plataforma.Abrir(fifo));
  ASSERT_NE(dispositivo, nullptr);
  const int otroExtremo = open(fifo.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(otroExtremo, 0);

  bool leido = true;
  const auto inicio = std::chrono::steady_clock::now();
  std::thread lector([&] {
    std::vector<std::uint8_t> reporte(4);
    leido = dispositivo->Leer(reporte, 120s);
  });
  // Whether the read waits already or not yet, it must end now rather than sit out its limit.
  dispositivo->Interrumpir();
  lector.join();
  EXPECT_FALSE(leido);
  EXPECT_LT(std::chrono::steady_clock::now() - inicio, 60s);

  ASSERT_EQ(write(otroExtremo, "abc", 3), 3);
  std::vector<std::uint8_t> reporte(4);
  EXPECT_FALSE(dispositivo->Leer(reporte, 1000ms));
  close(otroExtremo);
}
