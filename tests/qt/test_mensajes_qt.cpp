// Message boxes as the program shows them: modal, one OK button, the icon asked for, and the
// application's title when none is given.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include "ui/qt/mensajes_qt.h"

using ktz::anfitrion::Icono;

// For each case a zero-delay timer fires once Mostrar's modal box is running its loop; it inspects
// the active modal widget and clicks OK, which lets Mostrar return.
TEST(MensajesQt, ShowsTextTitleIconAndOneOkButtonModally) {
  struct Caso {
    Icono icono;
    const char* titulo;
    QMessageBox::Icon iconoQt;
    const char* tituloVisto;
  };
  // An empty title is expected to show as the application's title; any other title passes through
  // unchanged.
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
      // ASSERT here leaves only the lambda, so the box is not closed; visto stays false and the
      // EXPECT after Mostrar reports the failure.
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
