// The profile functions on POSIX systems: our own engine over the file's bytes, and writes that
// replace the file in one rename so that no crash, kill or full disc leaves half a file.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "settings/perfil.h"
#include "settings/perfil_motor.h"

namespace ktz::settings {

namespace {

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }
  // Closes now and tells whether the close succeeded (a late write error shows up here).
  bool Cerrar() {
    const int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0;
  }

 private:
  int fd_;
};

enum class Estado { kLeido, kNoExiste, kError };

// A file's bytes, held once: the buffer is not filled before the read fills it.
class Contenido {
 public:
  std::string_view Vista() const { return {datos_.get(), tamano_}; }
  // Room for `capacidad` bytes, keeping the first `conservar`.
  void Reservar(std::size_t capacidad, std::size_t conservar) {
    auto nuevos = std::make_unique_for_overwrite<char[]>(capacidad);
    if (conservar > 0) std::memcpy(nuevos.get(), datos_.get(), conservar);
    datos_ = std::move(nuevos);
    capacidad_ = capacidad;
  }
  char* Datos() { return datos_.get(); }
  std::size_t Capacidad() const { return capacidad_; }
  void Fijar(std::size_t tamano) { tamano_ = tamano; }

 private:
  std::unique_ptr<char[]> datos_;
  std::size_t capacidad_ = 0;
  std::size_t tamano_ = 0;
};

Estado LeerArchivo(const std::string& ruta, Contenido& contenido) {
  // Non-blocking, so a FIFO in the file's place cannot hang the program; it is refused below.
  Descriptor fd(::open(ruta.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (fd.get() < 0) return errno == ENOENT ? Estado::kNoExiste : Estado::kError;
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return Estado::kError;
  // Read straight into a buffer of the file's size; a file that grows meanwhile is still read
  // whole.
  contenido.Reservar(static_cast<std::size_t>(st.st_size), 0);
  std::size_t leidos = 0;
  for (;;) {
    char extra[4096];
    const bool lleno = leidos == contenido.Capacidad();
    char* destino = lleno ? extra : contenido.Datos() + leidos;
    const std::size_t cabe = lleno ? sizeof extra : contenido.Capacidad() - leidos;
    const ssize_t n = ::read(fd.get(), destino, cabe);
    if (n == 0) {
      contenido.Fijar(leidos);
      return Estado::kLeido;
    }
    if (n < 0) {
      if (errno == EINTR) continue;
      return Estado::kError;
    }
    if (lleno) {
      contenido.Reservar(2 * leidos + sizeof extra, leidos);
      std::memcpy(contenido.Datos() + leidos, extra, static_cast<std::size_t>(n));
    }
    leidos += static_cast<std::size_t>(n);
  }
}

bool EscribirTodo(int fd, std::string_view datos) {
  while (!datos.empty()) {
    const ssize_t n = ::write(fd, datos.data(), datos.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    datos.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

std::string Directorio(const std::string& ruta) {
  const std::size_t barra = ruta.rfind('/');
  if (barra == std::string::npos) return ".";
  if (barra == 0) return "/";
  return ruta.substr(0, barra);
}

// A symbolic link stays a link: the file it points to is the one replaced, or created when the
// link points to none yet. The links are followed one by one, as far as the system would.
std::string Destino(const std::string& ruta) {
  constexpr int kSaltosMaximos = 40;
  std::string actual = ruta;
  for (int salto = 0; salto < kSaltosMaximos; ++salto) {
    struct stat st {};
    if (::lstat(actual.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return actual;
    char enlace[PATH_MAX];
    const ssize_t n = ::readlink(actual.c_str(), enlace, sizeof enlace);
    if (n <= 0 || n == static_cast<ssize_t>(sizeof enlace)) return actual;
    std::string siguiente(enlace, static_cast<std::size_t>(n));
    actual = siguiente.front() == '/' ? siguiente : Directorio(actual) + "/" + siguiente;
  }
  return actual;
}

// A fresh file beside `ruta`, created exclusively with the mode the target has (or would get).
int CrearTemporal(const std::string& ruta, mode_t modo, std::string& temporal) {
  static std::atomic<unsigned> contador{0};
  const std::string dir = Directorio(ruta);
  const std::size_t barra = ruta.rfind('/');
  const std::string nombre = barra == std::string::npos ? ruta : ruta.substr(barra + 1);
  for (int intento = 0; intento < 100; ++intento) {
    temporal = dir + "/." + nombre + "." + std::to_string(::getpid()) + "." +
               std::to_string(contador++) + ".tmp";
    const int fd = ::open(temporal.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, modo);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

// Replaces the file by `contenido` with `cambio` made, written piece by piece.
bool Reemplazar(const std::string& ruta, std::string_view contenido, const motor::Cambio& cambio,
                std::optional<mode_t> modo) {
  std::string temporal;
  Descriptor fd(CrearTemporal(ruta, modo.value_or(0666), temporal));
  if (fd.get() < 0) return false;
  // An existing file keeps its exact mode, which the umask would otherwise narrow.
  const bool escrito = (!modo || ::fchmod(fd.get(), *modo) == 0) &&
                       EscribirTodo(fd.get(), contenido.substr(0, cambio.desde)) &&
                       EscribirTodo(fd.get(), cambio.nuevo) &&
                       EscribirTodo(fd.get(), contenido.substr(cambio.hasta)) &&
                       ::fsync(fd.get()) == 0 && fd.Cerrar();
  if (!escrito || ::rename(temporal.c_str(), ruta.c_str()) != 0) {
    ::unlink(temporal.c_str());
    return false;
  }
  // The rename itself becomes durable with the directory; the new content is in place already.
  Descriptor dir(::open(Directorio(ruta).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() >= 0) ::fsync(dir.get());
  return true;
}

// The file a write replaces, read: its content and its mode (nothing when it does not exist yet).
// False when it must not be replaced: it could not be read, or the user may not write it, as the
// Windows profile functions leave a read-only file alone.
bool LeerParaReemplazar(const std::string& destino, Contenido& leido, std::optional<mode_t>& modo) {
  switch (LeerArchivo(destino, leido)) {
    case Estado::kError:
      return false;  // never replace a file we could not read
    case Estado::kNoExiste:
      leido = Contenido();
      return true;
    case Estado::kLeido: {
      struct stat st {};
      if (::stat(destino.c_str(), &st) != 0 || ::access(destino.c_str(), W_OK) != 0) return false;
      modo = st.st_mode & 07777;
      return true;
    }
  }
  return false;
}

}  // namespace

std::string LeerPerfil(const std::string& ruta, const std::string& seccion,
                       const std::string& clave, const std::string& porDefecto,
                       std::size_t capacidad) {
  Contenido contenido;
  const bool leido = LeerArchivo(ruta, contenido) == Estado::kLeido;
  return motor::Leer(leido ? std::optional<std::string_view>(contenido.Vista()) : std::nullopt,
                     seccion, clave, porDefecto, capacidad);
}

bool EscribirPerfil(const std::string& ruta, const std::string& seccion, const std::string& clave,
                    const std::string& valor) {
  const std::string destino = Destino(ruta);
  Contenido leido;
  std::optional<mode_t> modo;
  if (!LeerParaReemplazar(destino, leido, modo)) return false;
  const std::string_view contenido = leido.Vista();
  const std::optional<motor::Cambio> cambio =
      motor::CambioAlEscribir(contenido, seccion, clave, valor);
  if (!cambio) return false;
  const bool igual =
      contenido.substr(cambio->desde, cambio->hasta - cambio->desde) == cambio->nuevo;
  if (modo && igual) return true;
  return Reemplazar(destino, contenido, *cambio, modo);
}

bool EscribirPerfiles(const std::string& ruta, const std::vector<ValorPerfil>& valores) {
  const std::string destino = Destino(ruta);
  Contenido leido;
  std::optional<mode_t> modo;
  if (!LeerParaReemplazar(destino, leido, modo)) return false;
  // A settings file is small: the values go in one after the other on a copy, which then replaces
  // the file whole.
  std::string contenido(leido.Vista());
  for (const auto& v : valores) {
    auto nuevo = motor::Escribir(contenido, v.seccion, v.clave, v.valor);
    if (!nuevo) return false;
    contenido = std::move(*nuevo);
  }
  if (modo && contenido == leido.Vista()) return true;
  return Reemplazar(destino, contenido, motor::Cambio{contenido.size(), contenido.size(), ""},
                    modo);
}

}  // namespace ktz::settings
