#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <system_error>

#include "poses/archivo.h"

namespace ktz::poses {

namespace {

std::string Razon(int error) {
  switch (error) {
    case ENOENT:
    case ENOTDIR:
      return "no existe";
    case EACCES:
    case EPERM:
      return "no hay permiso para leerlo";
    case ELOOP:
      return "sus enlaces simbólicos forman un bucle";
    default:
      return std::generic_category().message(error);
  }
}

// Why a file of this type is not read, or nothing for a regular file.
std::optional<std::string> Tipo(mode_t modo) {
  if (S_ISREG(modo)) return std::nullopt;
  if (S_ISDIR(modo)) return "es una carpeta, no un archivo";
  if (S_ISFIFO(modo)) return "es una tubería (FIFO), no un archivo";
  if (S_ISSOCK(modo)) return "es un socket, no un archivo";
  if (S_ISCHR(modo) || S_ISBLK(modo)) return "es un dispositivo, no un archivo";
  return "no es un archivo normal";
}

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

ResultadoArchivo<std::string> LeerArchivoAcotado(const std::string& ruta, std::size_t limite,
                                                 const Interrupcion& interrumpido) {
  const auto falla = [&](std::string que) { return FallaArchivo(ruta, 0, std::move(que)); };
  // What it is, before opening it: opening a device may act on it.
  struct stat antes {};
  if (::stat(ruta.c_str(), &antes) != 0) return falla(Razon(errno));
  if (auto no = Tipo(antes.st_mode)) return falla(*no);
  if (static_cast<unsigned long long>(antes.st_size) > limite) {
    return falla("ocupa más de " + TextoTamano(limite));
  }
  // Non-blocking, in case it was swapped for a FIFO since: the open must not wait for a writer.
  const Descriptor f(::open(ruta.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (f.fd() < 0) return falla(Razon(errno));
  struct stat abierto {};
  if (::fstat(f.fd(), &abierto) != 0) return falla(Razon(errno));
  if (auto no = Tipo(abierto.st_mode)) return falla(*no);

  std::string texto;
  texto.reserve(static_cast<std::size_t>(abierto.st_size));
  constexpr std::size_t kBloque = 64 * 1024;
  std::string bloque(kBloque, '\0');
  for (;;) {
    if (interrumpido && interrumpido()) return falla("lectura interrumpida");
    const ssize_t n = ::read(f.fd(), bloque.data(), bloque.size());
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      return falla(std::generic_category().message(errno));
    }
    // Files of /proc and growing files say one size and hold another.
    if (texto.size() + static_cast<std::size_t>(n) > limite) {
      return falla("ocupa más de " + TextoTamano(limite));
    }
    texto.append(bloque.data(), static_cast<std::size_t>(n));
  }
  return texto;
}

}  // namespace ktz::poses
