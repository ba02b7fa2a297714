// Reading the 28 positions from a controller that never answers, through the Win32 serial control
// and event layer under Wine: each read waits out its pause and time-out, blocked in
// MsgWaitForMultipleObjectsEx, so the process should use almost no processor.
#include <cstdio>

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
  vars.Puerto = ktz::banco::PuertoDe("KTZ_COM_SILENCIOSA");
  vars.Baudios = "115200";
  ktz::links::ModuloRs232 link(vars, puerto, eventos, mensajes, deslizadores);
  vars.PuertoAbierto = link.AbrirPuerto(true);
  if (!vars.PuertoAbierto) {
    std::fprintf(stderr, "cannot open COM%d\n", vars.Puerto);
    return 1;
  }
  const double procesadorAntes = ktz::banco::SegundosDeProcesador();
  const auto inicio = std::chrono::steady_clock::now();
  int distintasDeCero = 0;
  for (int canal = 0; canal < 28; ++canal) {
    if (link.LeerPosicion(canal, false) != 0) ++distintasDeCero;
  }
  const double pared = ktz::banco::SegundosDesde(inicio);
  const double procesador = ktz::banco::SegundosDeProcesador() - procesadorAntes;
  std::printf("28 reads over a Wine-mapped COM port, silent controller\n");
  std::printf("  wall time        %.3f s (about 28 x 0.315 s = 8.82 s expected)\n", pared);
  std::printf("  processor time   %.4f s\n", procesador);
  std::printf("  processor share  %.2f%% (target under 2%%)\n", 100.0 * procesador / pared);
  std::printf("  messages shown   %zu, non-zero results %d\n", mensajes.vistos.size(),
              distintasDeCero);
  return 0;
}
