#pragma once

#include <string>
#include <vector>

namespace ktz::cli {

// What the tool asks of its host about the machine; each platform's library answers it.

// A serial port present on this machine. `numero` is its COM number when it has a fixed one
// (COMn on Windows, /dev/ttyS(n-1) on Linux), else 0.
struct PuertoDelSistema {
  int numero = 0;
  std::string dispositivo;
};

// The serial ports present, in a stable order. Linux: /dev/ttyS* that have a UART behind them,
// then /dev/ttyUSB* and /dev/ttyACM*. Windows: the COM ports the system knows.
std::vector<PuertoDelSistema> PuertosDelSistema();

}  // namespace ktz::cli
