// Reading the 28 positions from a controller that never answers, through the Win32 serial control
// and event layer under Wine: each read waits out its pause and time-out, blocked in
// MsgWaitForMultipleObjectsEx, so the process should use almost no processor.
#include <cstdio>

#include "banco_win32.h"

int main() {
  ktz::banco::SerieWin32 banco("KTZ_COM_SILENCIOSA");
  auto& link = banco.link;
  const double procesadorAntes = ktz::banco::SegundosDeProcesador();
  const auto inicio = std::chrono::steady_clock::now();
  int distintasDeCero = 0;
  for (int canal = 0; canal < 28; ++canal) {
    if (link.LeerPosicion(canal)) ++distintasDeCero;
  }
  const double pared = ktz::banco::SegundosDesde(inicio);
  const double procesador = ktz::banco::SegundosDeProcesador() - procesadorAntes;
  std::printf("28 reads over a Wine-mapped COM port, silent controller\n");
  std::printf("  wall time        %.3f s (about 28 x 0.315 s + 27 x 0.300 s = 16.92 s expected)\n",
              pared);
  std::printf("  processor time   %.4f s\n", procesador);
  std::printf("  processor share  %.2f%% (target under 2%%)\n", 100.0 * procesador / pared);
  std::printf("  reads that came back with a value %d\n", distintasDeCero);
  return 0;
}
