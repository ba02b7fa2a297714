// A board that floods the line with bytes nobody asked for while the Windows panel idles: 200 MB
// through a COM port (Wine's, on the virtual controller's pty) into the Win32 serial control, the
// user-interface thread idle in its event loop meanwhile. Resident memory at the start, at the end
// and at its peak, the time taken, and a position read before and after.
#include <windows.h>
// After windows.h, which it needs.
#include <psapi.h>

#include <chrono>
#include <cstdio>

#include "banco_win32.h"

namespace {

struct Memoria {
  double residente, pico;  // MB
};

Memoria Medir() {
  PROCESS_MEMORY_COUNTERS m{};
  m.cb = sizeof m;
  GetProcessMemoryInfo(GetCurrentProcess(), &m, sizeof m);
  return {m.WorkingSetSize / 1e6, m.PeakWorkingSetSize / 1e6};
}

}  // namespace

int main() {
  using namespace std::chrono_literals;
  // The board (started with --flood=200) answers every message, then sends 200 MB of noise.
  ktz::banco::SerieWin32 banco("KTZ_COM_INUNDADA");
  const Memoria antes = Medir();
  const auto inicio = std::chrono::steady_clock::now();
  const bool antesBien = banco.link.LeerPosicion(3, false) == 100;
  // Idle, as the window is between the user's actions, until the line has been quiet for a
  // second; every half second the bytes kept so far are looked at, as a wait's count would.
  int quietos = 0;
  std::size_t mayor = 0;
  while (quietos < 2 && ktz::banco::SegundosDesde(inicio) < 300) {
    ktz::anfitrion::EsperarHasta(
        banco.eventos, [] { return false; }, banco.eventos.Ahora() + 500ms);
    const auto n = static_cast<std::size_t>(banco.puerto.InBufferCount());
    mayor = std::max(mayor, n);
    if (n == 0) {
      ++quietos;
      continue;
    }
    quietos = 0;
    banco.puerto.Input();
  }
  const double segundos = ktz::banco::SegundosDesde(inicio) - 1.0;
  const Memoria despues = Medir();
  const bool despuesBien = banco.link.LeerPosicion(4, false) == 100;

  std::printf("200 MB of unasked bytes through a COM port while the Windows panel is idle\n");
  std::printf("  resident memory   start %.1f MB, end %.1f MB, peak of the run %.1f MB\n",
              antes.residente, despues.residente, despues.pico);
  std::printf("  kept at most      %zu bytes (bound %zu); taken in %.1f s\n", mayor,
              ktz::links::kTopeRecibidos, segundos);
  std::printf("  a read before and after: %s; messages shown %zu\n",
              antesBien && despuesBien ? "right" : "WRONG", banco.mensajes.vistos.size());
  return antesBien && despuesBien && mayor <= ktz::links::kTopeRecibidos ? 0 : 1;
}
