#pragma once

#include <optional>
#include <string>

#include "links/canales.h"
#include "links/reglas_canales.h"
#include "poses/pose.h"

namespace ktz::poses {

// A step of a sequence that takes a channel past its limits.
struct PasoFueraDeLimites {
  int paso = 0;        // 1 for the sequence's first step
  std::string nombre;  // the step's name; empty when it has none
  links::FueraDeLimites fuera;
  bool operator==(const PasoFueraDeLimites&) const = default;
};

// The first step, in order, with a position its channel's limits do not admit (its first such
// channel); nothing when every step keeps inside them.
std::optional<PasoFueraDeLimites> PrimerPasoFueraDeLimites(const Secuencia& secuencia,
                                                           const links::AjustesCanales& ajustes);

}  // namespace ktz::poses
