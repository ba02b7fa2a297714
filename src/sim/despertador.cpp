/*
 * A self-pipe wake-up for one serving thread. Tocar writes a byte to the pipe. Esperar polls the
 * pipe's read end together with up to four of the caller's descriptors, then empties the pipe, so
 * any number of rings before or during a wait wake it once.
 */
#include "sim/despertador.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <stdexcept>

#include "sim/descriptores.h"

namespace ktz::sim {

Despertador::Despertador() {
  int fds[2];
  // Both ends are non-blocking: a write to a full pipe fails instead of blocking Tocar, and the
  // drain loop in Esperar stops when the pipe is empty instead of hanging.
  if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) FallaSistema("pipe2");
  lectura_ = fds[0];
  escritura_ = fds[1];
}

Despertador::~Despertador() {
  Cerrar(lectura_);
  Cerrar(escritura_);
}

void Despertador::Tocar() {
  const std::uint8_t b = 1;
  // A full pipe already holds a wake-up; nothing is lost when this write fails.
  [[maybe_unused]] const auto n = ::write(escritura_, &b, 1);
}

bool Despertador::Esperar(std::span<pollfd> vigilados, std::optional<Reloj::time_point> hasta) {
  if (vigilados.size() > kMaxVigilados) throw std::length_error("Despertador: too many to watch");
  int espera = -1;
  if (hasta) {
    // The wait rounds up to whole milliseconds, so poll never returns before `hasta`: 1.2 ms left
    // gives 2. A deadline already past gives 0, and poll returns at once.
    const auto falta = std::chrono::ceil<std::chrono::milliseconds>(*hasta - Reloj::now());
    espera = static_cast<int>(std::max<std::int64_t>(0, falta.count()));
  }
  std::array<pollfd, kMaxVigilados + 1> fds{};
  fds[0] = {lectura_, POLLIN, 0};
  std::copy(vigilados.begin(), vigilados.end(), fds.begin() + 1);
  if (::poll(fds.data(), vigilados.size() + 1, espera) < 0) {
    // Cleared so the caller never acts on revents left from an earlier wait; EINTR is a signal and
    // counts as a wake-up.
    for (pollfd& v : vigilados) v.revents = 0;
    return errno == EINTR;
  }
  for (std::size_t i = 0; i < vigilados.size(); ++i) vigilados[i].revents = fds[i + 1].revents;
  if (fds[0].revents & POLLIN) {
    std::array<std::uint8_t, 64> basura;
    while (::read(lectura_, basura.data(), basura.size()) > 0) {
    }
  }
  return true;
}

}  // namespace ktz::sim
