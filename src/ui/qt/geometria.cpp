#include "ui/qt/geometria.h"

#include <QGuiApplication>
#include <QScreen>
#include <QStringList>
#include <QWidget>

namespace ktz::ui {

namespace {
QString Qs(std::string_view texto) {
  return QString::fromUtf8(texto.data(), static_cast<qsizetype>(texto.size()));
}
}  // namespace

QFont FuenteQt(const panel::Fuente& fuente) {
  QFont qt(Qs(fuente.nombre));
  // Where the family is missing its metric twins come next, before whatever the system would
  // put in its place: a wider fallback cuts the captions the layout measured.
  QStringList familias{Qs(fuente.nombre)};
  for (const std::string_view gemela : panel::GemelasMetricas(fuente.nombre))
    familias << Qs(gemela);
  qt.setFamilies(familias);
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
