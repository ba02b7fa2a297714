// Reading the 28 positions from a controller that never answers: each read waits out its pause
// and time-out, and each after the first a time-out more for the late answer the one before might
// still bring. The waits block in the event loop, so the process should use almost no processor.
// Then the window's refresh over the same silent board: it gives up after three channels and says
// so in one box.
#include <QCoreApplication>

#include "banco_serie.h"
#include "refresco_mudo.h"

int main(int argc, char** argv) {
  QCoreApplication aplicacion(argc, argv);
  ktz::banco::BancoSerie banco("115200");
  auto fallas = banco.placa.LeerFallas();
  fallas.silencioso = true;
  banco.placa.FijarFallas(fallas);
  const double procesadorAntes = ktz::banco::SegundosDeProcesador();
  const auto inicio = std::chrono::steady_clock::now();
  int distintasDeCero = 0;
  for (int canal = 0; canal < 28; ++canal) {
    if (banco.link.LeerPosicion(canal)) ++distintasDeCero;
  }
  const double pared = ktz::banco::SegundosDesde(inicio);
  const double procesador = ktz::banco::SegundosDeProcesador() - procesadorAntes;
  std::printf("28 reads, silent controller\n");
  // After a read that timed out, the next one first gives the late answer a time-out to come.
  std::printf("  wall time        %.3f s (about 28 x 0.315 s + 27 x 0.300 s = 16.92 s expected)\n",
              pared);
  std::printf("  processor time   %.4f s\n", procesador);
  std::printf("  processor share  %.2f%% (target under 2%%)\n", 100.0 * procesador / pared);
  std::printf("  reads that came back with a value %d\n", distintasDeCero);

  std::printf("The window's refresh, same silent board at 115200 baud\n");
  ktz::banco::BancoSerie otro("115200");
  otro.placa.FijarFallas(fallas);
  const auto r = ktz::banco::MedirRefrescoMudo(otro.vars, otro.ev, otro.link, [&] {
    return static_cast<int>(otro.placa.registro().Cantidad());
  });
  return distintasDeCero == 0 && r.cajas == 1 && r.segundos < 2.0 ? 0 : 1;
}
