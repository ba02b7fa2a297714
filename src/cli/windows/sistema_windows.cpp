/*
 * Answers the command line's questions about the Windows host: which COM devices exist, and where
 * configuration files live. Configuration goes beside the executable when a probe file can be
 * created there. Otherwise it goes in a ktz-servo28 folder under LOCALAPPDATA, or the temp
 * directory, created on demand; the demo gets its own subfolder there.
 */
#include <windows.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "cli/sistema.h"

namespace ktz::cli {

namespace {

namespace fs = std::filesystem;

std::string Preparado(const fs::path& p) {
  std::error_code ignorado;
  // A failure to create the folders is ignored: the path is returned whether or not it could be
  // made.
  fs::create_directories(p, ignorado);
  return p.string();
}

fs::path CarpetaLocal() {
  const char* v = std::getenv("LOCALAPPDATA");
  // An unset or empty LOCALAPPDATA falls back to the system temp directory.
  return v != nullptr && *v != '\0' ? fs::path(v) : fs::temp_directory_path();
}

bool SePuedeEscribir(const fs::path& carpeta) {
  const fs::path prueba = carpeta / ".ktz-servo28-escritura";
  // Share mode 0 and delete-on-close mean the probe leaves no file behind once the handle closes;
  // success only shows that the folder accepts a new file.
  const HANDLE h = CreateFileW(prueba.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                               FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  CloseHandle(h);
  return true;
}

}  // namespace

std::vector<PuertoDelSistema> PuertosDelSistema() {
  std::vector<PuertoDelSistema> puertos;
  char destino[512];
  for (int n = 1; n <= 255; ++n) {
    const std::string nombre = "COM" + std::to_string(n);
    // A nonzero answer means Windows defines a device by that name; its target in `destino` is not
    // used.
    if (QueryDosDeviceA(nombre.c_str(), destino, sizeof destino) != 0) {
      puertos.push_back({n, "\\\\.\\" + nombre});
    }
  }
  return puertos;
}

std::string DirectorioConfiguracion() {
  wchar_t ruta[MAX_PATH];
  const DWORD n = GetModuleFileNameW(nullptr, ruta, MAX_PATH);
  // A count equal to MAX_PATH means the path was cut short, so the folder beside the program is
  // not tried.
  if (n > 0 && n < MAX_PATH) {
    const fs::path programa = fs::path(ruta).parent_path();
    if (SePuedeEscribir(programa)) return programa.string();
  }
  return Preparado(CarpetaLocal() / "ktz-servo28");
}

std::string DirectorioConfiguracionDemo() {
  return Preparado(CarpetaLocal() / "ktz-servo28" / "demo");
}

}  // namespace ktz::cli
