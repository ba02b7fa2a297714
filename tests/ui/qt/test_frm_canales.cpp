// The Qt channels window as an adapter: Ctrl+L and the context menu open it beside the main
// window; its boxes and buttons reach the behaviour, Enter accepts, Escape and the close box
// cancel, and it goes with the main window. What its buttons do is tested on the recorded views
// (tests/panel).
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <memory>

#include "banco.h"
#include "panel/textos.h"
#include "settings/perfil.h"
#include "settings/variables.h"
#include "ui/qt/frm_canales.h"

using ktz::panel::Celda;
using ktz::panel::ColumnaCanal;
using ktz::pruebas::Banco;
using ktz::pruebas::PosicionesDistintas;
using ktz::ui::FrmCanales;

namespace {

// Settings keys count from 1 while the window's rows count from 0, so these keys fill row 4 with
// codo, 60 and 120.
constexpr const char* kCodo = "[Canales]\nNombre5=codo\nMinimo5=60\nMaximo5=120\n";

// Each test gets a new Banco, and Cargar has to run before Abrir: Abrir presses Ctrl+L on the main
// window that Cargar loads and makes active.
class VentanaCanales : public testing::Test {
 protected:
  void Cargar(const std::string& modo) {
    // The link mode and the channel limits go into the settings file before loading, so the window
    // starts from them; Modo 1 is the mode whose PWM boxes stay enabled.
    b->EscribirConf("[Settings]\nModo=" + modo + "\n" + kCodo);
    // Row i starts at 40 + i, so row 4 shows 44 and a later 90 is plainly the slider's doing.
    b->FijarPosiciones(PosicionesDistintas(40));
    b->Cargar();
    QApplication::setActiveWindow(&b->Ventana());
    // These snapshots are taken after the load, so later checks see only what the channels window
    // wrote or sent.
    archivo = b->LeerConf();
    desde = b->CantidadRecibidos();
  }
  FrmCanales* Abrir() {
    // Canales() gives the open window or null, so a shortcut that opens nothing shows up as a null
    // pointer.
    QTest::keyClick(&b->Ventana(), Qt::Key_L, Qt::ControlModifier);
    return b->Ventana().Canales();
  }
  // Runs the deletions the windows asked for.
  static void Recoger() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }
  std::string Clave(const std::string& clave) const {
    return ktz::settings::LeerPerfil(
        (b->carpeta.Ruta() / ktz::settings::kArchivoConfiguracion).string(), "Canales", clave,
        "<none>", 255);
  }
  static void Teclear(QLineEdit* caja, const QString& texto) {
    // The click gives the box focus, and selectAll makes the typed text replace it: "60" becomes
    // "100", not "60100".
    QTest::mouseClick(caja, Qt::LeftButton);
    caja->selectAll();
    QTest::keyClicks(caja, texto);
  }

  // A fresh bench, for tables whose every case starts from scratch.
  void Reiniciar() { b = std::make_unique<Banco>(); }

  std::unique_ptr<Banco> b = std::make_unique<Banco>();
  std::string archivo;
  std::size_t desde = 0;
};

}  // namespace

TEST_F(VentanaCanales, CtrlLOpensOneWindowNotModalWithTheRowsOfTheBehaviour) {
  Cargar("1");
  EXPECT_EQ(b->Ventana().AbrirCanales()->text(), "Canales...");
  EXPECT_EQ(b->Ventana().AbrirCanales()->shortcut(), QKeySequence(QStringLiteral("Ctrl+L")));
  EXPECT_TRUE(b->Ventana().actions().contains(b->Ventana().AbrirCanales()))
      << "in the context menu";

  FrmCanales* v = Abrir();
  ASSERT_NE(v, nullptr);
  EXPECT_TRUE(v->isVisible());
  EXPECT_FALSE(v->isModal());
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  EXPECT_EQ(v->windowTitle(), "Canales");
  // Row 4 shows what kCodo set for key number 5.
  EXPECT_EQ(v->Caja({4, ColumnaCanal::Nombre})->text(), "codo");
  EXPECT_EQ(v->Caja({4, ColumnaCanal::Minimo})->text(), "60");
  EXPECT_EQ(v->Caja({4, ColumnaCanal::Maximo})->text(), "120");
  EXPECT_EQ(v->LPosicion(4)->text(), "44");
  EXPECT_EQ(v->Caja({0, ColumnaCanal::InicioPwm})->text(), "0");
  EXPECT_TRUE(v->Caja({27, ColumnaCanal::AnchoPwm})->isEnabled());
  EXPECT_TRUE(v->CmdAceptar()->isEnabled());

  // The sliders stay live beside it, and its rows follow them.
  b->Ventana().VS1(4)->setValue(90);
  EXPECT_EQ(v->LPosicion(4)->text(), "90");

  b->Ventana().AbrirCanales()->trigger();
  EXPECT_EQ(b->Ventana().Canales(), v) << "raised, not opened twice";
}

TEST_F(VentanaCanales, OverRs232ThePwmBoxesAreOffAndSayWhy) {
  Cargar("0");
  FrmCanales* v = Abrir();
  ASSERT_NE(v, nullptr);
  for (const auto columna : {ColumnaCanal::InicioPwm, ColumnaCanal::AnchoPwm}) {
    // With Modo 0 the link is RS-232, and each PWM box in the row is disabled with the reason as
    // its tooltip; the limit boxes stay enabled.
    QLineEdit* caja = v->Caja({3, columna});
    EXPECT_FALSE(caja->isEnabled());
    EXPECT_EQ(caja->toolTip(), QString::fromUtf8(ktz::panel::kMotivoPwmSerie));
  }
  EXPECT_TRUE(v->Caja({3, ColumnaCanal::Minimo})->isEnabled());
}

TEST_F(VentanaCanales, TypedLimitsGoInWithEnterAndTheSliderTakesThem) {
  Cargar("1");
  FrmCanales* v = Abrir();
  ASSERT_NE(v, nullptr);
  Teclear(v->Caja({4, ColumnaCanal::Minimo}), "100");
  Teclear(v->Caja({4, ColumnaCanal::Maximo}), "150");
  // Enter in one box accepts the whole window, so both typed limits are stored and the window
  // hides.
  QTest::keyClick(v->Caja({4, ColumnaCanal::Maximo}), Qt::Key_Return);
  EXPECT_TRUE(b->mensajes.vistos.empty());
  EXPECT_FALSE(v->isVisible());
  // The window is removed by deferred deletion, so Canales() reads null only after the posted
  // deletions have run.
  Recoger();
  EXPECT_EQ(b->Ventana().Canales(), nullptr);
  EXPECT_EQ(Clave("Minimo5"), "100");
  EXPECT_EQ(Clave("Maximo5"), "150");
  EXPECT_EQ(b->Ventana().VS1(4)->minimum(), 100);
  EXPECT_EQ(b->Ventana().VS1(4)->maximum(), 150);
  EXPECT_EQ(b->CantidadRecibidos(), desde + 56) << "the PWM reads only: no position sent";

  // Opened again: a new window.
  FrmCanales* otra = Abrir();
  ASSERT_NE(otra, nullptr);
  EXPECT_EQ(otra->Caja({4, ColumnaCanal::Minimo})->text(), "100");
}

TEST_F(VentanaCanales, TomarPosicionTakesIntoTheBoxTheUserWasInBeforeTheClick) {
  Cargar("0");
  FrmCanales* v = Abrir();
  ASSERT_NE(v, nullptr);
  b->Ventana().VS1(4)->setValue(77);
  // The channels window must be active so the click leaves focus in its Maximo box; Tomar then
  // copies slider 4's value, 77, into that box and hands focus back to it.
  QApplication::setActiveWindow(v);
  QTest::mouseClick(v->Caja({4, ColumnaCanal::Maximo}), Qt::LeftButton);
  QTest::mouseClick(v->CmdTomar(), Qt::LeftButton);
  EXPECT_EQ(v->Caja({4, ColumnaCanal::Maximo})->text(), "77");
  EXPECT_TRUE(v->Caja({4, ColumnaCanal::Maximo})->hasFocus());
  EXPECT_EQ(v->Caja({4, ColumnaCanal::Minimo})->text(), "60");
  EXPECT_TRUE(b->mensajes.vistos.empty());
}

TEST_F(VentanaCanales, EscapeTheCloseBoxAndCancelarChangeNothing) {
  enum class Salida { Escape, CajaDeCierre, Cancelar };
  for (const Salida salida : {Salida::Escape, Salida::CajaDeCierre, Salida::Cancelar}) {
    // Every exit starts from a new bench so that the settings file, the counts and the archivo
    // snapshot are those of this case alone.
    Reiniciar();
    Cargar("1");
    FrmCanales* v = Abrir();
    ASSERT_NE(v, nullptr);
    Teclear(v->Caja({4, ColumnaCanal::Minimo}), "70");
    Teclear(v->Caja({2, ColumnaCanal::InicioPwm}), "9");
    // Counting starts after the typing, so only the exit itself must add no message.
    const std::size_t tras = b->CantidadRecibidos();
    switch (salida) {
      case Salida::Escape:
        QTest::keyClick(v->Caja({2, ColumnaCanal::InicioPwm}), Qt::Key_Escape);
        break;
      case Salida::CajaDeCierre:
        EXPECT_TRUE(v->close());
        break;
      case Salida::Cancelar:
        QTest::mouseClick(v->CmdCancelar(), Qt::LeftButton);
        break;
    }
    EXPECT_FALSE(v->isVisible());
    Recoger();
    EXPECT_EQ(b->Ventana().Canales(), nullptr);
    EXPECT_EQ(b->LeerConf(), archivo);
    EXPECT_EQ(b->CantidadRecibidos(), tras);
    EXPECT_EQ(b->Ventana().VS1(4)->minimum(), 60);
    b->Ventana().VS1(4)->setValue(90);  // no row of a window gone hears of it
  }
}

TEST_F(VentanaCanales, ClosingTheMainWindowClosesIt) {
  Cargar("1");
  // A QPointer goes null when the window is deleted, so the test can check the deletion without
  // holding a dangling pointer.
  QPointer<FrmCanales> v = Abrir();
  ASSERT_FALSE(v.isNull());
  b->Ventana().close();
  // Right after the close the window may already be gone or only hidden until the posted deletion
  // runs.
  EXPECT_TRUE(v.isNull() || !v->isVisible());
  Recoger();
  EXPECT_TRUE(v.isNull());
}
