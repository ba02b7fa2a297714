// Where the sequence and channels windows open: beside the main window where the screen has room,
// else where they hide the fewest sliders.
#include <gtest/gtest.h>

#include <vector>

#include "panel/colocacion.h"

using ktz::panel::LugarJunto;
using ktz::panel::Punto;
using ktz::panel::Zona;

namespace {

// 28 sliders 16 px wide every 22 px, from 10 px into the main window, 20 to 300 px down it.
std::vector<Zona> Deslizadores(const Zona& principal) {
  std::vector<Zona> d;
  for (int i = 0; i < 28; ++i) d.push_back({principal.x + 10 + 22 * i, principal.y + 20, 16, 280});
  return d;
}

int Ocultos(const Punto& p, int ancho, int alto, const std::vector<Zona>& deslizadores) {
  int n = 0;
  for (const auto& d : deslizadores) {
    if (p.x < d.Derecha() && d.x < p.x + ancho && p.y < d.Abajo() && d.y < p.y + alto) ++n;
  }
  return n;
}

}  // namespace

TEST(LugarJunto, BesideWhereTheScreenHasRoomElseWhereItHidesTheFewestSliders) {
  const struct Caso {
    const char* como;
    Zona pantalla;
    Zona principal;   // 660 wide: 28 sliders and their margins
    int ancho, alto;  // the window's
    Punto esperado;
    int ocultos;
  } casos[] = {
      {"room right", {0, 0, 1920, 1080}, {100, 50, 660, 560}, 520, 400, {768, 50}, 0},
      {"room left only", {0, 0, 1920, 1080}, {1200, 50, 660, 560}, 520, 400, {672, 50}, 0},
      {"level with it as far as the screen lets",
       {0, 0, 1920, 1080},
       {100, 900, 660, 170},
       520,
       400,
       {768, 680},
       0},
      {"below when neither side has room",
       {0, 0, 1280, 1024},
       {300, 0, 660, 560},
       520,
       400,
       {300, 568},
       0},
      {"above when only above has room",
       {0, 0, 1280, 1024},
       {300, 460, 660, 560},
       520,
       400,
       {300, 52},
       0},
      // The run that found it over the sliders: the main window at 469..1131 of a 1280 × 720
      // screen. Left of it, at the screen's edge, only the first two sliders are hidden.
      {"no room: the fewest sliders", {0, 0, 1280, 720}, {469, 100, 662, 560}, 520, 400, {0, 0}, 2},
      // Over the buttons below the sliders rather than over any slider; of the two sides, the
      // one nearer where it would go.
      {"no room: below the sliders, over the buttons",
       {0, 0, 1280, 800},
       {300, 0, 680, 780},
       600,
       450,
       {680, 350},
       0},
      {"larger than the screen: its top-left corner",
       {10, 20, 800, 600},
       {100, 50, 660, 560},
       900,
       700,
       {10, 20},
       28},
      {"a second screen to the left",
       {-1280, 0, 1280, 1024},
       {-1200, 100, 660, 560},
       520,
       400,
       {-532, 100},
       0},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.como);
    const auto deslizadores = Deslizadores(c.principal);
    const Punto p = LugarJunto(c.principal, deslizadores, c.ancho, c.alto, c.pantalla, 8);
    EXPECT_EQ(p.x, c.esperado.x);
    EXPECT_EQ(p.y, c.esperado.y);
    EXPECT_EQ(Ocultos(p, c.ancho, c.alto, deslizadores), c.ocultos);
    // Never off the screen, when it fits on it.
    if (c.ancho <= c.pantalla.ancho && c.alto <= c.pantalla.alto) {
      EXPECT_GE(p.x, c.pantalla.x);
      EXPECT_GE(p.y, c.pantalla.y);
      EXPECT_LE(p.x + c.ancho, c.pantalla.Derecha());
      EXPECT_LE(p.y + c.alto, c.pantalla.Abajo());
    }
  }
}
