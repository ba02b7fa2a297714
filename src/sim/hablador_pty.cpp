/*
 * Serves one non-board talker on the master side of a pseudo-terminal from its own thread. The
 * constructor opens the pair and starts Servir. Servir waits on the master and the Despertador
 * until the next send time. NMEA and noise send on a schedule kept in `proximo`, while the modem
 * only answers what it reads. The destructor stops the thread before closing the descriptors.
 */
#include "sim/hablador_pty.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <random>
#include <string_view>
#include <utility>

#include "sim/descriptores.h"
#include "sim/pty_crudo.h"

namespace ktz::sim {

namespace {

using Reloj = std::chrono::steady_clock;

// What a GPS receiver sends each fix.
constexpr std::string_view kNmea =
    "$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*47\r\n"
    "$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W*6A\r\n";
// 200 ms gives the five NMEA bursts a second that the help text promises.
constexpr auto kPeriodoNmea = std::chrono::milliseconds(200);
constexpr auto kPeriodoRuido = std::chrono::milliseconds(5);
constexpr std::string_view kOk = "OK\r\n";

void Escribir(int fd, std::string_view bytes) {
  // The line may be full while nobody reads: what does not fit is dropped, as on a real line.
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace

HabladorPty::HabladorPty(Hablador tipo) : tipo_(tipo) {
  try {
    auto par = AbrirParPty();
    maestro_ = par.maestro;
    esclavo_ = par.esclavo;
    rutaEsclavo_ = std::move(par.rutaEsclavo);
    // The thread starts last, once the descriptors and path are set, because Servir reads them at
    // once.
    hilo_ = std::thread([this] { Servir(); });
  } catch (...) {
    // Any failure, including a failure to start the thread, closes whatever was opened before the
    // exception leaves.
    Cerrar(maestro_);
    Cerrar(esclavo_);
    throw;
  }
}

HabladorPty::~HabladorPty() {
  // The flag is set before the ring, so the woken thread sees it when it checks the loop
  // condition. The join comes before the closes, so the thread never touches a closed descriptor.
  detener_ = true;
  despertador_.Tocar();
  if (hilo_.joinable()) hilo_.join();
  Cerrar(maestro_);
  Cerrar(esclavo_);
}

void HabladorPty::Servir() {
  // A fixed seed gives the same noise on every run.
  std::mt19937 azar(12345);
  auto proximo = Reloj::now();
  while (!detener_) {
    const bool habla = tipo_ != Hablador::Modem;
    pollfd vigilado{maestro_, POLLIN, 0};
    if (!despertador_.Esperar({&vigilado, 1},
                              habla ? std::optional<Reloj::time_point>(proximo) : std::nullopt)) {
      return;
    }
    if ((vigilado.revents & POLLIN) != 0) {
      std::array<char, 256> leido;
      const ssize_t n = ::read(maestro_, leido.data(), leido.size());
      if (n > 0) {
        // Every byte read is counted, whatever the kind of talker.
        recibidos_ += static_cast<std::size_t>(n);
        if (tipo_ == Hablador::Modem) Escribir(maestro_, kOk);
      }
    }
    // An early wake-up caused by input sends nothing; only an expired `proximo` does.
    if (!habla || Reloj::now() < proximo) continue;
    if (tipo_ == Hablador::Nmea) {
      Escribir(maestro_, kNmea);
      proximo += kPeriodoNmea;
    } else {
      std::array<char, 16> ruido;
      for (auto& b : ruido) b = static_cast<char>(azar());
      Escribir(maestro_, {ruido.data(), ruido.size()});
      proximo += kPeriodoRuido;
    }
    // After a stall, this keeps the loop from sending back-to-back bursts to catch up. For
    // example, a thread delayed 1 s sends one NMEA fix, not five in a row.
    proximo = std::max(proximo, Reloj::now());
  }
}

}  // namespace ktz::sim
