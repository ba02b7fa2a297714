/*
 * Chooses the settings folders: the program's own folder when it can be written, else one under an
 * XDG base folder or its home default, created when missing.
 */
#include "plataforma/posix/directorios_posix.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>

namespace ktz::cli {

namespace {

namespace fs = std::filesystem;

std::string Preparado(const fs::path& p) {
  std::error_code ignorado;
  // Errors are dropped: the path comes back even if it could not be made.
  fs::create_directories(p, ignorado);
  return p.string();
}

fs::path Inicio() {
  const char* home = std::getenv("HOME");
  return home != nullptr && *home != '\0' ? fs::path(home) : fs::temp_directory_path();
}

fs::path Xdg(const char* variable, const char* porDefecto) {
  const char* v = std::getenv(variable);
  // Only an absolute path counts; an unset, empty or relative value gives the home default.
  if (v != nullptr && *v == '/') return fs::path(v);
  return Inicio() / porDefecto;
}

}  // namespace

std::string DirectorioConfiguracion() {
  std::error_code error;
  const fs::path programa = fs::read_symlink("/proc/self/exe", error).parent_path();
  if (!error && ::access(programa.c_str(), W_OK) == 0) return programa.string();
  return Preparado(Xdg("XDG_CONFIG_HOME", ".config") / "ktz-servo28");
}

std::string DirectorioConfiguracionDemo() {
  return Preparado(Xdg("XDG_CACHE_HOME", ".cache") / "ktz-servo28" / "demo");
}

}  // namespace ktz::cli
