#include "ui/qt/geometria.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace ktz::ui {

QFont FuenteQt(const panel::Fuente& fuente) {
  QFont qt(QString::fromUtf8(fuente.nombre.data(), static_cast<qsizetype>(fuente.nombre.size())));
  qt.setStyleHint(QFont::SansSerif);
  qt.setPointSizeF(fuente.puntos);
  qt.setWeight(fuente.negrita ? QFont::Bold : QFont::Normal);
  return qt;
}

void CentrarEnPantalla(QWidget& ventana) {
  const QScreen* pantalla = ventana.screen() ? ventana.screen() : QGuiApplication::primaryScreen();
  if (!pantalla) return;
  QRect marco = ventana.frameGeometry();
  marco.moveCenter(pantalla->availableGeometry().center());
  ventana.move(marco.topLeft());
}

}  // namespace ktz::ui
