// `scan` against one serial port at a time, on the tool's own console pieces (poll() loop, termios
// control) over pseudo-terminals: a GPS sending NMEA, a modem answering "OK", a line of noise, and
// the virtual board at 9600 and at 115200 baud. For each, how long the scan took and its verdict.
// Target: the board found, every other device refused.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <sstream>
#include <string>

#include "cli/programa.h"
#include "plataforma/posix/control_serie_termios.h"
#include "plataforma/posix/eventos_posix.h"
#include "sim/controlador.h"
#include "sim/hablador_pty.h"
#include "sim/hid_virtual.h"
#include "sim/pty_serie.h"
#include "sim/registro.h"

namespace {

using Reloj = std::chrono::steady_clock;

struct Resultado {
  int estado;
  double ms;
  std::string salida;
};

Resultado Buscar(const std::string& dispositivo) {
  ktz::cli::EventosPosix eventos;
  ktz::cli::ControlSerieTermios puerto{eventos};
  ktz::sim::PlataformaHidVirtual hid;  // no board on USB
  std::ostringstream salida;
  std::ostringstream errores;
  ktz::cli::Recursos recursos{eventos,
                              puerto,
                              [&](const std::map<int, std::string>& m) { puerto.FijarPuertos(m); },
                              hid,
                              [&] {
                                return std::vector<ktz::cli::PuertoDelSistema>{{0, dispositivo}};
                              },
                              [] { return 0; },
                              std::filesystem::temp_directory_path().string(),
                              salida,
                              errores,
                              false};
  const auto inicio = Reloj::now();
  // A settings file that does not exist: the scan starts at 9600 and saves nothing.
  const int estado =
      ktz::cli::EjecutarLinea({"--config", "/nonexistent-ktz-bench/Conf.ini", "scan"}, recursos);
  const double ms = std::chrono::duration<double, std::milli>(Reloj::now() - inicio).count();
  std::string texto = estado == 0 ? salida.str() : errores.str();
  while (!texto.empty() && texto.back() == '\n') texto.pop_back();
  return {estado, ms, texto};
}

}  // namespace

int main() {
  std::printf("scan of one serial port (5 speeds at most), no board on USB\n");
  bool bien = true;
  const auto informar = [&](const char* que, const Resultado& r, bool esPlaca) {
    const bool acierto = (r.estado == 0) == esPlaca;
    bien = bien && acierto;
    std::printf("  %-24s %7.0f ms  %s  (%s)\n", que, r.ms,
                r.estado == 0 ? "FOUND    " : "not found", acierto ? "right" : "WRONG");
  };
  for (const auto& [nombre, tipo] : {std::pair{"GPS (NMEA, 5 Hz)", ktz::sim::Hablador::Nmea},
                                     std::pair{"modem answering OK", ktz::sim::Hablador::Modem},
                                     std::pair{"noise", ktz::sim::Hablador::Ruido}}) {
    ktz::sim::HabladorPty otro(tipo);
    informar(nombre, Buscar(otro.RutaEsclavo()), false);
  }
  for (int indice : {0, 4}) {
    ktz::sim::Configuracion c;
    c.indiceVelocidad = indice;
    ktz::sim::Controlador placa(c);
    ktz::sim::PtySerie pty(placa, {.comprobarVelocidad = true});
    informar(indice == 0 ? "the board at 9600" : "the board at 115200", Buscar(pty.RutaEsclavo()),
             true);
  }
  std::printf("  verdicts: %s\n", bien ? "all right" : "SOME WRONG");
  return bien ? 0 : 1;
}
