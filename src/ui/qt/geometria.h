#pragma once

#include <QFont>
#include <QRect>

#include "panel/disposicion.h"

class QWidget;

namespace ktz::ui {

// A rectangle of the layout table (twips) in pixels.
inline QRect RectTwips(const panel::Rectangulo& r) {
  return QRect(panel::Pixeles(r.izquierda), panel::Pixeles(r.arriba), panel::Pixeles(r.ancho),
               panel::Pixeles(r.alto));
}

// A font of the layout table; where its family is not installed, its metric twins
// (panel::GemelasMetricas) stand in before any other.
QFont FuenteQt(const panel::Fuente& fuente);

// Places a top-level window so that its frame stands in the middle of the screen it is on.
void CentrarEnPantalla(QWidget& ventana);

}  // namespace ktz::ui
