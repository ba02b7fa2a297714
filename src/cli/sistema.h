#pragma once

#include <string>
#include <vector>

namespace ktz::cli {

// A serial port present on this machine. `numero` is its COM number when it has a fixed one
// (COMn on Windows, /dev/ttyS(n-1) on Linux), else 0.
struct PuertoDelSistema {
  int numero = 0;
  std::string dispositivo;
};

// The serial ports present, in a stable order. Linux: /dev/ttyS* that have a UART behind them,
// then /dev/ttyUSB* and /dev/ttyACM*. Windows: the COM ports the system knows.
std::vector<PuertoDelSistema> PuertosDelSistema();

// Where the panel keeps its Conf.ini: beside the program when that folder can be written, else
// the user's configuration folder (~/.config/ktz-servo28 on Linux, %LOCALAPPDATA%\ktz-servo28 on
// Windows). Created when missing.
std::string DirectorioConfiguracion();
// The demo's own settings, apart from a real set-up's, as the panel's demo keeps them.
std::string DirectorioConfiguracionDemo();

}  // namespace ktz::cli
