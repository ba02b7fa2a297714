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

// A font of the layout table; Arial falls back to its metric twin where it is not installed.
QFont FuenteQt(const panel::Fuente& fuente);

// Places a top-level window so that its frame stands in the middle of the screen it is on.
void CentrarEnPantalla(QWidget& ventana);

}  // namespace ktz::ui
