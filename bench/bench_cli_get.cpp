// `ktz-servo28-cli get` of all 28 channels, as a separate process, over a pseudo-terminal to the
// instant virtual controller at 115200 baud: the whole run against the floor the protocol sets (per
// channel the 15 ms pause plus "P", channel, value and carriage return on the wire, 4 bytes of 10
// bits), and the time from the process's start to its first byte reaching the board.
#include <fcntl.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "lanzar_proceso.h"
#include "sim/controlador.h"
#include "sim/pty_serie.h"

namespace {
using Reloj = std::chrono::steady_clock;

double Ms(Reloj::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}
double Mediana(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}
}  // namespace

int main() {
  ktz::sim::Controlador placa;
  ktz::sim::PtySerie pty(placa);
  const std::string ruta = pty.RutaEsclavo();
  const double suelo = 28 * (15.0 + 4 * 10.0 * 1000.0 / 115200.0);
  constexpr int kRondas = 9;
  std::vector<double> totales, primeros, intercambio;
  int fallidas = 0;
  for (int r = 0; r < kRondas; ++r) {
    const std::size_t antes = placa.registro().Cantidad();
    ktz::banco::Lanzamiento lanzamiento{{KTZ_CLI, "--port", ruta, "--baud", "115200", "get"}};
    lanzamiento.errores.clear();
    const auto inicio = Reloj::now();
    const pid_t pid = ktz::banco::Lanzar(lanzamiento);
    if (pid < 0) return 1;
    int estado = 0;
    waitpid(pid, &estado, 0);
    const auto fin = Reloj::now();
    const auto mensajes = placa.registro().Mensajes();
    if (!WIFEXITED(estado) || WEXITSTATUS(estado) != 0 || mensajes.size() != antes + 28) {
      ++fallidas;
      continue;
    }
    const auto primero = mensajes[antes].instante;
    totales.push_back(Ms(fin - inicio));
    primeros.push_back(Ms(primero - inicio));
    intercambio.push_back(Ms(fin - primero));
  }
  if (totales.empty()) {
    std::printf("every run failed\n");
    return 1;
  }
  std::printf(
      "ktz-servo28-cli get, 28 channels at 115200 baud over a pty, instant board (%d runs)\n",
      kRondas);
  std::printf("  floor 28 x (15 ms + 4 bytes)      %.1f ms\n", suelo);
  std::printf("  process start to exit, median     %.1f ms  ratio %.3fx (target within 1.10x)\n",
              Mediana(totales), Mediana(totales) / suelo);
  std::printf("  first byte on the wire to exit    %.1f ms  ratio %.3fx\n", Mediana(intercambio),
              Mediana(intercambio) / suelo);
  std::printf("  process start to first byte       %.2f ms median (best %.2f, worst %.2f)\n",
              Mediana(primeros), *std::min_element(primeros.begin(), primeros.end()),
              *std::max_element(primeros.begin(), primeros.end()));
  std::printf("  failed runs                       %d\n", fallidas);
  return fallidas == 0 ? 0 : 1;
}
