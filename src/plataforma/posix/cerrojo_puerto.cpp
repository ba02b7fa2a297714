#include "plataforma/posix/cerrojo_puerto.h"

#include <errno.h>
#include <signal.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace ktz::cli {

namespace {

// The device's own path: a link from the settings and the device it names share one lock.
std::string Real(const std::string& dispositivo) {
  char real[PATH_MAX];
  if (::realpath(dispositivo.c_str(), real) != nullptr) return real;
  return dispositivo;
}

std::string Leer(const std::string& ruta, std::size_t maximo) {
  std::ifstream f(ruta, std::ios::binary);
  std::string texto(maximo, '\0');
  f.read(texto.data(), static_cast<std::streamsize>(maximo));
  texto.resize(static_cast<std::size_t>(std::max<std::streamsize>(f.gcount(), 0)));
  return texto;
}

std::string Recortar(std::string s) {
  const auto inicio = s.find_first_not_of(" \t\r\n");
  if (inicio == std::string::npos) return {};
  const auto fin = s.find_last_not_of(" \t\r\n");
  return s.substr(inicio, fin - inicio + 1);
}

// The holder a lock file names: the pid first (ten columns, or bare), then the program on the
// rest of that line (minicom's form) or on the next (ours, Qt's); else the system's name of the
// process. A file that names no pid holds nobody.
std::optional<Poseedor> LeerPoseedor(const std::string& ruta) {
  // A lock file is a few dozen bytes; a larger one is not read whole.
  std::istringstream texto(Leer(ruta, 512));
  std::string primera, segunda;
  std::getline(texto, primera);
  std::getline(texto, segunda);
  std::istringstream campos(primera);
  Poseedor p;
  if (!(campos >> p.pid) || p.pid <= 0) return std::nullopt;
  std::string resto;
  campos >> resto;
  p.programa = !resto.empty() ? resto : Recortar(segunda);
  if (p.programa.empty()) {
    p.programa = Recortar(Leer("/proc/" + std::to_string(p.pid) + "/comm", 64));
  }
  return p;
}

bool Vivo(long pid) {
  return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

bool Escribible(const std::string& carpeta) {
  return ::access(carpeta.c_str(), W_OK | X_OK) == 0;
}

}  // namespace

CerrojoPuerto::CerrojoPuerto(std::vector<std::string> carpetas) : carpetas_(std::move(carpetas)) {}

CerrojoPuerto::~CerrojoPuerto() {
  Soltar();
}

std::string CerrojoPuerto::Ruta(const std::string& carpeta, const std::string& dispositivo) {
  std::string nombre = Real(dispositivo);
  if (nombre.rfind("/dev/", 0) == 0) nombre.erase(0, 5);
  for (char& c : nombre) {
    if (c == '/') c = '_';
  }
  return carpeta + "/LCK.." + nombre;
}

std::optional<Poseedor> CerrojoPuerto::Tomar(const std::string& dispositivo) {
  Soltar();
  std::string carpeta;
  for (const auto& c : carpetas_) {
    if (Escribible(c)) {
      carpeta = c;
      break;
    }
  }
  if (carpeta.empty()) return std::nullopt;
  const std::string ruta = Ruta(carpeta, dispositivo);

  // Written whole under a name of our own, then linked in place: another program never reads a
  // half-written lock, and of two that race only one link succeeds.
  const std::string propio = ruta + "." + std::to_string(::getpid());
  {
    char maquina[256] = "";
    ::gethostname(maquina, sizeof maquina - 1);
    std::FILE* f = std::fopen(propio.c_str(), "w");
    if (f == nullptr) return std::nullopt;
    std::fprintf(f, "%10ld\n%s\n%s\n", static_cast<long>(::getpid()), program_invocation_short_name,
                 maquina);
    const bool escrito = std::fflush(f) == 0;
    std::fclose(f);
    if (!escrito) {
      ::unlink(propio.c_str());
      return std::nullopt;
    }
  }
  bool sinEnlaces = false;
  // Twice at most: a stale lock is removed once, then the link is tried again.
  for (int intento = 0; intento < 2; ++intento) {
    if (::link(propio.c_str(), ruta.c_str()) == 0) {
      ::unlink(propio.c_str());
      tomado_ = ruta;
      return std::nullopt;
    }
    if (errno != EEXIST) {
      sinEnlaces = true;  // a folder without links: the exclusive open guards alone
      break;
    }
    auto poseedor = LeerPoseedor(ruta);
    if (poseedor && Vivo(poseedor->pid)) {
      ::unlink(propio.c_str());
      return poseedor;
    }
    // Its process is gone, or it names none: nobody holds the port.
    ::unlink(ruta.c_str());
  }
  ::unlink(propio.c_str());
  if (sinEnlaces) return std::nullopt;
  // Another program keeps making it as fast as it goes: it holds the port, without saying who.
  return Poseedor{};
}

void CerrojoPuerto::Soltar() {
  if (tomado_.empty()) return;
  ::unlink(tomado_.c_str());
  tomado_.clear();
}

}  // namespace ktz::cli
