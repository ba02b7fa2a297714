#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace ktz::sim {

enum class Enlace { Serie, Usb };

struct MensajeRecibido {
  std::vector<std::uint8_t> bytes;  // the letter, then its argument bytes
  Enlace enlace = Enlace::Serie;
  std::chrono::steady_clock::time_point instante;
};

// The messages the controller received, in order: every one, or the latest ones when a limit is
// set. Written by the transports' threads, read and awaited by tests.
class Registro {
 public:
  void Anotar(MensajeRecibido mensaje);
  // `observador` sees every message as it is noted, on the transport's thread. Set it before the
  // transports start.
  void AlAnotar(std::function<void(const MensajeRecibido&)> observador) {
    observador_ = std::move(observador);
  }
  // Keeps only the latest `maximo` messages, so a board that serves for hours holds bounded memory.
  // Counting and waiting still see every message.
  void Conservar(std::size_t maximo);
  // The messages kept, oldest first.
  std::vector<MensajeRecibido> Mensajes() const;
  // Every message received, kept or not.
  std::size_t Cantidad() const;
  // Blocks until at least `cantidad` messages have been received in all, or the limit passes.
  // True when they have.
  bool EsperarMensajes(std::size_t cantidad, std::chrono::steady_clock::time_point limite) const;
  bool EsperarMensajes(std::size_t cantidad, std::chrono::milliseconds limite) const {
    return EsperarMensajes(cantidad, std::chrono::steady_clock::now() + limite);
  }

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable llegada_;
  std::deque<MensajeRecibido> mensajes_;
  std::size_t maximo_ = SIZE_MAX;
  std::size_t total_ = 0;
  std::function<void(const MensajeRecibido&)> observador_;
};

// One line per received message: the link, the letter and the argument bytes in decimal
// ("rs232 S 4 200": channel 5 to position 200).
std::string LineaDeTraza(const MensajeRecibido& mensaje);

// Writes every message the record notes from now on to `flujo`, one line each, flushed at once so
// that a test reading the stream sees it as it happens. Set before the transports start.
void TrazarEn(Registro& registro, std::FILE* flujo);

}  // namespace ktz::sim
