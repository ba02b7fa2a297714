// Reading all 28 positions through the Win32 serial control and event layer, from the instant
// virtual controller behind a COM port that Wine maps to its pseudo-terminal, at 115200 baud; as a
// ratio to the floor of 28 x (15 ms pause + 4 bytes on the wire).
#include <cstdio>
#include <vector>

#include "banco_win32.h"

int main() {
  ktz::banco::SerieWin32 banco("KTZ_COM_SANA");
  auto& link = banco.link;
  constexpr double kSegundosPorByte = 10.0 / 115200;
  constexpr double kPiso = 28 * (0.015 + 4 * kSegundosPorByte);
  constexpr int kVueltas = 15;
  std::vector<double> tiempos;
  int fallidas = 0;
  for (int vuelta = 0; vuelta < kVueltas; ++vuelta) {
    const auto inicio = std::chrono::steady_clock::now();
    for (int canal = 0; canal < 28; ++canal) {
      if (!link.LeerPosicion(canal)) ++fallidas;
    }
    tiempos.push_back(ktz::banco::SegundosDesde(inicio));
  }
  const double mediana = ktz::banco::Mediana(tiempos);
  std::printf("28 reads over a Wine-mapped COM port, instant controller, 115200 baud (%d rounds)\n",
              kVueltas);
  std::printf("  median           %.1f ms (best %.1f ms)\n", 1000 * mediana,
              1000 * *std::min_element(tiempos.begin(), tiempos.end()));
  std::printf("  floor            %.1f ms = 28 x (15 ms + 4 bytes)\n", 1000 * kPiso);
  std::printf("  ratio            %.3f (target 1.10 or less)\n", mediana / kPiso);
  std::printf("  failed reads     %d\n", fallidas);
  std::printf("  timer resolution %s\n",
              banco.eventos.AltaResolucion() ? "high" : "raised to 1 ms");
  return fallidas == 0 ? 0 : 1;
}
