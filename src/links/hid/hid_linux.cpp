#include "links/hid/hid_linux.h"

#include <fcntl.h>
#include <linux/hidraw.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <utility>
#include <vector>

#include "links/hid/descriptor.h"
#include "links/hid/lista_rutas.h"
#include "links/hid/plataforma_del_sistema.h"

namespace ktz::links::hid {

namespace {

using Reloj = std::chrono::steady_clock;

constexpr std::string_view kPrefijo = "hidraw";

// The number N of an entry named hidrawN; nothing for any other name.
std::optional<unsigned> NumeroHidraw(std::string_view nombre) {
  if (!nombre.starts_with(kPrefijo) || nombre.size() == kPrefijo.size()) return std::nullopt;
  unsigned numero = 0;
  const char* inicio = nombre.data() + kPrefijo.size();
  const char* fin = nombre.data() + nombre.size();
  const auto [resto, error] = std::from_chars(inicio, fin, numero);
  if (error != std::errc() || resto != fin) return std::nullopt;
  return numero;
}

// The numbers in the uevent of a hidraw entry's device: "HID_ID=0003:00001562:00002312" (bus,
// vendor, product). Readable by everyone, so they name a device this user may not open.
std::optional<Atributos> AtributosDeUevent(const std::filesystem::path& entrada) {
  std::ifstream uevent(entrada / "device" / "uevent");
  std::string linea;
  while (std::getline(uevent, linea)) {
    if (!linea.starts_with("HID_ID=")) continue;
    unsigned bus = 0, vendedor = 0, producto = 0;
    if (std::sscanf(linea.c_str() + 7, "%x:%x:%x", &bus, &vendedor, &producto) != 3) break;
    return Atributos{static_cast<std::uint16_t>(vendedor), static_cast<std::uint16_t>(producto)};
  }
  return std::nullopt;
}

// Why an open failed, in the link's terms.
Motivo MotivoDeErrno(int error) {
  switch (error) {
    case EACCES:
    case EPERM:
      return Motivo::SinPermiso;
    case EBUSY:
      return Motivo::EnUso;
    case ENOENT:
    case ENODEV:
    case ENXIO:
      return Motivo::NoEncontrada;
    default:
      return Motivo::Sistema;
  }
}

// The interface's report descriptor, parsed; nothing when it cannot be read or makes no sense.
std::optional<DescripcionReportes> DescriptorDe(int fd) {
  int tamano = 0;
  if (ioctl(fd, HIDIOCGRDESCSIZE, &tamano) < 0 || tamano < 0 || tamano > HID_MAX_DESCRIPTOR_SIZE) {
    return std::nullopt;
  }
  auto bruto = std::make_unique<hidraw_report_descriptor>();
  bruto->size = static_cast<__u32>(tamano);
  if (ioctl(fd, HIDIOCGRDESC, bruto.get()) < 0) return std::nullopt;
  return LeerDescriptor(std::span<const std::uint8_t>(bruto->value, bruto->size));
}

class DatosHidraw : public DatosPreparados {
 public:
  explicit DatosHidraw(const DescripcionReportes& descripcion) : descripcion_(descripcion) {}
  std::optional<Capacidades> LeerCapacidades() override { return descripcion_.capacidades; }

 private:
  DescripcionReportes descripcion_;
};

class DispositivoHidraw : public Dispositivo {
 public:
  // `interrupcion`: an eventfd that, once signalled, ends every read.
  DispositivoHidraw(int fd, int interrupcion) : fd_(fd), interrupcion_(interrupcion) {
    // hidraw hands numbered reports over with their number and unnumbered ones without it.
    if (const auto descripcion = DescriptorDe(fd_)) numerados_ = descripcion->numerados;
  }
  ~DispositivoHidraw() override {
    close(fd_);
    close(interrupcion_);
  }
  DispositivoHidraw(const DispositivoHidraw&) = delete;
  DispositivoHidraw& operator=(const DispositivoHidraw&) = delete;

  std::optional<Atributos> LeerAtributos() override {
    hidraw_devinfo info{};
    if (ioctl(fd_, HIDIOCGRAWINFO, &info) < 0) return std::nullopt;
    return Atributos{static_cast<std::uint16_t>(info.vendor),
                     static_cast<std::uint16_t>(info.product)};
  }

  std::unique_ptr<DatosPreparados> ObtenerDatosPreparados() override {
    const auto descripcion = DescriptorDe(fd_);
    if (!descripcion) return nullptr;
    return std::make_unique<DatosHidraw>(*descripcion);
  }

  // hidraw takes the report number first even for unnumbered reports (then 0), as Windows does.
  bool Escribir(std::span<const std::uint8_t> reporte) override {
    ssize_t escritos;
    do {
      escritos = write(fd_, reporte.data(), reporte.size());
    } while (escritos < 0 && errno == EINTR);
    return escritos >= 0;
  }

  bool Leer(std::span<std::uint8_t> reporte, std::chrono::milliseconds limite) override {
    if (reporte.empty()) return false;
    const auto fin = Reloj::now() + limite;
    // Unnumbered reports arrive without their number: it goes in front, as 0.
    const std::span<std::uint8_t> destino = numerados_ ? reporte : reporte.subspan(1);
    if (!numerados_) reporte[0] = 0;
    for (;;) {
      const auto resta = std::chrono::ceil<std::chrono::milliseconds>(fin - Reloj::now());
      // The interruption is never read, so once signalled it ends this read and every later one.
      pollfd espera[2] = {{fd_, POLLIN, 0}, {interrupcion_, POLLIN, 0}};
      const int listos =
          poll(espera, 2, static_cast<int>(std::max<std::int64_t>(resta.count(), 0)));
      if (listos < 0) {
        if (errno == EINTR) continue;
        return false;
      }
      if (listos == 0) return false;                    // the time limit passed
      if (espera[1].revents != 0) return false;         // given up
      if (!(espera[0].revents & POLLIN)) return false;  // gone: unplugged or in error
      // hidraw answers a read of 0 bytes by dropping reports until one fills it: read at least one
      // byte, even when the report has no room for it.
      std::uint8_t sobrante = 0;
      const ssize_t leidos =
          destino.empty() ? read(fd_, &sobrante, 1) : read(fd_, destino.data(), destino.size());
      if (leidos >= 0) return true;
      if (errno != EAGAIN && errno != EINTR) return false;
      // Another reader took the report first: wait for the next one within the same limit.
    }
  }

  void Interrumpir() override {
    const std::uint64_t uno = 1;
    ssize_t escritos;
    do {
      escritos = write(interrupcion_, &uno, sizeof uno);
    } while (escritos < 0 && errno == EINTR);
  }

 private:
  int fd_;
  int interrupcion_;
  bool numerados_ = false;
};

}  // namespace

PlataformaHidraw::PlataformaHidraw(std::string directorioClase, std::string directorioDispositivos)
    : directorioClase_(std::move(directorioClase)),
      directorioDispositivos_(std::move(directorioDispositivos)) {}

std::unique_ptr<ListaInterfaces> PlataformaHidraw::ListarInterfaces() {
  std::vector<std::pair<unsigned, std::string>> encontrados;
  std::error_code error;
  for (std::filesystem::directory_iterator it(directorioClase_, error), fin; !error && it != fin;
       it.increment(error)) {
    const std::string nombre = it->path().filename().string();
    if (const auto numero = NumeroHidraw(nombre)) encontrados.emplace_back(*numero, nombre);
  }
  // A missing class directory (no hidraw support) is an empty list, not a failure.
  std::sort(encontrados.begin(), encontrados.end());
  std::vector<std::optional<std::string>> rutas;
  std::vector<std::optional<Atributos>> atributos;
  rutas.reserve(encontrados.size());
  for (const auto& [numero, nombre] : encontrados) {
    rutas.emplace_back(directorioDispositivos_ + "/" + nombre);
    atributos.push_back(AtributosDeUevent(std::filesystem::path(directorioClase_) / nombre));
  }
  return std::make_unique<ListaRutas>(std::move(rutas), std::move(atributos));
}

Resultado<std::unique_ptr<Dispositivo>> PlataformaHidraw::Abrir(const std::string& ruta) {
  // Non-blocking so a read never outlasts the poll that announced it.
  const int fd = open(ruta.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    const int error = errno;
    return FallaEnlace{MotivoDeErrno(error), std::strerror(error), ruta};
  }
  const int interrupcion = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (interrupcion < 0) {
    const int error = errno;
    close(fd);
    return FallaEnlace{Motivo::Sistema, std::strerror(error), ruta};
  }
  return std::unique_ptr<Dispositivo>(std::make_unique<DispositivoHidraw>(fd, interrupcion));
}

std::unique_ptr<Plataforma> PlataformaDelSistema() {
  return std::make_unique<PlataformaHidraw>();
}

}  // namespace ktz::links::hid
