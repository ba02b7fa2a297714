#include "plataforma/posix/control_serie_termios.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

#include "anfitrion/texto_visible.h"
#include "links/nombre_puerto.h"

namespace ktz::cli {

namespace {

using links::FallaEnlace;
using links::FallaSerie;
using links::Motivo;
using links::Resultado;

constexpr int kPuertoMaximo = 255;
// How long a write may wait for room in the driver's buffer before the port counts as stuck.
constexpr int kEsperaEscrituraMs = 2000;

FallaEnlace FallaSistema(int error) {
  return FallaSerie(MotivoDeErrno(error), std::strerror(error));
}

std::optional<speed_t> Velocidad(int baudios) {
  switch (baudios) {
    case 1200:
      return B1200;
    case 2400:
      return B2400;
    case 4800:
      return B4800;
    case 9600:
      return B9600;
    case 19200:
      return B19200;
    case 38400:
      return B38400;
    case 57600:
      return B57600;
    case 115200:
      return B115200;
    case 230400:
      return B230400;
    default:
      return std::nullopt;
  }
}

FallaEnlace VelocidadNoAdmitida(int baudios) {
  return FallaSerie(Motivo::Configuracion, "Velocidad no admitida: " + std::to_string(baudios));
}

}  // namespace

links::Motivo MotivoDeErrno(int error) {
  switch (error) {
    case ENOENT:
    case ENODEV:
    case ENXIO:
      return Motivo::NoEncontrada;
    case EACCES:
    case EPERM:
      return Motivo::SinPermiso;
    case EBUSY:
      return Motivo::EnUso;
    case ENOTTY:
      return Motivo::NoEsSerie;
    default:
      return Motivo::Sistema;
  }
}

ControlSerieTermios::ControlSerieTermios(EventosDescriptores& eventos,
                                         std::vector<std::string> carpetasCerrojo)
    : eventos_(eventos), cerrojo_(std::move(carpetasCerrojo)) {
  eventos_.Agregar(*this);
}

ControlSerieTermios::~ControlSerieTermios() {
  eventos_.Quitar(*this);
  Cerrar();
}

std::string ControlSerieTermios::Dispositivo(int numero) const {
  return links::NombrePuerto(numero, puertos_);
}

Resultado<void> ControlSerieTermios::CommPort(std::int16_t puerto) {
  if (fd_ >= 0) return FallaSerie(Motivo::Sistema, "El puerto ya está abierto");
  if (puerto < 1 || puerto > kPuertoMaximo) {
    return FallaSerie(Motivo::Configuracion, "Número de puerto no válido");
  }
  numero_ = puerto;
  return {};
}

Resultado<void> ControlSerieTermios::Settings(const std::string& configuracion) {
  const auto linea = links::LeerConfiguracionLinea(configuracion);
  if (!linea) return linea.Falla();
  // Refused before anything changes.
  if (!Velocidad(linea->baudios)) return VelocidadNoAdmitida(linea->baudios);
  if (fd_ >= 0) {
    if (auto aplicada = Aplicar(*linea); !aplicada) return aplicada;
  }
  linea_ = *linea;
  return {};
}

Resultado<void> ControlSerieTermios::InputLen(int longitud) {
  if (longitud < 0) return FallaSerie(Motivo::Sistema, "Valor de propiedad no válido");
  longitudLectura_ = longitud;
  return {};
}

Resultado<void> ControlSerieTermios::Aplicar(const links::ConfiguracionLinea& linea) {
  const auto v = Velocidad(linea.baudios);
  if (!v) return VelocidadNoAdmitida(linea.baudios);
  termios t{};
  if (::tcgetattr(fd_, &t) != 0) return FallaSistema(errno);
  ::cfmakeraw(&t);
  t.c_cflag |= CLOCAL | CREAD;
  t.c_cflag &= ~static_cast<tcflag_t>(CRTSCTS | CSTOPB | PARENB | PARODD | CSIZE);
  t.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
  switch (linea.bitsDatos) {
    case 5:
      t.c_cflag |= CS5;
      break;
    case 6:
      t.c_cflag |= CS6;
      break;
    case 7:
      t.c_cflag |= CS7;
      break;
    default:
      t.c_cflag |= CS8;
  }
  if (linea.bitsParada != links::BitsParada::Uno) t.c_cflag |= CSTOPB;
  if (linea.paridad == links::Paridad::Par) t.c_cflag |= PARENB;
  if (linea.paridad == links::Paridad::Impar) t.c_cflag |= PARENB | PARODD;
  t.c_cc[VMIN] = 0;
  t.c_cc[VTIME] = 0;
  ::cfsetispeed(&t, *v);
  ::cfsetospeed(&t, *v);
  if (::tcsetattr(fd_, TCSANOW, &t) != 0) return FallaSistema(errno);
  return {};
}

Resultado<void> ControlSerieTermios::PortOpen(bool abrir) {
  if (!abrir) {
    Cerrar();
    return {};
  }
  if (fd_ >= 0) return FallaSerie(Motivo::Sistema, "El puerto ya está abierto");
  if (numero_ < 1) return FallaSerie(Motivo::Configuracion, "Número de puerto no válido");
  const std::string ruta = Dispositivo(numero_);
  // Another program on the same port would take the answers meant for us.
  if (const auto poseedor = cerrojo_.Tomar(ruta)) return EnUso(ruta, *poseedor);
  const int fd = ::open(ruta.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    const int e = errno;
    cerrojo_.Soltar();
    // Opened exclusively by a program that keeps no lock file.
    if (e == EBUSY) return EnUso(ruta, {});
    return FallaSerie(MotivoDeErrno(e),
                      std::string(std::strerror(e)) + " (" + anfitrion::TextoVisible(ruta) + ")");
  }
  if (!::isatty(fd)) {
    ::close(fd);
    cerrojo_.Soltar();
    return FallaSerie(Motivo::NoEsSerie, anfitrion::TextoVisible(ruta) + " no es un puerto serie");
  }
  if (::ioctl(fd, TIOCEXCL) != 0) {
    const int e = errno;
    ::close(fd);
    cerrojo_.Soltar();
    return FallaSistema(e);
  }
  fd_ = fd;
  eventos_.Cambiado(*this);
  falla_.clear();
  recibidos_.clear();
  if (auto aplicada = Aplicar(linea_); !aplicada) {
    Cerrar();
    return aplicada;
  }
  // A port starts empty: what reached it before it was ours is not an answer. Its output is left
  // alone: what the last holder wrote may still be on its way (a pseudo-terminal's peer reads it
  // when it gets to it), and flushing it would drop that holder's last message.
  ::tcflush(fd_, TCIFLUSH);
  return {};
}

void ControlSerieTermios::Cerrar() {
  recibidos_.clear();
  if (fd_ < 0) return;
  ::ioctl(fd_, TIOCNXCL);
  ::close(fd_);
  fd_ = -1;
  cerrojo_.Soltar();
  eventos_.Cambiado(*this);
}

FallaEnlace ControlSerieTermios::EnUso(const std::string& ruta, const Poseedor& poseedor) const {
  // The device's name may come from the settings file.
  std::string texto = "El puerto COM" + std::to_string(numero_) + " (" +
                      anfitrion::TextoVisible(ruta) + ") lo está usando otro programa";
  FallaEnlace falla = FallaSerie(Motivo::EnUso, {});
  if (poseedor.pid > 0) {
    falla.poseedor = {poseedor.pid, anfitrion::TextoVisible(poseedor.programa)};
    texto += " (";
    if (!poseedor.programa.empty()) texto += falla.poseedor.programa + ", ";
    texto += "pid " + std::to_string(poseedor.pid) + ")";
  }
  falla.descripcion = std::move(texto);
  return falla;
}

void ControlSerieTermios::Perdido(const std::string& descripcion) {
  falla_ = descripcion;
  Cerrar();
}

std::optional<FallaEnlace> ControlSerieTermios::Cerrado() const {
  if (fd_ >= 0) return std::nullopt;
  if (falla_.empty()) return FallaSerie(Motivo::NoAbierta, "El puerto está cerrado");
  return FallaSerie(Motivo::Perdida, falla_);
}

Resultado<void> ControlSerieTermios::Output(const std::string& bytes) {
  if (auto cerrado = Cerrado()) return *cerrado;
  // The whole message goes into the driver, or the port failed: never half of it by choice.
  std::size_t hecho = 0;
  while (hecho < bytes.size()) {
    const auto n = ::write(fd_, bytes.data() + hecho, bytes.size() - hecho);
    if (n > 0) {
      hecho += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) {
      pollfd p{fd_, POLLOUT, 0};
      if (::poll(&p, 1, kEsperaEscrituraMs) > 0 && !(p.revents & (POLLERR | POLLHUP | POLLNVAL))) {
        continue;
      }
      Perdido("El puerto no admite más datos");
      return *Cerrado();
    }
    Perdido(std::strerror(errno));
    return *Cerrado();
  }
  return {};
}

void ControlSerieTermios::Recoger() {
  if (fd_ < 0) return;
  std::array<char, 4096> b;
  // Bounded, so that a line flooding faster than it is read never holds the loop here; the rest
  // waits in the driver for the next turn.
  for (int vuelta = 0; vuelta < 64; ++vuelta) {
    const auto n = ::read(fd_, b.data(), b.size());
    if (n > 0) {
      links::GuardarRecibidos(recibidos_, b.data(), static_cast<std::size_t>(n));
      continue;
    }
    // A raw line reads 0 bytes when nothing waits (no minimum count, no timer).
    if (n == 0 || errno == EAGAIN) return;
    if (errno == EINTR) continue;
    // An I/O error on a terminal: the device is gone (an adapter unplugged, a line hung up).
    Perdido(std::strerror(errno));
    return;
  }
}

void ControlSerieTermios::Atender(short eventos) {
  Recoger();
  // A hang-up with nothing left to read: the other end is gone, and poll() would report it again
  // at once, for ever. Any further I/O on it fails with EIO: the system's text for the loss.
  if (fd_ >= 0 && (eventos & (POLLHUP | POLLERR | POLLNVAL))) Perdido(std::strerror(EIO));
}

std::optional<anfitrion::Instante> ControlSerieTermios::Revision() const {
  if (fd_ < 0) return std::nullopt;
  int pendientes = 0;
  if (::ioctl(fd_, TIOCOUTQ, &pendientes) != 0 || pendientes <= 0) return std::nullopt;
  const auto enLinea = std::chrono::microseconds(static_cast<long long>(pendientes) * 10 *
                                                 1'000'000 / std::max(linea_.baudios, 1));
  return eventos_.Ahora() + enLinea + std::chrono::milliseconds(1);
}

Resultado<std::string> ControlSerieTermios::Input() {
  Recoger();
  if (auto cerrado = Cerrado()) return *cerrado;
  return links::TomarRecibidos(recibidos_, longitudLectura_);
}

Resultado<int> ControlSerieTermios::InBufferCount() const {
  const_cast<ControlSerieTermios*>(this)->Recoger();
  if (auto cerrado = Cerrado()) return *cerrado;
  return static_cast<int>(recibidos_.size());
}

Resultado<int> ControlSerieTermios::OutBufferCount() const {
  if (auto cerrado = Cerrado()) return *cerrado;
  int pendientes = 0;
  if (::ioctl(fd_, TIOCOUTQ, &pendientes) != 0) return FallaSistema(errno);
  return pendientes;
}

}  // namespace ktz::cli
