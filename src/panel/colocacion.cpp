/*
 * Picks the top-left corner for a child window so it sits beside the main window without covering
 * the sliders. LugarJunto first tries the four sides in a fixed order: right, left, below, above.
 * Each side is pinned level with the main window, and the first one whose window lies wholly on
 * the screen wins. Failing that, it gathers candidate x and y coordinates from the screen's edges,
 * the side spots and every slider's edges. It clamps each pair onto the screen and keeps the pair
 * with the lowest cost. Cruzan, AreaComun and Acotar are the rectangle tests and the clamp that
 * this search uses.
 */
#include "panel/colocacion.h"

#include <algorithm>
#include <cstdlib>
#include <tuple>

namespace ktz::panel {

namespace {

// Only shared interior counts: since Derecha and Abajo are one past the end, two rectangles that
// merely touch (a.Derecha() == b.x) do not cross.
bool Cruzan(const Zona& a, const Zona& b) {
  return a.x < b.Derecha() && b.x < a.Derecha() && a.y < b.Abajo() && b.y < a.Abajo();
}

// Computed in long long so that ancho * alto cannot overflow int. Rectangles that are apart or
// only touching give a zero or negative width or height, and so an area of 0.
long long AreaComun(const Zona& a, const Zona& b) {
  const long long ancho = std::min(a.Derecha(), b.Derecha()) - std::max(a.x, b.x);
  const long long alto = std::min(a.Abajo(), b.Abajo()) - std::max(a.y, b.y);
  return ancho > 0 && alto > 0 ? ancho * alto : 0;
}

// `v` within [minimo, maximo]; `minimo` when the range is empty (the window is larger).
int Acotar(int v, int minimo, int maximo) {
  // std::clamp requires minimo <= maximo, so the empty range is caught first. Example: a screen
  // from x 0 to 800 and a window 1000 wide give xMax = -200, and the result is 0, the screen's
  // left edge.
  return maximo < minimo ? minimo : std::clamp(v, minimo, maximo);
}

}  // namespace

Punto LugarJunto(const Zona& principal, const std::vector<Zona>& deslizadores, int ancho, int alto,
                 const Zona& pantalla, int separacion) {
  const int xMin = pantalla.x;
  const int xMax = pantalla.Derecha() - ancho;
  const int yMin = pantalla.y;
  const int yMax = pantalla.Abajo() - alto;
  // The main window's own coordinates, clamped so a window placed level with it still fits on the
  // screen along that axis.
  const int xLevel = Acotar(principal.x, xMin, xMax);
  const int yLevel = Acotar(principal.y, yMin, yMax);
  const Punto lados[] = {{principal.Derecha() + separacion, yLevel},
                         {principal.x - separacion - ancho, yLevel},
                         {xLevel, principal.Abajo() + separacion},
                         {xLevel, principal.y - separacion - alto}};
  for (const Punto& p : lados) {
    // The level axis is already clamped, so this mainly tests the offset axis. A side is taken
    // only if the whole window stays on the screen there.
    if (p.x >= xMin && p.x <= xMax && p.y >= yMin && p.y <= yMax) return p;
  }
  // No side has room: every edge of the screen, of the main window and of each slider is a place
  // to try, the window just clear of it.
  std::vector<int> xs = {xMin, xMax, xLevel, lados[0].x, lados[1].x};
  std::vector<int> ys = {yMin, yMax, yLevel, lados[2].y, lados[3].y};
  for (const Zona& d : deslizadores) {
    xs.push_back(d.Derecha() + separacion);
    xs.push_back(d.x - separacion - ancho);
    ys.push_back(d.Abajo() + separacion);
    ys.push_back(d.y - separacion - alto);
  }
  // The starting cost counts one more hidden slider than exist, so the first candidate always
  // beats it; xs and ys always hold at least five values, so `mejor` is always replaced.
  Punto mejor{Acotar(lados[0].x, xMin, xMax), yLevel};
  std::tuple<int, long long, long long> menor{static_cast<int>(deslizadores.size()) + 1, 0, 0};
  for (const int x : xs) {
    for (const int y : ys) {
      const Punto p{Acotar(x, xMin, xMax), Acotar(y, yMin, yMax)};
      const Zona ventana{p.x, p.y, ancho, alto};
      const auto ocultos =
          static_cast<int>(std::count_if(deslizadores.begin(), deslizadores.end(),
                                         [&](const Zona& d) { return Cruzan(ventana, d); }));
      // Compared as a tuple, lexicographically: fewest sliders overlapped, then least area shared
      // with the main window, then the smallest taxicab distance from the right-side spot.
      const std::tuple<int, long long, long long> costo{
          ocultos, AreaComun(ventana, principal),
          std::llabs(static_cast<long long>(p.x) - lados[0].x) +
              std::llabs(static_cast<long long>(p.y) - yLevel)};
      // Strict less-than: on a tie the earlier candidate in xs/ys order is kept.
      if (costo < menor) {
        menor = costo;
        mejor = p;
      }
    }
  }
  return mejor;
}

}  // namespace ktz::panel
