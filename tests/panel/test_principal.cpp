// The main window's behaviour on the recorded view: start sequence, sliders, buttons, link
// switch, busy state, closing.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <map>
#include <optional>

#include "anfitrion/falla.h"
#include "apoyo/ventana_cargada.h"
#include "banco_panel.h"
#include "poses/pose.h"

using namespace std::chrono_literals;
using ktz::anfitrion::Icono;
using ktz::pruebas::BancoPanel;
using ktz::pruebas::Lecturas28;
using ktz::pruebas::PosicionesDistintas;
using ktz::sim::Enlace;
using Bytes = std::vector<std::uint8_t>;

namespace {

std::string UnoA28() {
  std::string texto;
  for (int i = 1; i <= 28; ++i) texto += std::to_string(i) + " ";
  return texto;
}

}  // namespace

TEST(Arranque, WithoutSettingsFileTriesSerialPort1At9600AndWritesNothing) {
  BancoPanel b;
  // The port opens as far as its line settings, then fails.
  b.serie.Fallar("InputLen", "Puerto no disponible");
  bool visibleConElMensaje = true;
  b.mensajes.alMostrar = [&](const auto&) { visibleConElMensaje = b.vista.visible; };
  b.Cargar();
  auto& v = b.vista;

  EXPECT_TRUE(v.option1[1]);
  EXPECT_FALSE(v.option1[0]);
  EXPECT_THAT(b.serie.llamadas, testing::ElementsAre("CommPort(1)", "Settings(9600,N,8,1)"));
  ASSERT_EQ(b.mensajes.vistos.size(), 1u);
  EXPECT_EQ(b.mensajes.vistos[0].texto, "Puerto no disponible... Abrir puerto");
  EXPECT_EQ(b.mensajes.vistos[0].titulo, "Error");
  EXPECT_EQ(b.mensajes.vistos[0].icono, Icono::Informacion);
  EXPECT_FALSE(visibleConElMensaje) << "the failure shows before the window";
  EXPECT_FALSE(b.variables.PuertoAbierto);
  EXPECT_FALSE(b.ExisteConf());

  // Nothing connected: every slider at 1, the labels filled in.
  EXPECT_EQ(b.CantidadRecibidos(), 0u);
  EXPECT_EQ(b.ValoresDeslizadores(), std::vector<int>(28, 1));
  std::string unos;
  for (int i = 0; i < 28; ++i) unos += "1 ";
  EXPECT_EQ(v.TextosValor(), unos);
  EXPECT_EQ(v.TextosNumero(), UnoA28());
  for (int i = 0; i < 28; ++i) {
    EXPECT_EQ(v.Barra(i).minimo, 1) << i;
    EXPECT_EQ(v.Barra(i).maximo, 255) << i;
  }
  EXPECT_TRUE(b.Panel().Cargado());
  EXPECT_TRUE(v.visible);
  EXPECT_FALSE(v.ocupado);
}

struct CasoArranque {
  const char* conf;
  int opcion;  // the option button selected: 0 USB, 1 RS232
  Enlace enlace;
};

class ArranquePorModo : public testing::TestWithParam<CasoArranque> {};

TEST_P(ArranquePorModo, ReadsEachChannelOnceInOrderAndSendsNothingElse) {
  BancoPanel b;
  b.EscribirConf(GetParam().conf);
  auto posiciones = PosicionesDistintas(100);
  b.FijarPosiciones(posiciones);
  ktz::sim::Fallas fallas;
  fallas.valorFijo = ktz::sim::ValorFijo{3, 0};  // channel 4 answers 0
  b.placa.FijarFallas(fallas);
  const std::string antes = b.LeerConf();

  b.Cargar();
  auto& v = b.vista;

  EXPECT_TRUE(v.option1[static_cast<std::size_t>(GetParam().opcion)]);
  EXPECT_FALSE(v.option1[static_cast<std::size_t>(1 - GetParam().opcion)]);
  EXPECT_EQ(b.Recibidos(GetParam().enlace), Lecturas28());
  EXPECT_EQ(b.CantidadRecibidos(), 28u) << "the load sends nothing but the 28 reads";
  EXPECT_TRUE(b.mensajes.vistos.empty());

  posiciones[3] = 1;  // a 0 shows as 1
  EXPECT_EQ(b.ValoresDeslizadores(), posiciones);
  for (int i = 0; i < 28; ++i) {
    EXPECT_EQ(v.lval[static_cast<std::size_t>(i)],
              std::to_string(posiciones[static_cast<std::size_t>(i)]));
  }
  EXPECT_EQ(v.TextosNumero(), UnoA28());
  EXPECT_TRUE(b.Panel().Cargado());
  EXPECT_EQ(b.LeerConf(), antes) << "the start writes nothing";
  // The window shows once, before the refresh, which keeps it busy.
  EXPECT_EQ(v.registro,
            (std::vector<std::string>{v.registro.at(0), "Mostrar", "Ocupado(1)", "Ocupado(0)"}));
}

INSTANTIATE_TEST_SUITE_P(Modos, ArranquePorModo,
                         testing::Values(CasoArranque{"[Settings]\nModo=1\n", 0, Enlace::Usb},
                                         CasoArranque{"[Settings]\nModo=2.5\n", 0, Enlace::Usb},
                                         CasoArranque{"[Settings]\nModo=abc\n", 1, Enlace::Serie},
                                         CasoArranque{
                                             "[Settings]\nModo=0\nPuerto=2\nBaudios=19200\n", 1,
                                             Enlace::Serie}));

TEST(Arranque, SerialModeOpensTheConfiguredPortAndSpeed) {
  BancoPanel b;
  b.EscribirConf("[Settings]\nModo=0\nPuerto=2\nBaudios=19200\n");
  b.Cargar();
  EXPECT_EQ(b.serie.commPort, 2);
  EXPECT_EQ(b.serie.settings, "19200,N,8,1");
  EXPECT_TRUE(b.variables.PuertoAbierto);
}

TEST(Arranque, UsbModeWithoutControllerShowsTheMessageOnceAndSetsEverySliderTo1) {
  BancoPanel b;
  b.EscribirConf("[Settings]\nModo=1\n");
  b.hid.Desenchufar(b.idPlaca);
  b.Cargar();
  ASSERT_EQ(b.mensajes.vistos.size(), 1u);
  EXPECT_EQ(b.mensajes.vistos[0].texto, "No se detecta la controladora... Revise la conexión USB");
  EXPECT_EQ(b.ValoresDeslizadores(), std::vector<int>(28, 1));
  EXPECT_EQ(b.CantidadRecibidos(), 0u);
}

// A board present that this user may not open gets its own box, naming the node and the fix, not
// "no board"; one that another program holds says so.
TEST(Arranque, UsbModeWithTheBoardDeniedSaysSoInsteadOfNotFound) {
  BancoPanel b;
  b.EscribirConf("[Settings]\nModo=1\n");
  b.hid.NegarApertura(b.idPlaca, ktz::links::Motivo::SinPermiso);
  b.Cargar();
  ASSERT_EQ(b.mensajes.vistos.size(), 1u);
  EXPECT_EQ(b.mensajes.vistos[0].texto,
            "La controladora está conectada (" + b.hid.Ruta(b.idPlaca) +
                "), pero este usuario no tiene permiso para abrirla... Instale la regla udev "
                "69-ktz-servo28.rules en /etc/udev/rules.d, desconecte y vuelva a conectar la "
                "controladora");
  EXPECT_EQ(b.mensajes.vistos[0].titulo, "Error");
  EXPECT_EQ(b.mensajes.vistos[0].icono, ktz::anfitrion::Icono::Critico);
  EXPECT_EQ(b.ValoresDeslizadores(), std::vector<int>(28, 1));
  EXPECT_EQ(b.CantidadRecibidos(), 0u);

  // The user fixes it and switches to USB again: the board is found.
  b.hid.NegarApertura(b.idPlaca, ktz::links::Motivo::EnUso);
  b.vista.PulsarOpcion(0);
  EXPECT_THAT(b.mensajes.Textos(), testing::Contains(testing::HasSubstr("otro programa")));
  b.hid.NegarApertura(b.idPlaca, std::nullopt);
  b.vista.PulsarOpcion(0);
  const std::string letras = b.Letras(Enlace::Usb);
  EXPECT_EQ(std::count(letras.begin(), letras.end(), 'P'), 28);
}

TEST(Arranque, ClosedWhileTheOpeningFailureIsShownTheWindowNeverShows) {
  BancoPanel b;
  b.EscribirConf("[Settings]\nModo=1\n");
  b.hid.Desenchufar(b.idPlaca);
  b.mensajes.alMostrar = [&](const auto&) { b.vista.Cerrar(); };
  b.Cargar();
  EXPECT_EQ(b.vista.vecesMostrada, 0);
  EXPECT_FALSE(b.Panel().Cargado());
  EXPECT_EQ(b.CantidadRecibidos(), 0u);
}

using VentanaCargada = ktz::pruebas::VentanaCargadaEn<BancoPanel>;

TEST_P(VentanaCargada, DragSendsEachScrollStepAndOnceMoreOnRelease) {
  auto& v = b.vista;
  for (int posicion : {50, 60, 71}) v.Arrastrar(4, posicion);
  EXPECT_EQ(v.lval[4], "71") << "the label follows the thumb";
  v.Soltar(4);
  EXPECT_EQ(Nuevos(), (std::vector<Bytes>{{'S', 4, 50}, {'S', 4, 60}, {'S', 4, 71}, {'S', 4, 71}}));
  EXPECT_EQ(v.Barra(4).valor, 71);
  // A drag that ends where it began changes no value: only its scroll steps send.
  v.Arrastrar(5, 90);
  v.Arrastrar(5, 45);
  v.Soltar(5);
  const auto nuevos = Nuevos();
  EXPECT_EQ(std::vector<Bytes>(nuevos.begin() + 4, nuevos.end()),
            (std::vector<Bytes>{{'S', 5, 90}, {'S', 5, 45}}));
}

TEST_P(VentanaCargada, ClickAndProgramChangesSendOnceEachAndAnUnchangedValueNothing) {
  auto& v = b.vista;
  v.Mover(27, 40 + 27 + 1);
  v.Mover(10, 200);
  v.Mover(11, 40 + 11);
  EXPECT_EQ(Nuevos(), (std::vector<Bytes>{{'S', 27, 40 + 27 + 1}, {'S', 10, 200}}));
  EXPECT_EQ(v.lval[27], std::to_string(40 + 27 + 1));
}

TEST_P(VentanaCargada, WithCheck1SetSlidersSendNothingButLabelsFollow) {
  auto& v = b.vista;
  v.MarcarCheck1(true);
  v.Mover(0, 7);
  v.Arrastrar(1, 90);
  v.Soltar(1);
  EXPECT_TRUE(Nuevos().empty());
  EXPECT_EQ(v.lval[0], "7");
  EXPECT_EQ(v.lval[1], "90");
}

TEST_P(VentanaCargada, SendAllCarriesThe28SliderValuesEvenWithCheck1Set) {
  auto& v = b.vista;
  v.MarcarCheck1(true);
  for (int i = 0; i < 28; ++i) v.Mover(i, 200 - i);
  v.PulsarCommand1();
  Bytes esperado{'T'};
  for (int i = 0; i < 28; ++i) esperado.push_back(static_cast<std::uint8_t>(200 - i));
  EXPECT_EQ(Nuevos(), std::vector<Bytes>{esperado});
  for (int i = 0; i < 28; ++i) EXPECT_EQ(b.placa.Posicion(i), 200 - i) << i;
}

TEST_P(VentanaCargada, StoreStartSendsExactly28InChannelOrder) {
  auto& v = b.vista;
  v.MarcarCheck1(true);
  v.Mover(9, 250);
  v.registro.clear();
  v.PulsarCommand2();
  std::vector<Bytes> esperados;
  for (int i = 0; i < 28; ++i) {
    esperados.push_back(
        {'I', static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i == 9 ? 250 : 40 + i)});
  }
  EXPECT_EQ(Nuevos(), esperados);
  EXPECT_EQ(b.placa.PosicionInicio(9), 250);
  EXPECT_TRUE(b.mensajes.vistos.empty());
  EXPECT_EQ(v.registro, (std::vector<std::string>{"Ocupado(1)", "Ocupado(0)"}));
}

INSTANTIATE_TEST_SUITE_P(Enlaces, VentanaCargada, testing::Values(Enlace::Usb, Enlace::Serie),
                         ktz::pruebas::NombreEnlace);

TEST(CambioDeEnlace, WritesModoBeforeTheBoxThenReopensUsbAfterOneSecondAndSendsOnlyChanges) {
  BancoPanel b;
  b.EscribirConf("[Settings]\nModo=1\n");
  b.FijarPosiciones(PosicionesDistintas(40));
  b.Cargar();
  auto& v = b.vista;

  // Away to the serial link: the USB device stays open.
  v.PulsarOpcion(1);
  EXPECT_EQ(b.ValorConf("Modo"), "0");
  EXPECT_EQ(b.hid.HandlesAbiertos(), 1);
  EXPECT_EQ(b.Letras(Enlace::Serie), std::string(28, 'P'));

  // Back to USB, with two channels moved meanwhile.
  b.placa.FijarPosicion(5, 200);
  b.placa.FijarPosicion(17, 90);
  const auto listas = b.hid.ListadosHechos();
  const auto desde = b.CantidadRecibidos();
  ktz::anfitrion::Instante alCerrarCaja{};
  std::vector<std::string> enEspera;
  b.mensajes.alMostrar = [&](const auto& m) {
    EXPECT_EQ(m.texto, "Inicialice su controladora y pulse aceptar...");
    EXPECT_EQ(m.titulo, "Inicialización...");
    EXPECT_EQ(m.icono, Icono::Informacion);
    EXPECT_EQ(b.ValorConf("Modo"), "1") << "Modo is saved before the box";
    EXPECT_EQ(b.hid.HandlesAbiertos(), 1) << "no link is touched before the box closes";
    EXPECT_EQ(b.hid.ListadosHechos(), listas);
    EXPECT_TRUE(v.ocupado);
    alCerrarCaja = b.eventos.Ahora();
    // Half-way through the wait the device is closed and no search has started yet.
    b.eventos.Programar(990ms, [&] {
      enEspera.push_back(std::to_string(b.hid.HandlesAbiertos()) + "/" +
                         std::to_string(b.hid.ListadosHechos() - listas));
    });
  };
  v.registro.clear();
  v.PulsarOpcion(0);

  EXPECT_EQ(enEspera, std::vector<std::string>{"0/0"});
  EXPECT_EQ(b.hid.ListadosHechos(), listas + 1);
  EXPECT_EQ(b.hid.HandlesAbiertos(), 1);
  EXPECT_GE(b.eventos.Ahora() - alCerrarCaja, 1s);
  EXPECT_EQ(b.variables.Modo, 1);

  // Each changed slider sends right after its own channel's read, and only those.
  std::vector<Bytes> esperados;
  for (int i = 0; i < 28; ++i) {
    esperados.push_back({'P', static_cast<std::uint8_t>(i)});
    if (i == 5) esperados.push_back({'S', 5, 200});
    if (i == 17) esperados.push_back({'S', 17, 90});
  }
  const auto usb = b.Recibidos(Enlace::Usb);
  EXPECT_EQ(std::vector<Bytes>(usb.end() - 30, usb.end()), esperados);
  EXPECT_EQ(b.CantidadRecibidos() - desde, 30u);
  // One busy spell for the switch and the refresh inside it.
  EXPECT_EQ(v.registro, (std::vector<std::string>{"Ocupado(1)", "Ocupado(0)"}));
}

TEST(CambioDeEnlace, ClickingTheSelectedButtonAgainRunsTheSwitchAgain) {
  BancoPanel b;
  b.EscribirConf("[Settings]\nModo=0\nPuerto=2\n");
  b.Cargar();
  auto& v = b.vista;
  const auto llamadas = b.serie.llamadas.size();
  v.PulsarOpcion(1);
  EXPECT_TRUE(v.option1[1]);
  EXPECT_EQ(b.variables.Modo, 0);
  EXPECT_EQ(b.ValorConf("Modo"), "0");
  ASSERT_EQ(b.mensajes.vistos.size(), 1u);
  EXPECT_EQ(b.mensajes.vistos[0].texto, "Inicialice su controladora y pulse aceptar...");
  EXPECT_THAT(std::vector<std::string>(b.serie.llamadas.begin() + static_cast<long>(llamadas),
                                       b.serie.llamadas.end()),
              testing::IsSupersetOf({"CommPort(2)", "Settings(9600,N,8,1)"}))
      << "the port is opened again";
  EXPECT_EQ(b.Letras(Enlace::Serie), std::string(56, 'P')) << "and the sliders read again";
}

TEST(CambioDeEnlace, WithCheck1SetTheRefreshSendsNoPosition) {
  BancoPanel b;
  b.EscribirConf("[Settings]\nModo=0\n");
  b.Cargar();
  b.vista.MarcarCheck1(true);
  b.FijarPosiciones(PosicionesDistintas(60));
  const auto desde = b.CantidadRecibidos();
  b.vista.PulsarOpcion(0);
  EXPECT_EQ(b.Letras(Enlace::Usb, desde), std::string(28, 'P'));
  EXPECT_EQ(b.ValoresDeslizadores(), PosicionesDistintas(60));
}

TEST(CambioDeEnlace, AFailedOpenStillSavesModoShowsItsMessageAndSetsSlidersTo1) {
  BancoPanel b;
  b.EscribirConf("[Settings]\nModo=0\n");
  b.FijarPosiciones(PosicionesDistintas(60));
  b.Cargar();
  b.hid.Desenchufar(b.idPlaca);
  const auto desde = b.CantidadRecibidos();
  b.vista.PulsarOpcion(0);
  EXPECT_EQ(b.ValorConf("Modo"), "1");
  ASSERT_EQ(b.mensajes.vistos.size(), 2u);
  EXPECT_EQ(b.mensajes.vistos[1].texto, "No se detecta la controladora... Revise la conexión USB");
  EXPECT_EQ(b.ValoresDeslizadores(), std::vector<int>(28, 1));
  EXPECT_EQ(b.CantidadRecibidos(), desde) << "nothing reaches a controller that is not there";
}

TEST(CambioDeEnlace, ASliderHeldDuringTheRefreshSendsItsNewValueOnce) {
  BancoPanel b;
  b.EscribirConf("[Settings]\nModo=0\n");
  b.FijarPosiciones(PosicionesDistintas(40));
  b.Cargar();
  auto& v = b.vista;
  // The user holds channel 3's thumb, without moving it, while the switch reads the sliders again.
  v.Agarrar(3);
  b.FijarPosiciones(PosicionesDistintas(60));
  v.PulsarOpcion(1);
  std::vector<Bytes> canal3;
  for (const auto& m : b.Recibidos(Enlace::Serie)) {
    if (m.at(0) == 'S' && m.at(1) == 3) canal3.push_back(m);
  }
  EXPECT_EQ(canal3, (std::vector<Bytes>{{'S', 3, 63}}));
  EXPECT_EQ(v.lval[3], "63");
  // Dragging on from there still sends the step, and once more on release.
  const auto antes = b.CantidadRecibidos();
  v.Arrastrar(3, 70);
  v.Soltar(3);
  const auto serie = b.Recibidos(Enlace::Serie);
  EXPECT_EQ(b.CantidadRecibidos() - antes, 2u);
  EXPECT_EQ(std::vector<Bytes>(serie.end() - 2, serie.end()),
            (std::vector<Bytes>{{'S', 3, 70}, {'S', 3, 70}}));
}

using Ocupado = ktz::pruebas::VentanaLentaEn<BancoPanel>;

TEST_F(Ocupado, WhileStoringButtonsAreDisabledAndASliderStillSendsAtOnce) {
  auto& v = b.vista;

  bool ocupadaDurante = false;
  b.eventos.Programar(150ms, [&] {
    ocupadaDurante = v.ocupado;
    v.Mover(20, 77);
    // Clicks that reach the window during the wait start nothing: the controls are disabled, and
    // the handlers themselves refuse while the window is busy.
    v.PulsarOpcion(0);
    v.PulsarCommand2();
    b.Panel().Option1_Click();
    b.Panel().Command2_Click();
    b.Panel().Command3_Click();
  });
  v.PulsarCommand2();

  EXPECT_TRUE(ocupadaDurante);
  EXPECT_FALSE(v.ocupado);
  EXPECT_EQ(b.variables.Modo, 0);
  EXPECT_EQ(std::count(v.registro.begin(), v.registro.end(), "Dialogo"), 0);
  const auto serie = b.Recibidos(Enlace::Serie);
  const std::vector<Bytes> tras(serie.begin() + 28, serie.end());
  ASSERT_EQ(tras.size(), 29u);
  EXPECT_EQ(tras[1], (Bytes{'I', 1, 41}));
  EXPECT_EQ(tras[2], (Bytes{'S', 20, 77})) << "the slider's position goes out during the wait";
  EXPECT_EQ(tras.back(), (Bytes{'I', 27, 67}));
  EXPECT_TRUE(b.mensajes.vistos.empty());
}

TEST_F(Ocupado, AThumbHeldDuringTheStoreGivesItsPositionToStoreAndSendAll) {
  auto& v = b.vista;

  // During the wait for channel 1 the user drags channel 20's thumb to 77 and keeps holding it.
  b.eventos.Programar(150ms, [&] { v.Arrastrar(20, 77); });
  v.PulsarCommand2();
  const auto desde = b.CantidadRecibidos();
  v.PulsarCommand1();

  const auto serie = b.Recibidos(Enlace::Serie);
  EXPECT_EQ(serie[28 + 2], (Bytes{'S', 20, 77}));
  EXPECT_EQ(serie[28 + 1 + 20], (Bytes{'I', 20, 77})) << "the position the servo was sent";
  EXPECT_EQ(b.placa.PosicionInicio(20), 77);
  ASSERT_EQ(b.CantidadRecibidos() - desde, 1u);
  EXPECT_EQ(serie.back().at(1 + 20), 77) << "\"T\" carries the thumb's position too";
  EXPECT_EQ(v.lval[20], "77");
}

TEST(Cierre, ClosingDuringTheFirstRefreshEndsTheLoadAtOnce) {
  BancoPanel b;
  b.EscribirConf("[Settings]\nModo=0\n");
  ktz::sim::Fallas silencio;
  silencio.silencioso = true;
  b.placa.FijarFallas(silencio);
  const auto inicio = b.eventos.Ahora();
  // Each read of the silent controller takes its 15 ms pause and 300 ms time-out, and each after
  // the first first gives the one before a time-out more to answer late: the close falls in the
  // third read.
  b.eventos.Programar(1300ms, [&] { b.vista.Cerrar(); });
  b.Cargar();
  EXPECT_LT(b.eventos.Ahora() - inicio, 1300ms + 50ms);
  EXPECT_EQ(b.Letras(Enlace::Serie), "PPP");
  EXPECT_FALSE(b.vista.visible);
  EXPECT_TRUE(b.mensajes.vistos.empty());
  EXPECT_EQ(b.vista.lval[2], "0") << "the channel whose read was cut short is not set";
}

// Closed while the link waits for a late answer, before the next command: that command never
// goes out.
TEST(Cierre, ClosingWhileALateAnswerIsAwaitedSendsNothingMore) {
  BancoPanel b;
  b.EscribirConf("[Settings]\nModo=0\n");
  ktz::sim::Fallas silencio;
  silencio.silencioso = true;
  b.placa.FijarFallas(silencio);
  // The first read ends at 315 ms; the second command would go at 615 ms.
  b.eventos.Programar(450ms, [&] { b.vista.Cerrar(); });
  b.Cargar();
  EXPECT_EQ(b.Letras(Enlace::Serie), "P");
}

TEST(Cierre, ClosingDuringAStoreEndsItAtOnceAndSendsNothingMore) {
  BancoPanel b;
  b.EscribirConf("[Settings]\nModo=0\n");
  b.Cargar();
  auto& v = b.vista;
  ktz::sim::Fallas silencio;
  silencio.silencioso = true;
  b.placa.FijarFallas(silencio);

  const auto desde = b.CantidadRecibidos();
  const auto inicio = b.eventos.Ahora();
  // Each "I" waits out its 300 ms time-out, each after the first a time-out more before it for a
  // late answer: the close falls in the third.
  b.eventos.Programar(1300ms, [&] { v.Cerrar(); });
  v.PulsarCommand2();

  EXPECT_LT(b.eventos.Ahora() - inicio, 1300ms + 50ms) << "the click handler ends with the close";
  EXPECT_EQ(b.CantidadRecibidos() - desde, 3u) << "I for channels 0..2, nothing after the close";
  // The two finished exchanges timed out alike: one box for the store. The one cut short by the
  // close shows nothing.
  EXPECT_EQ(b.mensajes.Textos(),
            std::vector<std::string>{"Error de Time Out en el comando de inicio"});
  EXPECT_FALSE(v.ocupado);
  // Nothing the user can still reach sends anything, nor opens the dialog.
  v.Mover(0, 100);
  v.PulsarCommand1();
  v.PulsarCommand2();
  v.PulsarCommand3();
  EXPECT_EQ(b.CantidadRecibidos() - desde, 3u);
  EXPECT_EQ(std::count(v.registro.begin(), v.registro.end(), "Dialogo"), 0);
  EXPECT_EQ(v.lval[0], "100") << "the label still follows";
}

TEST(Cierre, ClosingDuringTheSwitchWaitOpensNothing) {
  BancoPanel b;
  b.EscribirConf("[Settings]\nModo=0\n");
  b.Cargar();
  b.mensajes.alMostrar = [&](const auto&) {
    b.eventos.Programar(300ms, [&] { b.vista.Cerrar(); });
  };
  const auto listas = b.hid.ListadosHechos();
  b.vista.PulsarOpcion(0);
  EXPECT_EQ(b.hid.ListadosHechos(), listas) << "no search after the close";
  EXPECT_EQ(b.Letras(Enlace::Usb), "");
  EXPECT_EQ(b.mensajes.vistos.size(), 1u);
}

TEST(Cierre, ClosingWhileTheSwitchBoxIsUpTouchesNoLink) {
  BancoPanel b;
  b.EscribirConf("[Settings]\nModo=1\n");
  b.Cargar();
  b.mensajes.alMostrar = [&](const auto&) { b.vista.Cerrar(); };
  const auto llamadas = b.serie.llamadas.size();
  const auto desde = b.CantidadRecibidos();
  b.vista.PulsarOpcion(1);
  EXPECT_EQ(b.ValorConf("Modo"), "0");
  EXPECT_EQ(b.serie.llamadas.size(), llamadas) << "the port is not opened";
  EXPECT_EQ(b.CantidadRecibidos(), desde);
}

namespace {

// A call as the scripted board records it: "P3", "S9=1". Built by appending to the letter: GCC 12
// at -O2 sees a false overlap in `"P" + std::to_string(n)` (-Werror=restrict).
std::string Llamada(char letra, int canal, std::optional<int> valor = std::nullopt) {
  std::string texto(1, letra);
  texto.append(std::to_string(canal));
  if (valor) texto.append("=").append(std::to_string(*valor));
  return texto;
}

// A board of the test's own: positions by channel, reads that fail (with `motivo`), a record of
// what the panel asked for, and `alLlamar`, which runs inside each call as a handler would inside a
// link's wait.
class PlacaGuionada : public ktz::links::Placa {
 public:
  using R = ktz::links::Resultado<void>;
  ktz::links::TipoEnlace Tipo() const override { return ktz::links::TipoEnlace::Serie; }
  R Abrir() override { return Anotar("Abrir"); }
  void Cerrar() override { (void)Anotar("Cerrar"); }
  bool Conectada() const override { return conectado; }
  std::string Nombre() const override { return "COM9 (/dev/prueba) a 9600 baudios"; }
  ktz::links::Resultado<std::uint8_t> LeerPosicion(int canal) override {
    (void)Anotar(Llamada('P', canal));
    const auto r = respuestas.find(canal);
    if (r == respuestas.end()) return std::uint8_t{100};
    if (!r->second) return ktz::links::FallaEnlace{motivo, "", "COM9"};
    return *r->second;
  }
  R EnviarPosicionServo(int canal, int posicion) override {
    return Anotar(Llamada('S', canal, posicion));
  }
  R EnviarPosicion(const ktz::links::Posiciones&) override { return Anotar("T"); }
  R EnviarComandoInicio(int canal, int) override { return Anotar(Llamada('I', canal)); }
  R EnviarVelocidad(int indice) override { return Anotar(Llamada('A', indice)); }
  ktz::links::Resultado<std::uint8_t> LeerInicioPWM(int) override { return No(); }
  ktz::links::Resultado<std::uint8_t> LeerAnchoPWM(int) override { return No(); }
  R EnviarInicioPWM(int, int) override { return No(); }
  R EnviarAnchoPWM(int, int) override { return No(); }
  ktz::links::Resultado<std::string> LeerID() override { return No(); }
  int BytesPorEnviar() override { return 0; }
  std::chrono::microseconds TiempoEnLinea(std::size_t) const override { return {}; }

  bool conectado = true;
  // A channel without a value fails its read.
  std::map<int, std::optional<std::uint8_t>> respuestas;
  ktz::links::Motivo motivo = ktz::links::Motivo::SinRespuesta;
  std::vector<std::string> llamadas;
  std::function<void(const std::string&)> alLlamar;

 private:
  static ktz::links::FallaEnlace No() { return {ktz::links::Motivo::NoDisponible, "", ""}; }
  R Anotar(const std::string& llamada) {
    llamadas.push_back(llamada);
    if (alLlamar) alLlamar(llamada);
    return {};
  }
};

// The panel over the scripted link, loaded.
struct PanelGuionado {
  PanelGuionado() {
    vista.Conectar(panel);
    panel.Form_Load();
    enlace.llamadas.clear();
  }
  ktz::pruebas::BancoPlaca b;
  ktz::dobles::VistaGrabada vista;
  PlacaGuionada enlace;
  ktz::panel::Principal panel{b.variables, *b.funciones, b.eventos, b.mensajes,
                              enlace,      enlace,       vista};
};

}  // namespace

TEST(Refresco, AReadThatFailsKeepsTheSliderAndSendsNothingWhileAZeroShowsAs1) {
  PanelGuionado p;
  auto& [b, vista, enlace, panel] = p;
  ASSERT_EQ(vista.Valores(), std::vector<int>(28, 100));

  vista.Mover(6, 150);
  enlace.respuestas = {{3, std::nullopt}, {6, std::nullopt}, {9, 0}};
  enlace.llamadas.clear();
  panel.Leer_Posiciones();

  std::vector<std::string> esperadas;
  for (int i = 0; i < 28; ++i) {
    esperadas.push_back(Llamada('P', i));
    if (i == 9) esperadas.push_back("S9=1");
  }
  EXPECT_EQ(enlace.llamadas, esperadas);
  EXPECT_EQ(vista.Barra(3).valor, 100);
  EXPECT_EQ(vista.Barra(6).valor, 150);
  EXPECT_EQ(vista.lval[6], "150") << "the label shows the slider it keeps";
  EXPECT_EQ(vista.lnum[6], "7");
  EXPECT_EQ(vista.Barra(9).valor, 1);
  EXPECT_EQ(vista.lval[9], "1");
  // The user is told how many did not answer, and where.
  EXPECT_EQ(b.mensajes.Textos(),
            std::vector<std::string>{"2 canales no respondieron (COM9 (/dev/prueba) a 9600 "
                                     "baudios)... Sus deslizadores conservan el valor anterior"});
}

// A link lost half way through a refresh (a port that hung up) is no link "not connected": the
// channels after it read as failed, so their sliders stay and no servo is sent anything.
TEST(Refresco, ALinkLostHalfWayKeepsTheRemainingSlidersAndSendsThemNothing) {
  PanelGuionado p;
  auto& [b, vista, enlace, panel] = p;
  vista.Mover(20, 150);
  enlace.llamadas.clear();
  enlace.alLlamar = [&](const std::string& llamada) {
    if (llamada != "P5") return;
    enlace.conectado = false;
    enlace.motivo = ktz::links::Motivo::NoAbierta;
    for (int i = 5; i < 28; ++i) enlace.respuestas[i] = std::nullopt;
  };
  panel.Leer_Posiciones();
  for (const auto& llamada : enlace.llamadas) EXPECT_EQ(llamada[0], 'P') << llamada;
  EXPECT_EQ(vista.Barra(20).valor, 150);
  EXPECT_EQ(vista.Barra(27).valor, 100);
}

TEST(Refresco, WithTheLinkNotConnectedNothingIsReadAndEverySliderGoesTo1) {
  PanelGuionado p;
  auto& [b, vista, enlace, panel] = p;
  enlace.conectado = false;
  panel.Leer_Posiciones();
  std::vector<std::string> esperadas;
  for (int i = 0; i < 28; ++i) esperadas.push_back(Llamada('S', i, 1));
  EXPECT_EQ(enlace.llamadas, esperadas);
  EXPECT_EQ(vista.Valores(), std::vector<int>(28, 1));
}

TEST(Deslizadores, TheLinksReadTheThumbsAndAnIndexOutsideTheSlidersFails) {
  BancoPanel b;
  b.EscribirConf("[Settings]\nModo=1\n");
  b.Cargar();
  b.vista.Arrastrar(2, 33);
  EXPECT_EQ(b.Panel().Valor(2), 33);
  EXPECT_THROW(b.Panel().Valor(28), ktz::anfitrion::Falla);
  EXPECT_THROW(b.Panel().Valor(-1), ktz::anfitrion::Falla);
}

TEST(Reentrada, WhileBusyTheHandlersThemselvesRefuseTheButtonsAndTheSwitch) {
  // Clicks reaching the handlers inside a link's wait, as from a front end whose controls are
  // not yet disabled: the store runs once, nothing switches, no dialog opens.
  PanelGuionado p;
  auto& [b, vista, enlace, panel] = p;
  bool dentro = false;
  enlace.alLlamar = [&](const std::string& llamada) {
    if (dentro || (llamada != "I0" && llamada != "P0")) return;
    dentro = true;
    vista.option1 = {true, false};
    panel.Command2_Click();
    panel.Option1_Click();
    panel.Command3_Click();
    dentro = false;
  };
  panel.Command2_Click();
  std::vector<std::string> esperadas;
  for (int i = 0; i < 28; ++i) esperadas.push_back(Llamada('I', i));
  EXPECT_EQ(enlace.llamadas, esperadas);

  // And the same inside a refresh.
  enlace.llamadas.clear();
  panel.Leer_Posiciones();
  EXPECT_EQ(enlace.llamadas.size(), 28u);
  EXPECT_EQ(b.variables.Modo, 0);
  EXPECT_TRUE(b.mensajes.vistos.empty()) << "no switch started";
  EXPECT_EQ(std::count(vista.registro.begin(), vista.registro.end(), "Dialogo"), 0);
  EXPECT_FALSE(vista.ocupado);
}

// ---- A failing board: one box, no servo moved by a read that failed ----

// The serial port hangs up (the cable is pulled) while a refresh reads channel 5: one box, the
// channels read before it sent their new positions, the others keep theirs, and the port counts as
// closed: a slider moved now sends nothing and shows nothing, until the user opens it again.
TEST(PlacaQueFalla, APortThatHangsUpMidRefreshShowsOneBoxAndMovesNoServoAfterIt) {
  BancoPanel b;
  b.EscribirConf("[Settings]\nModo=0\n");
  b.FijarPosiciones(PosicionesDistintas(40));
  b.Cargar();
  auto& v = b.vista;
  b.FijarPosiciones(PosicionesDistintas(60));
  const auto desde = b.CantidadRecibidos();
  // Each read takes 15 ms.
  b.serie.Colgar(80ms, "Input/output error");
  b.Panel().Leer_Posiciones();

  EXPECT_EQ(b.mensajes.Textos(), std::vector<std::string>{"Input/output error... Leer posicion"});
  std::vector<Bytes> esperados;
  for (int i = 0; i <= 5; ++i) {
    esperados.push_back({'P', static_cast<std::uint8_t>(i)});
    if (i < 5)
      esperados.push_back({'S', static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(60 + i)});
  }
  EXPECT_EQ(b.Recibidos(Enlace::Serie, desde), esperados);
  for (int i = 5; i < 28; ++i) EXPECT_EQ(v.Barra(i).valor, 40 + i) << "channel " << i;
  EXPECT_FALSE(b.variables.PuertoAbierto);
  EXPECT_EQ(b.serie.cierres, 1);

  // A slider's arrow held down: nothing goes out, nothing more is shown.
  for (int i = 0; i < 20; ++i) v.Mover(9, 50 + i);
  EXPECT_EQ(b.mensajes.vistos.size(), 1u);

  // The user opens the port again by picking the serial link.
  v.PulsarOpcion(1);
  EXPECT_TRUE(b.variables.PuertoAbierto);
  EXPECT_EQ(b.ValoresDeslizadores(), PosicionesDistintas(60));
}

// Reads that fail during a switch's refresh (the USB device takes commands but every read fails)
// leave the sliders as they are and send the servos nothing; three channels in a row without a
// byte give the board up as silent: one box names the link, and no more channels are asked.
TEST(PlacaQueFalla, ASilentBoardStopsTheRefreshAfterThreeChannelsAndMovesNoServo) {
  BancoPanel b;
  b.EscribirConf("[Settings]\nModo=0\nPuerto=2\nBaudios=19200\n");
  b.FijarPosiciones(PosicionesDistintas(40));
  b.Cargar();
  b.FijarPosiciones(PosicionesDistintas(60));
  b.hid.FallarLecturas(b.idPlaca, true);
  auto desde = b.CantidadRecibidos();
  b.vista.PulsarOpcion(0);
  EXPECT_EQ(b.Letras(Enlace::Usb, desde), "PPP");
  EXPECT_EQ(b.ValoresDeslizadores(), PosicionesDistintas(40));
  EXPECT_EQ(b.vista.lnum[27], "28");
  EXPECT_EQ(b.mensajes.Textos().back(),
            "La controladora no responde (USB)... Revise que esté encendida y conectada");
  EXPECT_EQ(b.mensajes.vistos.back().icono, ktz::anfitrion::Icono::Advertencia);

  // The same over the serial link, whose board has gone silent: every read times out.
  ktz::sim::Fallas silencio;
  silencio.silencioso = true;
  b.placa.FijarFallas(silencio);
  desde = b.CantidadRecibidos();
  const auto antes = b.eventos.Ahora();
  b.vista.PulsarOpcion(1);
  EXPECT_EQ(b.Letras(Enlace::Serie, desde), "PPP");
  EXPECT_EQ(b.ValoresDeslizadores(), PosicionesDistintas(40));
  EXPECT_EQ(b.mensajes.Textos().back(),
            "La controladora no responde (COM2 a 19200 baudios)... Revise que esté "
            "encendida, que el cable vaya a ese puerto y que la velocidad sea la de la "
            "controladora");
  // Three reads, the two after the first waiting out its late answer: well under 2 s.
  EXPECT_LT(b.eventos.Ahora() - antes, std::chrono::seconds(2));
}

// Some channels answer, some do not: the refresh goes on through all 28 and says how many did not.
TEST(PlacaQueFalla, ARefreshWhereSomeChannelsDoNotAnswerSaysHowMany) {
  PanelGuionado p;
  auto& [b, vista, enlace, panel] = p;
  // Two silent in a row, then one that answers: no silent board.
  enlace.respuestas = {{4, std::nullopt}, {5, std::nullopt}, {20, std::nullopt}};
  enlace.llamadas.clear();
  panel.Leer_Posiciones();
  EXPECT_EQ(enlace.llamadas.size(), 28u);
  EXPECT_EQ(b.mensajes.Textos(),
            std::vector<std::string>{"3 canales no respondieron (COM9 (/dev/prueba) a 9600 "
                                     "baudios)... Sus deslizadores conservan el valor anterior"});
  // Answers cut short count too, but they are no silence.
  b.mensajes.vistos.clear();
  enlace.motivo = ktz::links::Motivo::RespuestaIncompleta;
  enlace.respuestas = {{0, std::nullopt}, {1, std::nullopt}, {2, std::nullopt}, {3, std::nullopt}};
  enlace.llamadas.clear();
  panel.Leer_Posiciones();
  EXPECT_EQ(enlace.llamadas.size(), 28u);
  EXPECT_EQ(b.mensajes.Textos(),
            std::vector<std::string>{"4 canales no respondieron (COM9 (/dev/prueba) a 9600 "
                                     "baudios)... Sus deslizadores conservan el valor anterior"});
}

// A board that never ends its answers: 28 time-outs in one store, one box.
TEST(PlacaQueFalla, AStoreAgainstASilentBoardShowsOneBox) {
  BancoPanel b;
  b.EscribirConf("[Settings]\nModo=0\n");
  b.Cargar();
  ktz::sim::Fallas sinFin;
  sinFin.sinRetornoDeCarro = true;
  b.placa.FijarFallas(sinFin);
  b.vista.PulsarCommand2();
  EXPECT_EQ(b.Letras(Enlace::Serie).substr(28), std::string(28, 'I'));
  EXPECT_EQ(b.mensajes.Textos(),
            std::vector<std::string>{"Error de Time Out en el comando de inicio"});
  // The next store is another operation: it says so again, once.
  b.vista.PulsarCommand2();
  EXPECT_EQ(b.mensajes.vistos.size(), 2u);
}

namespace {

// A view that only shows: the panel reading a slider back from it is the panel talking to itself
// through its widgets, and fails the test. Nobody is at it, so nothing it is given is reported.
class VistaQueSoloMuestra : public ktz::dobles::VistaGrabada {
 public:
  int Posicion(int indice) const override {
    ADD_FAILURE() << "the panel read slider " << indice << " back from its view";
    return VistaGrabada::Posicion(indice);
  }
};

struct MovidaPorPrograma {
  const char* nombre;
  std::function<void(ktz::panel::Principal&, ktz::pruebas::BancoPlaca&)> hacer;
  std::vector<Bytes> esperados;                // on USB, in order
  std::vector<std::pair<int, int>> mostrados;  // slider → the value the view shows
};

Bytes Te(const std::vector<std::pair<int, int>>& cambios) {
  Bytes t{'T'};
  for (int i = 0; i < 28; ++i) t.push_back(static_cast<std::uint8_t>(40 + i));
  for (const auto& [i, v] : cambios)
    t[static_cast<std::size_t>(i) + 1] = static_cast<std::uint8_t>(v);
  return t;
}

std::vector<Bytes> Inicios(const std::vector<std::pair<int, int>>& cambios) {
  std::vector<Bytes> r;
  for (int i = 0; i < 28; ++i) r.push_back({'I', static_cast<std::uint8_t>(i), Te(cambios)[i + 1]});
  return r;
}

std::vector<Bytes> RefrescoCon(int canal, int posicion) {
  std::vector<Bytes> r;
  for (int i = 0; i < 28; ++i) {
    r.push_back({'P', static_cast<std::uint8_t>(i)});
    if (i == canal)
      r.push_back({'S', static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(posicion)});
  }
  return r;
}

}  // namespace

// Every way the program moves a servo sends by itself and then tells the view what to show; no
// operation waits for the view to report a value back. Channel 7 is limited to 20..120.
TEST(MovidaPorPrograma, EachOperationSendsItselfAndTheViewOnlyShows) {
  using ktz::panel::Principal;
  using ktz::pruebas::BancoPlaca;
  const std::vector<MovidaPorPrograma> casos = {
      {"a script's or a controller's move",
       [](Principal& p, BancoPlaca&) {
         p.MoverDeslizadores({{4, 90}, {5, 45}});
       },
       {{'S', 4, 90}, {'S', 5, 45}},
       {{4, 90}, {5, 45}}},
      {"a move past a limit is held at it",
       [](Principal& p, BancoPlaca&) {
         p.MoverDeslizadores({{6, 200}});
       },
       {{'S', 6, 120}},
       {{6, 120}}},
      {"all 28 in one message",
       [](Principal& p, BancoPlaca&) {
         ktz::links::Posiciones pose{};
         for (int i = 0; i < 28; ++i)
           pose[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(40 + i);
         pose[3] = 99;
         p.FijarPose(pose);
         p.EnviarPosiciones();
       },
       {Te({{3, 99}})},
       {{3, 99}}},
      {"a pose file",
       [](Principal& p, BancoPlaca& b) {
         ktz::poses::Pose pose;
         for (int i = 0; i < 28; ++i) pose.posiciones[static_cast<std::size_t>(i)] = 40 + i;
         pose.posiciones[9] = 77;
         const std::string ruta = b.carpeta.Archivo("pose.json");
         std::ofstream(ruta) << ktz::poses::TextoPose(pose);
         ASSERT_TRUE(p.CargarPoseDe(ruta).Bien());
       },
       {Te({{9, 77}})},
       {{9, 77}}},
      {"start positions of the sliders moved without sending",
       [](Principal& p, BancoPlaca&) {
         ktz::links::Posiciones pose{};
         for (int i = 0; i < 28; ++i)
           pose[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(40 + i);
         pose[12] = 140;
         p.FijarPose(pose);
         p.EnviarInicio(std::nullopt);
       },
       Inicios({{12, 140}}),
       {{12, 140}}},
      {"a refresh finding a servo moved",
       [](Principal& p, BancoPlaca& b) {
         b.placa.FijarPosicion(20, 200);
         p.Leer_Posiciones();
       },
       RefrescoCon(20, 200),
       {{20, 200}}},
      {"narrower limits hold a slider and send nothing",
       [](Principal& p, BancoPlaca&) {
         ktz::links::AjustesCanales canales = p.Canales();
         canales.canales[10].maximo = 30;
         p.AplicarCanales(canales);
       },
       {},
       {{10, 30}}},
  };
  for (const MovidaPorPrograma& caso : casos) {
    SCOPED_TRACE(caso.nombre);
    BancoPlaca b;
    b.EscribirConf("[Settings]\nModo=1\n[Canales]\nMinimo7=20\nMaximo7=120\n");
    b.FijarPosiciones(PosicionesDistintas(40));
    VistaQueSoloMuestra vista;
    Principal panel(b.variables, *b.funciones, b.eventos, b.mensajes, b.serie, b.hid, vista);
    vista.Conectar(panel);
    panel.Form_Load();
    const auto desde = b.CantidadRecibidos();
    caso.hacer(panel, b);
    EXPECT_EQ(b.Recibidos(Enlace::Usb, desde), caso.esperados);
    for (const auto& [indice, valor] : caso.mostrados) {
      EXPECT_EQ(vista.Barra(indice).valor, valor) << "slider " << indice;
      EXPECT_EQ(panel.Valor(indice), valor) << "slider " << indice;
    }
    EXPECT_EQ(vista.valoresFueraDeRango, 0);
    EXPECT_TRUE(b.mensajes.vistos.empty());
  }
}
