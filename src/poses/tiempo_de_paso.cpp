#include "poses/tiempo_de_paso.h"

#include <algorithm>
#include <cmath>

#include "links/marcha.h"

namespace ktz::poses {

namespace {
using std::chrono::microseconds;
using std::chrono::milliseconds;

// Rounded up, but not for the last bit a square root may leave above a whole microsecond.
microseconds Segundos(double s) {
  return microseconds{std::llround(std::ceil(s * 1e6 - 1e-6))};
}

microseconds TiempoDelCanal(const links::Canal& canal, Movimiento movimiento, int distancia) {
  const double d = std::abs(distancia);
  if (d == 0 || !canal.Limitado()) return microseconds{0};
  if (movimiento == Movimiento::Recto) return links::TiempoDeMarcha(canal, distancia);
  microseconds t{0};
  if (canal.velocidad > 0) t = std::max(t, Segundos(1.5 * d / canal.velocidad));
  if (canal.aceleracion > 0) t = std::max(t, Segundos(std::sqrt(6.0 * d / canal.aceleracion)));
  return t;
}
}  // namespace

TiempoDePaso TiempoNecesario(const PasoSecuencia& paso,
                             const std::array<std::uint8_t, kCanales>& desde,
                             const links::AjustesCanales& reglas, microseconds periodo) {
  microseconds base = std::max<microseconds>(paso.duracion, periodo);
  TiempoDePaso r;
  microseconds mas = base;
  for (std::size_t i = 0; i < kCanales; ++i) {
    const links::Canal& canal = reglas.canales[i];
    // Where the player takes it: a target past the limits is refused before playing, a start
    // past them is held at the nearest.
    const int origen = std::clamp<int>(desde[i], canal.minimo, canal.maximo);
    const int destino = std::clamp<int>(paso.pose.posiciones[i], canal.minimo, canal.maximo);
    const microseconds t = TiempoDelCanal(canal, paso.movimiento, destino - origen);
    if (t > mas) {
      mas = t;
      r.canal = static_cast<int>(i);
    }
  }
  r.real = std::chrono::ceil<milliseconds>(mas);
  return r;
}

std::vector<TiempoDePaso> TiemposDeSecuencia(const Secuencia& secuencia,
                                             const std::array<std::uint8_t, kCanales>& desde,
                                             const links::AjustesCanales& reglas,
                                             microseconds periodo) {
  std::vector<TiempoDePaso> r;
  r.reserve(secuencia.pasos.size());
  std::array<std::uint8_t, kCanales> origen = desde;
  for (const PasoSecuencia& paso : secuencia.pasos) {
    r.push_back(TiempoNecesario(paso, origen, reglas, periodo));
    origen = paso.pose.posiciones;
  }
  return r;
}

double PerfilRecto(const links::Canal& canal, int distancia, double fraccion) {
  const double f = std::clamp(fraccion, 0.0, 1.0);
  const double d = std::abs(distancia);
  if (canal.aceleracion <= 0 || d == 0) return f;
  // The fastest move: speeding up, at the top speed, braking as long as it sped up.
  const links::FasesDeMarcha fases = links::Fases(canal, distancia);
  const double p = std::clamp(fases.acelerando / fases.total, 1e-9, 0.5);
  const double cima = 1.0 / (1.0 - p);  // the top speed, in ways per step
  if (f >= 1.0) return 1.0;
  if (f < p) return 0.5 * cima * f * f / p;
  if (f <= 1.0 - p) return 0.5 * cima * p + cima * (f - p);
  return 1.0 - 0.5 * cima * (1.0 - f) * (1.0 - f) / p;
}

std::string NombreParaTexto(const PasoEstirado& estirado) {
  if (!estirado.nombre.empty()) return estirado.nombre;
  return "canal " + std::to_string(estirado.canal + 1);
}

}  // namespace ktz::poses
