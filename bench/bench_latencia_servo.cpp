// Latency from EnviarPosicionServo to its 3 bytes being read at the controller's end of the pty.
#include <QCoreApplication>
#include <algorithm>
#include <thread>
#include <vector>

#include "banco_serie.h"

int main(int argc, char** argv) {
  QCoreApplication aplicacion(argc, argv);
  ktz::banco::BancoSerie banco("115200");
  constexpr int kEnvios = 500;
  std::vector<double> latencias;
  for (int i = 0; i < kEnvios; ++i) {
    banco.pty.OlvidarRecibidos();
    const auto inicio = std::chrono::steady_clock::now();
    banco.link.EnviarPosicionServo(i % 28, 1 + i % 255);
    // The controller's thread records the arrival; wait for it outside the measured span.
    while (banco.pty.Llegadas().empty()) std::this_thread::sleep_for(std::chrono::microseconds(50));
    latencias.push_back(
        std::chrono::duration<double, std::micro>(banco.pty.Llegadas()[0] - inicio).count());
  }
  std::sort(latencias.begin(), latencias.end());
  std::printf("EnviarPosicionServo to 3 bytes at the pty master (%d sends)\n", kEnvios);
  std::printf("  median %.1f us (target under 1000 us)\n", latencias[latencias.size() / 2]);
  std::printf("  p90    %.1f us\n", latencias[latencias.size() * 9 / 10]);
  std::printf("  max    %.1f us\n", latencias.back());
  return 0;
}
