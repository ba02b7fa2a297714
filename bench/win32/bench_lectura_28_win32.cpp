// Reading all 28 positions through the Win32 serial control and event layer, from the instant
// virtual controller behind a COM port that Wine maps to its pseudo-terminal, at 115200 baud; as a
// ratio to the floor of 28 x (15 ms pause + 4 bytes on the wire).
#include <cstdio>
#include <vector>

#include "banco_win32.h"
#include "dobles/eventos_falsos.h"
#include "links/modulo_rs232.h"
#include "ui/win32/control_serie_win32.h"
#include "ui/win32/eventos_win32.h"

namespace {
struct Deslizadores : ktz::links::Deslizadores {
  int Valor(int indice) const override { return 1 + indice; }
};
}  // namespace

int main() {
  ktz::win32::EventosWin32 eventos;
  ktz::win32::ControlSerieWin32 puerto(eventos);
  ktz::dobles::MensajesGrabados mensajes;
  Deslizadores deslizadores;
  ktz::settings::Variables vars;
  vars.Puerto = ktz::banco::PuertoDe("KTZ_COM_SANA");
  vars.Baudios = "115200";
  ktz::links::ModuloRs232 link(vars, puerto, eventos, mensajes, deslizadores);
  vars.PuertoAbierto = link.AbrirPuerto(true);
  if (!vars.PuertoAbierto) {
    std::fprintf(stderr, "cannot open COM%d: %s\n", vars.Puerto, mensajes.Textos()[0].c_str());
    return 1;
  }
  constexpr double kSegundosPorByte = 10.0 / 115200;
  constexpr double kPiso = 28 * (0.015 + 4 * kSegundosPorByte);
  constexpr int kVueltas = 15;
  std::vector<double> tiempos;
  int fallidas = 0;
  for (int vuelta = 0; vuelta < kVueltas; ++vuelta) {
    const auto inicio = std::chrono::steady_clock::now();
    for (int canal = 0; canal < 28; ++canal) {
      if (link.LeerPosicion(canal, false) == 0) ++fallidas;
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
  std::printf("  failed reads     %d, messages shown %zu\n", fallidas, mensajes.vistos.size());
  std::printf("  timer resolution %s\n", eventos.AltaResolucion() ? "high" : "raised to 1 ms");
  return fallidas == 0 ? 0 : 1;
}
