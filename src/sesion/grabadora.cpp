/*
 * Records a take as a vector of servo frames indexed by time since Iniciar. Anotar maps each sent
 * position to its frame by the events' clock. Before writing, Llenar copies the last frame
 * forward, so silent frames hold what came before. Terminar pads up to the frame running now,
 * capped at kCuadrosMaximos, and moves the vector out.
 */
#include "sesion/grabadora.h"

#include <algorithm>

namespace ktz::sesion {

void Grabadora::Iniciar(const poses::Cuadro& desde) {
  cuadros_.clear();
  cuadros_.shrink_to_fit();
  cuadros_.push_back(desde);
  inicio_ = eventos_.Ahora();
  grabando_ = true;
}

std::size_t Grabadora::CuadroDe(anfitrion::Instante instante) const {
  // An instant before the start goes to frame 1, so frame 0 always keeps the starting positions.
  if (instante < inicio_) return 1;
  // With 20 ms frames, 45 ms after the start gives 1 + 45/20 = 3, the frame [40, 60) ms.
  return 1 + static_cast<std::size_t>((instante - inicio_) / poses::kCuadroToma);
}

void Grabadora::Llenar(std::size_t k) {
  while (cuadros_.size() <= k) cuadros_.push_back(cuadros_.back());
}

bool Grabadora::Agotada() const {
  return grabando_ && CuadroDe(eventos_.Ahora()) > kCuadrosMaximos;
}

bool Grabadora::Anotar(int indice, int posicion) {
  if (!grabando_ || indice < 0 || indice >= poses::kCanales) return false;
  const std::size_t k = CuadroDe(eventos_.Ahora());
  if (k > kCuadrosMaximos) return false;
  // The frame must exist before one channel is written; the others keep what the previous frame
  // held.
  Llenar(k);
  cuadros_[k][static_cast<std::size_t>(indice)] = static_cast<std::uint8_t>(
      std::clamp(posicion, poses::kPosicionMinima, poses::kPosicionMaxima));
  return true;
}

std::vector<poses::Cuadro> Grabadora::Terminar() {
  if (!grabando_) return {};
  grabando_ = false;
  // The frame running now counts whole: the servos hold it until the end of the take.
  const auto transcurrido = eventos_.Ahora() - inicio_;
  // Ceiling division: 45 ms gives 2 with a remainder of 5, so hasta is 3; exactly 40 ms gives 2.
  auto hasta = static_cast<std::size_t>(std::chrono::ceil<std::chrono::milliseconds>(transcurrido) /
                                        poses::kCuadroToma);
  const auto resto =
      std::chrono::ceil<std::chrono::milliseconds>(transcurrido) % poses::kCuadroToma;
  if (resto.count() > 0) ++hasta;
  Llenar(std::min(hasta, kCuadrosMaximos));
  std::vector<poses::Cuadro> r = std::move(cuadros_);
  // Resets the moved-from vector to a known empty state for the next Iniciar.
  cuadros_ = {};
  return r;
}

}  // namespace ktz::sesion
