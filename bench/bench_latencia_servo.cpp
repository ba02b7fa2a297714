// Latency from EnviarPosicionServo to its 3 bytes being read at the controller's end of the pty.
#include <QCoreApplication>
#include <algorithm>
#include <vector>

#include "banco_serie.h"

int main(int argc, char** argv) {
  QCoreApplication aplicacion(argc, argv);
  ktz::banco::BancoSerie banco("115200");
  constexpr int kEnvios = 500;
  std::vector<double> latencias;
  for (int i = 0; i < kEnvios; ++i) {
    const auto inicio = std::chrono::steady_clock::now();
    if (!banco.link.EnviarPosicionServo(i % 28, 1 + i % 255)) {
      std::fprintf(stderr, "send %d failed\n", i);
      return 1;
    }
    // The controller's thread stamps the message when its last byte is read at the master.
    if (!banco.placa.registro().EsperarMensajes(static_cast<std::size_t>(i + 1),
                                                std::chrono::seconds(5))) {
      std::fprintf(stderr, "send %d never arrived\n", i);
      return 1;
    }
    const auto llegada = banco.placa.registro().Mensajes().back().instante;
    latencias.push_back(std::chrono::duration<double, std::micro>(llegada - inicio).count());
  }
  std::sort(latencias.begin(), latencias.end());
  std::printf("EnviarPosicionServo to 3 bytes at the pty master (%d sends)\n", kEnvios);
  std::printf("  median %.1f us (target under 1000 us)\n", latencias[latencias.size() / 2]);
  std::printf("  p90    %.1f us\n", latencias[latencias.size() * 9 / 10]);
  std::printf("  max    %.1f us\n", latencias.back());
  return 0;
}
