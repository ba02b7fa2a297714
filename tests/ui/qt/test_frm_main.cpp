// The Qt main window as an adapter: its widgets reach the panel's handlers and show what it sets;
// the drag, key, focus, pointer and echo rules that are Qt's own. The behaviour itself is tested
// on the recorded view (tests/panel).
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
#include <QTextDocument>

#include "apoyo/ventana_cargada.h"
#include "banco.h"

using namespace std::chrono_literals;
using ktz::anfitrion::Icono;
using ktz::pruebas::Banco;
using ktz::pruebas::Lecturas28;
using ktz::pruebas::PosicionesDistintas;
using ktz::sim::Enlace;
using Bytes = std::vector<std::uint8_t>;

namespace {

std::string Etiquetas(ktz::ui::frmMain& v, QLabel* (ktz::ui::frmMain::*familia)(int) const) {
  std::string texto;
  for (int i = 0; i < 28; ++i) texto += (v.*familia)(i)->text().toStdString() + " ";
  return texto;
}

std::string UnoA28() {
  std::string texto;
  for (int i = 1; i <= 28; ++i) texto += std::to_string(i) + " ";
  return texto;
}

bool Ocupada(ktz::ui::frmMain& v) {
  const bool deshabilitados = !v.Command1()->isEnabled() && !v.Command2()->isEnabled() &&
                              !v.Command3()->isEnabled() && !v.Option1(0)->isEnabled() &&
                              !v.Option1(1)->isEnabled();
  const QCursor* cursor = QApplication::overrideCursor();
  return deshabilitados && cursor && cursor->shape() == Qt::BusyCursor;
}

bool Libre(ktz::ui::frmMain& v) {
  return v.Command1()->isEnabled() && v.Command2()->isEnabled() && v.Command3()->isEnabled() &&
         v.Option1(0)->isEnabled() && v.Option1(1)->isEnabled() && !QApplication::overrideCursor();
}

}  // namespace

TEST(Arranque, TheWidgetsShowTheChosenLinkAndTheSlidersSetAndTheWindowIsShown) {
  for (const bool usb : {true, false}) {
    Banco b;
    b.EscribirConf(usb ? "[Settings]\nModo=1\n" : "[Settings]\nModo=0\n");
    auto posiciones = PosicionesDistintas(100);
    b.FijarPosiciones(posiciones);
    b.Cargar();
    auto& v = b.Ventana();
    EXPECT_EQ(v.Option1(0)->isChecked(), usb);
    EXPECT_EQ(v.Option1(1)->isChecked(), !usb);
    EXPECT_EQ(b.CantidadRecibidos(), 28u) << "the load sends nothing but the 28 reads";
    for (int i = 0; i < 28; ++i) {
      EXPECT_EQ(v.VS1(i)->value(), posiciones[static_cast<std::size_t>(i)]);
      EXPECT_EQ(v.Lval(i)->text().toStdString(),
                std::to_string(posiciones[static_cast<std::size_t>(i)]));
    }
    EXPECT_EQ(Etiquetas(v, &ktz::ui::frmMain::LNum), UnoA28());
    EXPECT_TRUE(v.Cargado());
    EXPECT_TRUE(v.isVisible());
    EXPECT_TRUE(Libre(v));
  }
}

TEST(Canales, EachSliderKeepsToItsChannelsLimitsAndShowsItsName) {
  Banco b;
  b.EscribirConf("[Settings]\nModo=1\n[Canales]\nNombre5=codo\nMinimo5=60\nMaximo5=110\n");
  b.FijarPosiciones(PosicionesDistintas(100));
  b.Cargar();
  auto& v = b.Ventana();
  EXPECT_EQ(v.VS1(4)->minimum(), 60);
  EXPECT_EQ(v.VS1(4)->maximum(), 110);
  EXPECT_EQ(v.VS1(5)->minimum(), 1);
  EXPECT_EQ(v.VS1(5)->maximum(), 255);
  EXPECT_EQ(v.VS1(4)->value(), 104);
  EXPECT_EQ(v.VS1(4)->toolTip(), "codo");
  EXPECT_EQ(v.LNum(4)->toolTip(), "codo");
  EXPECT_TRUE(v.VS1(5)->toolTip().isEmpty());
  EXPECT_TRUE(v.LNum(5)->toolTip().isEmpty());

  // The keys past either end: the slider stops at the limit, and so does what is sent.
  const auto desde = b.CantidadRecibidos();
  v.VS1(4)->setFocus();
  QTest::keyClick(v.VS1(4), Qt::Key_End);
  QTest::keyClick(v.VS1(4), Qt::Key_Down);
  QTest::keyClick(v.VS1(4), Qt::Key_PageDown);
  QTest::keyClick(v.VS1(4), Qt::Key_Home);
  QTest::keyClick(v.VS1(4), Qt::Key_Up);
  EXPECT_EQ(b.Recibidos(Enlace::Usb, desde), (std::vector<Bytes>{{'S', 4, 110}, {'S', 4, 60}}));
}

// A channel's name is shown as the text it is: HTML is neither rendered nor loaded (an <img> of a
// FIFO would hold the window in open()), and every label of the window is plain text.
TEST(Canales, ANameIsShownAsPlainTextNeverAsHtml) {
  // As long as a settings value goes.
  std::string largo;
  for (int i = 0; i < 25; ++i) largo += "ñ€😀";
  const std::vector<std::string> nombres = {"<img src=/no/existe/fifo>", "<h1>grande</h1> & <b>",
                                            "a\x01b\x1b[2K", largo, "codo"};
  std::string conf = "[Settings]\nModo=1\n[Canales]\n";
  for (std::size_t i = 0; i < nombres.size(); ++i) {
    conf += "Nombre" + std::to_string(i + 1) + "=" + nombres[i] + "\n";
  }
  Banco b;
  b.EscribirConf(conf);
  b.FijarPosiciones(PosicionesDistintas(100));
  b.Cargar();
  auto& v = b.Ventana();
  for (std::size_t i = 0; i < nombres.size(); ++i) {
    SCOPED_TRACE(i);
    const int k = static_cast<int>(i);
    for (const QString& consejo : {v.VS1(k)->toolTip(), v.LNum(k)->toolTip()}) {
      // What the tooltip shows, read as Qt reads it.
      QString mostrado = consejo;
      if (Qt::mightBeRichText(consejo)) {
        QTextDocument documento;
        documento.setHtml(consejo);
        mostrado = documento.toPlainText();
        EXPECT_FALSE(consejo.contains(QStringLiteral("<img"))) << consejo.toStdString();
        EXPECT_FALSE(consejo.contains(QStringLiteral("<h1"))) << consejo.toStdString();
      }
      EXPECT_EQ(mostrado.toStdString(), nombres[i]);
    }
  }
  EXPECT_EQ(v.VS1(4)->toolTip(), "codo") << "a plain name stays as it is";
  for (QLabel* etiqueta : v.findChildren<QLabel*>()) {
    if (etiqueta->pixmap().isNull()) {
      EXPECT_EQ(etiqueta->textFormat(), Qt::PlainText) << etiqueta->objectName().toStdString();
    }
  }
}

using VentanaCargada = ktz::pruebas::VentanaCargadaEn<Banco>;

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

  ASSERT_GE(movido.count(), 2) << "the drag must move the thumb in several steps";
  std::vector<Bytes> esperados;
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
  QTest::keyClick(v.VS1(27), Qt::Key_Down);  // the minimum is at the top: down adds one
  v.VS1(10)->setValue(200);
  EXPECT_EQ(Nuevos(), (std::vector<Bytes>{{'S', 27, 40 + 27 + 1}, {'S', 10, 200}}));
  EXPECT_EQ(v.Lval(27)->text(), QString::number(40 + 27 + 1));
}

TEST_P(VentanaCargada, EachButtonAndTheCheckBoxReachTheirHandler) {
  auto& v = b.Ventana();
  v.Check1()->setChecked(true);
  v.VS1(0)->setValue(7);
  EXPECT_TRUE(Nuevos().empty()) << "the check box is read";
  EXPECT_EQ(v.Lval(0)->text(), "7");
  v.Command1()->click();
  ASSERT_EQ(Nuevos().size(), 1u);
  EXPECT_EQ(Nuevos()[0].at(0), 'T');
  EXPECT_EQ(Nuevos()[0].at(1), 7);
  v.Command2()->click();
  EXPECT_EQ(Nuevos().size(), 1u + 28u);
  EXPECT_EQ(Nuevos().back(), (Bytes{'I', 27, 40 + 27}));
  EXPECT_TRUE(Libre(v));
  const auto desde = b.CantidadRecibidos();
  v.Option1(GetParam() == Enlace::Usb ? 1 : 0)->click();
  EXPECT_EQ(b.Letras(GetParam() == Enlace::Usb ? Enlace::Serie : Enlace::Usb, desde),
            std::string(28, 'P'))
      << "the option button switches the link";
  EXPECT_TRUE(Libre(v));
}

INSTANTIATE_TEST_SUITE_P(Enlaces, VentanaCargada, testing::Values(Enlace::Usb, Enlace::Serie),
                         ktz::pruebas::NombreEnlace);

using Ocupado = ktz::pruebas::VentanaLentaEn<Banco>;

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
  QApplication::setActiveWindow(&v);

  // Pressed from the keyboard: while it is disabled the focus has to go elsewhere, but after the
  // store it must not stay on a slider, where the next arrow key would move a servo.
  v.Command2()->setFocus();
  ASSERT_EQ(QApplication::focusWidget(), v.Command2());
  QWidget* duranteLaEspera = nullptr;
  b.eventos.Programar(150ms, [&] { duranteLaEspera = QApplication::focusWidget(); });
  QTest::keyClick(v.Command2(), Qt::Key_Space);
  ASSERT_EQ(b.placa.PosicionInicio(27), v.VS1(27)->value()) << "the store ran to its end";
  EXPECT_NE(duranteLaEspera, v.Command2());
  EXPECT_EQ(QApplication::focusWidget(), v.Command2());

  // A focus the user chose during the wait stays where the user put it.
  b.eventos.Programar(150ms, [&] { v.VS1(5)->setFocus(); });
  v.Command2()->setFocus();
  QTest::keyClick(v.Command2(), Qt::Key_Space);
  EXPECT_EQ(QApplication::focusWidget(), v.VS1(5));
}

TEST(Deslizadores, OfferNoContextMenu) {
  Banco b;
  b.Cargar();
  for (int i = 0; i < 28; ++i) {
    EXPECT_EQ(b.Ventana().VS1(i)->contextMenuPolicy(), Qt::NoContextMenu) << "VS1(" << i << ")";
  }
}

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
  // Each "I" waits out its 300 ms time-out, each after the first a time-out more before it for a
  // late answer: the close falls in the third.
  b.eventos.Programar(1300ms, [&] { v.close(); });
  v.Command2()->click();

  EXPECT_EQ(cerrado.count(), 1);
  EXPECT_FALSE(v.isVisible());
  EXPECT_LT(b.eventos.Ahora() - inicio, 1300ms + 50ms) << "the click handler ends with the close";
  EXPECT_EQ(b.CantidadRecibidos() - desde, 3u) << "I for channels 0..2, nothing after the close";
  // The two finished exchanges timed out alike: one box for the store; the one cut short by the
  // close shows nothing.
  EXPECT_EQ(b.mensajes.vistos.size(), 1u);
  // A slider moved now sends nothing either.
  v.VS1(0)->setValue(100);
  EXPECT_EQ(b.CantidadRecibidos() - desde, 3u);
}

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
  v.VS1(3)->setSliderPosition(70);
  v.VS1(3)->setSliderDown(false);
  const auto serie = b.Recibidos(Enlace::Serie);
  EXPECT_EQ(b.CantidadRecibidos() - antes, 2u);
  EXPECT_EQ(std::vector<Bytes>(serie.end() - 2, serie.end()),
            (std::vector<Bytes>{{'S', 3, 70}, {'S', 3, 70}}));
}
