#pragma once

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "dobles/eventos_falsos.h"
#include "links/modulo_rs232.h"
#include "plataforma/posix/control_serie_termios.h"
#include "sim/controlador.h"
#include "sim/pty_serie.h"
#include "ui/qt/eventos_qt.h"

namespace ktz::banco {

// The serial link on the termios control in Qt's loop, opened on a pty whose far end is the virtual
// controller.
struct BancoSerie {
  explicit BancoSerie(const char* baudios) {
    control.FijarPuertos({{1, pty.RutaEsclavo()}});
    for (int i = 0; i < 28; ++i) placa.FijarPosicion(i, static_cast<std::uint8_t>(100 + i));
    vars.Puerto = 1;
    vars.Baudios = baudios;
    const auto abierto = link.Abrir();
    if (!abierto) {
      std::fprintf(stderr, "cannot open %s: %s\n", pty.RutaEsclavo().c_str(),
                   abierto.Falla().descripcion.c_str());
      std::exit(1);
    }
  }

  sim::Controlador placa;
  sim::PtySerie pty{placa};
  ui::EventosQt ev;
  cli::ControlSerieTermios control{ev};
  settings::Variables vars;
  links::ModuloRs232 link{vars, control, ev};
};

// The value read, or -1 when the read failed.
inline int Leida(const links::Resultado<std::uint8_t>& r) {
  return r ? *r : -1;
}

inline double SegundosDesde(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

// User plus system processor time of the whole process, in seconds.
inline double SegundosDeProcesador() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

}  // namespace ktz::banco
