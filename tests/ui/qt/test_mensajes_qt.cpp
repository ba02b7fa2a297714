// Message boxes as the program shows them: modal, one OK button, the icon asked for, and the
// application's title when none is given.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QScrollBar>
#include <QTest>
#include <QTimer>

#include "ui/qt/mensajes_qt.h"

using ktz::anfitrion::Icono;

TEST(MensajesQt, ShowsTextTitleIconAndOneOkButtonModally) {
  struct Caso {
    Icono icono;
    const char* titulo;
    QMessageBox::Icon iconoQt;
    const char* tituloVisto;
  };
  const Caso casos[] = {
      {Icono::Ninguno, "", QMessageBox::NoIcon, "KTZ-Servo 28"},
      {Icono::Informacion, "Inicialización...", QMessageBox::Information, "Inicialización..."},
      {Icono::Advertencia, "Error", QMessageBox::Warning, "Error"},
      {Icono::Critico, "Error", QMessageBox::Critical, "Error"},
  };
  ktz::ui::MensajesQt mensajes;
  for (const Caso& c : casos) {
    bool visto = false;
    QTimer::singleShot(0, [&] {
      auto* caja = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      ASSERT_NE(caja, nullptr);
      visto = true;
      EXPECT_EQ(caja->text(), "No se detecta la controladora... Revise la conexión USB");
      EXPECT_EQ(caja->windowTitle(), QString::fromUtf8(c.tituloVisto));
      EXPECT_EQ(caja->icon(), c.iconoQt);
      EXPECT_EQ(caja->standardButtons(), QMessageBox::Ok);
      EXPECT_EQ(caja->windowModality(), Qt::ApplicationModal);
      caja->button(QMessageBox::Ok)->click();
    });
    mensajes.Mostrar("No se detecta la controladora... Revise la conexión USB", c.titulo, c.icono);
    EXPECT_TRUE(visto);
  }
}

// A press held on a scroll bar's arrow when a box opens (the step it made failed): the box takes
// the release, so the press must end as the box opens, or the arrow goes on stepping, and failing,
// under it.
TEST(MensajesQt, APressHeldOnAScrollBarArrowEndsWhenABoxOpens) {
  QWidget ventana;
  QScrollBar barra(Qt::Vertical, &ventana);
  barra.setRange(1, 255);
  barra.setValue(100);
  barra.setGeometry(0, 0, 20, 200);
  ventana.resize(40, 220);
  ventana.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&ventana));

  ktz::ui::MensajesQt mensajes;
  int cajas = 0;
  const auto cerrar = [] {
    if (auto* caja = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      caja->button(QMessageBox::Ok)->click();
    }
  };
  QObject::connect(&barra, &QScrollBar::valueChanged, [&] {
    // The first box stays up past the arrow's repeat delay; any more close at once.
    QTimer::singleShot(++cajas == 1 ? 900 : 0, cerrar);
    mensajes.Mostrar("Input/output error... Enviar posicion Servo", "Error", Icono::Informacion);
  });
  const QPoint flechaAbajo(10, 195);
  QTest::mousePress(&barra, Qt::LeftButton, Qt::NoModifier, flechaAbajo);
  QTest::qWait(1000);  // still held, the box closed: nothing may step on
  EXPECT_EQ(cajas, 1);
  EXPECT_EQ(barra.value(), 101);
  QTest::mouseRelease(&barra, Qt::LeftButton, Qt::NoModifier, flechaAbajo);
  EXPECT_EQ(barra.value(), 101);
}
