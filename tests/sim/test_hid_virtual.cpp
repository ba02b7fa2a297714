/*
 * Exercises a virtual HID platform that serves simulated controllers through the hid device
 * interface: listing interfaces, opening by path, reading attributes and capabilities,
 * report-sized writes and reads, and switches that make listing, writes, reads or the whole device
 * fail. The Maquina fixture fills one platform with four interfaces that are not controllers,
 * followed by two controllers, and the ids it returns double as list indices until a device is
 * unplugged. Each test opens handles with AbrirId, writes output reports built by Reporte and
 * reads the controller's answers back as input reports. The platform also records the written
 * reports and counts live lists, handles and preparsed data, so tests can check for leaks.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "sim/controlador.h"
#include "sim/hid_virtual.h"

namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;
using ktz::sim::Controlador;
using ktz::sim::Fallas;
using ktz::sim::Longitudes;
using ktz::sim::PlataformaHidVirtual;
namespace hid = ktz::links::hid;

// An output report of `largo` bytes: report number 0, then the message, then zeros.
Bytes Reporte(std::size_t largo, Bytes mensaje) {
  // The buffer is zero-filled, then at most largo - 1 message bytes are copied from index 1, so
  // index 0 stays report number 0 and a longer message is cut; for example, largo 3 with {'S', 0,
  // 9} gives {0, 'S', 0}. largo must be at least 1.
  Bytes r(largo, 0);
  std::copy(mensaje.begin(), mensaje.begin() + std::min(mensaje.size(), largo - 1), r.begin() + 1);
  return r;
}

// A failed open gives nullptr here, which the tests check for an occupied device, one without
// details and an unplugged one.
std::unique_ptr<hid::Dispositivo> AbrirId(PlataformaHidVirtual& p, PlataformaHidVirtual::Id id) {
  return hid::AbiertoONulo(p.Abrir(p.Ruta(id)));
}

// A machine with unrelated HID interfaces ahead of two controllers.
struct Maquina : testing::Test {
  // The controllers are declared before the platform, so they are built before it and destroyed
  // after it. The default member initializers below run in declaration order, and that order fixes
  // the six ids at list positions 0 to 5.
  Controlador primero, segundo;
  PlataformaHidVirtual plataforma;
  PlataformaHidVirtual::Id teclado = plataforma.AgregarOtroDispositivo(0x046d, 0xc31c);
  PlataformaHidVirtual::Id ocupado = plataforma.AgregarNoSeAbre();
  PlataformaHidVirtual::Id sinDetalles = plataforma.AgregarSinDetalles();
  PlataformaHidVirtual::Id sinAtributos = plataforma.AgregarSinAtributos();
  PlataformaHidVirtual::Id ktz = plataforma.AgregarControlador(primero);
  // {9, 9} sets this controller's report lengths; the capability test expects 9 for both the input
  // and output length here, against 65 for a controller added without lengths.
  PlataformaHidVirtual::Id ktz2 = plataforma.AgregarControlador(segundo, {9, 9});
};

TEST_F(Maquina, ListsEveryKindOfInterfaceInOrder) {
  auto lista = plataforma.ListarInterfaces();
  ASSERT_TRUE(lista);
  // Exactly six interfaces were added, so only indices 0 to 5 exist, and both 6 and -1 fall
  // outside.
  for (int i = 0; i < 6; ++i) EXPECT_TRUE(lista->Existe(i)) << i;
  EXPECT_FALSE(lista->Existe(6));
  EXPECT_FALSE(lista->Existe(-1));

  EXPECT_EQ(lista->RutaDispositivo(teclado), plataforma.Ruta(teclado));
  // An interface without details is still listed but has no path, and it cannot be opened either.
  EXPECT_EQ(lista->RutaDispositivo(sinDetalles), std::nullopt);
  EXPECT_EQ(lista->RutaDispositivo(6), std::nullopt);

  EXPECT_EQ(AbrirId(plataforma, ocupado), nullptr);
  EXPECT_EQ(AbrirId(plataforma, sinDetalles), nullptr);
  EXPECT_FALSE(plataforma.Abrir("/no/such/device"));

  // This interface opens, but its handle has no attributes to give.
  auto raro = AbrirId(plataforma, sinAtributos);
  ASSERT_TRUE(raro);
  EXPECT_EQ(raro->LeerAtributos(), std::nullopt);

  auto otro = AbrirId(plataforma, teclado);
  ASSERT_TRUE(otro);
  const auto a = otro->LeerAtributos();
  ASSERT_TRUE(a);
  EXPECT_EQ(a->VendorID, 0x046d);

  // Both controllers report the same vendor and product ids, whatever their report lengths.
  for (auto id : {ktz, ktz2}) {
    auto d = AbrirId(plataforma, id);
    ASSERT_TRUE(d);
    const auto at = d->LeerAtributos();
    ASSERT_TRUE(at);
    EXPECT_EQ(at->VendorID, 0x1562);
    EXPECT_EQ(at->ProductID, 0x2312);
  }
}

TEST_F(Maquina, ReportLengthsComeFromThePreparsedDataAndAreEnforced) {
  struct Caso {
    PlataformaHidVirtual::Id id;
    std::uint16_t largo;
  };
  for (const Caso c : {Caso{ktz, 65}, Caso{ktz2, 9}}) {
    auto d = AbrirId(plataforma, c.id);
    auto datos = d->ObtenerDatosPreparados();
    ASSERT_TRUE(datos);
    const auto caps = datos->LeerCapacidades();
    ASSERT_TRUE(caps);
    EXPECT_EQ(caps->InputReportByteLength, c.largo);
    EXPECT_EQ(caps->OutputReportByteLength, c.largo);

    // A write must be exactly one output report long.
    EXPECT_FALSE(d->Escribir(Reporte(c.largo + 1, {'S', 0, 9})));
    EXPECT_FALSE(d->Escribir(Reporte(c.largo - 1, {'S', 0, 9})));
    EXPECT_FALSE(d->Escribir(Bytes{}));
    // The answer to 'P' lands in the last byte of the input report, and 128 is the untouched
    // position the board starts with in these tests.
    ASSERT_TRUE(d->Escribir(Reporte(c.largo, {'P', 2})));

    // A read buffer too small for the input report fails; the report stays queued.
    Bytes corto(c.largo - 1u);
    // The failed read must not consume the report, because the full-size read that follows still
    // gets it.
    EXPECT_FALSE(d->Leer(corto, 1s));
    // Pre-filling with 0xEE proves that the read overwrote both the report number byte and the
    // last byte.
    Bytes entrada(c.largo, 0xEE);
    ASSERT_TRUE(d->Leer(entrada, 1s));
    EXPECT_EQ(entrada[0], 0);
    EXPECT_EQ(entrada[c.largo - 1u], 128);
  }
}

TEST_F(Maquina, RecordsWholeReportsAndIgnoresLeftoversBehindTheMessage) {
  auto d = AbrirId(plataforma, ktz);
  Bytes t{'T'};
  // T is followed by one value per channel, 100 to 127, so rt is 0, 'T', 100..127, then zeros up
  // to 65 bytes. rp then keeps 101..127 after 'P', 5.
  for (int ch = 0; ch < 28; ++ch) t.push_back(static_cast<std::uint8_t>(100 + ch));
  const Bytes rt = Reporte(65, t);
  // "P" 5 written over the buffer "T" left: 0, 'P', 5, positions of channels 1..27, zeros.
  Bytes rp = rt;
  rp[1] = 'P';
  rp[2] = 5;
  ASSERT_TRUE(d->Escribir(rt));
  ASSERT_TRUE(d->Escribir(rp));

  // Each device records its own written reports, whole and in write order.
  EXPECT_EQ(plataforma.ReportesEscritos(ktz), (std::vector<Bytes>{rt, rp}));
  Bytes entrada(65);
  ASSERT_TRUE(d->Leer(entrada, 1s));
  // 105 is the value T gave channel 5 (100 + 5). Channel 6 still holding 106 shows that the bytes
  // after 'P', 5 were not handled as further messages.
  EXPECT_EQ(entrada[64], 105);
  EXPECT_EQ(primero.Posicion(6), 106) << "the leftovers of T did not move anything again";
  // Nothing written to the first controller reaches the second one's record or its message log.
  EXPECT_TRUE(plataforma.ReportesEscritos(ktz2).empty());
  EXPECT_EQ(segundo.registro().Cantidad(), 0u);
}

TEST_F(Maquina, ReadWaitsForTheAnswerUpToItsLimit) {
  auto d = AbrirId(plataforma, ktz);
  Bytes entrada(65);
  // Nothing asked, nothing comes: the read gives up at its limit.
  EXPECT_FALSE(d->Leer(entrada, 20ms));

  // A busy machine may stall this thread past the delay, so an early read that succeeds is only
  // a fault when the delay has not really passed.
  Fallas lento;
  lento.retardo = 200ms;
  primero.FijarFallas(lento);
  const auto escrito = std::chrono::steady_clock::now();
  ASSERT_TRUE(d->Escribir(Reporte(65, {'P', 0})));
  // With a 200 ms delay, a 1 ms read normally fails and the 5 s read collects the answer. Either
  // way, the time since the write must reach the delay.
  if (!d->Leer(entrada, 1ms)) {
    EXPECT_TRUE(d->Leer(entrada, 5s));
  }
  EXPECT_GE(std::chrono::steady_clock::now() - escrito, lento.retardo)
      << "the answer came before its delay";
  EXPECT_EQ(entrada[64], 128);

  // An unsolicited report is read before the answer that follows it.
  primero.FijarFallas({});
  // The report is queued straight to the device's handles, ahead of the answer to Q, and reads
  // return reports in queue order.
  plataforma.EncolarReporte(ktz, Reporte(65, {'!', 1, 2}));
  ASSERT_TRUE(d->Escribir(Reporte(65, {'Q', 0})));
  ASSERT_TRUE(d->Leer(entrada, 1s));
  EXPECT_EQ(entrada[1], '!');
  ASSERT_TRUE(d->Leer(entrada, 1s));
  EXPECT_EQ(entrada[1], 'Q');
}

TEST_F(Maquina, FailureSwitchesRefuseWritesAndReads) {
  auto d = AbrirId(plataforma, ktz);
  plataforma.FallarEscrituras(ktz, true);
  EXPECT_FALSE(d->Escribir(Reporte(65, {'S', 0, 1})));
  EXPECT_EQ(primero.Posicion(0), 128) << "a refused report never reaches the board";
  // The refused write still counts as an attempt, but it is not recorded as a written report.
  EXPECT_EQ(plataforma.EscriturasIntentadas(ktz), 1);
  EXPECT_TRUE(plataforma.ReportesEscritos(ktz).empty());
  plataforma.FallarEscrituras(ktz, false);

  ASSERT_TRUE(d->Escribir(Reporte(65, {'P', 0})));
  plataforma.FallarLecturas(ktz, true);
  Bytes entrada(65);
  // While reads are failed, the queued answer to P is not lost; the read after the switch is
  // turned off still gets it.
  EXPECT_FALSE(d->Leer(entrada, 5s));
  plataforma.FallarLecturas(ktz, false);
  EXPECT_TRUE(d->Leer(entrada, 1s));

  plataforma.FallarListado(true);
  // A failed listing gives no list at all.
  EXPECT_EQ(plataforma.ListarInterfaces(), nullptr);
}

TEST_F(Maquina, UnplugKillsOpenHandlesAndHidesTheDeviceUntilReplugged) {
  auto viejo = AbrirId(plataforma, ktz);
  ASSERT_TRUE(viejo->Escribir(Reporte(65, {'P', 0})));
  plataforma.Desenchufar(ktz);

  Bytes entrada(65);
  EXPECT_FALSE(viejo->Leer(entrada, 5s)) << "the queued answer is lost with the device";
  EXPECT_FALSE(viejo->Escribir(Reporte(65, {'S', 0, 1})));
  EXPECT_EQ(viejo->LeerAtributos(), std::nullopt);
  EXPECT_EQ(AbrirId(plataforma, ktz), nullptr);
  {
    auto lista = plataforma.ListarInterfaces();
    // With the controller at index 4 gone, the list shrinks to five interfaces, so index 5 no
    // longer exists.
    EXPECT_TRUE(lista->Existe(4));
    EXPECT_EQ(lista->RutaDispositivo(4), plataforma.Ruta(ktz2)) << "the next one moves up";
    EXPECT_FALSE(lista->Existe(5));
  }

  // Replugging makes the device openable again only through a new handle.
  plataforma.Enchufar(ktz);
  EXPECT_FALSE(viejo->Escribir(Reporte(65, {'S', 0, 1}))) << "a handle from before stays dead";
  auto nuevo = AbrirId(plataforma, ktz);
  ASSERT_TRUE(nuevo);
  EXPECT_TRUE(nuevo->Escribir(Reporte(65, {'P', 0})));
  EXPECT_TRUE(nuevo->Leer(entrada, 1s));
}

TEST_F(Maquina, UnplugWakesAReadThatIsWaiting) {
  auto d = AbrirId(plataforma, ktz);
  bool leido = true;
  const auto inicio = std::chrono::steady_clock::now();
  // The reader may or may not be waiting yet when the unplug happens, and either order must end
  // the read with failure.
  std::thread lector([&] {
    Bytes entrada(65);
    leido = d->Leer(entrada, 120s);
  });
  // Whether the read is already waiting or not, it must fail now rather than sit out its limit.
  plataforma.Desenchufar(ktz);
  lector.join();
  EXPECT_FALSE(leido);
  // 60 s is far below the read's 120 s limit, so passing here means the unplug woke the read
  // rather than letting it time out.
  EXPECT_LT(std::chrono::steady_clock::now() - inicio, 60s);
}

// A read waits on one thread while another writes (a slider moved during a refresh): the write
// goes out and its answer reaches the waiting read. Giving the handle up then ends a waiting read
// at once, and every later one.
TEST_F(Maquina, AWriteGoesOutWhileAReadWaitsAndGivingUpEndsTheRead) {
  auto d = AbrirId(plataforma, ktz);
  // Channel 4 is set to 44 so that the reader's answer shows it came from this particular write.
  primero.FijarPosicion(4, 44);
  Bytes entrada(65);
  bool leido = false;
  // The read starts on its own thread before the write on this one. The answer to that write must
  // reach the read that is already waiting.
  std::thread lector([&] { leido = d->Leer(entrada, 120s); });
  ASSERT_TRUE(d->Escribir(Reporte(65, {'P', 4})));
  lector.join();
  EXPECT_TRUE(leido);
  EXPECT_EQ(entrada[64], 44);

  Fallas f;
  // A silent board answers nothing, so without Interrumpir the second read would sit out its full
  // 120 s.
  f.silencioso = true;
  primero.FijarFallas(f);
  leido = true;
  const auto inicio = std::chrono::steady_clock::now();
  std::thread otro([&] { leido = d->Leer(entrada, 120s); });
  d->Interrumpir();
  otro.join();
  EXPECT_FALSE(leido);
  EXPECT_LT(std::chrono::steady_clock::now() - inicio, 60s);
  // Even a report queued after Interrumpir is not read, because the handle stays given up for
  // every later read.
  plataforma.EncolarReporte(ktz, Bytes(65, 7));
  EXPECT_FALSE(d->Leer(entrada, 1s));
}

TEST_F(Maquina, BoardThatDropsItsLinkFailsLikeAnUnpluggedDevice) {
  Fallas f;
  // The board drops its link after handling two messages: here S 0 7, then P 0, whose answer 7 is
  // still read.
  f.desconectarTras = 2;
  primero.FijarFallas(f);
  auto d = AbrirId(plataforma, ktz);
  ASSERT_TRUE(d->Escribir(Reporte(65, {'S', 0, 7})));
  ASSERT_TRUE(d->Escribir(Reporte(65, {'P', 0})));
  Bytes entrada(65);
  EXPECT_TRUE(d->Leer(entrada, 1s)) << "the last message handled is still answered";
  EXPECT_EQ(entrada[64], 7);
  EXPECT_FALSE(d->Escribir(Reporte(65, {'P', 0})));
  EXPECT_FALSE(d->Leer(entrada, 5s));
  EXPECT_EQ(AbrirId(plataforma, ktz), nullptr);
  auto lista = plataforma.ListarInterfaces();
  // The dropped controller leaves the listing, so with only five interfaces left, index 5 is gone.
  EXPECT_FALSE(lista->Existe(5));
}

TEST(PlataformaHidVirtual, CountsWhatIsAliveSoLeaksShow) {
  Controlador ctl;
  PlataformaHidVirtual plataforma;
  const auto id = plataforma.AgregarControlador(ctl);
  {
    auto lista = plataforma.ListarInterfaces();
    auto lista2 = plataforma.ListarInterfaces();
    auto d = AbrirId(plataforma, id);
    auto d2 = AbrirId(plataforma, id);
    auto datos = d->ObtenerDatosPreparados();
    // Live counts follow the objects that exist right now: two lists, two handles and one set of
    // preparsed data.
    EXPECT_EQ(plataforma.ListasVivas(), 2);
    EXPECT_EQ(plataforma.HandlesAbiertos(), 2);
    EXPECT_EQ(plataforma.DatosPreparadosVivos(), 1);
    // ListadosHechos counts the listings made, and it does not fall when the lists are destroyed.
    EXPECT_EQ(plataforma.ListadosHechos(), 2);
    d2.reset();
    EXPECT_EQ(plataforma.HandlesAbiertos(), 1);
  }
  // Once the scope ends, every live count is back at zero, so any count left above zero would show
  // a leak.
  EXPECT_EQ(plataforma.ListasVivas(), 0);
  EXPECT_EQ(plataforma.HandlesAbiertos(), 0);
  EXPECT_EQ(plataforma.DatosPreparadosVivos(), 0);
  EXPECT_EQ(plataforma.ListadosHechos(), 2);
}

TEST(PlataformaHidVirtual, EveryOpenHandleGetsItsOwnCopyOfEachInputReport) {
  Controlador ctl;
  PlataformaHidVirtual plataforma;
  // With lengths {2, 3}, the output report is three bytes (report number, 'P', channel) and the
  // input report is two (report number, position), as the write and the read below need.
  const auto id = plataforma.AgregarControlador(ctl, {2, 3});
  auto a = AbrirId(plataforma, id);
  auto b = AbrirId(plataforma, id);
  ASSERT_TRUE(a->Escribir(Bytes{0, 'P', 0}));
  Bytes entrada(2);
  // Handle b wrote nothing, yet it also receives a copy of the answer to a's request.
  for (auto* d : {a.get(), b.get()}) {
    ASSERT_TRUE(d->Leer(entrada, 1s));
    EXPECT_EQ(entrada, Bytes({0, 128}));
  }
  // A handle opened afterwards does not see reports that came before it.
  auto c = AbrirId(plataforma, id);
  EXPECT_FALSE(c->Leer(entrada, 10ms));
}

}  // namespace

namespace {

TEST(PlataformaHidVirtual, KeepsOnlyTheLatestWrittenReportsWhenBounded) {
  Controlador placa;
  PlataformaHidVirtual plataforma;
  const auto id = plataforma.AgregarControlador(placa);
  auto d = AbrirId(plataforma, id);
  ASSERT_TRUE(d);
  // Longitudes{}.salida is the default output report length, so these writes are accepted.
  const std::size_t largo = Longitudes{}.salida;
  // Five writes with channels 0 to 4 are all recorded while no bound is set.
  for (std::uint8_t c = 0; c < 5; ++c) ASSERT_TRUE(d->Escribir(Reporte(largo, {'S', c, 9})));
  // After the bound of 2 is set and one more report is written, only the last two remain: channel
  // 4 and channel 5, read at byte index 2.
  plataforma.ConservarEscritos(2);
  ASSERT_TRUE(d->Escribir(Reporte(largo, {'S', 5, 9})));
  const auto escritos = plataforma.ReportesEscritos(id);
  ASSERT_EQ(escritos.size(), 2u);
  EXPECT_EQ(escritos[0][2], 4);
  EXPECT_EQ(escritos[1][2], 5);
  // Attempts count all six writes, including those the bound has since dropped.
  EXPECT_EQ(plataforma.EscriturasIntentadas(id), 6);
}

}  // namespace
