#include "sim/uhid.h"

#include <fcntl.h>
#include <linux/uhid.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <deque>
#include <optional>
#include <span>
#include <system_error>
#include <utility>
#include <vector>

#include "sim/controlador.h"
#include "sim/descriptores.h"

namespace ktz::sim {

namespace {

using Reloj = std::chrono::steady_clock;

// Vendor-defined page; 64 bytes in, 64 bytes out; no report ids.
constexpr std::uint8_t kDescriptor[] = {
    0x06, 0x00, 0xFF,  // Usage Page (Vendor 0xFF00)
    0x09, 0x01,        // Usage (1)
    0xA1, 0x01,        // Collection (Application)
    0x15, 0x00,        //   Logical Minimum (0)
    0x26, 0xFF, 0x00,  //   Logical Maximum (255)
    0x75, 0x08,        //   Report Size (8)
    0x95, 0x40,        //   Report Count (64)
    0x09, 0x01,        //   Usage (1)
    0x81, 0x02,        //   Input (Data, Variable, Absolute)
    0x95, 0x40,        //   Report Count (64)
    0x09, 0x01,        //   Usage (1)
    0x91, 0x02,        //   Output (Data, Variable, Absolute)
    0xC0,              // End Collection
};

bool Enviar(int fd, const uhid_event& ev) {
  return ::write(fd, &ev, sizeof ev) == static_cast<ssize_t>(sizeof ev);
}

struct Pendiente {
  Reloj::time_point cuando;
  std::vector<std::uint8_t> reporte;  // report number first, as the model gives it
};

}  // namespace

UhidDispositivo::UhidDispositivo(Controlador& controlador, const std::string& ruta,
                                 std::function<void()> alCaer)
    : controlador_(controlador), alCaer_(std::move(alCaer)) {
  try {
    fd_ = ::open(ruta.c_str(), O_RDWR | O_CLOEXEC | O_NONBLOCK);
    if (fd_ < 0) FallaSistema(ruta.c_str());
    uhid_event ev{};
    ev.type = UHID_CREATE2;
    std::strncpy(reinterpret_cast<char*>(ev.u.create2.name), "KTZ-Servo 28 (virtual)",
                 sizeof ev.u.create2.name - 1);
    std::strncpy(reinterpret_cast<char*>(ev.u.create2.phys), "ktz-servo28-sim",
                 sizeof ev.u.create2.phys - 1);
    ev.u.create2.rd_size = sizeof kDescriptor;
    ev.u.create2.bus = BUS_USB;
    ev.u.create2.vendor = 0x1562;
    ev.u.create2.product = 0x2312;
    ev.u.create2.version = 0x0100;
    std::memcpy(ev.u.create2.rd_data, kDescriptor, sizeof kDescriptor);
    if (!Enviar(fd_, ev)) FallaSistema("UHID_CREATE2");
    conectado_ = true;
    hilo_ = std::thread([this] { Servir(); });
  } catch (...) {
    Destruir();
    throw;
  }
}

UhidDispositivo::~UhidDispositivo() {
  Detener();
}

void UhidDispositivo::Destruir() {
  if (fd_ >= 0 && conectado_) {
    uhid_event ev{};
    ev.type = UHID_DESTROY;
    Enviar(fd_, ev);
  }
  conectado_ = false;
  // Closing the file would destroy the device too; the explicit event keeps it orderly.
  Cerrar(fd_);
}

void UhidDispositivo::Detener() {
  {
    std::lock_guard lock(mutex_);
    detener_ = true;
  }
  despertador_.Tocar();
  if (hilo_.joinable()) hilo_.join();
  Destruir();
}

void UhidDispositivo::Servir() {
  std::deque<Pendiente> pendientes;
  bool destruirAlVaciar = false;

  auto atender = [&](const std::uint8_t* datos, std::size_t largo) {
    // Without report ids the kernel still hands a hidraw write over with its report number 0 in
    // front: the payload is what follows it.
    if (largo == kLargoReporte + 1 && datos[0] == 0) {
      ++datos;
      --largo;
    }
    const RespuestaUsb r = controlador_.AtenderUsb(std::span(datos, largo), kLargoReporte + 1);
    const auto cuando = Reloj::now() + r.retardo;
    for (const auto& rep : r.reportes) pendientes.push_back({cuando, rep});
    if (r.desconectar) destruirAlVaciar = true;
  };

  for (;;) {
    {
      std::lock_guard lock(mutex_);
      if (detener_) return;
    }
    const auto ahora = Reloj::now();
    while (fd_ >= 0 && !pendientes.empty() && pendientes.front().cuando <= ahora) {
      const auto& rep = pendientes.front().reporte;
      uhid_event ev{};
      ev.type = UHID_INPUT2;
      // The model's report carries the report number first; the kernel wants the data alone.
      const std::size_t largo = std::min<std::size_t>(rep.size() - 1, kLargoReporte);
      ev.u.input2.size = kLargoReporte;
      std::copy_n(rep.begin() + 1, largo, ev.u.input2.data);
      Enviar(fd_, ev);
      pendientes.pop_front();
    }
    if (fd_ >= 0 && destruirAlVaciar && pendientes.empty()) {
      Destruir();
      if (alCaer_) alCaer_();
    }

    std::optional<Reloj::time_point> despertarEn;
    if (!pendientes.empty()) despertarEn = pendientes.front().cuando;
    pollfd dispositivo{fd_, POLLIN, 0};
    std::span<pollfd> vigilados;
    if (fd_ >= 0) vigilados = std::span(&dispositivo, 1);
    if (!despertador_.Esperar(vigilados, despertarEn)) return;
    if (vigilados.empty() || !(dispositivo.revents & (POLLIN | POLLHUP | POLLERR))) continue;

    uhid_event ev{};
    const auto n = ::read(fd_, &ev, sizeof ev);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    if (n <= 0) {
      Destruir();
      continue;
    }
    switch (ev.type) {
      case UHID_OUTPUT:
        if (ev.u.output.rtype == UHID_OUTPUT_REPORT && !destruirAlVaciar) {
          atender(ev.u.output.data, std::min<std::size_t>(ev.u.output.size, UHID_DATA_MAX));
        }
        break;
      case UHID_GET_REPORT: {
        // The board has no feature reports.
        uhid_event r{};
        r.type = UHID_GET_REPORT_REPLY;
        r.u.get_report_reply.id = ev.u.get_report.id;
        r.u.get_report_reply.err = EIO;
        Enviar(fd_, r);
        break;
      }
      case UHID_SET_REPORT: {
        // An output report set through the control pipe is a message all the same.
        const bool salida = ev.u.set_report.rtype == UHID_OUTPUT_REPORT;
        if (salida && !destruirAlVaciar) {
          atender(ev.u.set_report.data, std::min<std::size_t>(ev.u.set_report.size, UHID_DATA_MAX));
        }
        uhid_event r{};
        r.type = UHID_SET_REPORT_REPLY;
        r.u.set_report_reply.id = ev.u.set_report.id;
        r.u.set_report_reply.err = salida ? 0 : EIO;
        Enviar(fd_, r);
        break;
      }
      default:  // start, stop, open, close: nothing to do
        break;
    }
  }
}

}  // namespace ktz::sim
