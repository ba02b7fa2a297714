// A board that floods the line with bytes nobody asked for while the panel waits for nothing:
// 200 MB through a pseudo-terminal into the termios serial control in Qt's loop, the user-interface
// thread idle in Qt's event loop meanwhile. Resident memory before and after (and its peak), the
// processor time spent, and a position read afterwards.
#include <QCoreApplication>
#include <QTimer>
#include <cstdio>
#include <string>

#include "banco_serie.h"
#include "estado_proceso.h"

int main(int argc, char** argv) {
  QCoreApplication aplicacion(argc, argv);
  ktz::banco::BancoSerie banco("115200");
  constexpr std::uint64_t kInundacion = 200'000'000;

  // A first exchange, so the memory figure before counts a port in use.
  const bool antesBien = ktz::banco::Leida(banco.link.LeerPosicion(3)) == 103;
  const double residenteAntes = ktz::banco::EstadoMb("VmRSS:");
  const double procesadorAntes = ktz::banco::SegundosDeProcesador();
  const auto inicio = std::chrono::steady_clock::now();
  banco.pty.Inundar(kInundacion);
  // Idle, as the window is between the user's actions: nothing but the loop runs.
  QTimer vigia;
  vigia.start(50);
  const bool entero = ktz::anfitrion::EsperarHasta(
      banco.ev, [&] { return banco.pty.InundacionPendiente() == 0; },
      banco.ev.Ahora() + std::chrono::minutes(5));
  ktz::anfitrion::EsperarHasta(
      banco.ev, [] { return false; }, banco.ev.Ahora() + std::chrono::milliseconds(300));
  const double pared = ktz::banco::SegundosDesde(inicio);
  const double procesador = ktz::banco::SegundosDeProcesador() - procesadorAntes;
  const double residenteDespues = ktz::banco::EstadoMb("VmRSS:");
  const bool despuesBien = ktz::banco::Leida(banco.link.LeerPosicion(4)) == 104;

  std::printf("%.0f MB of unasked bytes through a pty while the panel is idle\n",
              kInundacion / 1e6);
  std::printf("  resident memory   before %.1f MB, after %.1f MB, peak of the run %.1f MB\n",
              residenteAntes, residenteDespues, ktz::banco::EstadoMb("VmHWM:"));
  std::printf(
      "  taken in          %.2f s (%.0f MB/s), processor %.2f s (%.0f%%: the board's thread "
      "writing it and the panel reading it, in this one process)\n",
      pared, kInundacion / 1e6 / pared, procesador, 100.0 * procesador / pared);
  std::printf("  a read before and after: %s\n", antesBien && despuesBien ? "right" : "WRONG");
  return entero && antesBien && despuesBien ? 0 : 1;
}
