#pragma once

#include <optional>

#include "links/resultado.h"

namespace ktz::panel {

// Whether a board read channel after channel is silent: once kSeguidas reads in a row got no byte
// at all, the rest are not asked, so a board with nothing to say costs three reads, not
// twenty-eight. A read that got any answer, or failed otherwise, starts the count again.
class PlacaMuda {
 public:
  static constexpr int kSeguidas = 3;

  // The outcome of one read: nothing when it answered, else why it failed.
  void Anotar(std::optional<links::Motivo> falla) {
    seguidas_ = falla == links::Motivo::SinRespuesta ? seguidas_ + 1 : 0;
    muda_ = muda_ || seguidas_ >= kSeguidas;
  }
  bool Muda() const { return muda_; }

 private:
  int seguidas_ = 0;
  bool muda_ = false;
};

}  // namespace ktz::panel
