#include "ui/qt/control_serie_qt.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "anfitrion/falla.h"
#include "anfitrion/texto_visible.h"
#include "links/nombre_puerto.h"
#include "ui/qt/dispositivo_perdido.h"

namespace ktz::ui {

namespace {

constexpr int kPuertoMaximo = 255;

QSerialPort::Parity AParidad(links::Paridad p) {
  switch (p) {
    case links::Paridad::Par:
      return QSerialPort::EvenParity;
    case links::Paridad::Impar:
      return QSerialPort::OddParity;
    case links::Paridad::Marca:
      return QSerialPort::MarkParity;
    case links::Paridad::Espacio:
      return QSerialPort::SpaceParity;
    case links::Paridad::Ninguna:
      break;
  }
  return QSerialPort::NoParity;
}

QSerialPort::StopBits AParada(links::BitsParada b) {
  switch (b) {
    case links::BitsParada::UnoYMedio:
      return QSerialPort::OneAndHalfStop;
    case links::BitsParada::Dos:
      return QSerialPort::TwoStop;
    case links::BitsParada::Uno:
      break;
  }
  return QSerialPort::OneStop;
}

// QSerialPort's text for a failure, or the system's own when QSerialPort only has a generic one
// and the system recorded why.
std::string Descripcion(const QSerialPort& puerto, int errnoAlFallar) {
  const QString texto = puerto.errorString();
  const bool generico = texto.isEmpty() || texto == QLatin1String("Unknown error") ||
                        texto.startsWith(QLatin1String("Permission error while locking"));
  if (generico && errnoAlFallar != 0) return std::strerror(errnoAlFallar);
  return texto.isEmpty() ? std::string("Error del puerto serie") : texto.toStdString();
}

// Whether an open that failed so found the port held by someone else: its lock file held by a
// live process (QSerialPort picks a lock folder it may write, so that is the only way its locking
// fails; errno then tells nothing reliable), or the terminal opened exclusively (EBUSY).
bool EnUso(const QSerialPort& puerto, int causa) {
  if (puerto.error() != QSerialPort::PermissionError) return false;
  return causa == EBUSY ||
         puerto.errorString().startsWith(QLatin1String("Permission error while locking"));
}

}  // namespace

ControlSerieQt::ControlSerieQt(std::map<int, std::string> puertos) : puertos_(std::move(puertos)) {
  QObject::connect(&puerto_, &QSerialPort::errorOccurred,
                   [this](QSerialPort::SerialPortError e) { AlFallar(e); });
  // Taken as they come, so that bytes nobody asked for never pile up in QSerialPort.
  QObject::connect(&puerto_, &QSerialPort::readyRead, [this] { Tomar(); });
}

ControlSerieQt::~ControlSerieQt() {
  if (puerto_.isOpen()) puerto_.close();
}

std::string ControlSerieQt::NombreDispositivo() const {
  return links::NombrePuerto(numero_, puertos_);
}

void ControlSerieQt::CommPort(std::int16_t puerto) {
  if (puerto_.isOpen()) throw anfitrion::Falla("El puerto ya está abierto");
  if (puerto < 1 || puerto > kPuertoMaximo) throw anfitrion::Falla("Número de puerto no válido");
  numero_ = puerto;
}

void ControlSerieQt::Settings(const std::string& configuracion) {
  const auto linea = links::LeerConfiguracionLinea(configuracion);
  if (puerto_.isOpen()) Aplicar(linea);
  linea_ = linea;
}

void ControlSerieQt::Aplicar(const links::ConfiguracionLinea& linea) {
  const bool bien = puerto_.setBaudRate(linea.baudios) &&
                    puerto_.setDataBits(static_cast<QSerialPort::DataBits>(linea.bitsDatos)) &&
                    puerto_.setParity(AParidad(linea.paridad)) &&
                    puerto_.setStopBits(AParada(linea.bitsParada)) &&
                    puerto_.setFlowControl(QSerialPort::NoFlowControl);
  if (!bien) throw anfitrion::Falla(Descripcion(puerto_, errno));
}

void ControlSerieQt::InputLen(int longitud) {
  if (longitud < 0) throw anfitrion::Falla("Valor de propiedad no válido");
  longitudLectura_ = longitud;
}

bool ControlSerieQt::PortOpen() const {
  return puerto_.isOpen();
}

void ControlSerieQt::PortOpen(bool abrir) {
  if (!abrir) {
    if (puerto_.isOpen()) puerto_.close();
    recibidos_.clear();
    return;
  }
  if (puerto_.isOpen()) throw anfitrion::Falla("El puerto ya está abierto");
  if (numero_ < 1) throw anfitrion::Falla("Número de puerto no válido");
  falla_.clear();
  recibidos_.clear();
  const std::string dispositivo = NombreDispositivo();
  puerto_.setPortName(QString::fromStdString(dispositivo));
  // Set before opening so the line comes up configured; QSerialPort applies them in open().
  Aplicar(linea_);
  errno = 0;
  if (!puerto_.open(QIODevice::ReadWrite)) {
    const int causa = errno;
    if (EnUso(puerto_, causa)) {
      // The device's name may come from the settings file.
      throw anfitrion::Falla("El puerto COM" + std::to_string(numero_) + " (" +
                             anfitrion::TextoVisible(dispositivo) +
                             ") lo está usando otro programa");
    }
    throw anfitrion::Falla(Descripcion(puerto_, causa));
  }
  puerto_.clearError();
}

void ControlSerieQt::ExigirAbierto() const {
  if (puerto_.isOpen()) return;
  throw anfitrion::Falla(falla_.empty() ? std::string("El puerto está cerrado") : falla_);
}

void ControlSerieQt::AlFallar(QSerialPort::SerialPortError error) {
  switch (error) {
    case QSerialPort::ReadError:
    case QSerialPort::ResourceError:
    case QSerialPort::WriteError:
    case QSerialPort::UnknownError:
      break;
    default:
      // Harmless, or raised by a call that reports it to its caller itself.
      return;
  }
  if (!puerto_.isOpen()) return;
  std::string descripcion;
  const int causa = errno;
  if (error != QSerialPort::WriteError && !DispositivoPerdido(puerto_.handle(), descripcion)) {
    // A read that found nothing on a healthy port (EAGAIN when another reader was quicker, or a
    // zero-length read reported with a stale errno): QSerialPort before 6.8 takes it for a lost
    // device and stops its read notifications for good, so answers would only be seen when the
    // time-out ends the wait. Forget the error and watch the port again.
    puerto_.clearError();
    puerto_.setReadBufferSize(puerto_.readBufferSize());
    return;
  }
  // The port is gone (an unplugged adapter, a closed pty): close it so its notifier stops firing,
  // and keep the reason for the members called afterwards.
  falla_ = descripcion.empty() ? Descripcion(puerto_, causa) : descripcion;
  puerto_.close();
  recibidos_.clear();
}

void ControlSerieQt::Output(const std::string& bytes) {
  ExigirAbierto();
  const auto escritos = puerto_.write(bytes.data(), static_cast<qint64>(bytes.size()));
  if (escritos != static_cast<qint64>(bytes.size()))
    throw anfitrion::Falla(Descripcion(puerto_, errno));
  // Hands the bytes to the system now rather than at the next turn of the event loop.
  puerto_.flush();
  ExigirAbierto();
}

// QSerialPort takes bytes from the system only when its read notifier runs in the event loop, so
// its count leaves out what arrived since the last turn. Those bytes are received all the same: a
// stray answer that came while the program was busy must count, or the next exchange takes it for
// its own. Polling without waiting pulls them in.
void ControlSerieQt::Recoger() const {
  if (!puerto_.waitForReadyRead(0) && puerto_.error() == QSerialPort::TimeoutError) {
    puerto_.clearError();
  }
  // A read that found the device gone has closed the port.
  ExigirAbierto();
  Tomar();
}

void ControlSerieQt::Tomar() const {
  const QByteArray llegado = puerto_.readAll();
  if (llegado.isEmpty()) return;
  // Only the newest bytes matter: an answer is the last thing the line brings.
  const auto n = static_cast<std::size_t>(llegado.size());
  if (n >= kTopeRecibidos) {
    recibidos_.assign(llegado.constData() + (n - kTopeRecibidos), kTopeRecibidos);
    return;
  }
  recibidos_.append(llegado.constData(), n);
  if (recibidos_.size() > kTopeRecibidos) {
    recibidos_.erase(0, recibidos_.size() - kTopeRecibidos);
  }
}

std::string ControlSerieQt::Input() {
  ExigirAbierto();
  Recoger();
  return links::TomarRecibidos(recibidos_, longitudLectura_);
}

int ControlSerieQt::InBufferCount() const {
  ExigirAbierto();
  Recoger();
  return static_cast<int>(recibidos_.size());
}

int ControlSerieQt::OutBufferCount() const {
  ExigirAbierto();
  return static_cast<int>(puerto_.bytesToWrite());
}

}  // namespace ktz::ui
