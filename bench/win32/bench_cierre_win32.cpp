// Closing the Windows panel while its refresh waits on a silent controller over a Wine-mapped COM
// port: from the close to the start sequence returning, when the program ends. Needs a display
// (scripts/wine-x11.sh) and the port of a silent board.
#include <windows.h>
// After windows.h, which it needs.
#include <commctrl.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "banco_win32.h"
#include "dobles/eventos_falsos.h"
#include "plataforma/win32/control_serie_win32.h"
#include "plataforma/win32/eventos_win32.h"
#include "settings/funciones.h"
#include "settings/variables.h"
#include "sim/hid_virtual.h"
#include "ui/win32/frm_main_win32.h"

int main() {
  INITCOMMONCONTROLSEX controles{sizeof controles, ICC_STANDARD_CLASSES};
  InitCommonControlsEx(&controles);
  const auto puerto = ktz::banco::PuertoDe("KTZ_COM_SILENCIOSA");
  char temporal[MAX_PATH];
  GetTempPathA(MAX_PATH, temporal);
  const std::string directorio =
      std::string(temporal) + "ktz-cierre-" + std::to_string(GetCurrentProcessId());
  CreateDirectoryA(directorio.c_str(), nullptr);
  const std::string ini = directorio + "\\Conf.ini";
  WritePrivateProfileStringA("Settings", "Modo", "0", ini.c_str());
  WritePrivateProfileStringA("Settings", "Puerto", std::to_string(puerto).c_str(), ini.c_str());

  // One whole refresh first, uninterrupted: the processor share of 28 silent reads with the
  // window up.
  double cuota = 0;
  double pared = 0;
  {
    ktz::win32::EventosWin32 eventos;
    ktz::win32::ControlSerieWin32 serie(eventos);
    ktz::sim::PlataformaHidVirtual hid;
    ktz::settings::Variables vars;
    ktz::settings::Funciones funciones(directorio, eventos);
    ktz::dobles::MensajesGrabados mensajes;
    ktz::win32::FrmMainWin32 ventana(vars, funciones, eventos, mensajes, serie, hid, "cierre");
    ventana.Mostrar();
    ventana.Logica().Form_Load();
    const double procesador = ktz::banco::SegundosDeProcesador();
    const auto inicio = std::chrono::steady_clock::now();
    ventana.Logica().Leer_Posiciones();
    pared = ktz::banco::SegundosDesde(inicio);
    cuota = 100 * (ktz::banco::SegundosDeProcesador() - procesador) / pared;
  }

  constexpr int kVeces = 10;
  std::vector<double> tiempos;
  for (int i = 0; i < kVeces; ++i) {
    ktz::win32::EventosWin32 eventos;
    ktz::win32::ControlSerieWin32 serie(eventos);
    ktz::sim::PlataformaHidVirtual hid;
    ktz::settings::Variables vars;
    ktz::settings::Funciones funciones(directorio, eventos);
    ktz::dobles::MensajesGrabados mensajes;
    ktz::win32::FrmMainWin32 ventana(vars, funciones, eventos, mensajes, serie, hid, "cierre");
    // The close comes at a different point of the refresh each time: in a pause or a time-out.
    std::atomic<std::int64_t> cerrado{0};
    std::thread usuario([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(400 + 37 * i));
      cerrado = std::chrono::steady_clock::now().time_since_epoch().count();
      PostMessageW(ventana.Ventana(), WM_CLOSE, 0, 0);
    });
    ventana.Logica().Form_Load();
    const auto fin = std::chrono::steady_clock::now();
    usuario.join();
    const auto desde =
        std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(cerrado.load()));
    tiempos.push_back(std::chrono::duration<double, std::milli>(fin - desde).count());
  }
  DeleteFileA(ini.c_str());
  RemoveDirectoryA(directorio.c_str());
  std::printf("Closing the Windows panel during a refresh from a silent controller (%d runs)\n",
              kVeces);
  std::printf("  close to the program's end: median %.1f ms, worst %.1f ms (target under 500 ms)\n",
              ktz::banco::Mediana(tiempos), *std::max_element(tiempos.begin(), tiempos.end()));
  std::printf("  each:");
  for (double t : tiempos) std::printf(" %.1f", t);
  std::printf("\n");
  std::printf("A whole refresh from the silent controller with the window up\n");
  std::printf("  wall time %.3f s, processor share %.2f%% (target under 2%%)\n", pared, cuota);
  return 0;
}
