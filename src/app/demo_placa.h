#pragma once

#include <cstddef>
#include <cstdio>

#include "sim/controlador.h"

namespace ktz::app {

// The demo may serve for hours: its record of messages keeps only the latest ones.
inline constexpr std::size_t kMensajesDemo = 10'000;

// The virtual board of every program's --demo, made ready before any link can reach it: its
// message log bounded and, with `traza`, every message it receives printed there, one line each.
sim::Controlador& PrepararDemo(sim::Controlador& modelo, std::FILE* traza);

}  // namespace ktz::app
