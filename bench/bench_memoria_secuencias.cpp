// Peak memory of small sequences whose steps all name one pose file of a megabyte: the tool's
// `play` (a process of its own) and the panel's API `play` (the window's behaviour on its recorded
// views, the board virtual). Then the sequence window: a 16 MB sequence opened, 100 edits ("Bajar")
// and 100 undos; and a 4 KB sequence naming the megabyte pose, 25 edits and 25 undos. Each case
// runs in a child process of its own, so its peak resident size (VmHWM) is its own (a child's
// count starts from its parent's, which stays small until the tool has run).
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "api/protocolo.h"
#include "apoyo/directorio_temporal.h"
#include "dobles/servidor_local_falso.h"
#include "estado_proceso.h"
#include "panel/api_local.h"
#include "panel/banco_panel.h"
#include "panel/ventana_secuencia.h"
#include "poses/pose.h"

extern char** environ;

namespace {

using ktz::banco::EstadoMb;
using ktz::panel::BotonSecuencia;

void Escribir(const std::string& ruta, const std::string& texto) {
  std::ofstream(ruta, std::ios::binary) << texto;
}

std::string Posiciones(int valor) {
  std::string t = "[";
  for (int i = 0; i < 28; ++i) t += (i > 0 ? "," : "") + std::to_string(valor);
  return t + "]";
}

// A pose of just under 1 MiB: 28 positions and 28 long channel names.
std::string PoseDeUnMega() {
  std::string t = R"({"formato": "ktz-servo28-pose", "version": 1, "posiciones": )" +
                  Posiciones(100) + R"(, "nombres": {)";
  const std::string nombre(37'000, 'n');
  for (int c = 1; c <= 28; ++c) {
    t += (c > 1 ? ", \"" : "\"") + std::to_string(c) + "\": \"" + nombre + "\"";
  }
  return t + "}}\n";
}

// A sequence of about `bytes` whose steps all name `pose`, each of 0 s.
std::string SecuenciaQueNombra(const std::string& pose, std::size_t bytes) {
  std::string t = R"({"formato": "ktz-servo28-secuencia", "version": 1, "pasos": [)";
  const std::string paso = R"({"pose": ")" + pose + R"(", "duracion": 0})";
  for (bool primero = true; t.size() + paso.size() + 4 < bytes; primero = false) {
    t += (primero ? "\n" : ",\n") + paso;
  }
  return t + "]}\n";
}

// A sequence of about `bytes` of steps with their positions inside.
std::string SecuenciaLarga(std::size_t bytes) {
  std::string t = R"({"formato": "ktz-servo28-secuencia", "version": 1, "pasos": [)";
  for (int i = 0; t.size() + 200 < bytes; ++i) {
    t += (i == 0 ? "\n" : ",\n") + std::string(R"({"nombre": "Paso )") + std::to_string(i + 1) +
         R"(", "posiciones": )" + Posiciones(60 + i % 60) + R"(, "duracion": 0.02})";
  }
  return t + "]}\n";
}

// Runs `caso` in a child process; false when it failed.
bool EnHijo(const std::function<int()>& caso) {
  std::fflush(stdout);
  const pid_t hijo = fork();
  if (hijo == 0) {
    const int estado = caso();
    std::fflush(stdout);
    _exit(estado);
  }
  int estado = 0;
  waitpid(hijo, &estado, 0);
  return WIFEXITED(estado) && WEXITSTATUS(estado) == 0;
}

// The tool playing `archivo` on its demo board: its peak resident size, in MB.
double PicoHerramienta(const std::string& archivo) {
  posix_spawn_file_actions_t acciones;
  posix_spawn_file_actions_init(&acciones);
  posix_spawn_file_actions_addopen(&acciones, 1, "/dev/null", O_WRONLY, 0);
  const std::string programa = KTZ_CLI;
  std::vector<std::string> argumentos = {programa, "--demo", "play", archivo};
  std::vector<char*> argv;
  for (auto& a : argumentos) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawn(&pid, programa.c_str(), &acciones, nullptr, argv.data(), environ) != 0) {
    return -1;
  }
  posix_spawn_file_actions_destroy(&acciones);
  int estado = 0;
  rusage uso{};
  wait4(pid, &estado, 0, &uso);
  if (!WIFEXITED(estado) || WEXITSTATUS(estado) != 0) {
    std::printf("  (the tool ended with %d)\n", WIFEXITED(estado) ? WEXITSTATUS(estado) : -1);
  }
  return static_cast<double>(uso.ru_maxrss) / 1024.0;
}

// The panel loaded over USB on the virtual board.
struct PanelCargado : ktz::pruebas::BancoPanel {
  PanelCargado() {
    EscribirConf("[Settings]\nModo=1\n");
    FijarPosiciones(ktz::pruebas::PosicionesDistintas(40));
    Cargar();
  }
};

int ApiPlay(const std::string& archivo, const char* como) {
  PanelCargado b;
  ktz::dobles::ServidorLocalFalso servidor{b.eventos};
  ktz::panel::ApiLocal api(b.Panel(), servidor);
  const int c = servidor.Conectar();
  const double antes = EstadoMb("VmRSS:");
  servidor.Alimentar(c,
                     ktz::api::Json{{"id", 1}, {"op", "play"}, {"archivo", archivo}}.dump() + "\n");
  const auto lineas = servidor.TomarLineas(c);
  const bool bien = !lineas.empty() && ktz::api::Json::parse(lineas.back()).value("ok", false);
  std::printf("%-44s %7.1f MB before, peak %7.1f MB, after %7.1f MB%s\n", como, antes,
              EstadoMb("VmHWM:"), EstadoMb("VmRSS:"), bien ? "" : "  (play refused)");
  return bien ? 0 : 1;
}

int Ventana(const std::string& archivo, int ediciones, const char* como) {
  PanelCargado b;
  b.Panel().AbrirSecuencia();
  auto& v = *b.vista.secuencia;
  const double antes = EstadoMb("VmRSS:");
  v.archivosElegidos.push_back(archivo);
  v.Pulsar(BotonSecuencia::Abrir);
  const auto& logica = *b.Panel().SecuenciaAbierta();
  const std::size_t pasos = logica.Secuencia().pasos.size();
  const double abierta = EstadoMb("VmRSS:");
  v.Seleccionar(0);
  for (int i = 0; i < ediciones; ++i) v.Pulsar(BotonSecuencia::Bajar);
  const double editada = EstadoMb("VmRSS:");
  for (int i = 0; i < ediciones; ++i) v.CtrlZ();
  const bool vuelta = logica.Seleccion() == 0 && !logica.Cambiada();
  std::printf(
      "%-44s %zu steps; %6.1f MB before, %6.1f opened, %6.1f after %d edits, %6.1f after as many "
      "undos; peak %6.1f MB%s\n",
      como, pasos, antes, abierta, editada, ediciones, EstadoMb("VmRSS:"), EstadoMb("VmHWM:"),
      vuelta ? "" : "  (undo did not take every edit back)");
  return pasos > 0 && vuelta ? 0 : 1;
}

}  // namespace

int main() {
  ktz::prueba::DirectorioTemporal dir;
  const std::string pose = dir.Archivo("pose1m.json");
  Escribir(pose, PoseDeUnMega());
  const std::string s42 = dir.Archivo("nombra-42k.json");
  const std::string s12 = dir.Archivo("nombra-12k8.json");
  const std::string s4 = dir.Archivo("nombra-4k.json");
  const std::string s16 = dir.Archivo("larga-16m.json");
  Escribir(s42, SecuenciaQueNombra("pose1m.json", 42 * 1024));
  Escribir(s12, SecuenciaQueNombra("pose1m.json", 12'800));
  Escribir(s4, SecuenciaQueNombra("pose1m.json", 4 * 1024));
  std::printf("pose file %zu bytes; sequences of 42 KB, 12.8 KB and 4 KB naming it\n",
              static_cast<std::size_t>(std::ifstream(pose, std::ios::ate).tellg()));

  // The tool's own footprint, for comparison: one step with its positions inside.
  const std::string uno = dir.Archivo("uno.json");
  Escribir(uno, R"({"formato": "ktz-servo28-secuencia", "version": 1, "pasos": [{"posiciones": )" +
                    Posiciones(90) + R"(, "duracion": 0}]})" + "\n");
  bool bien = true;
  for (const auto& [archivo, como] : {std::pair{uno, "tool play, one step (its own footprint):"},
                                      std::pair{s42, "tool play, 42 KB sequence:"},
                                      std::pair{s12, "tool play, 12.8 KB sequence:"}}) {
    const double pico = PicoHerramienta(archivo);
    std::printf("%-44s peak %7.1f MB\n", como, pico);
    bien = bien && pico > 0;
  }
  // Written only now: a child's peak size counts its parent's before the exec, and this text's
  // growth would hide the tool's.
  Escribir(s16, SecuenciaLarga(16'000'000));
  std::printf("sequence with its positions inside: %zu bytes\n",
              static_cast<std::size_t>(std::ifstream(s16, std::ios::ate).tellg()));
  bien = EnHijo([&] { return ApiPlay(s42, "panel API play, 42 KB sequence:"); }) && bien;
  bien = EnHijo([&] { return ApiPlay(s12, "panel API play, 12.8 KB sequence:"); }) && bien;
  bien = EnHijo([&] { return Ventana(s16, 100, "window, 16 MB sequence:"); }) && bien;
  bien = EnHijo([&] { return Ventana(s4, 25, "window, 4 KB sequence naming the 1 MB pose:"); }) &&
         bien;
  return bien ? 0 : 1;
}
