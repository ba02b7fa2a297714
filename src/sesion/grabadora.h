#pragma once

#include <chrono>
#include <cstddef>
#include <vector>

#include "anfitrion/eventos.h"
#include "poses/reduccion.h"

namespace ktz::sesion {

// A take: where every servo stands each 20 ms servo frame from its start, whatever moved it.
// Nothing samples: each position sent (Anotar, from where every sent position passes) lands in
// the frame of the moment it went, by the events' clock, and the position a channel holds during
// a frame is the last one sent in it; a frame in which nothing went holds the one before. Frame 0
// is where the servos stood at the start, frame k (k ≥ 1) the positions last sent in
// [(k−1)·20 ms, k·20 ms). So nothing runs while nothing moves, and a take costs 28 bytes a frame
// (840 KB for the longest).
//
// A take lasts kDuracionMaxima at most: a position sent past it is not kept, and the take is
// Agotada, for its owner to end (the frames stop at the cap whenever it ends).
class Grabadora {
 public:
  static constexpr std::chrono::minutes kDuracionMaxima{10};
  static constexpr std::size_t kCuadrosMaximos =
      static_cast<std::size_t>(kDuracionMaxima / poses::kCuadroToma);

  explicit Grabadora(anfitrion::Eventos& eventos) : eventos_(eventos) {}

  // A new take, from the servos at `desde`, at the events' present moment.
  void Iniciar(const poses::Cuadro& desde);
  bool Grabando() const { return grabando_; }
  // Channel `indice` (0..27) was sent `posicion` now. False when the take has passed its cap
  // (nothing kept) or none runs.
  bool Anotar(int indice, int posicion);
  // The take has reached its cap.
  bool Agotada() const;
  // Ends the take: its frames, from the start to the frame running now (the cap at the latest).
  std::vector<poses::Cuadro> Terminar();
  // Frames kept so far.
  std::size_t Cuadros() const { return cuadros_.size(); }

 private:
  // The frame of `instante`: 1 + the whole frames since the start.
  std::size_t CuadroDe(anfitrion::Instante instante) const;
  // Frames up to `k` exist, each holding the one before.
  void Llenar(std::size_t k);

  anfitrion::Eventos& eventos_;
  bool grabando_ = false;
  anfitrion::Instante inicio_{};
  std::vector<poses::Cuadro> cuadros_;
};

}  // namespace ktz::sesion
