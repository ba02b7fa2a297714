#pragma once

#include <cstdlib>
#include <fstream>
#include <string>

namespace ktz::banco {

// A field of /proc/<proceso>/status that the kernel gives in kB ("VmRSS:", "VmHWM:"), in KiB;
// -1 when it cannot be read.
inline long EstadoKiB(const char* clave, const std::string& proceso = "self") {
  std::ifstream estado("/proc/" + proceso + "/status");
  const std::string prefijo(clave);
  for (std::string linea; std::getline(estado, linea);) {
    if (linea.rfind(prefijo, 0) == 0) return std::atol(linea.c_str() + prefijo.size());
  }
  return -1;
}

// The same field of this process, in MB; -1 when it cannot be read.
inline double EstadoMb(const char* clave) {
  const long kib = EstadoKiB(clave);
  return kib < 0 ? -1 : static_cast<double>(kib) / 1024.0;
}

}  // namespace ktz::banco
