#include "ui/qt/geometria.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace ktz::ui {

QFont FuentePorDefecto() {
  QFont fuente(QStringLiteral("Arial"));
  fuente.setStyleHint(QFont::SansSerif);
  fuente.setPointSizeF(8);
  return fuente;
}

void CentrarEnPantalla(QWidget& ventana) {
  const QScreen* pantalla = ventana.screen() ? ventana.screen() : QGuiApplication::primaryScreen();
  if (!pantalla) return;
  QRect marco = ventana.frameGeometry();
  marco.moveCenter(pantalla->availableGeometry().center());
  ventana.move(marco.topLeft());
}

}  // namespace ktz::ui
