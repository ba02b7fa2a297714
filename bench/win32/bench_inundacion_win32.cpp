// A board that floods the line with bytes nobody asked for while the Windows panel idles: 200 MB
// through a COM port (Wine's, on the virtual controller's pty) into the Win32 serial control, the
// user-interface thread idle in its event loop meanwhile. Resident memory at the start, at the end
// and at its peak, and the bytes kept. (The board floods after every message,
// so no answer can be checked here; the native benchmarks check one after their flood.)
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
  // The board (started with --flood=200) answers every message, then sends 200 MB of noise: one
  // message starts it.
  ktz::banco::SerieWin32 banco("KTZ_COM_INUNDADA");
  const Memoria antes = Medir();
  if (!banco.puerto.Output(std::string{'P', 3})) {
    std::printf("the port took no message\n");
    return 1;
  }
  // Idle, as the window is between the user's actions, for longer than the flood lasts (about
  // 30 s under Wine on a pty); nothing reads what comes.
  ktz::anfitrion::EsperarHasta(
      banco.eventos, [] { return false; }, banco.eventos.Ahora() + 60s);
  const Memoria despues = Medir();
  const auto guardados =
      static_cast<std::size_t>(ktz::links::CuentaO0(banco.puerto.InBufferCount()));
  // The flood is over when, once what is kept is taken, the line stays quiet.
  (void)banco.puerto.Input();
  ktz::anfitrion::EsperarHasta(
      banco.eventos, [] { return false; }, banco.eventos.Ahora() + 1s);
  const bool quieta = banco.puerto.InBufferCount() == 0;  // a count of 0, not a failure
  const bool abierto = banco.puerto.PortOpen();

  std::printf("200 MB of unasked bytes through a COM port while the Windows panel is idle\n");
  std::printf("  resident memory   start %.1f MB, end %.1f MB, peak of the run %.1f MB\n",
              antes.residente, despues.residente, despues.pico);
  std::printf("  kept at the end   %zu bytes (bound %zu); the line quiet then: %s\n", guardados,
              ktz::links::kTopeRecibidos, quieta ? "yes" : "NO");
  std::printf("  the port %s\n", abierto ? "still open" : "LOST");
  return abierto && quieta && guardados <= ktz::links::kTopeRecibidos ? 0 : 1;
}
