#pragma once

#include <poll.h>

#include <chrono>
#include <optional>
#include <span>

namespace ktz::sim {

// Wakes a serving thread that blocks in poll(): any thread rings it, the serving thread waits on
// it together with its own descriptors. A self-pipe, so that a wake-up rung before the thread
// sleeps is not lost.
class Despertador {
 public:
  using Reloj = std::chrono::steady_clock;
  static constexpr std::size_t kMaxVigilados = 4;

  // Throws std::system_error when no pipe can be had.
  Despertador();
  ~Despertador();

  Despertador(const Despertador&) = delete;
  Despertador& operator=(const Despertador&) = delete;

  // Safe from any thread, as often as wanted.
  void Tocar();

  // Blocks until a wake-up, an event on one of `vigilados` (their revents are filled in; at most
  // kMaxVigilados) or `hasta` (none: no limit). Wake-ups are consumed. A signal counts as a
  // wake-up. False when poll fails for good: the thread has nothing left to wait on.
  bool Esperar(std::span<pollfd> vigilados, std::optional<Reloj::time_point> hasta);

 private:
  int lectura_ = -1;
  int escritura_ = -1;
};

}  // namespace ktz::sim
