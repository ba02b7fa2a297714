#include "links/marcha.h"

#include <algorithm>
#include <cmath>

namespace ktz::links {

FasesDeMarcha Fases(const Canal& canal, int distancia) {
  const double d = std::abs(distancia);
  if (d == 0 || !canal.Limitado()) return {};
  if (canal.aceleracion <= 0) return {0.0, d / canal.velocidad};
  const double a = canal.aceleracion;
  // Speeding up to the top speed and braking from it take v/a each and cover v²/a together.
  const double v = canal.velocidad > 0 ? canal.velocidad : HUGE_VAL;
  if (d >= v * v / a) return {v / a, d / v + v / a};
  const double mitad = std::sqrt(d / a);
  return {mitad, 2.0 * mitad};
}

std::chrono::microseconds TiempoDeMarcha(const Canal& canal, int distancia) {
  return std::chrono::microseconds{std::llround(std::ceil(Fases(canal, distancia).total * 1e6))};
}

void Marcha::Situar(int posicion) {
  posicion_ = posicion;
  velocidad_ = 0.0;
  destino_ = posicion;
}

int Marcha::Posicion() const {
  return static_cast<int>(std::lround(posicion_));
}

int Marcha::Avanzar(const Canal& canal, std::chrono::microseconds dt) {
  const double t = std::chrono::duration<double>(dt).count();
  const double falta = destino_ - posicion_;
  if (!canal.Limitado() || t <= 0.0) {
    if (!canal.Limitado()) Situar(destino_);
    return Posicion();
  }
  const double sentido = falta > 0 ? 1.0 : (falta < 0 ? -1.0 : 0.0);
  const double tope = canal.velocidad > 0 ? canal.velocidad : HUGE_VAL;
  double deseada = 0.0;
  double nueva = 0.0;
  if (canal.aceleracion <= 0) {
    // Speed changes at once: the top speed, or just what lands on the target this frame.
    nueva = sentido * std::min(tope, std::abs(falta) / t);
  } else {
    const double a = canal.aceleracion;
    // The fastest speed from which braking a frame at a time, a·t less each frame, still stops
    // within the distance left: v(v + a·t) / 2a = distance.
    deseada = sentido *
              std::min(tope, (-a * t + std::sqrt(a * a * t * t + 8.0 * a * std::abs(falta))) / 2.0);
    nueva = velocidad_ + std::clamp(deseada - velocidad_, -a * t, a * t);
  }
  const double paso = nueva * t;
  if (sentido != 0.0 && paso * sentido >= std::abs(falta) &&
      (canal.aceleracion <= 0 || std::abs(nueva) <= canal.aceleracion * t + 1e-9)) {
    Situar(destino_);
    return destino_;
  }
  posicion_ += paso;
  velocidad_ = nueva;
  if (sentido == 0.0 && std::abs(velocidad_) < 1e-9) velocidad_ = 0.0;
  return Posicion();
}

}  // namespace ktz::links
