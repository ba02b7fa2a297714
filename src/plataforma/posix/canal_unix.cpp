#include "plataforma/posix/canal_unix.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <vector>

namespace ktz::cli {

namespace {

using anfitrion::FallaCanal;
using Motivo = anfitrion::FallaCanal::Motivo;

// Bytes read from one client per turn of the loop: a client that floods is served in slices, so
// the window and the other clients get their turn between them.
constexpr std::size_t kTrozo = 64 * 1024;
constexpr std::size_t kPorTurno = 4 * kTrozo;

FallaCanal Falla(Motivo motivo, const std::string& que, const std::string& ruta) {
  return {motivo, que + ": " + ruta};
}

FallaCanal DelSistema(const std::string& que, const std::string& ruta, int error) {
  return {Motivo::Sistema, que + " " + ruta + ": " + std::strerror(error)};
}

std::string Carpeta(const std::string& ruta) {
  const auto barra = ruta.find_last_of('/');
  if (barra == std::string::npos) return ".";
  if (barra == 0) return "/";
  return ruta.substr(0, barra);
}

bool Direccion(const std::string& ruta, sockaddr_un& dir) {
  dir = {};
  dir.sun_family = AF_UNIX;
  if (ruta.empty() || ruta.size() >= sizeof dir.sun_path) return false;
  std::memcpy(dir.sun_path, ruta.data(), ruta.size());
  return true;
}

void Cerrar(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// Who is at the other end of a connected socket.
bool UsuarioDelOtro(int fd, uid_t& uid) {
  ucred cred{};
  socklen_t largo = sizeof cred;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &largo) != 0) return false;
  uid = cred.uid;
  return true;
}

// A connection attempt to `ruta` on a fresh non-blocking socket: the descriptor, or -1 with errno.
int Llamar(const std::string& ruta) {
  sockaddr_un dir;
  if (!Direccion(ruta, dir)) {
    errno = ENAMETOOLONG;
    return -1;
  }
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&dir), sizeof dir) != 0) {
    const int error = errno;
    ::close(fd);
    errno = error;
    return -1;
  }
  return fd;
}

// The folder of the endpoint must be a real folder of ours that nobody else may enter: then
// nobody else can put a socket there, or swap ours for theirs.
std::optional<FallaCanal> CarpetaPropia(const std::string& carpeta) {
  struct stat st {};
  if (::lstat(carpeta.c_str(), &st) != 0) return DelSistema("No se puede ver", carpeta, errno);
  if (st.st_uid != ::geteuid())
    return Falla(Motivo::Ajeno, "La carpeta es de otro usuario", carpeta);
  if (!S_ISDIR(st.st_mode)) return Falla(Motivo::Ajeno, "No es una carpeta", carpeta);
  if ((st.st_mode & 077) != 0) {
    return Falla(Motivo::Ajeno, "Otros usuarios pueden entrar en la carpeta", carpeta);
  }
  return std::nullopt;
}

class ServidorUnix;

// One client's connection: its descriptor watched by the loop, and what waits to go to it.
class Conexion final : public FuentePosix {
 public:
  Conexion(ServidorUnix& servidor, int numero, int fd)
      : servidor_(servidor), numero_(numero), fd_(fd) {}
  ~Conexion() override { ::ktz::cli::Cerrar(fd_); }

  int Descriptor() const override { return fd_; }
  void Atender(short eventos) override;
  std::optional<anfitrion::Instante> Revision() const override { return std::nullopt; }
  bool QuiereEscribir() const override { return fd_ >= 0 && !salida_.empty(); }

  int Numero() const { return numero_; }
  bool Abierta() const { return fd_ >= 0; }
  // Inside its own Atender (perhaps further up the stack, under a nested wait).
  bool Atendiendo() const { return atendiendo_ > 0; }
  std::size_t PorEnviar() const { return salida_.size() - enviado_; }

  // Queues and sends what the socket takes now. False when the connection has failed.
  bool Enviar(std::string_view bytes);
  // Closes the descriptor: the peer sees the hang-up at once.
  void Soltar();

 private:
  // Sends the queue as far as the socket takes it. False when the connection has failed.
  bool Vaciar();

  ServidorUnix& servidor_;
  const int numero_;
  int fd_;
  std::string salida_;
  std::size_t enviado_ = 0;  // bytes of `salida_` already sent
  bool fallida_ = false;     // a send failed: the loop will report the end
  int atendiendo_ = 0;
};

class ServidorUnix final : public anfitrion::ServidorLocal, private FuentePosix {
 public:
  ServidorUnix(EventosDescriptores& eventos, std::string ruta, int fd, struct stat socket)
      : eventos_(eventos), ruta_(std::move(ruta)), fd_(fd), socket_(socket) {}

  ~ServidorUnix() override {
    if (escuchando_) eventos_.Quitar(*this);
    for (auto& [n, c] : conexiones_) eventos_.Quitar(*c);
    for (auto& c : soltadas_) eventos_.Quitar(*c);
    ::ktz::cli::Cerrar(fd_);
    // Removed only while it is still the one this server made: a later panel's is left alone.
    struct stat st {};
    if (::lstat(ruta_.c_str(), &st) == 0 && st.st_ino == socket_.st_ino &&
        st.st_dev == socket_.st_dev) {
      ::unlink(ruta_.c_str());
    }
  }

  void Escuchar(Oyente& oyente) override {
    oyente_ = &oyente;
    if (!escuchando_) eventos_.Agregar(*this);
    escuchando_ = true;
  }

  bool Enviar(int conexion, std::string_view bytes) override {
    Conexion* c = Buscar(conexion);
    return c != nullptr && c->Enviar(bytes);
  }

  std::size_t PorEnviar(int conexion) const override {
    const auto i = conexiones_.find(conexion);
    return i == conexiones_.end() ? 0 : i->second->PorEnviar();
  }

  void Cerrar(int conexion) override {
    const auto i = conexiones_.find(conexion);
    if (i == conexiones_.end()) return;
    Retirar(i);
  }

  std::string Direccion() const override { return ruta_; }

  // From a connection's Atender.
  void Recibido(Conexion& c, std::string_view bytes) {
    if (oyente_ != nullptr) oyente_->Recibido(c.Numero(), bytes);
  }
  void Terminada(Conexion& c) {
    const auto i = conexiones_.find(c.Numero());
    if (i == conexiones_.end()) return;
    Retirar(i);
    if (oyente_ != nullptr) oyente_->Cerrada(c.Numero());
  }
  EventosDescriptores& Eventos() { return eventos_; }
  // Connections that ended, deleted once no handler of theirs runs.
  void Recoger() {
    std::erase_if(soltadas_, [this](const std::unique_ptr<Conexion>& c) {
      if (c->Atendiendo()) return false;
      eventos_.Quitar(*c);
      return true;
    });
  }

 private:
  int Descriptor() const override { return enPausa_ ? -1 : fd_; }
  std::optional<anfitrion::Instante> Revision() const override { return std::nullopt; }

  void Atender(short) override {
    Recoger();
    for (;;) {
      int cliente = ::accept4(fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
      if (cliente < 0) {
        if (errno == EINTR || errno == ECONNABORTED) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) {
          // Out of descriptors or memory: the waiting client stays queued and poll() would report
          // it again at once, for ever. Listening rests until a connection ends.
          enPausa_ = true;
          eventos_.Cambiado(*this);
        }
        return;
      }
      uid_t uid = 0;
      if (!UsuarioDelOtro(cliente, uid) || uid != ::geteuid()) {
        ::close(cliente);
        continue;
      }
      const int numero = ++ultimo_;
      auto c = std::make_unique<Conexion>(*this, numero, cliente);
      Conexion& ref = *c;
      conexiones_.emplace(numero, std::move(c));
      eventos_.Agregar(ref);
      if (oyente_ != nullptr) oyente_->Conectada(numero);
    }
  }

  Conexion* Buscar(int conexion) {
    const auto i = conexiones_.find(conexion);
    return i == conexiones_.end() ? nullptr : i->second.get();
  }

  void Retirar(std::map<int, std::unique_ptr<Conexion>>::iterator i) {
    auto c = std::move(i->second);
    conexiones_.erase(i);
    c->Soltar();
    eventos_.Cambiado(*c);
    soltadas_.push_back(std::move(c));
    Recoger();
    if (enPausa_) {
      enPausa_ = false;
      eventos_.Cambiado(*this);
    }
  }

  EventosDescriptores& eventos_;
  const std::string ruta_;
  int fd_;
  const struct stat socket_;  // the socket file this server made
  Oyente* oyente_ = nullptr;
  bool escuchando_ = false;
  bool enPausa_ = false;  // accept ran out of descriptors
  int ultimo_ = 0;
  std::map<int, std::unique_ptr<Conexion>> conexiones_;
  // Closed, but perhaps still inside a handler up the stack: the loop must not call into a
  // deleted source.
  std::vector<std::unique_ptr<Conexion>> soltadas_;
};

bool Conexion::Enviar(std::string_view bytes) {
  if (fd_ < 0 || fallida_) return false;
  if (bytes.empty()) return true;
  const bool estaba = QuiereEscribir();
  salida_.append(bytes);
  if (!Vaciar()) return false;
  if (QuiereEscribir() != estaba) servidor_.Eventos().Cambiado(*this);
  return true;
}

bool Conexion::Vaciar() {
  while (enviado_ < salida_.size()) {
    const ssize_t n = ::send(fd_, salida_.data() + enviado_, salida_.size() - enviado_,
                             MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      enviado_ += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    // EPIPE, ECONNRESET: the client went; reading tells the loop so.
    fallida_ = true;
    salida_.clear();
    enviado_ = 0;
    return false;
  }
  if (enviado_ == salida_.size()) {
    salida_.clear();
    enviado_ = 0;
  } else if (enviado_ > kTrozo && enviado_ * 2 > salida_.size()) {
    salida_.erase(0, enviado_);  // the sent part dropped now and then, not at every send
    enviado_ = 0;
  }
  return true;
}

void Conexion::Soltar() {
  const int fd = fd_;
  fd_ = -1;  // first, so the loop stops watching before the number can be reused
  salida_.clear();
  enviado_ = 0;
  int cerrar = fd;
  ::ktz::cli::Cerrar(cerrar);
}

void Conexion::Atender(short eventos) {
  if (fd_ < 0) return;
  ++atendiendo_;
  auto sigue = [&] { return fd_ >= 0; };
  if ((eventos & POLLOUT) && !fallida_) {
    const bool estaba = QuiereEscribir();
    Vaciar();
    if (QuiereEscribir() != estaba) servidor_.Eventos().Cambiado(*this);
  }
  bool fin = false;
  if (eventos & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) {
    char trozo[kTrozo];
    std::size_t leidos = 0;
    while (sigue() && leidos < kPorTurno) {
      const ssize_t n = ::recv(fd_, trozo, sizeof trozo, MSG_DONTWAIT);
      if (n > 0) {
        leidos += static_cast<std::size_t>(n);
        servidor_.Recibido(*this, std::string_view(trozo, static_cast<std::size_t>(n)));
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
      fin = true;  // 0: hung up; ECONNRESET and the like: failed
      break;
    }
  }
  if (sigue() && (fin || fallida_)) servidor_.Terminada(*this);
  // Not deleted here even when closed: this may run inside the loop's notice for this very
  // descriptor. The server deletes it on its next accept or close.
  --atendiendo_;
}

class ClienteUnix final : public anfitrion::ClienteLocal, private FuentePosix {
 public:
  ClienteUnix(EventosDescriptores& eventos, int fd) : eventos_(eventos), fd_(fd) {
    eventos_.Agregar(*this);
  }
  ~ClienteUnix() override {
    eventos_.Quitar(*this);
    ::ktz::cli::Cerrar(fd_);
  }

  bool Enviar(std::string_view bytes, anfitrion::Instante limite) override {
    while (!bytes.empty()) {
      if (fd_ < 0 || roto_) return false;
      const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n > 0) {
        bytes.remove_prefix(static_cast<std::size_t>(n));
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        escribible_ = false;
        esperaSalida_ = true;
        eventos_.Cambiado(*this);
        const bool listo = anfitrion::EsperarHasta(
            eventos_, [this] { return escribible_ || fd_ < 0; }, limite);
        esperaSalida_ = false;
        eventos_.Cambiado(*this);
        if (!listo) return false;
        continue;
      }
      roto_ = true;
      return false;
    }
    return true;
  }

  bool Recibir(std::string& destino, anfitrion::Instante limite) override {
    Leer();
    if (recibidos_.empty() && fd_ >= 0) {
      anfitrion::EsperarHasta(
          eventos_, [this] { return !recibidos_.empty() || fd_ < 0; }, limite);
    }
    if (!recibidos_.empty()) {
      destino.append(recibidos_);
      recibidos_.clear();
      return true;
    }
    return fd_ >= 0;
  }

 private:
  int Descriptor() const override { return fd_; }
  std::optional<anfitrion::Instante> Revision() const override { return std::nullopt; }
  bool QuiereEscribir() const override { return esperaSalida_; }

  void Atender(short eventos) override {
    if (eventos & POLLOUT) escribible_ = true;
    if (eventos & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) Leer();
  }

  // Takes in what has come, so the loop is not woken again for it; a hang-up stops the watch.
  void Leer() {
    char trozo[kTrozo];
    while (fd_ >= 0) {
      const ssize_t n = ::recv(fd_, trozo, sizeof trozo, MSG_DONTWAIT);
      if (n > 0) {
        recibidos_.append(trozo, static_cast<std::size_t>(n));
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
      ::ktz::cli::Cerrar(fd_);
      eventos_.Cambiado(*this);
    }
  }

  EventosDescriptores& eventos_;
  int fd_;
  std::string recibidos_;
  bool escribible_ = false;
  bool esperaSalida_ = false;
  bool roto_ = false;
};

}  // namespace

std::string DireccionPanel() {
  if (const char* api = std::getenv("KTZ_SERVO28_API"); api != nullptr && *api != '\0') return api;
  if (const char* xdg = std::getenv("XDG_RUNTIME_DIR"); xdg != nullptr && *xdg == '/') {
    return std::string(xdg) + "/ktz-servo28/panel.sock";
  }
  return "/tmp/ktz-servo28-" + std::to_string(::geteuid()) + "/panel.sock";
}

anfitrion::Resultado<std::unique_ptr<anfitrion::ServidorLocal>, FallaCanal> ServirLocal(
    EventosDescriptores& eventos, const std::string& direccion) {
  sockaddr_un dir;
  if (!Direccion(direccion, dir)) {
    return FallaCanal{Motivo::Sistema, "Ruta de socket demasiado larga: " + direccion};
  }
  const std::string carpeta = Carpeta(direccion);
  if (::mkdir(carpeta.c_str(), 0700) != 0 && errno != EEXIST) {
    return DelSistema("No se puede crear la carpeta", carpeta, errno);
  }
  if (auto falla = CarpetaPropia(carpeta)) return *falla;

  // Twice at most: a panel that starts beside this one may take the name in between.
  for (int intento = 0; intento < 2; ++intento) {
    struct stat st {};
    if (::lstat(direccion.c_str(), &st) == 0) {
      if (st.st_uid != ::geteuid()) {
        return Falla(Motivo::Ajeno, "El socket es de otro usuario", direccion);
      }
      if (!S_ISSOCK(st.st_mode)) {
        return FallaCanal{Motivo::Sistema, "Existe y no es un socket: " + direccion};
      }
      const int otro = Llamar(direccion);
      if (otro >= 0) {
        ::close(otro);
        return Falla(Motivo::YaServido, "Otro panel ya sirve en", direccion);
      }
      if (errno != ECONNREFUSED && errno != EAGAIN && errno != ENOENT) {
        return DelSistema("No se puede probar", direccion, errno);
      }
      if (errno == EAGAIN) {  // alive, with its backlog full
        return Falla(Motivo::YaServido, "Otro panel ya sirve en", direccion);
      }
      // Nobody listens: a panel that ended without removing it.
      if (::unlink(direccion.c_str()) != 0 && errno != ENOENT) {
        return DelSistema("No se puede quitar", direccion, errno);
      }
    } else if (errno != ENOENT) {
      return DelSistema("No se puede ver", direccion, errno);
    }

    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return DelSistema("No se puede crear el socket", direccion, errno);
    // The file is born 0600: no moment in which another user could connect.
    const mode_t antes = ::umask(0177);
    const int enlazado = ::bind(fd, reinterpret_cast<const sockaddr*>(&dir), sizeof dir);
    const int error = errno;
    ::umask(antes);
    if (enlazado != 0) {
      ::close(fd);
      if (error == EADDRINUSE) continue;
      return DelSistema("No se puede servir en", direccion, error);
    }
    struct stat hecho {};
    if (::chmod(direccion.c_str(), 0600) != 0 || ::lstat(direccion.c_str(), &hecho) != 0 ||
        ::listen(fd, SOMAXCONN) != 0) {
      const int e = errno;
      ::close(fd);
      ::unlink(direccion.c_str());
      return DelSistema("No se puede servir en", direccion, e);
    }
    return std::unique_ptr<anfitrion::ServidorLocal>(
        std::make_unique<ServidorUnix>(eventos, direccion, fd, hecho));
  }
  return Falla(Motivo::YaServido, "Otro panel ya sirve en", direccion);
}

anfitrion::Resultado<std::unique_ptr<anfitrion::ClienteLocal>, FallaCanal> ConectarLocal(
    EventosDescriptores& eventos, const std::string& direccion) {
  const std::string carpeta = Carpeta(direccion);
  struct stat st {};
  if (::lstat(carpeta.c_str(), &st) != 0) {
    if (errno == ENOENT || errno == ENOTDIR)
      return Falla(Motivo::NadieEscucha, "No hay panel en", direccion);
    return DelSistema("No se puede ver", carpeta, errno);
  }
  if (st.st_uid != ::geteuid())
    return Falla(Motivo::Ajeno, "La carpeta es de otro usuario", carpeta);
  if (::lstat(direccion.c_str(), &st) != 0) {
    if (errno == ENOENT) return Falla(Motivo::NadieEscucha, "No hay panel en", direccion);
    return DelSistema("No se puede ver", direccion, errno);
  }
  if (st.st_uid != ::geteuid())
    return Falla(Motivo::Ajeno, "El socket es de otro usuario", direccion);
  if (!S_ISSOCK(st.st_mode)) return FallaCanal{Motivo::Sistema, "No es un socket: " + direccion};
  const int fd = Llamar(direccion);
  if (fd < 0) {
    if (errno == ECONNREFUSED || errno == ENOENT) {
      return Falla(Motivo::NadieEscucha, "No hay panel en", direccion);
    }
    return DelSistema("No se puede conectar con", direccion, errno);
  }
  // The socket file was ours; the process behind it must be too.
  uid_t uid = 0;
  if (!UsuarioDelOtro(fd, uid) || uid != ::geteuid()) {
    ::close(fd);
    return Falla(Motivo::Ajeno, "Sirve otro usuario en", direccion);
  }
  return std::unique_ptr<anfitrion::ClienteLocal>(std::make_unique<ClienteUnix>(eventos, fd));
}

}  // namespace ktz::cli
