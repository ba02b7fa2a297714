#include "poses/reduccion.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "poses/reproductor.h"
#include "poses/tiempo_de_paso.h"

namespace ktz::poses {

namespace {

// The position the player sends for channel `c` at `fraccion` of a straight step from `a` to `b`,
// as Reproductor works it out.
int Reproducida(const links::Canal& canal, int a, int b, double fraccion) {
  const double f = canal.aceleracion > 0 ? PerfilRecto(canal, b - a, fraccion) : fraccion;
  const double v = a + (static_cast<double>(b) - a) * f;
  return static_cast<int>(std::clamp(std::lround(v), 1L, 255L));
}

// Whether a channel's speed or acceleration would make the player take the step from frame `i` to
// frame `j` longer than the recording gives it.
bool Estirado(const std::vector<Cuadro>& cuadros, std::size_t i, std::size_t j,
              const links::AjustesCanales& reglas) {
  const auto duracion = kCuadroToma * static_cast<int>(j - i);
  const PasoSecuencia paso{Pose{cuadros[j], {}}, duracion, {}, Movimiento::Recto};
  return TiempoNecesario(paso, cuadros[i], reglas, kCuadroToma).real > duracion;
}

// Whether the step from frame `i` to frame `j` keeps every frame between them within the
// tolerance as the player plays it, in the time the recording gives it.
bool Cabe(const std::vector<Cuadro>& cuadros, std::size_t i, std::size_t j, int tolerancia,
          const links::AjustesCanales& reglas) {
  if (Estirado(cuadros, i, j, reglas)) return false;
  const Cuadro& a = cuadros[i];
  const Cuadro& b = cuadros[j];
  const double largo = static_cast<double>(j - i);
  for (std::size_t k = i + 1; k < j; ++k) {
    const double f = static_cast<double>(k - i) / largo;
    for (std::size_t c = 0; c < kCanales; ++c) {
      const int v = Reproducida(reglas.canales[c], a[c], b[c], f);
      if (std::abs(v - cuadros[k][c]) > tolerancia) return false;
    }
  }
  return true;
}

// How far a step may reach for a time the player keeps.
constexpr std::size_t kCuadrosParaAlcanzar = 8;

}  // namespace

std::vector<PasoSecuencia> PasosDeToma(const std::vector<Cuadro>& cuadros, int tolerancia,
                                       const links::AjustesCanales& reglas) {
  std::vector<PasoSecuencia> pasos;
  if (cuadros.size() < 2) return pasos;
  const bool quieta = std::all_of(cuadros.begin() + 1, cuadros.end(),
                                  [&](const Cuadro& c) { return c == cuadros.front(); });
  if (quieta) return pasos;
  tolerancia = std::max(tolerancia, 0);
  // A sent position rounds to the nearest unit: a line within half a unit more than the tolerance
  // of a frame's position rounds to within the tolerance (less a hair for the half-way case).
  const double margen = tolerancia + 0.5 - 1e-6;
  constexpr double kInfinito = std::numeric_limits<double>::infinity();
  const std::size_t ultimo = cuadros.size() - 1;
  std::size_t i = 0;
  while (i < ultimo) {
    const Cuadro& a = cuadros[i];
    // The slopes (units per frame) from frame i's position that keep every frame so far within
    // the margin; a step may end at frame k when the slope to k's own position is among them.
    std::array<double, kCanales> bajo{}, alto{};
    bajo.fill(-kInfinito);
    alto.fill(kInfinito);
    std::size_t mejor = i + 1;
    for (std::size_t k = i + 1; k <= ultimo; ++k) {
      const double d = static_cast<double>(k - i);
      bool cabe = true;
      bool vacio = false;
      for (std::size_t c = 0; c < kCanales; ++c) {
        const double desde = a[c];
        const double pendiente = (cuadros[k][c] - desde) / d;
        if (pendiente < bajo[c] || pendiente > alto[c]) cabe = false;
        bajo[c] = std::max(bajo[c], (cuadros[k][c] - margen - desde) / d);
        alto[c] = std::min(alto[c], (cuadros[k][c] + margen - desde) / d);
        if (bajo[c] > alto[c]) vacio = true;
      }
      if (cabe) mejor = k;
      if (vacio) break;
    }
    // The player's own arithmetic has the last word; only an eased or a stretched channel can
    // make it shorter than the slopes say.
    while (mejor > i + 1 && !Cabe(cuadros, i, mejor, tolerancia, reglas)) --mejor;
    // A ramp paced slower than a frame (a "T" on a 9600-baud line takes 30 ms) puts two of its
    // moves in some frames: a one-frame step there is more than the channel's speed allows, and
    // the player would stretch it and fall behind the recording. The shortest longer step it
    // plays on time keeps the recorded times, at the cost of the tolerance within it.
    if (mejor == i + 1 && Estirado(cuadros, i, mejor, reglas)) {
      const std::size_t hasta = std::min(ultimo, i + kCuadrosParaAlcanzar);
      for (std::size_t j = mejor + 1; j <= hasta; ++j) {
        if (!Estirado(cuadros, i, j, reglas)) {
          mejor = j;
          break;
        }
      }
    }
    pasos.push_back({Pose{cuadros[mejor], {}},
                     kCuadroToma * static_cast<int>(mejor - i),
                     {},
                     Movimiento::Recto});
    i = mejor;
  }
  return pasos;
}

}  // namespace ktz::poses
