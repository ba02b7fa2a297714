// Start-up of the panel with a huge settings file beside it: from the process being started to the
// window shown and its first refresh done (USB, instant virtual controller), and the process's
// peak resident memory, against the file's size. Then one write of a setting into that file. Each
// run is a fresh process (this program with --una), as the program would be.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "apoyo/directorio_temporal.h"
#include "apoyo/panel_qt.h"
#include "sim/controlador.h"
#include "sim/hid_virtual.h"

namespace {

using Reloj = std::chrono::steady_clock;
constexpr std::size_t kTamano = 100'000'000;

// One run: starts the panel (or, with `escribir`, stores "Modo" once instead), writes one byte to
// `aviso` and ends.
int UnaVez(int argc, char** argv, int aviso, const char* directorio, bool escribir) {
  QApplication aplicacion(argc, argv);
  ktz::sim::Controlador placa;
  ktz::sim::PlataformaHidVirtual hid;
  hid.AgregarControlador(placa);
  ktz::prueba::PanelQt panel(directorio, hid);
  bool bien = false;
  if (escribir) {
    panel.funciones.EscribirIni("Conf.ini", "Settings", "Modo", "0");
    bien = panel.funciones.LeerIni("Conf.ini", "Settings", "Modo", "") == "0";
  } else {
    panel.ventana.Form_Load();
    bien = panel.ventana.isVisible() && panel.ventana.Cargado() && panel.mensajes.vistos.empty() &&
           placa.registro().Cantidad() == 28;
  }
  const char c = bien ? 'y' : 'n';
  if (write(aviso, &c, 1) != 1) return 1;
  return bien ? 0 : 1;
}

struct Medida {
  double segundos = 0;
  double picoMb = 0;
};

bool Correr(const char* programa, const std::string& directorio, bool escribir, Medida& medida) {
  int tubo[2];
  if (pipe(tubo) != 0) return false;
  const auto inicio = Reloj::now();
  const pid_t hijo = fork();
  if (hijo == 0) {
    close(tubo[0]);
    const std::string fd = std::to_string(tubo[1]);
    execl("/proc/self/exe", programa, "--una", fd.c_str(), directorio.c_str(),
          escribir ? "escribir" : "arrancar", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(tubo[1]);
  char c = 0;
  const bool leido = read(tubo[0], &c, 1) == 1;
  const auto listo = Reloj::now();
  close(tubo[0]);
  int estado = 0;
  rusage uso{};
  wait4(hijo, &estado, 0, &uso);
  medida.segundos = std::chrono::duration<double>(listo - inicio).count();
  medida.picoMb = static_cast<double>(uso.ru_maxrss) / 1024.0;
  return leido && c == 'y' && WIFEXITED(estado) && WEXITSTATUS(estado) == 0;
}

// Writes the file: `relleno` repeated up to about kTamano bytes, the settings around it.
void Generar(const std::string& ruta, const std::string& antes, const std::string& relleno,
             const std::string& despues) {
  std::ofstream f(ruta, std::ios::binary);
  f << antes;
  std::string bloque;
  while (bloque.size() < (1 << 20)) bloque += relleno;
  for (std::size_t escritos = 0; escritos < kTamano; escritos += bloque.size()) f << bloque;
  f << despues;
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  if (argc == 5 && std::strcmp(argv[1], "--una") == 0) {
    int uno = 1;
    return UnaVez(uno, argv, std::atoi(argv[2]), argv[3], std::strcmp(argv[4], "escribir") == 0);
  }

  struct Caso {
    const char* nombre;
    std::string antes, relleno, despues;
  };
  const Caso casos[] = {
      {"empty lines, settings last", "", "\n", "[Settings]\nModo=1\n"},
      {"ordinary lines, settings last", "[Otra]\n", "Clave=un valor cualquiera\n",
       "[Settings]\nModo=1\n"},
      {"one 100 MB value", "[Settings]\nModo=1\nBaudios=", "x", "\n"},
  };
  int fallos = 0;
  std::printf(
      "Panel start with a %.0f MB Conf.ini (USB, instant virtual controller; 19 settings read), "
      "then one setting stored\n",
      kTamano / 1e6);
  for (const Caso& caso : casos) {
    const ktz::prueba::DirectorioTemporal carpeta;
    const std::string ruta = carpeta.Archivo("Conf.ini");
    Generar(ruta, caso.antes, caso.relleno, caso.despues);
    std::ifstream medir(ruta, std::ios::binary | std::ios::ate);
    const double archivoMb = static_cast<double>(medir.tellg()) / (1024.0 * 1024.0);
    Medida arranque, escritura;
    if (!Correr(argv[0], carpeta.Ruta().string(), false, arranque) ||
        !Correr(argv[0], carpeta.Ruta().string(), true, escritura)) {
      std::printf("  %-32s FAILED\n", caso.nombre);
      ++fallos;
      continue;
    }
    std::printf(
        "  %-32s start %6.2f s, peak %6.1f MB (%.2f x the file); store %5.2f s, peak %6.1f MB\n",
        caso.nombre, arranque.segundos, arranque.picoMb, arranque.picoMb / archivoMb,
        escritura.segundos, escritura.picoMb);
  }
  std::printf("  (targets: a few seconds, peak under 2 x the file)\n");
  return fallos == 0 ? 0 : 1;
}
