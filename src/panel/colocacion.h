#pragma once

#include <vector>

// Where a child window (the sequence or the channels window) opens: beside the main window, so
// the sliders stay in view. Plain arithmetic on screen rectangles, shared by both front ends.
namespace ktz::panel {

struct Zona {
  int x = 0;
  int y = 0;
  int ancho = 0;
  int alto = 0;
  int Derecha() const { return x + ancho; }  // one past the last column
  int Abajo() const { return y + alto; }     // one past the last row
  bool operator==(const Zona&) const = default;
};

struct Punto {
  int x = 0;
  int y = 0;
  bool operator==(const Punto&) const = default;
};

// The top-left corner for a window of `ancho` × `alto` (with its frame) within the screen's work
// area `pantalla`: right of the main window `principal`, else left of it, else below, else above,
// `separacion` away and level with it as far as the screen lets (never over it). Where no side
// has room: the place on the screen that hides the fewest of `deslizadores` (the sliders, on the
// screen), then the least of the main window, then the nearest to its right side. A window larger
// than the screen goes to the screen's top-left corner.
Punto LugarJunto(const Zona& principal, const std::vector<Zona>& deslizadores, int ancho, int alto,
                 const Zona& pantalla, int separacion = 0);

}  // namespace ktz::panel
