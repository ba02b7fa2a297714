// The Qt game controllers' window as an adapter: Ctrl+M and the context menu open it; its lists
// show what the behaviour lists, its buttons, check box and channel list reach the behaviour,
// Escape and the close box close it. What its buttons do is tested on the recorded views
// (tests/panel/test_mandos.cpp).
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTreeWidget>

#include "banco.h"
#include "dobles/mandos_falsos.h"
#include "panel/textos.h"
#include "ui/qt/frm_mando.h"

using ktz::dobles::MandosFalsos;
using ktz::dobles::PadDePrueba;
using ktz::pruebas::Banco;
using ktz::ui::FrmMando;

namespace {

const std::string kPad = "045e:028e Pad de prueba";

QStringList Lineas(const QTreeWidget* lista) {
  QStringList lineas;
  for (int i = 0; i < lista->topLevelItemCount(); ++i) lineas << lista->topLevelItem(i)->text(0);
  return lineas;
}

class VentanaMando : public testing::Test {
 protected:
  void SetUp() override {
    b.EscribirConf("[Settings]\nModo=1\n[Canales]\nNombre5=codo\n[Mando]\nCanal5=0,normal," + kPad +
                   "\n");
    pad.presentes.push_back(PadDePrueba(kPad));
    b.mandos = &pad;
    b.Cargar();
    QApplication::setActiveWindow(&b.Ventana());
  }
  FrmMando* Abrir() {
    QTest::keyClick(&b.Ventana(), Qt::Key_M, Qt::ControlModifier);
    return b.Ventana().Mando();
  }
  static void Recoger() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

  MandosFalsos pad;  // outlives the window that listens to it
  Banco b;
};

}  // namespace

TEST_F(VentanaMando, CtrlMOpensItWithTheControllersAndTheMappings) {
  EXPECT_EQ(b.Ventana().AbrirMando()->text(), "Mando...");
  EXPECT_TRUE(b.Ventana().actions().contains(b.Ventana().AbrirMando())) << "in the context menu";
  FrmMando* v = Abrir();
  ASSERT_NE(v, nullptr);
  EXPECT_TRUE(v->isVisible());
  EXPECT_FALSE(v->isModal());
  EXPECT_EQ(v->windowTitle(), "Mando");
  EXPECT_EQ(Lineas(v->LstMandos()), QStringList{"Pad de prueba (4 ejes)"});
  EXPECT_EQ(Lineas(v->LstAsignaciones()),
            QStringList{"Canal 5 (codo): Pad de prueba, eje X, normal"});
  EXPECT_EQ(v->CboCanal()->count(), 28);
  EXPECT_EQ(v->CboCanal()->itemText(4), "Canal 5 (codo)");
  EXPECT_EQ(v->CmdAprender()->text(), "Aprender");

  // Unplugged: the list follows at once.
  pad.Desconectar(kPad);
  EXPECT_EQ(Lineas(v->LstMandos()), QStringList{QString::fromUtf8(ktz::panel::kSinMandos)});
  b.Ventana().AbrirMando()->trigger();
  EXPECT_EQ(b.Ventana().Mando(), v) << "raised, not opened twice";
}

TEST_F(VentanaMando, AprenderWithTheChannelAndDirectionPickedMapsTheNextControlMoved) {
  FrmMando* v = Abrir();
  ASSERT_NE(v, nullptr);
  v->CboCanal()->setCurrentIndex(1);
  QTest::mouseClick(v->ChkInvertido(), Qt::LeftButton);
  QTest::mouseClick(v->CmdAprender(), Qt::LeftButton);
  EXPECT_EQ(v->CmdAprender()->text(), "Cancelar");
  EXPECT_FALSE(v->LEstado()->text().isEmpty());
  pad.Mover(kPad, 1, 32767);
  EXPECT_EQ(v->CmdAprender()->text(), "Aprender");
  EXPECT_EQ(Lineas(v->LstAsignaciones()).at(0), "Canal 2: Pad de prueba, eje Y, invertido");
  // The new mapping moves its slider as the user would.
  pad.Mover(kPad, 1, -32768);
  EXPECT_EQ(b.Ventana().VS1(1)->value(), 255);

  // Selected and removed.
  v->LstAsignaciones()->setCurrentItem(v->LstAsignaciones()->topLevelItem(0));
  QTest::mouseClick(v->CmdQuitar(), Qt::LeftButton);
  EXPECT_EQ(Lineas(v->LstAsignaciones()),
            QStringList{"Canal 5 (codo): Pad de prueba, eje X, normal"});
}

TEST_F(VentanaMando, EscapeAndTheCloseBoxCloseItAndALearningEndsWithIt) {
  FrmMando* v = Abrir();
  ASSERT_NE(v, nullptr);
  QTest::mouseClick(v->CmdAprender(), Qt::LeftButton);
  QTest::keyClick(v, Qt::Key_Escape);
  EXPECT_FALSE(v->isVisible());
  Recoger();
  EXPECT_EQ(b.Ventana().Mando(), nullptr);
  EXPECT_FALSE(b.Ventana().Logica().MandosEnUso()->Aprendiendo());

  FrmMando* otra = Abrir();
  ASSERT_NE(otra, nullptr);
  otra->close();
  Recoger();
  EXPECT_EQ(b.Ventana().Mando(), nullptr);
  EXPECT_EQ(b.Ventana().Logica().MandoAbierto(), nullptr);
}
