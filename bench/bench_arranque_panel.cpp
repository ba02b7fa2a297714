// Start-up of the panel against the instant virtual controller over the in-process HID stack:
// from the process being started to the window shown and its first refresh done, and the peak
// resident memory of such a process. Each run is a fresh process (this program with --una), so
// library loading and the application object are counted too.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "apoyo/directorio_temporal.h"
#include "apoyo/panel_qt.h"
#include "sim/controlador.h"
#include "sim/hid_virtual.h"

namespace {

// One start: shows the panel, refreshes, writes one byte to `aviso` and ends.
int UnaVez(int argc, char** argv, int aviso, const char* directorio) {
  QApplication aplicacion(argc, argv);
  ktz::sim::Controlador placa;
  ktz::sim::PlataformaHidVirtual hid;
  hid.AgregarControlador(placa);
  ktz::prueba::PanelQt panel(directorio, hid);
  panel.ventana.Form_Load();
  const bool bien = panel.ventana.isVisible() && panel.ventana.Cargado() &&
                    panel.mensajes.vistos.empty() && placa.registro().Cantidad() == 28;
  const char c = bien ? 'y' : 'n';
  if (write(aviso, &c, 1) != 1) return 1;
  return bien ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  if (argc == 4 && std::strcmp(argv[1], "--una") == 0) {
    int uno = 1;
    return UnaVez(uno, argv, std::atoi(argv[2]), argv[3]);
  }

  const ktz::prueba::DirectorioTemporal carpeta;
  const std::string directorio = carpeta.Ruta().string();
  ktz::prueba::GuardarBytes(carpeta.Archivo("Conf.ini"), "[Settings]\nModo=1\n");

  constexpr int kVeces = 15;
  std::vector<double> tiempos;
  long picoKb = 0;
  for (int i = 0; i < kVeces; ++i) {
    int tubo[2];
    if (pipe(tubo) != 0) return 1;
    const auto inicio = std::chrono::steady_clock::now();
    const pid_t hijo = fork();
    if (hijo == 0) {
      close(tubo[0]);
      const std::string fd = std::to_string(tubo[1]);
      execl("/proc/self/exe", argv[0], "--una", fd.c_str(), directorio.c_str(),
            static_cast<char*>(nullptr));
      _exit(127);
    }
    close(tubo[1]);
    char c = 0;
    const bool leido = read(tubo[0], &c, 1) == 1;
    const auto listo = std::chrono::steady_clock::now();
    close(tubo[0]);
    int estado = 0;
    rusage uso{};
    wait4(hijo, &estado, 0, &uso);
    if (!leido || c != 'y' || !WIFEXITED(estado) || WEXITSTATUS(estado) != 0) {
      std::fprintf(stderr, "run %d failed\n", i);
      return 1;
    }
    tiempos.push_back(std::chrono::duration<double, std::milli>(listo - inicio).count());
    picoKb = std::max(picoKb, uso.ru_maxrss);
  }
  std::sort(tiempos.begin(), tiempos.end());
  std::printf(
      "Panel start-up to window shown and first refresh done (USB, instant virtual "
      "controller, %d fresh processes, platform %s)\n",
      kVeces, qgetenv("QT_QPA_PLATFORM").constData());
  std::printf("  median %.1f ms (target under 300 ms)\n", tiempos[tiempos.size() / 2]);
  std::printf("  min    %.1f ms, max %.1f ms\n", tiempos.front(), tiempos.back());
  std::printf("  peak resident memory %.1f MB (target under 80 MB)\n", picoKb / 1024.0);
  return 0;
}
