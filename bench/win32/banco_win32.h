#pragma once

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "dobles/eventos_falsos.h"
#include "links/modulo_rs232.h"
#include "plataforma/win32/control_serie_win32.h"
#include "plataforma/win32/eventos_win32.h"

namespace ktz::banco {

// The COM port that scripts/bench-windows.sh mapped for this benchmark.
inline std::int16_t PuertoDe(const char* variable) {
  const char* valor = std::getenv(variable);
  if (valor == nullptr) {
    std::fprintf(stderr, "%s is not set: run this through scripts/bench-windows.sh\n", variable);
    std::exit(2);
  }
  return static_cast<std::int16_t>(std::atoi(valor));
}

// User plus kernel processor time of this process, in seconds.
inline double SegundosDeProcesador() {
  FILETIME creacion, fin, nucleo, usuario;
  GetProcessTimes(GetCurrentProcess(), &creacion, &fin, &nucleo, &usuario);
  const auto segundos = [](const FILETIME& t) {
    return static_cast<double>((static_cast<unsigned long long>(t.dwHighDateTime) << 32) |
                               t.dwLowDateTime) /
           1e7;
  };
  return segundos(nucleo) + segundos(usuario);
}

inline double SegundosDesde(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

inline double Mediana(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// The serial link as the Windows panel drives it (Win32 event layer and serial control), opened at
// 115200 baud on the COM port that `variable` names.
struct SerieWin32 {
  win32::EventosWin32 eventos;
  win32::ControlSerieWin32 puerto{eventos};
  settings::Variables vars;
  links::ModuloRs232 link{vars, puerto, eventos};

  explicit SerieWin32(const char* variable) {
    vars.Puerto = PuertoDe(variable);
    vars.Baudios = "115200";
    const auto abierto = link.Abrir();
    if (!abierto) {
      std::fprintf(stderr, "cannot open COM%d: %s\n", vars.Puerto,
                   abierto.Falla().descripcion.c_str());
      std::exit(1);
    }
  }
};

}  // namespace ktz::banco
