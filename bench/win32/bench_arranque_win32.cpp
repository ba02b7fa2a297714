// Start-up of the Windows panel under Wine against the instant virtual controller over the
// in-process HID stack: from the process being created to its window shown and its first refresh
// done, and the peak working set of such a process. Each run is a fresh process (this program with
// --una), so Wine's own process start is counted too. Needs a display (scripts/wine-x11.sh).
#include <windows.h>
// After windows.h, which they need.
#include <commctrl.h>
#include <psapi.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "banco_win32.h"
#include "dobles/eventos_falsos.h"
#include "plataforma/win32/eventos_win32.h"
#include "settings/funciones.h"
#include "settings/variables.h"
#include "sim/controlador.h"
#include "sim/hid_virtual.h"
#include "sim/serie_en_proceso.h"
#include "ui/win32/frm_main_win32.h"

namespace {

// One start: shows the panel, refreshes, prints "y <peak working set in KB>" and ends.
int UnaVez(const char* directorio) {
  INITCOMMONCONTROLSEX controles{sizeof controles, ICC_STANDARD_CLASSES};
  InitCommonControlsEx(&controles);
  ktz::win32::EventosWin32 eventos;
  ktz::sim::Controlador placa;
  ktz::sim::PlataformaHidVirtual hid;
  hid.AgregarControlador(placa);
  ktz::sim::SerieEnProceso serie(placa);
  ktz::settings::Variables vars;
  ktz::settings::Funciones funciones(directorio, eventos);
  ktz::dobles::MensajesGrabados mensajes;
  ktz::win32::FrmMainWin32 ventana(vars, funciones, eventos, mensajes, serie, hid, "arranque");
  ventana.Logica().Form_Load();
  const bool bien = IsWindowVisible(ventana.Ventana()) && ventana.Logica().Cargado() &&
                    mensajes.vistos.empty() && placa.registro().Cantidad() == 28;
  PROCESS_MEMORY_COUNTERS memoria{};
  GetProcessMemoryInfo(GetCurrentProcess(), &memoria, sizeof memoria);
  std::printf("%c %zu\n", bien ? 'y' : 'n', memoria.PeakWorkingSetSize / 1024);
  std::fflush(stdout);
  return bien ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--una") == 0) return UnaVez(argv[2]);

  char temporal[MAX_PATH];
  GetTempPathA(MAX_PATH, temporal);
  const std::string directorio =
      std::string(temporal) + "ktz-arranque-" + std::to_string(GetCurrentProcessId());
  CreateDirectoryA(directorio.c_str(), nullptr);
  const std::string ini = directorio + "\\Conf.ini";
  WritePrivateProfileStringA("Settings", "Modo", "1", ini.c_str());

  char programa[MAX_PATH];
  GetModuleFileNameA(nullptr, programa, MAX_PATH);
  constexpr int kVeces = 15;
  std::vector<double> tiempos;
  std::size_t picoKb = 0;
  for (int i = 0; i < kVeces; ++i) {
    SECURITY_ATTRIBUTES heredable{sizeof heredable, nullptr, TRUE};
    HANDLE lectura = nullptr;
    HANDLE escritura = nullptr;
    if (!CreatePipe(&lectura, &escritura, &heredable, 0)) return 1;
    SetHandleInformation(lectura, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOA inicio{};
    inicio.cb = sizeof inicio;
    inicio.dwFlags = STARTF_USESTDHANDLES;
    inicio.hStdOutput = escritura;
    inicio.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    // Appended piece by piece: GCC 12 at -O3 takes "\"" + string for an overlapping copy.
    std::string linea;
    linea.append("\"").append(programa).append("\" --una \"").append(directorio).append("\"");
    PROCESS_INFORMATION proceso{};
    const auto antes = std::chrono::steady_clock::now();
    if (!CreateProcessA(nullptr, linea.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &inicio,
                        &proceso)) {
      return 1;
    }
    CloseHandle(escritura);
    char respuesta[64] = {};
    DWORD leidos = 0;
    const bool leido = ReadFile(lectura, respuesta, sizeof respuesta - 1, &leidos, nullptr) != 0;
    const double lapso = ktz::banco::SegundosDesde(antes);
    WaitForSingleObject(proceso.hProcess, INFINITE);
    DWORD salida = 1;
    GetExitCodeProcess(proceso.hProcess, &salida);
    CloseHandle(proceso.hProcess);
    CloseHandle(proceso.hThread);
    CloseHandle(lectura);
    if (!leido || respuesta[0] != 'y' || salida != 0) {
      std::fprintf(stderr, "run %d failed: %s\n", i, respuesta);
      return 1;
    }
    tiempos.push_back(1000 * lapso);
    picoKb = std::max<std::size_t>(picoKb, std::strtoul(respuesta + 2, nullptr, 10));
  }
  DeleteFileA(ini.c_str());
  RemoveDirectoryA(directorio.c_str());
  std::printf("Windows panel start-up under Wine, USB in process (%d runs, each a new process)\n",
              kVeces);
  std::printf("  start to window shown and first refresh done: median %.0f ms (best %.0f ms)\n",
              ktz::banco::Mediana(tiempos), *std::min_element(tiempos.begin(), tiempos.end()));
  std::printf("  peak working set %zu KB\n", picoKb);
  return 0;
}
