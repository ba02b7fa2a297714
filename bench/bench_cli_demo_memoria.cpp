// `ktz-servo28-cli --demo --usb play SEQ --loop 0` as a separate process for a while: its resident
// memory at the start and at the end. The demo's virtual board notes every message it receives;
// over USB the player sends about fifty "T" a second, and each noted message (with the report the
// virtual HID stack keeps) costs about 170 bytes. Both records keep the latest 256, full within
// about 5 s. Target: flat from then on (under 64 KiB of growth).
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "estado_proceso.h"
#include "lanzar_proceso.h"
#include "poses/pose.h"

int main(int argc, char** argv) {
  const int segundos = argc > 1 ? std::atoi(argv[1]) : 20;
  const auto dir =
      std::filesystem::temp_directory_path() / ("ktz-bench-demo-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  ktz::poses::Pose a;
  ktz::poses::Pose b;
  a.posiciones.fill(60);
  b.posiciones.fill(200);
  for (const auto& [nombre, pose] : {std::pair{"a.json", &a}, std::pair{"b.json", &b}}) {
    if (const auto r = ktz::poses::GuardarPose((dir / nombre).string(), *pose); !r) {
      std::fprintf(stderr, "%s\n", r.Falla().Texto().c_str());
      return 1;
    }
  }
  const std::string secuencia = (dir / "ida_y_vuelta.json").string();
  std::ofstream(secuencia)
      << R"({"formato": "ktz-servo28-secuencia", "version": 1, "pasos": [)"
         R"({"pose": "a.json", "duracion": 0.5}, {"pose": "b.json", "duracion": 0.5}]})";

  const pid_t pid =
      ktz::banco::Lanzar({{KTZ_CLI, "--demo", "--usb", "play", secuencia, "--loop", "0"}});
  if (pid < 0) return 1;

  // Sampled every few seconds; from 5 s on the records are full.
  std::this_thread::sleep_for(std::chrono::seconds(2));
  const long alArrancar = ktz::banco::EstadoKiB("VmRSS:", std::to_string(pid));
  std::this_thread::sleep_for(std::chrono::seconds(3));
  const long inicio = ktz::banco::EstadoKiB("VmRSS:", std::to_string(pid));
  long fin = inicio;
  std::printf("ktz-servo28-cli --demo --usb play (two poses, 0.5 s each) --loop 0, %d s\n",
              segundos);
  std::printf("  t= 2 s  RSS %ld KiB\n  t= 5 s  RSS %ld KiB\n", alArrancar, inicio);
  for (int t = 5; t < segundos; t += 5) {
    std::this_thread::sleep_for(std::chrono::seconds(5));
    fin = ktz::banco::EstadoKiB("VmRSS:", std::to_string(pid));
    std::printf("  t=%2d s  RSS %ld KiB\n", t + 5, fin);
  }
  ::kill(pid, SIGINT);
  int estado = 0;
  ::waitpid(pid, &estado, 0);
  std::filesystem::remove_all(dir);
  const bool vivo = inicio > 0 && fin > 0;
  std::printf("  RSS at 5 s %ld KiB, at %d s %ld KiB: growth %ld KiB (target under 64)\n", inicio,
              segundos, fin, fin - inicio);
  std::printf("  stopped by Ctrl+C: exit %d\n", WIFEXITED(estado) ? WEXITSTATUS(estado) : -1);
  return vivo && fin - inicio < 64 ? 0 : 1;
}
