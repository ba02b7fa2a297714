#pragma once

#include <cstddef>
#include <cstdio>

#include "sim/controlador.h"
#include "sim/hid_virtual.h"

namespace ktz::sim {

// The demo may serve for hours: its records of messages keep only the latest ones (nothing in the
// demo reads them back; --trace sees each one as it comes).
inline constexpr std::size_t kMensajesDemo = 256;

// The virtual board of every program's --demo, made ready before any link can reach it: its
// message log and the reports its HID stack keeps bounded and, with `traza`, every message it
// receives printed there, one line each. Returns the board.
Controlador& PrepararDemo(Controlador& modelo, PlataformaHidVirtual& hid, std::FILE* traza);

}  // namespace ktz::sim
