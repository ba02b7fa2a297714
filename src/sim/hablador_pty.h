#pragma once

#include <atomic>
#include <string>
#include <thread>

#include "sim/despertador.h"
#include "sim/hablador.h"

namespace ktz::sim {

// One such device behind a pseudo-terminal; its slave path opens like any serial port. The slave
// is raw and held open here, so the line stays up between other programs' opens.
class HabladorPty {
 public:
  // Throws std::system_error when no pseudo-terminal can be had.
  explicit HabladorPty(Hablador tipo);
  ~HabladorPty();

  HabladorPty(const HabladorPty&) = delete;
  HabladorPty& operator=(const HabladorPty&) = delete;

  const std::string& RutaEsclavo() const { return rutaEsclavo_; }
  // Bytes it has been sent so far.
  std::size_t Recibidos() const { return recibidos_; }

 private:
  void Servir();

  Hablador tipo_;
  int maestro_ = -1;
  int esclavo_ = -1;
  std::string rutaEsclavo_;
  Despertador despertador_;
  std::atomic<bool> detener_{false};
  std::atomic<std::size_t> recibidos_{0};
  std::thread hilo_;
};

}  // namespace ktz::sim
