// The command-line tool's side of a flooding board: 200 MB of bytes nobody asked for through a
// pseudo-terminal into the termios serial control, the console's poll() loop waiting meanwhile (as
// `play` does between steps). Resident memory at the start, at the end and at its peak, the time
// taken, and a position read before and after.
#include <chrono>
#include <cstdio>
#include <string>

#include "estado_proceso.h"
#include "plataforma/posix/control_serie_termios.h"
#include "plataforma/posix/eventos_posix.h"
#include "sim/controlador.h"
#include "sim/pty_serie.h"

namespace {

// Asks channel `canal` and reads its answer: the byte before the last CR that came.
int Leer(ktz::cli::EventosPosix& ev, ktz::cli::ControlSerieTermios& control, int canal) {
  (void)control.Input();
  if (!control.Output(std::string{'P', static_cast<char>(canal)})) return -1;
  std::string llegado;
  ktz::anfitrion::EsperarHasta(
      ev,
      [&] {
        if (const auto leido = control.Input()) llegado += *leido;
        return llegado.size() >= 2 && llegado.back() == '\r';
      },
      ev.Ahora() + std::chrono::seconds(2));
  return llegado.size() >= 2 ? static_cast<std::uint8_t>(llegado[llegado.size() - 2]) : -1;
}

}  // namespace

int main() {
  constexpr std::uint64_t kInundacion = 200'000'000;
  ktz::sim::Controlador placa;
  for (int i = 0; i < 28; ++i) placa.FijarPosicion(i, static_cast<std::uint8_t>(100 + i));
  ktz::sim::PtySerie pty(placa);
  ktz::cli::EventosPosix ev;
  ktz::cli::ControlSerieTermios control(ev);
  control.FijarPuertos({{1, pty.RutaEsclavo()}});
  if (!control.CommPort(1) || !control.Settings("9600,N,8,1") || !control.PortOpen(true)) {
    std::fprintf(stderr, "the pty did not open\n");
    return 1;
  }

  const bool antesBien = Leer(ev, control, 3) == 103;
  const double residenteAntes = ktz::banco::EstadoMb("VmRSS:");
  const auto inicio = std::chrono::steady_clock::now();
  pty.Inundar(kInundacion);
  const bool entero = ktz::anfitrion::EsperarHasta(
      ev, [&] { return pty.InundacionPendiente() == 0; }, ev.Ahora() + std::chrono::minutes(5));
  ktz::anfitrion::EsperarHasta(
      ev, [] { return false; }, ev.Ahora() + std::chrono::milliseconds(300));
  const double pared =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - inicio).count();
  const double residenteDespues = ktz::banco::EstadoMb("VmRSS:");
  const auto guardados = static_cast<std::size_t>(ktz::links::CuentaO0(control.InBufferCount()));
  const bool despuesBien = Leer(ev, control, 4) == 104;

  std::printf("%.0f MB of unasked bytes through a pty while the tool's loop waits\n",
              kInundacion / 1e6);
  std::printf("  resident memory   start %.1f MB, end %.1f MB, peak of the run %.1f MB\n",
              residenteAntes, residenteDespues, ktz::banco::EstadoMb("VmHWM:"));
  std::printf("  kept at the end   %zu bytes (bound %zu); taken in %.2f s (%.0f MB/s)\n", guardados,
              ktz::links::kTopeRecibidos, pared, kInundacion / 1e6 / pared);
  std::printf("  a read before and after: %s\n", antesBien && despuesBien ? "right" : "WRONG");
  return entero && antesBien && despuesBien ? 0 : 1;
}
