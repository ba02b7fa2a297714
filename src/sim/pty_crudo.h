#pragma once

#include <string>

namespace ktz::sim {

// A pseudo-terminal for a virtual device: the near end (maestro) does not block; the far end
// (esclavo) is held open in raw mode at 9600 baud, so that the line does not hang up between the
// programs that open it.
struct ParPty {
  int maestro = -1;
  int esclavo = -1;
  std::string rutaEsclavo;
};

// Throws std::system_error naming the call that failed; what it opened by then is closed.
ParPty AbrirParPty();

}  // namespace ktz::sim
