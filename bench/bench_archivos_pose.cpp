// Reading pose and sequence files at their size limits and a few hostile ones: the time each read
// takes (elapsed, and processor time, which a busy machine does not inflate) and the peak resident
// memory of a process that does only that read (each case runs in a child of its own; the first
// case is the process without any read).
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
#include "poses/pose.h"

namespace {

using Reloj = std::chrono::steady_clock;
constexpr std::size_t kMega = 1024 * 1024;

struct Caso {
  std::string nombre;
  std::string ruta;
  bool secuencia;
};

// Runs the read in a child; prints its time (measured in the child) and the child's peak memory.
void Medir(const Caso& caso) {
  int tubo[2];
  if (::pipe(tubo) != 0) return;
  const pid_t hijo = ::fork();
  if (hijo == 0) {
    ::close(tubo[0]);
    const auto inicio = Reloj::now();
    std::string resultado = "(no read)";
    if (!caso.ruta.empty()) {
      if (caso.secuencia) {
        const auto s = ktz::poses::LeerSecuencia(caso.ruta);
        resultado = s ? std::to_string(s->pasos.size()) + " steps" : s.Falla().Que();
      } else {
        const auto p = ktz::poses::LeerPose(caso.ruta);
        resultado = p ? "read" : p.Falla().Que();
      }
    }
    const double ms = std::chrono::duration<double, std::milli>(Reloj::now() - inicio).count();
    if (resultado.size() > 60) resultado = resultado.substr(0, 60) + "...";
    const std::string linea = std::to_string(ms) + "\t" + resultado;
    (void)!::write(tubo[1], linea.data(), linea.size());
    ::_exit(0);
  }
  ::close(tubo[1]);
  std::string linea;
  char b[256];
  for (ssize_t n; (n = ::read(tubo[0], b, sizeof b)) > 0;)
    linea.append(b, static_cast<std::size_t>(n));
  ::close(tubo[0]);
  struct rusage uso {};
  int estado = 0;
  ::wait4(hijo, &estado, 0, &uso);
  const auto tab = linea.find('\t');
  const double ms = tab == std::string::npos ? -1 : std::stod(linea.substr(0, tab));
  const auto msDe = [](const timeval& t) { return t.tv_sec * 1e3 + t.tv_usec / 1e3; };
  std::printf("  %-40s %8.1f ms (cpu %7.1f ms)  peak %6.1f MB  %s\n", caso.nombre.c_str(), ms,
              msDe(uso.ru_utime) + msDe(uso.ru_stime), static_cast<double>(uso.ru_maxrss) / 1024.0,
              tab == std::string::npos ? "(child failed)" : linea.substr(tab + 1).c_str());
}

std::string Escribir(const ktz::prueba::DirectorioTemporal& dir, const char* nombre,
                     const std::string& texto) {
  const std::string ruta = dir.Archivo(nombre);
  ktz::prueba::GuardarBytes(ruta, texto);
  return ruta;
}

}  // namespace

int main() {
  ktz::prueba::DirectorioTemporal dir;
  std::string secuenciaNumeros =
      R"({"formato": "ktz-servo28-secuencia", "version": 1, "pasos": [{"duracion": 1, )"
      R"("posiciones": [1)";
  while (secuenciaNumeros.size() + 16 < ktz::poses::kTamanoMaximoSecuencia) {
    secuenciaNumeros += ",1";
  }
  secuenciaNumeros += "]}]}";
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
      {"sequence of 16 MB of numbers", Escribir(dir, "s2.json", secuenciaNumeros), true},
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
  for (const auto& c : casos) Medir(c);
  return 0;
}
