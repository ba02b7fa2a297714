// Reading the 28 positions from an instant controller at 115200 baud, against the floor the
// protocol sets: per channel the 15 ms pause plus "P", channel, value and carriage return on the
// wire (4 bytes of 10 bits).
#include <QCoreApplication>
#include <algorithm>
#include <vector>

#include "banco_serie.h"

int main(int argc, char** argv) {
  QCoreApplication aplicacion(argc, argv);
  ktz::banco::BancoSerie banco("115200");
  constexpr int kRondas = 5;
  const double suelo = 28 * (0.015 + 4 * 10.0 / 115200.0);
  std::vector<double> tiempos;
  int erroneas = 0;
  for (int r = 0; r < kRondas; ++r) {
    const auto inicio = std::chrono::steady_clock::now();
    for (int canal = 0; canal < 28; ++canal) {
      if (ktz::banco::Leida(banco.link.LeerPosicion(canal)) != banco.placa.Posicion(canal)) {
        ++erroneas;
      }
    }
    tiempos.push_back(ktz::banco::SegundosDesde(inicio));
  }
  std::sort(tiempos.begin(), tiempos.end());
  const double mediana = tiempos[tiempos.size() / 2];
  std::printf("28 reads at 115200 baud, instant controller (%d rounds)\n", kRondas);
  std::printf("  floor            %.4f s\n", suelo);
  std::printf("  median wall time %.4f s (best %.4f s, worst %.4f s)\n", mediana, tiempos.front(),
              tiempos.back());
  std::printf("  ratio to floor   %.3fx (target within 1.10x)\n", mediana / suelo);
  std::printf("  wrong values     %d\n", erroneas);
  return erroneas == 0 ? 0 : 1;
}
