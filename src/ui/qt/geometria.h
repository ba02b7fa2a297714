#pragma once

#include <QFont>
#include <QRect>

class QWidget;

namespace ktz::ui {

// The forms are laid out in twips; at 96 dots per inch 15 twips make one pixel.
inline constexpr int kTwipsPorPixel = 15;

constexpr int Pixeles(int twips) {
  return twips / kTwipsPorPixel;
}

// A rectangle given as left, top, width and height in twips.
inline QRect RectTwips(int izquierda, int arriba, int ancho, int alto) {
  return QRect(Pixeles(izquierda), Pixeles(arriba), Pixeles(ancho), Pixeles(alto));
}

// The forms' default font: 8-point Arial (or its metric twin), narrow enough for every caption.
QFont FuentePorDefecto();

// Places a top-level window so that its frame stands in the middle of the screen it is on.
void CentrarEnPantalla(QWidget& ventana);

}  // namespace ktz::ui
