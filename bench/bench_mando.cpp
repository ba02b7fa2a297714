// A game controller mapped to a channel, read by the evdev backend in the console's event loop:
// the processor the panel takes while the controller is plugged in and idle, and the latency from
// an axis event (written to uinput) to the "S" handed to the serial line. Needs /dev/uinput: on a
// machine without it, bench/mando_en_qemu.sh runs it inside the qemu guest of the real-kernel
// tests (whose emulated processor makes the latency a pessimistic bound).
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "apoyo/linea_anotada.h"
#include "apoyo/uinput_mando.h"
#include "dobles/eventos_falsos.h"
#include "dobles/vista_grabada.h"
#include "links/control_serie.h"
#include "links/modulo_rs232.h"
#include "panel/principal.h"
#include "plataforma/posix/eventos_posix.h"
#include "plataforma/posix/mandos_evdev.h"
#include "settings/funciones.h"
#include "settings/variables.h"

namespace {

using namespace std::chrono_literals;
using Reloj = std::chrono::steady_clock;
using ktz::pruebas::LineaAnotada;
using ktz::pruebas::MandoUinput;

double Procesador() {
  rusage uso{};
  getrusage(RUSAGE_SELF, &uso);
  return static_cast<double>(uso.ru_utime.tv_sec + uso.ru_stime.tv_sec) +
         static_cast<double>(uso.ru_utime.tv_usec + uso.ru_stime.tv_usec) / 1e6;
}

}  // namespace

int main() {
  const std::string carpeta = "/tmp/ktz-bench-mando";
  mkdir(carpeta.c_str(), 0700);
  if (std::FILE* conf = std::fopen((carpeta + "/Conf.ini").c_str(), "w")) {
    std::fprintf(conf,
                 "[Settings]\nModo=0\nPuerto=1\nBaudios=115200\n[Mando]\nCanal1=0,normal,%s\n",
                 MandoUinput::kId);
    std::fclose(conf);
  }
  std::unique_ptr<MandoUinput> pad;
  try {
    pad = std::make_unique<MandoUinput>();
  } catch (const std::exception& e) {
    std::printf("bench-mando: cannot run here (%s)\n", e.what());
    return 77;
  }
  ktz::cli::EventosPosix ev;
  LineaAnotada linea;
  ktz::settings::Variables variables;
  ktz::settings::Funciones funciones(carpeta, ev);
  ktz::dobles::MensajesGrabados mensajes;
  ktz::links::ModuloRs232 placa(variables, linea, ev);
  ktz::dobles::VistaGrabada vista;
  ktz::cli::MandosEvdev mandos(ev);
  ktz::panel::Principal panel(variables, funciones, ev, mensajes, placa, placa, vista);
  vista.Conectar(panel);
  panel.UsarMandos(mandos);
  panel.Form_Load();
  const auto presente = [&] { return panel.MandosEnUso()->Presente(MandoUinput::kId) != nullptr; };
  if (!ktz::anfitrion::EsperarHasta(ev, presente, ev.Ahora() + 5s)) {
    std::printf("bench-mando: the controller was not found\n");
    return 1;
  }

  // Idle: plugged in, mapped, nobody touching it.
  constexpr auto kQuieto = 3s;
  const double cpu0 = Procesador();
  const auto t0 = Reloj::now();
  ktz::anfitrion::EsperarHasta(
      ev, [] { return false; }, ev.Ahora() + kQuieto);
  const double cpu = Procesador() - cpu0;
  const double pared = std::chrono::duration<double>(Reloj::now() - t0).count();
  std::printf(
      "bench-mando: idle with a mapped controller: %.3f%% of one processor (%.1f ms in %.1f s); "
      "target under 0.5%%\n",
      100.0 * cpu / pared, cpu * 1e3, pared);

  // Latency: the stick from end to end, each move one "S".
  constexpr int kMovimientos = 200;
  std::vector<double> us;
  for (int i = 0; i < kMovimientos; ++i) {
    const std::size_t antes = linea.escritos.size();
    const auto escrito = Reloj::now();
    pad->Mover(ABS_X, i % 2 == 0 ? MandoUinput::kMaximo : MandoUinput::kMinimo);
    if (!ktz::anfitrion::EsperarHasta(
            ev, [&] { return !linea.Movimientos(antes).empty(); }, ev.Ahora() + 2s)) {
      std::printf("bench-mando: move %d reached no line\n", i);
      return 1;
    }
    us.push_back(
        std::chrono::duration<double, std::micro>(linea.Movimientos(antes)[0].cuando - escrito)
            .count());
  }
  std::sort(us.begin(), us.end());
  std::printf(
      "bench-mando: axis event to \"S\" on the line, %d moves: median %.0f us, p95 %.0f us, max "
      "%.0f us; target median under 1 ms\n",
      kMovimientos, us[us.size() / 2], us[us.size() * 95 / 100], us.back());
  return 0;
}
