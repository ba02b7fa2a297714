// `play` on the console event layer in real time, over a serial line simulated at its true speed
// (each byte leaves 10 bit times after the one before): how far the servos lag behind the timeline
// and how much of the line's capacity the "T" messages use, at 9600 and 115200 baud. Then the
// program itself, `ktz-servo28-cli --demo play`, on a sequence of steps of 0 s: the "T" rate and
// the processor share while it plays (the difference of two runs of different lengths, so the
// start-up falls out).
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "lanzar_proceso.h"
#include "linea_simulada.h"
#include "links/modulo_rs232.h"
#include "plataforma/posix/eventos_posix.h"
#include "poses/reproductor.h"

namespace {

using Reloj = std::chrono::steady_clock;
using ktz::anfitrion::Instante;

double Mediana(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

int Medir(int baudios) {
  ktz::cli::EventosPosix ev;
  ktz::bench::LineaSimulada linea(ev, baudios);
  ktz::settings::Variables variables;
  variables.Puerto = 1;
  variables.Baudios = std::to_string(baudios);
  ktz::links::ModuloRs232 placa(variables, linea, ev);
  if (!placa.Abrir()) return 1;
  ktz::poses::Reproductor reproductor(placa, ev, [] { return 0; });

  // Channel 1 sweeps 1..255 and back; the others follow at their own offsets.
  std::array<std::uint8_t, 28> abajo{}, arriba{};
  abajo.fill(1);
  arriba.fill(255);
  using std::chrono::milliseconds;
  const ktz::poses::Secuencia s{
      {{{arriba, {}}, milliseconds(2000)}, {{abajo, {}}, milliseconds(2000)}}};
  const auto viaje = placa.TiempoEnLinea(ktz::poses::Reproductor::kBytesT);
  const auto inicio = Reloj::now() + viaje;  // the timeline's origin, as the player sets it
  const auto r = reproductor.Reproducir(s, 1, abajo);
  if (!r.Bien()) return 1;

  // The timeline instant at which channel 1 reaches `p`: on the way up in the first 2 s, down
  // after. The way down starts with the first message whose channel 1 is lower than the one before.
  std::size_t primeraBajada = linea.llegadas.size();
  for (std::size_t k = 1; k < linea.llegadas.size(); ++k) {
    if (static_cast<unsigned char>(linea.llegadas[k].bytes[1]) <
        static_cast<unsigned char>(linea.llegadas[k - 1].bytes[1])) {
      primeraBajada = k;
      break;
    }
  }
  auto tau = [&](std::size_t k, int p) {
    const bool bajada = k >= primeraBajada;
    const double fr = (p - 1) / 254.0;
    const double seg = bajada ? 2.0 + 2.0 * (1 - fr) : 2.0 * fr;
    return inicio + std::chrono::duration_cast<Reloj::duration>(std::chrono::duration<double>(seg));
  };
  std::vector<double> retrasoLlegada, retrasoServo;
  for (std::size_t k = 0; k < linea.llegadas.size(); ++k) {
    const auto& l = linea.llegadas[k];
    const int p = static_cast<unsigned char>(l.bytes[1]);
    const auto t = tau(k, p);
    retrasoLlegada.push_back(std::chrono::duration<double, std::milli>(l.cuando - t).count());
    // Until the next message arrives the servo holds this position while the timeline moves on.
    const auto siguiente = k + 1 < linea.llegadas.size() ? linea.llegadas[k + 1].cuando : l.cuando;
    retrasoServo.push_back(std::chrono::duration<double, std::milli>(siguiente - t).count());
  }
  const double enLinea = std::chrono::duration<double, std::milli>(viaje).count();
  const double uso = static_cast<double>(r.pasos) * enLinea / 4000.0;
  std::printf("play at %d baud: 4 s of motion, %d \"T\" messages, period %.1f ms\n", baudios,
              r.pasos, std::chrono::duration<double, std::milli>(reproductor.Periodo()).count());
  std::printf(
      "  lag of each message's arrival behind its timeline instant: largest %.1f ms, "
      "median %.1f ms (+-%.1f ms of position rounding)\n",
      *std::max_element(retrasoLlegada.begin(), retrasoLlegada.end()), Mediana(retrasoLlegada),
      2000.0 / 254 / 2);
  std::printf(
      "  servo lag behind the timeline until the next message: largest %.1f ms, median "
      "%.1f ms (one step is %.1f ms)\n",
      *std::max_element(retrasoServo.begin(), retrasoServo.end()), Mediana(retrasoServo),
      std::chrono::duration<double, std::milli>(reproductor.Periodo()).count());
  std::printf("  share of the line's capacity used: %.1f %%\n", 100 * uso);
  return 0;
}

struct Corrida {
  int pasos = -1;
  double cpuSegundos = 0;
};

// The program plays `secuencia` on the demo board for `lapso`, then gets SIGINT.
Corrida CorrerDemo(const std::string& carpeta, const std::string& secuencia,
                   std::chrono::milliseconds lapso) {
  const std::string salida = carpeta + "/salida.json";
  ktz::banco::Lanzamiento lanzamiento{
      {KTZ_CLI, "--demo", "--json", "play", secuencia, "--loop", "0"},
      {"XDG_CACHE_HOME=" + carpeta, "XDG_CONFIG_HOME=" + carpeta}};
  lanzamiento.salida = salida;
  Corrida c;
  const pid_t pid = ktz::banco::Lanzar(lanzamiento);
  if (pid < 0) return c;
  std::this_thread::sleep_for(lapso);
  ::kill(pid, SIGINT);
  int estado = 0;
  struct rusage uso {};
  ::wait4(pid, &estado, 0, &uso);
  c.cpuSegundos = static_cast<double>(uso.ru_utime.tv_sec + uso.ru_stime.tv_sec) +
                  static_cast<double>(uso.ru_utime.tv_usec + uso.ru_stime.tv_usec) / 1e6;
  std::ifstream f(salida);
  std::string linea, ultima;
  while (std::getline(f, linea)) {
    if (!linea.empty()) ultima = linea;
  }
  const auto j = nlohmann::json::parse(ultima, nullptr, false);
  if (j.is_object() && j.contains("pasos")) c.pasos = j["pasos"].get<int>();
  return c;
}

int MedirDemo() {
  char plantilla[] = "/tmp/bench-cli-play-XXXXXX";
  if (::mkdtemp(plantilla) == nullptr) return 1;
  const std::string carpeta = plantilla;
  const std::string secuencia = carpeta + "/ceros.json";
  {
    std::ostringstream s;
    s << R"({"formato": "ktz-servo28-secuencia", "version": 1, "pasos": [)";
    for (int i = 0; i < 1000; ++i) {
      s << (i ? "," : "") << R"({"posiciones": [)";
      for (int c = 0; c < 28; ++c) s << (c ? "," : "") << (i % 2 ? 30 : 220);
      s << R"(], "duracion": 0})";
    }
    s << "]}";
    std::ofstream(secuencia) << s.str();
  }
  using std::chrono::milliseconds;
  const Corrida corta = CorrerDemo(carpeta, secuencia, milliseconds(2000));
  const Corrida larga = CorrerDemo(carpeta, secuencia, milliseconds(6000));
  std::filesystem::remove_all(carpeta);
  if (corta.pasos < 0 || larga.pasos < 0) {
    std::printf("demo play: the program gave no count of its messages\n");
    return 1;
  }
  const double segundos = 4.0;
  std::printf(
      "ktz-servo28-cli --demo play, 1000 steps of 0 s: %.1f \"T\" a second (at most one a "
      "period: 32.3 at 9600 baud, 50 at 115200 or over USB), processor %.1f %% while playing\n",
      (larga.pasos - corta.pasos) / segundos,
      100.0 * (larga.cpuSegundos - corta.cpuSegundos) / segundos);
  std::printf("  runs of 2 s and 6 s: %d and %d \"T\", %.3f s and %.3f s of processor\n",
              corta.pasos, larga.pasos, corta.cpuSegundos, larga.cpuSegundos);
  return 0;
}

}  // namespace

int main() {
  return Medir(9600) | Medir(115200) | MedirDemo();
}
