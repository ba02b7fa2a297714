// The main window's behaviour: start sequence, sliders, buttons, link switch, busy state, closing.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTest>

#include "banco.h"

using namespace std::chrono_literals;
using ktz::anfitrion::Icono;
using ktz::pruebas::Banco;
using ktz::pruebas::Lecturas28;
using ktz::pruebas::PosicionesDistintas;
using ktz::sim::Enlace;
using Bytes = std::vector<std::uint8_t>;

namespace {

// Joins the text of the 28 labels returned by one frmMain accessor, such as LNum, with a space
// after each, in the same form UnoA28 produces.
std::string Etiquetas(ktz::ui::frmMain& v, QLabel* (ktz::ui::frmMain::*familia)(int) const) {
  std::string texto;
  for (int i = 0; i < 28; ++i) texto += (v.*familia)(i)->text().toStdString() + " ";
  return texto;
}

// Produces "1 2 ... 28 " with a trailing space, to compare with Etiquetas.
std::string UnoA28() {
  std::string texto;
  for (int i = 1; i <= 28; ++i) texto += std::to_string(i) + " ";
  return texto;
}

// Busy means all five controls, the three buttons and both link options, are disabled and the
// application's override cursor is the busy cursor. Both must hold.
bool Ocupada(ktz::ui::frmMain& v) {
  const bool deshabilitados = !v.Command1()->isEnabled() && !v.Command2()->isEnabled() &&
                              !v.Command3()->isEnabled() && !v.Option1(0)->isEnabled() &&
                              !v.Option1(1)->isEnabled();
  const QCursor* cursor = QApplication::overrideCursor();
  return deshabilitados && cursor && cursor->shape() == Qt::BusyCursor;
}

// Free is the opposite state: all five controls enabled and no override cursor left on the stack.
bool Libre(ktz::ui::frmMain& v) {
  return v.Command1()->isEnabled() && v.Command2()->isEnabled() && v.Command3()->isEnabled() &&
         v.Option1(0)->isEnabled() && v.Option1(1)->isEnabled() && !QApplication::overrideCursor();
}

}  // namespace

// With no settings file the start selects RS232 on port 1 at 9600. The fake fails at InputLen, so
// only CommPort and Settings are recorded, and the failure text gets "... Abrir puerto" appended.
TEST(Arranque, WithoutSettingsFileTriesSerialPort1At9600AndWritesNothing) {
  Banco b;
  // The port opens as far as its line settings, then fails.
  b.serie.Fallar("InputLen", "Puerto no disponible");
  b.Cargar();
  auto& v = b.Ventana();

  EXPECT_TRUE(v.Option1(1)->isChecked());
  EXPECT_FALSE(v.Option1(0)->isChecked());
  EXPECT_THAT(b.serie.llamadas, testing::ElementsAre("CommPort(1)", "Settings(9600,N,8,1)"));
  ASSERT_EQ(b.mensajes.vistos.size(), 1u);
  EXPECT_EQ(b.mensajes.vistos[0].texto, "Puerto no disponible... Abrir puerto");
  EXPECT_EQ(b.mensajes.vistos[0].titulo, "Error");
  EXPECT_EQ(b.mensajes.vistos[0].icono, Icono::Informacion);
  EXPECT_FALSE(b.variables.PuertoAbierto);
  // The failed start creates no settings file.
  EXPECT_FALSE(b.ExisteConf());

  // Nothing connected: every slider at 1, the labels filled in.
  EXPECT_EQ(b.CantidadRecibidos(), 0u);
  // Nothing was read, so every slider and value label falls back to 1.
  EXPECT_EQ(b.ValoresDeslizadores(), std::vector<int>(28, 1));
  for (int i = 0; i < 28; ++i) EXPECT_EQ(v.Lval(i)->text(), "1") << i;
  EXPECT_EQ(Etiquetas(v, &ktz::ui::frmMain::LNum), UnoA28());
  EXPECT_TRUE(v.Cargado());
  EXPECT_TRUE(v.isVisible());
  EXPECT_TRUE(Libre(v));
}

struct CasoArranque {
  const char* conf;
  // The option index to be checked after the start with this settings text.
  int opcion;  // the option button selected: 0 USB, 1 RS232
  // The link that must carry the 28 start reads.
  Enlace enlace;
};

class ArranquePorModo : public testing::TestWithParam<CasoArranque> {};

// Channel 4 is the one at index 3, and its 0 reading must show as 1. The reads have to be exactly
// "P" 0 to "P" 27 on the expected link, with nothing else.
TEST_P(ArranquePorModo, ReadsEachChannelOnceInOrderAndSendsNothingElse) {
  Banco b;
  b.EscribirConf(GetParam().conf);
  auto posiciones = PosicionesDistintas(100);
  b.FijarPosiciones(posiciones);
  ktz::sim::Fallas fallas;
  fallas.valorFijo = ktz::sim::ValorFijo{3, 0};  // channel 4 answers 0
  b.placa.FijarFallas(fallas);
  const std::string antes = b.LeerConf();

  b.Cargar();
  auto& v = b.Ventana();

  EXPECT_TRUE(v.Option1(GetParam().opcion)->isChecked());
  EXPECT_FALSE(v.Option1(1 - GetParam().opcion)->isChecked());
  EXPECT_EQ(b.Recibidos(GetParam().enlace), Lecturas28());
  EXPECT_EQ(b.CantidadRecibidos(), 28u) << "the load sends nothing but the 28 reads";
  EXPECT_TRUE(b.mensajes.vistos.empty());

  posiciones[3] = 1;  // a 0 shows as 1
  EXPECT_EQ(b.ValoresDeslizadores(), posiciones);
  for (int i = 0; i < 28; ++i) {
    EXPECT_EQ(v.Lval(i)->text().toStdString(), std::to_string(posiciones[static_cast<size_t>(i)]));
  }
  EXPECT_EQ(Etiquetas(v, &ktz::ui::frmMain::LNum), UnoA28());
  EXPECT_TRUE(v.Cargado());
  EXPECT_EQ(b.LeerConf(), antes) << "the start writes nothing";
}

// As the cases show, Modo values 1 and 2.5 both start on USB, while "abc" and 0 start on RS232.
INSTANTIATE_TEST_SUITE_P(Modos, ArranquePorModo,
                         testing::Values(CasoArranque{"[Settings]\nModo=1\n", 0, Enlace::Usb},
                                         CasoArranque{"[Settings]\nModo=2.5\n", 0, Enlace::Usb},
                                         CasoArranque{"[Settings]\nModo=abc\n", 1, Enlace::Serie},
                                         CasoArranque{
                                             "[Settings]\nModo=0\nPuerto=2\nBaudios=19200\n", 1,
                                             Enlace::Serie}));

// Puerto=2 and Baudios=19200 reach the port as CommPort 2 and the settings string "19200,N,8,1".
TEST(Arranque, SerialModeOpensTheConfiguredPortAndSpeed) {
  Banco b;
  b.EscribirConf("[Settings]\nModo=0\nPuerto=2\nBaudios=19200\n");
  b.Cargar();
  EXPECT_EQ(b.serie.commPort, 2);
  EXPECT_EQ(b.serie.settings, "19200,N,8,1");
  EXPECT_TRUE(b.variables.PuertoAbierto);
}

// The controller is unplugged from the virtual HID stack before the load, so the USB search finds
// nothing. The message appears exactly once and no message reaches the board.
TEST(Arranque, UsbModeWithoutControllerShowsTheMessageOnceAndSetsEverySliderTo1) {
  Banco b;
  b.EscribirConf("[Settings]\nModo=1\n");
  b.hid.Desenchufar(b.idPlaca);
  b.Cargar();
  ASSERT_EQ(b.mensajes.vistos.size(), 1u);
  EXPECT_EQ(b.mensajes.vistos[0].texto, "No se detecta la controladora... Revise la conexión USB");
  EXPECT_EQ(b.ValoresDeslizadores(), std::vector<int>(28, 1));
  EXPECT_EQ(b.CantidadRecibidos(), 0u);
}

// A loaded window in USB mode (instant answers) or serial mode.
class VentanaCargada : public testing::TestWithParam<Enlace> {
 protected:
  // Modo=1 selects USB and Modo=0 selects serial. The board reports 40 to 67. The load must send
  // exactly 28 messages, which inicio then marks as already seen.
  void SetUp() override {
    b.EscribirConf(GetParam() == Enlace::Usb ? "[Settings]\nModo=1\n" : "[Settings]\nModo=0\n");
    b.FijarPosiciones(PosicionesDistintas(40));
    b.Cargar();
    ASSERT_EQ(b.CantidadRecibidos(), 28u);
    inicio = b.CantidadRecibidos();
  }
  // Messages received since the window was loaded.
  std::vector<Bytes> Nuevos() const {
    // All 28 load messages went on the tested link, so skipping the first inicio entries of that
    // link's list leaves only the messages sent since the load.
    const auto todos = b.Recibidos(GetParam());
    return {todos.begin() + static_cast<long>(inicio), todos.end()};
  }
  Banco b;
  std::size_t inicio = 0;
};

// The thumb's rectangle comes from the style with the bar's current settings, so the press lands
// on the thumb whatever style is in use. Three 6-pixel moves follow, then the release.
TEST_P(VentanaCargada, DragSendsEachScrollStepAndOnceMoreOnRelease) {
  auto& v = b.Ventana();
  QScrollBar* barra = v.VS1(4);
  QSignalSpy movido(barra, &QScrollBar::sliderMoved);
  QStyleOptionSlider opcion;
  opcion.initFrom(barra);
  opcion.orientation = Qt::Vertical;
  opcion.minimum = barra->minimum();
  opcion.maximum = barra->maximum();
  opcion.sliderPosition = barra->sliderPosition();
  opcion.sliderValue = barra->value();
  opcion.pageStep = barra->pageStep();
  opcion.singleStep = barra->singleStep();
  const QRect pulgar = barra->style()->subControlRect(QStyle::CC_ScrollBar, &opcion,
                                                      QStyle::SC_ScrollBarSlider, barra);
  ASSERT_TRUE(pulgar.isValid());

  QPoint punto = pulgar.center();
  QTest::mousePress(barra, Qt::LeftButton, {}, punto);
  for (int paso = 0; paso < 3; ++paso) {
    punto += QPoint(0, 6);
    QTest::mouseMove(barra, punto);
  }
  QTest::mouseRelease(barra, Qt::LeftButton, {}, punto);

  // At least two move signals are needed, or the test could not show that each step sends its own
  // message.
  ASSERT_GE(movido.count(), 2) << "the drag must move the thumb in several steps";
  std::vector<Bytes> esperados;
  // Each sliderMoved value becomes one 'S' for channel 4. The release adds one more 'S' repeating
  // the final value, so three move signals would give four messages.
  for (const auto& argumentos : movido) {
    esperados.push_back({'S', 4, static_cast<std::uint8_t>(argumentos.at(0).toInt())});
  }
  const int final = barra->value();
  EXPECT_EQ(final, movido.last().at(0).toInt());
  esperados.push_back({'S', 4, static_cast<std::uint8_t>(final)});
  EXPECT_EQ(Nuevos(), esperados);
  EXPECT_EQ(v.Lval(4)->text().toInt(), final);
}

TEST_P(VentanaCargada, KeyAndProgramChangesSendOnceEach) {
  auto& v = b.Ventana();
  v.VS1(27)->setFocus();
  // Channel 27 starts at 40+27=67, so one step down sends 68.
  QTest::keyClick(v.VS1(27), Qt::Key_Down);  // the minimum is at the top: down adds one
  v.VS1(10)->setValue(200);
  EXPECT_EQ(Nuevos(), (std::vector<Bytes>{{'S', 27, 40 + 27 + 1}, {'S', 10, 200}}));
  EXPECT_EQ(v.Lval(27)->text(), QString::number(40 + 27 + 1));
}

// With Check1 set, neither a program change nor a drag sends anything, but the value labels still
// follow the sliders.
TEST_P(VentanaCargada, WithCheck1SetSlidersSendNothingButLabelsFollow) {
  auto& v = b.Ventana();
  v.Check1()->setChecked(true);
  v.VS1(0)->setValue(7);
  v.VS1(1)->setSliderDown(true);
  v.VS1(1)->setSliderPosition(90);
  v.VS1(1)->setSliderDown(false);
  EXPECT_TRUE(Nuevos().empty());
  EXPECT_EQ(v.Lval(0)->text(), "7");
  EXPECT_EQ(v.Lval(1)->text(), "90");
}

// Command1 sends a single 'T' whose 28 bytes are the slider values in channel order, 200 for
// channel 0 down to 173 for channel 27, and the board takes all of them.
TEST_P(VentanaCargada, SendAllCarriesThe28SliderValuesEvenWithCheck1Set) {
  auto& v = b.Ventana();
  v.Check1()->setChecked(true);
  for (int i = 0; i < 28; ++i) v.VS1(i)->setValue(200 - i);
  v.Command1()->click();
  Bytes esperado{'T'};
  for (int i = 0; i < 28; ++i) esperado.push_back(static_cast<std::uint8_t>(200 - i));
  EXPECT_EQ(Nuevos(), std::vector<Bytes>{esperado});
  for (int i = 0; i < 28; ++i) EXPECT_EQ(b.placa.Posicion(i), 200 - i) << i;
}

// Channel 9 is changed while Check1 is set, so it sends no 'S', yet Command2's store carries 250
// for channel 9 and 40+i for every other channel, one 'I' per channel in order.
TEST_P(VentanaCargada, StoreStartSendsExactly28InChannelOrder) {
  auto& v = b.Ventana();
  v.Check1()->setChecked(true);
  v.VS1(9)->setValue(250);
  v.Command2()->click();
  std::vector<Bytes> esperados;
  for (int i = 0; i < 28; ++i) {
    esperados.push_back(
        {'I', static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i == 9 ? 250 : 40 + i)});
  }
  EXPECT_EQ(Nuevos(), esperados);
  EXPECT_EQ(b.placa.PosicionInicio(9), 250);
  EXPECT_TRUE(b.mensajes.vistos.empty());
  EXPECT_TRUE(Libre(v));
}

// The name generator gives the instances the suffixes Usb and Serie.
INSTANTIATE_TEST_SUITE_P(Enlaces, VentanaCargada, testing::Values(Enlace::Usb, Enlace::Serie),
                         [](const auto& info) {
                           return std::string(info.param == Enlace::Usb ? "Usb" : "Serie");
                         });

// alMostrar runs when the initialization box is shown. At that moment Modo must already read 1 and
// no handle or search may have changed. The check scheduled 990 ms later must see the device
// closed and no search started, recorded as "0/0". Afterwards there must be one more listing, one
// open handle and at least 1 s elapsed since the box.
TEST(CambioDeEnlace, WritesModoBeforeTheBoxThenReopensUsbAfterOneSecondAndSendsOnlyChanges) {
  Banco b;
  b.EscribirConf("[Settings]\nModo=1\n");
  b.FijarPosiciones(PosicionesDistintas(40));
  b.Cargar();
  auto& v = b.Ventana();

  // Away to the serial link: the USB device stays open.
  v.Option1(1)->click();
  // Switching to serial saves Modo 0 and rereads the 28 channels over serial while the USB handle
  // stays open.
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
    alCerrarCaja = b.eventos.Ahora();
    // Half-way through the wait the device is closed and no search has started yet.
    b.eventos.Programar(990ms, [&] {
      enEspera.push_back(std::to_string(b.hid.HandlesAbiertos()) + "/" +
                         std::to_string(b.hid.ListadosHechos() - listas));
    });
  };
  v.Option1(0)->click();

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
  // The last 30 USB messages are 28 reads plus two 'S' messages. Each 'S' sits right after its own
  // channel's 'P', carrying the value the board was moved to.
  EXPECT_EQ(std::vector<Bytes>(usb.end() - 30, usb.end()), esperados);
  EXPECT_EQ(b.CantidadRecibidos() - desde, 30u);
  EXPECT_TRUE(Libre(v));
}

// Clicking the RS232 option that is already selected runs the whole switch again: the box, the
// port opened again on Puerto 2 at the default 9600, and a second set of 28 reads, 56 in all.
TEST(CambioDeEnlace, ClickingTheSelectedButtonAgainRunsTheSwitchAgain) {
  Banco b;
  b.EscribirConf("[Settings]\nModo=0\nPuerto=2\n");
  b.Cargar();
  auto& v = b.Ventana();
  const auto llamadas = b.serie.llamadas.size();
  v.Option1(1)->click();
  EXPECT_TRUE(v.Option1(1)->isChecked());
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

// With Check1 set, the switch's refresh still reads all 28 channels and the sliders take the
// board's new values 60 to 87, but no 'S' is sent.
TEST(CambioDeEnlace, WithCheck1SetTheRefreshSendsNoPosition) {
  Banco b;
  b.EscribirConf("[Settings]\nModo=0\n");
  b.Cargar();
  auto& v = b.Ventana();
  v.Check1()->setChecked(true);
  b.FijarPosiciones(PosicionesDistintas(60));
  const auto desde = b.CantidadRecibidos();
  v.Option1(0)->click();
  EXPECT_EQ(b.Letras(Enlace::Usb, desde), std::string(28, 'P'));
  EXPECT_EQ(b.ValoresDeslizadores(), PosicionesDistintas(60));
}

// The first message seen is the initialization box. The second is the failed USB search, shown
// after Modo 1 is already saved.
TEST(CambioDeEnlace, AFailedOpenStillSavesModoShowsItsMessageAndSetsSlidersTo1) {
  Banco b;
  b.EscribirConf("[Settings]\nModo=0\n");
  b.FijarPosiciones(PosicionesDistintas(60));
  b.Cargar();
  b.hid.Desenchufar(b.idPlaca);
  b.Ventana().Option1(0)->click();
  EXPECT_EQ(b.ValorConf("Modo"), "1");
  ASSERT_EQ(b.mensajes.vistos.size(), 2u);
  EXPECT_EQ(b.mensajes.vistos[1].texto, "No se detecta la controladora... Revise la conexión USB");
  EXPECT_EQ(b.ValoresDeslizadores(), std::vector<int>(28, 1));
}

// A window loaded on the serial link whose board then answers 100 ms late, so the exchanges of a
// click leave room for what the user does meanwhile.
class Ocupado : public testing::Test {
 protected:
  // The delay is set only after the load, so the load itself runs at full speed and only later
  // exchanges take 100 ms each.
  Ocupado() {
    b.EscribirConf("[Settings]\nModo=0\n");
    b.FijarPosiciones(PosicionesDistintas(40));
    b.Cargar();
    ktz::sim::Fallas lento;
    lento.retardo = 100ms;
    b.placa.FijarFallas(lento);
  }
  Banco b;
};

// The scheduled check runs 150 ms in, during the store's wait for channel 1. The window must be
// busy then, the slider must send at once, and both clicks must start nothing. That leaves 28 'I'
// plus one 'S', 29 messages, with Modo still 0.
TEST_F(Ocupado, WhileStoringButtonsAreDisabledAndASliderStillSendsAtOnce) {
  auto& v = b.Ventana();

  bool ocupadaDurante = false;
  b.eventos.Programar(150ms, [&] {
    ocupadaDurante = Ocupada(v);
    v.VS1(20)->setValue(77);
    // Clicks that reach the window during the wait start nothing.
    v.Option1(0)->click();
    v.Command2()->click();
  });
  v.Command2()->click();

  EXPECT_TRUE(ocupadaDurante);
  EXPECT_TRUE(Libre(v));
  EXPECT_EQ(b.variables.Modo, 0);
  const auto serie = b.Recibidos(Enlace::Serie);
  const std::vector<Bytes> tras(serie.begin() + 28, serie.end());
  ASSERT_EQ(tras.size(), 29u);
  EXPECT_EQ(tras[1], (Bytes{'I', 1, 41}));
  EXPECT_EQ(tras[2], (Bytes{'S', 20, 77})) << "the slider's position goes out during the wait";
  EXPECT_EQ(tras.back(), (Bytes{'I', 27, 67}));
}

// The 'S' goes out at index 30, between the 'I' for channel 1 and the 'I' for channel 2. That
// shifts channel 20's 'I' to index 28+1+20, and it must carry the held thumb's 77. Command1 then
// sends exactly one message.
TEST_F(Ocupado, AThumbHeldDuringTheStoreGivesItsPositionToStoreAndSendAll) {
  auto& v = b.Ventana();

  // During the wait for channel 1 the user drags channel 20's thumb to 77 and keeps holding it.
  b.eventos.Programar(150ms, [&] {
    v.VS1(20)->setSliderDown(true);
    v.VS1(20)->setSliderPosition(77);
  });
  v.Command2()->click();
  const auto desde = b.CantidadRecibidos();
  v.Command1()->click();

  const auto serie = b.Recibidos(Enlace::Serie);
  EXPECT_EQ(serie[28 + 2], (Bytes{'S', 20, 77}));
  EXPECT_EQ(serie[28 + 1 + 20], (Bytes{'I', 20, 77})) << "the position the servo was sent";
  EXPECT_EQ(b.placa.PosicionInicio(20), 77);
  ASSERT_EQ(b.CantidadRecibidos() - desde, 1u);
  EXPECT_EQ(serie.back().at(1 + 20), 77) << "\"T\" carries the thumb's position too";
  EXPECT_EQ(v.Lval(20)->text(), "77");
}

TEST_F(Ocupado, TheKeyboardFocusComesBackToTheButtonThatWasPressed) {
  auto& v = b.Ventana();
  // The window has to be active for QApplication::focusWidget to report its focus.
  QApplication::setActiveWindow(&v);

  // Pressed from the keyboard: while it is disabled the focus has to go elsewhere, but after the
  // store it must not stay on a slider, where the next arrow key would move a servo.
  v.Command2()->setFocus();
  ASSERT_EQ(QApplication::focusWidget(), v.Command2());
  QWidget* duranteLaEspera = nullptr;
  b.eventos.Programar(150ms, [&] { duranteLaEspera = QApplication::focusWidget(); });
  QTest::keyClick(v.Command2(), Qt::Key_Space);
  // The check that channel 27's start matches its slider proves the store reached its last channel
  // before focus is examined.
  ASSERT_EQ(b.placa.PosicionInicio(27), v.VS1(27)->value()) << "the store ran to its end";
  EXPECT_NE(duranteLaEspera, v.Command2());
  EXPECT_EQ(QApplication::focusWidget(), v.Command2());

  // A focus the user chose during the wait stays where the user put it.
  b.eventos.Programar(150ms, [&] { v.VS1(5)->setFocus(); });
  v.Command2()->setFocus();
  QTest::keyClick(v.Command2(), Qt::Key_Space);
  EXPECT_EQ(QApplication::focusWidget(), v.VS1(5));
}

// Each of the 28 sliders must refuse a context menu.
TEST(Deslizadores, OfferNoContextMenu) {
  Banco b;
  b.Cargar();
  for (int i = 0; i < 28; ++i) {
    EXPECT_EQ(b.Ventana().VS1(i)->contextMenuPolicy(), Qt::NoContextMenu) << "VS1(" << i << ")";
  }
}

// Reads of the silent board start at 0, 315, 630 and 945 ms, so the close at 1000 ms cuts the
// fourth. The load must then end within 50 ms, having sent four 'P' and shown no message.
TEST(Cierre, ClosingDuringTheFirstRefreshEndsTheLoadAtOnce) {
  Banco b;
  b.EscribirConf("[Settings]\nModo=0\n");
  ktz::sim::Fallas silencio;
  silencio.silencioso = true;
  b.placa.FijarFallas(silencio);
  const auto inicio = b.eventos.Ahora();
  // Each read of the silent controller takes its 15 ms pause and 300 ms time-out: the close
  // falls in the fourth one.
  b.eventos.Programar(1s, [&] { b.Ventana().close(); });
  b.Cargar();
  EXPECT_LT(b.eventos.Ahora() - inicio, 1s + 50ms);
  EXPECT_EQ(b.Letras(Enlace::Serie), "PPPP");
  EXPECT_FALSE(b.Ventana().isVisible());
  EXPECT_TRUE(b.mensajes.vistos.empty());
}

// Cerrado must be emitted exactly once, and the click handler must return within 50 ms of the
// close.
TEST(Cierre, ClosingDuringAStoreEndsItAtOnceAndSendsNothingMore) {
  Banco b;
  b.EscribirConf("[Settings]\nModo=0\n");
  b.Cargar();
  auto& v = b.Ventana();
  QSignalSpy cerrado(&v, &ktz::ui::frmMain::Cerrado);
  ktz::sim::Fallas silencio;
  silencio.silencioso = true;
  b.placa.FijarFallas(silencio);

  const auto desde = b.CantidadRecibidos();
  const auto inicio = b.eventos.Ahora();
  b.eventos.Programar(1s, [&] { v.close(); });
  v.Command2()->click();

  EXPECT_EQ(cerrado.count(), 1);
  EXPECT_FALSE(v.isVisible());
  EXPECT_LT(b.eventos.Ahora() - inicio, 1s + 50ms) << "the click handler ends with the close";
  EXPECT_EQ(b.CantidadRecibidos() - desde, 4u) << "I for channels 0..3, nothing after the close";
  // The three finished exchanges timed out; the one cut short by the close shows nothing.
  EXPECT_EQ(b.mensajes.vistos.size(), 3u);
  // A slider moved now sends nothing either.
  v.VS1(0)->setValue(100);
  EXPECT_EQ(b.CantidadRecibidos() - desde, 4u);
}

// The close is scheduled 300 ms after the box appears, inside the one-second wait before the USB
// search. No listing or USB message may follow, and the box is the only message.
TEST(Cierre, ClosingDuringTheSwitchWaitOpensNothing) {
  Banco b;
  b.EscribirConf("[Settings]\nModo=0\n");
  b.Cargar();
  auto& v = b.Ventana();
  b.mensajes.alMostrar = [&](const auto&) { b.eventos.Programar(300ms, [&] { v.close(); }); };
  const auto listas = b.hid.ListadosHechos();
  v.Option1(0)->click();
  EXPECT_EQ(b.hid.ListadosHechos(), listas) << "no search after the close";
  EXPECT_EQ(b.Letras(Enlace::Usb), "");
  EXPECT_EQ(b.mensajes.vistos.size(), 1u);
}

// The board's positions move to 60 to 87 while channel 3's thumb is held. The switch's reread must
// send the held channel's new value, 60+3=63, exactly once.
TEST(CambioDeEnlace, ASliderHeldDuringTheRefreshSendsItsNewValueOnce) {
  Banco b;
  b.EscribirConf("[Settings]\nModo=0\n");
  b.FijarPosiciones(PosicionesDistintas(40));
  b.Cargar();
  auto& v = b.Ventana();
  // The user holds channel 3's thumb, without moving it, while the switch reads the sliders again.
  v.VS1(3)->setSliderDown(true);
  b.FijarPosiciones(PosicionesDistintas(60));
  v.Option1(1)->click();
  std::vector<Bytes> canal3;
  for (const auto& m : b.Recibidos(Enlace::Serie)) {
    if (m.at(0) == 'S' && m.at(1) == 3) canal3.push_back(m);
  }
  EXPECT_EQ(canal3, (std::vector<Bytes>{{'S', 3, 63}}));
  EXPECT_EQ(v.Lval(3)->text(), "63");
  // Dragging on from there still sends the step, and once more on release.
  const auto antes = b.CantidadRecibidos();
  // Moving the held thumb to 70 sends once, and releasing it sends 70 again, two messages in all.
  v.VS1(3)->setSliderPosition(70);
  v.VS1(3)->setSliderDown(false);
  const auto serie = b.Recibidos(Enlace::Serie);
  EXPECT_EQ(b.CantidadRecibidos() - antes, 2u);
  EXPECT_EQ(std::vector<Bytes>(serie.end() - 2, serie.end()),
            (std::vector<Bytes>{{'S', 3, 70}, {'S', 3, 70}}));
}
