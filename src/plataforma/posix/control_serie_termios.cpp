#include "plataforma/posix/control_serie_termios.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

#include "anfitrion/falla.h"
#include "anfitrion/texto_visible.h"
#include "links/nombre_puerto.h"

namespace ktz::cli {

namespace {

constexpr int kPuertoMaximo = 255;
// How long a write may wait for room in the driver's buffer before the port counts as stuck.
constexpr int kEsperaEscrituraMs = 2000;

[[noreturn]] void FallaSistema(int error) {
  throw anfitrion::Falla(std::strerror(error));
}

speed_t Velocidad(int baudios) {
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
      throw anfitrion::Falla("Velocidad no admitida: " + std::to_string(baudios));
  }
}

}  // namespace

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

void ControlSerieTermios::CommPort(std::int16_t puerto) {
  if (fd_ >= 0) throw anfitrion::Falla("El puerto ya está abierto");
  if (puerto < 1 || puerto > kPuertoMaximo) throw anfitrion::Falla("Número de puerto no válido");
  numero_ = puerto;
}

void ControlSerieTermios::Settings(const std::string& configuracion) {
  const auto linea = links::LeerConfiguracionLinea(configuracion);
  Velocidad(linea.baudios);  // refused before anything changes
  if (fd_ >= 0) Aplicar(linea);
  linea_ = linea;
}

void ControlSerieTermios::InputLen(int longitud) {
  if (longitud < 0) throw anfitrion::Falla("Valor de propiedad no válido");
  longitudLectura_ = longitud;
}

void ControlSerieTermios::Aplicar(const links::ConfiguracionLinea& linea) {
  termios t{};
  if (::tcgetattr(fd_, &t) != 0) FallaSistema(errno);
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
  const speed_t v = Velocidad(linea.baudios);
  ::cfsetispeed(&t, v);
  ::cfsetospeed(&t, v);
  if (::tcsetattr(fd_, TCSANOW, &t) != 0) FallaSistema(errno);
}

void ControlSerieTermios::PortOpen(bool abrir) {
  if (!abrir) {
    Cerrar();
    return;
  }
  if (fd_ >= 0) throw anfitrion::Falla("El puerto ya está abierto");
  if (numero_ < 1) throw anfitrion::Falla("Número de puerto no válido");
  const std::string ruta = Dispositivo(numero_);
  // Another program on the same port would take the answers meant for us.
  if (const auto poseedor = cerrojo_.Tomar(ruta)) throw anfitrion::Falla(EnUso(ruta, *poseedor));
  const int fd = ::open(ruta.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    const int e = errno;
    cerrojo_.Soltar();
    // Opened exclusively by a program that keeps no lock file.
    if (e == EBUSY) throw anfitrion::Falla(EnUso(ruta, {}));
    throw anfitrion::Falla(std::string(std::strerror(e)) + " (" + anfitrion::TextoVisible(ruta) +
                           ")");
  }
  if (!::isatty(fd)) {
    ::close(fd);
    cerrojo_.Soltar();
    throw anfitrion::Falla(anfitrion::TextoVisible(ruta) + " no es un puerto serie");
  }
  if (::ioctl(fd, TIOCEXCL) != 0) {
    const int e = errno;
    ::close(fd);
    cerrojo_.Soltar();
    FallaSistema(e);
  }
  fd_ = fd;
  eventos_.Cambiado(*this);
  falla_.clear();
  recibidos_.clear();
  try {
    Aplicar(linea_);
  } catch (...) {
    Cerrar();
    throw;
  }
  // A port starts empty: what reached it before it was ours is not an answer.
  ::tcflush(fd_, TCIOFLUSH);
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

std::string ControlSerieTermios::EnUso(const std::string& ruta, const Poseedor& poseedor) const {
  // The device's name may come from the settings file.
  std::string texto = "El puerto COM" + std::to_string(numero_) + " (" +
                      anfitrion::TextoVisible(ruta) + ") lo está usando otro programa";
  if (poseedor.pid <= 0) return texto;
  texto += " (";
  if (!poseedor.programa.empty()) texto += anfitrion::TextoVisible(poseedor.programa) + ", ";
  return texto + "pid " + std::to_string(poseedor.pid) + ")";
}

void ControlSerieTermios::Perdido(const std::string& descripcion) {
  falla_ = descripcion;
  Cerrar();
}

void ControlSerieTermios::ExigirAbierto() const {
  if (fd_ >= 0) return;
  throw anfitrion::Falla(falla_.empty() ? std::string("El puerto está cerrado") : falla_);
}

void ControlSerieTermios::Output(const std::string& bytes) {
  ExigirAbierto();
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
      ExigirAbierto();
    }
    const int e = errno;
    Perdido(std::strerror(e));
    ExigirAbierto();
  }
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

std::string ControlSerieTermios::Input() {
  ExigirAbierto();
  Recoger();
  ExigirAbierto();
  return links::TomarRecibidos(recibidos_, longitudLectura_);
}

int ControlSerieTermios::InBufferCount() const {
  ExigirAbierto();
  const_cast<ControlSerieTermios*>(this)->Recoger();
  ExigirAbierto();
  return static_cast<int>(recibidos_.size());
}

int ControlSerieTermios::OutBufferCount() const {
  ExigirAbierto();
  int pendientes = 0;
  if (::ioctl(fd_, TIOCOUTQ, &pendientes) != 0) FallaSistema(errno);
  return pendientes;
}

}  // namespace ktz::cli
