// Reading pose and sequence files at their size limits and a few hostile ones: the time each read
// takes (elapsed, and processor time, which a busy machine does not inflate) and the peak resident
// memory of a process that does only that read (each case runs in a fresh process, this program
// started again; the first case is that process without any read).
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "apoyo/archivos_hostiles.h"
#include "apoyo/directorio_temporal.h"
#include "estado_proceso.h"
#include "poses/pose.h"

extern char** environ;

namespace {

using Reloj = std::chrono::steady_clock;
constexpr std::size_t kMega = 1024 * 1024;

struct Caso {
  std::string nombre;
  std::string ruta;
  bool secuencia;
};

// The child: one read, then its time and outcome on standard output.
int LeerUna(const std::string& tipo, const std::string& ruta) {
  const auto inicio = Reloj::now();
  std::string resultado = "(no read)";
  if (tipo == "secuencia") {
    const auto s = ktz::poses::LeerSecuencia(ruta);
    resultado = s ? std::to_string(s->pasos.size()) + " steps" : s.Falla().Que();
  } else if (tipo == "pose") {
    const auto p = ktz::poses::LeerPose(ruta);
    resultado = p ? "read" : p.Falla().Que();
  }
  const double ms = std::chrono::duration<double, std::milli>(Reloj::now() - inicio).count();
  if (resultado.size() > 60) resultado = resultado.substr(0, 60) + "...";
  // The peak of this process since it started (the parent's does not count, as it may in
  // the rusage of a child).
  const double picoMb = ktz::banco::EstadoMb("VmHWM:");
  std::printf("%f\t%f\t%s", ms, picoMb, resultado.c_str());
  return 0;
}

// Runs the read in a fresh process; prints its time (measured there) and its peak memory.
void Medir(const char* programa, const Caso& caso) {
  int tubo[2];
  if (::pipe(tubo) != 0) return;
  posix_spawn_file_actions_t acciones;
  posix_spawn_file_actions_init(&acciones);
  posix_spawn_file_actions_adddup2(&acciones, tubo[1], 1);
  posix_spawn_file_actions_addclose(&acciones, tubo[0]);
  std::string tipo = caso.ruta.empty() ? "nada" : caso.secuencia ? "secuencia" : "pose";
  std::string ruta = caso.ruta, yo = programa, marca = "--leer";
  char* argv[] = {yo.data(), marca.data(), tipo.data(), ruta.data(), nullptr};
  pid_t hijo = 0;
  const int error = posix_spawn(&hijo, programa, &acciones, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&acciones);
  ::close(tubo[1]);
  std::string linea;
  char b[256];
  for (ssize_t n; (n = ::read(tubo[0], b, sizeof b)) > 0;) {
    linea.append(b, static_cast<std::size_t>(n));
  }
  ::close(tubo[0]);
  struct rusage uso {};
  int estado = 0;
  if (error == 0) ::wait4(hijo, &estado, 0, &uso);
  const auto tab = linea.find('\t');
  const auto tab2 = tab == std::string::npos ? tab : linea.find('\t', tab + 1);
  if (tab2 == std::string::npos) {
    std::printf("  %-40s (the child failed)\n", caso.nombre.c_str());
    return;
  }
  const double ms = std::stod(linea.substr(0, tab));
  const double picoMb = std::stod(linea.substr(tab + 1, tab2 - tab - 1));
  const auto msDe = [](const timeval& t) { return t.tv_sec * 1e3 + t.tv_usec / 1e3; };
  std::printf("  %-40s %8.1f ms (cpu %7.1f ms)  peak %6.1f MB  %s\n", caso.nombre.c_str(), ms,
              msDe(uso.ru_utime) + msDe(uso.ru_stime), picoMb, linea.substr(tab2 + 1).c_str());
}

std::string Escribir(const ktz::prueba::DirectorioTemporal& dir, const char* nombre,
                     const std::string& texto) {
  const std::string ruta = dir.Archivo(nombre);
  ktz::prueba::GuardarBytes(ruta, texto);
  return ruta;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--leer") return LeerUna(argv[2], argv[3]);
  ktz::prueba::DirectorioTemporal dir;
  // Gone before the children start: they inherit what the parent holds.
  const auto secuenciaNumeros = [] {
    std::string s =
        R"({"formato": "ktz-servo28-secuencia", "version": 1, "pasos": [{"duracion": 1, )"
        R"("posiciones": [1)";
    while (s.size() + 16 < ktz::poses::kTamanoMaximoSecuencia) s += ",1";
    return s + "]}]}";
  };
  const std::string fifo = dir.Archivo("fifo.json");
  ::mkfifo(fifo.c_str(), 0600);
  const std::string aCero = dir.Archivo("cero.json");
  std::filesystem::create_symlink("/dev/zero", aCero);

  const std::vector<Caso> casos{
      {"nothing read (the process itself)", "", false},
      {"pose of 1 MB, padded, valid",
       Escribir(dir, "p1.json", ktz::prueba::PoseRellena(ktz::poses::kTamanoMaximoPose)), false},
      {"pose of 1 MB of numbers",
       Escribir(dir, "p2.json", ktz::prueba::MuchosNumeros(ktz::poses::kTamanoMaximoPose)), false},
      {"sequence of 16 MB, inline steps, valid",
       Escribir(dir, "s1.json", ktz::prueba::SecuenciaGrande(ktz::poses::kTamanoMaximoSecuencia)),
       true},
      {"sequence of 16 MB of numbers", Escribir(dir, "s2.json", secuenciaNumeros()), true},
      {"pose nested 30,000 deep", Escribir(dir, "n1.json", ktz::prueba::Anidado(30'000)), false},
      {"pose nested 100,000 deep", Escribir(dir, "n2.json", ktz::prueba::Anidado(100'000)), false},
      {"sequence of 16 MB nested to the end",
       Escribir(dir, "n3.json", ktz::prueba::Anidado(8 * kMega - 1)), true},
      {"pose of 1 MB of noise", Escribir(dir, "r.json", ktz::prueba::Ruido(kMega)), false},
      {"pose over 1 MB", Escribir(dir, "g.json", ktz::prueba::PoseRellena(kMega + 1)), false},
      {"pose: /dev/zero", "/dev/zero", false},
      {"pose: a link to /dev/zero", aCero, false},
      {"sequence: a FIFO", fifo, true},
  };
  std::printf("bench_archivos_pose: each read alone in a process (time, peak resident memory)\n");
  for (const auto& c : casos) Medir("/proc/self/exe", c);
  return 0;
}
