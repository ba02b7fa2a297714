#pragma once

#include "cli/contexto.h"

namespace ktz::cli {

// "serve": the panel's behaviour with no window. Reads Conf.ini as the panel does (or the one
// --config names), opens its board, serves the panel's local API at the panel's own address and
// says where on standard error; what the panel would show in a message box is a line there too.
// With --play it plays the sequence once the board answers, waiting for a board that is missing
// or lost (one line each time). Runs until SIGINT or SIGTERM, which end every wait at once, and
// returns 0 then, having removed its endpoint; 1 when it cannot serve (another panel serves there),
// 2 for a settings or sequence file that cannot be used (said as every verb says a failure).
int Servir(Contexto& contexto);

}  // namespace ktz::cli
