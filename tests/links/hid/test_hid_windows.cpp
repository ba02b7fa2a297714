#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "dobles/eventos_falsos.h"
#include "links/hid/plataforma_del_sistema.h"
#include "links/modulo_usb.h"

namespace {

DWORD HandlesDelProceso() {
  DWORD cuenta = 0;
  GetProcessHandleCount(GetCurrentProcess(), &cuenta);
  return cuenta;
}

}  // namespace

// The whole search through SetupAPI and the HID library, against whatever HID interfaces the
// machine (or Wine) has: none of them is the controller, so the search ends in "not found".
TEST(HidWindows, SearchOverTheSystemsInterfacesEndsInNotFound) {
  const auto plataforma = ktz::links::hid::PlataformaDelSistema();

  // Walk the list as the link does, to know what it must conclude: any interface whose attributes
  // read as the controller's would make "not found" wrong.
  int interfaces = 0;
  if (const auto lista = plataforma->ListarInterfaces()) {
    for (int i = 0; lista->Existe(i); ++i, ++interfaces) {
      const auto ruta = lista->RutaDispositivo(i);
      if (!ruta) continue;
      EXPECT_FALSE(ruta->empty());
      const auto dispositivo = ktz::links::hid::AbiertoONulo(plataforma->Abrir(*ruta));
      if (!dispositivo) continue;
      const auto atributos = dispositivo->LeerAtributos();
      if (!atributos) continue;
      ASSERT_FALSE(atributos->VendorID == ktz::links::ModuloUSB::kVendedor &&
                   atributos->ProductID == ktz::links::ModuloUSB::kProducto)
          << "a controller is attached to this machine: " << *ruta;
    }
  }
  RecordProperty("interfaces", interfaces);

  ktz::dobles::EventosFalsos eventos;
  ktz::links::ModuloUSB usb(*plataforma, eventos);
  const auto abierta = usb.Abrir();
  ASSERT_FALSE(abierta);
  EXPECT_EQ(abierta.Falla().motivo, ktz::links::Motivo::NoEncontrada);
  EXPECT_FALSE(usb.Conectada());

  // Each slider move now searches again; the sets and handles of every search are released, so
  // the process's handle count does not grow.
  (void)usb.EnviarPosicionServo(0, 1);
  const DWORD antes = HandlesDelProceso();
  for (int i = 0; i < 1000; ++i) (void)usb.EnviarPosicionServo(i % 28, 1 + i % 255);
  EXPECT_EQ(HandlesDelProceso(), antes);
}

// A named pipe stands in for the device file: the same overlapped transfers, so it shows that a
// read with nothing to read ends at its limit, and that reports pass whole in both directions.
TEST(HidWindows, TransfersAreWholeAndReadsAreBoundedByTheirLimit) {
  using namespace std::chrono_literals;
  const std::string ruta = "\\\\.\\pipe\\ktz-hid-" + std::to_string(GetCurrentProcessId());
  HANDLE servidor = CreateNamedPipeA(ruta.c_str(), PIPE_ACCESS_DUPLEX,
                                     PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT, 1, 4096,
                                     4096, 0, nullptr);
  ASSERT_NE(servidor, INVALID_HANDLE_VALUE);
  const auto plataforma = ktz::links::hid::PlataformaDelSistema();
  const auto dispositivo = ktz::links::hid::AbiertoONulo(plataforma->Abrir(ruta));
  ASSERT_NE(dispositivo, nullptr);
  EXPECT_FALSE(dispositivo->LeerAtributos().has_value());  // not a HID device

  std::vector<std::uint8_t> reporte(4, 0xEE);
  EXPECT_FALSE(dispositivo->Leer(reporte, 50ms));  // nothing comes: cancelled at the limit

  const std::uint8_t entrada[] = {0, 'x', 'y', 'z'};
  DWORD hechos = 0;
  ASSERT_TRUE(WriteFile(servidor, entrada, sizeof entrada, &hechos, nullptr));
  ASSERT_TRUE(dispositivo->Leer(reporte, 1000ms));
  EXPECT_EQ(reporte, (std::vector<std::uint8_t>{0, 'x', 'y', 'z'}));
  // With no time to wait, a report already there is still taken (the link drops stale reports so).
  const std::uint8_t otra[] = {0, 'u', 'v', 'w'};
  ASSERT_TRUE(WriteFile(servidor, otra, sizeof otra, &hechos, nullptr));
  ASSERT_TRUE(dispositivo->Leer(reporte, 0ms));
  EXPECT_EQ(reporte, (std::vector<std::uint8_t>{0, 'u', 'v', 'w'}));
  EXPECT_FALSE(dispositivo->Leer(reporte, 0ms));

  const std::vector<std::uint8_t> salida = {0, 'P', 5};
  ASSERT_TRUE(dispositivo->Escribir(salida));
  std::uint8_t recibido[8] = {};
  ASSERT_TRUE(ReadFile(servidor, recibido, sizeof recibido, &hechos, nullptr));
  EXPECT_EQ(std::vector<std::uint8_t>(recibido, recibido + hechos), salida);

  // The other end gone, as a device unplugged: both directions fail at once.
  CloseHandle(servidor);
  EXPECT_FALSE(dispositivo->Escribir(salida));
  EXPECT_FALSE(dispositivo->Leer(reporte, 1000ms));
}

// A read waits on one thread while the link writes on another (a slider moved during a refresh):
// each transfer has its own completion, so the write goes out and the read still gets its report.
// Giving the handle up then ends a waiting read at once, and every later one.
TEST(HidWindows, AWriteGoesOutWhileAReadWaitsAndGivingUpEndsTheRead) {
  using namespace std::chrono_literals;
  const std::string ruta = "\\\\.\\pipe\\ktz-hid-2-" + std::to_string(GetCurrentProcessId());
  HANDLE servidor = CreateNamedPipeA(ruta.c_str(), PIPE_ACCESS_DUPLEX,
                                     PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT, 1, 4096,
                                     4096, 0, nullptr);
  ASSERT_NE(servidor, INVALID_HANDLE_VALUE);
  const auto plataforma = ktz::links::hid::PlataformaDelSistema();
  const auto dispositivo = ktz::links::hid::AbiertoONulo(plataforma->Abrir(ruta));
  ASSERT_NE(dispositivo, nullptr);

  std::vector<std::uint8_t> reporte(4, 0xEE);
  bool leido = false;
  std::thread lector([&] { leido = dispositivo->Leer(reporte, 10000ms); });
  const std::vector<std::uint8_t> salida = {0, 'S', 1, 2};
  EXPECT_TRUE(dispositivo->Escribir(salida));
  std::uint8_t recibido[8] = {};
  DWORD hechos = 0;
  ASSERT_TRUE(ReadFile(servidor, recibido, sizeof recibido, &hechos, nullptr));
  EXPECT_EQ(std::vector<std::uint8_t>(recibido, recibido + hechos), salida);
  const std::uint8_t respuesta[] = {0, 'x', 'y', 'z'};
  ASSERT_TRUE(WriteFile(servidor, respuesta, sizeof respuesta, &hechos, nullptr));
  lector.join();
  EXPECT_TRUE(leido);
  EXPECT_EQ(reporte, (std::vector<std::uint8_t>{0, 'x', 'y', 'z'}));

  leido = true;
  const auto inicio = std::chrono::steady_clock::now();
  std::thread otro([&] { leido = dispositivo->Leer(reporte, 120000ms); });
  dispositivo->Interrumpir();
  otro.join();
  EXPECT_FALSE(leido);
  EXPECT_LT(std::chrono::steady_clock::now() - inicio, 60s);
  ASSERT_TRUE(WriteFile(servidor, respuesta, sizeof respuesta, &hechos, nullptr));
  EXPECT_FALSE(dispositivo->Leer(reporte, 1000ms));
  CloseHandle(servidor);
}
