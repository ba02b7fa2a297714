#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "sim/despertador.h"

namespace ktz::sim {

class Controlador;

// The controller as a real kernel HID device through /dev/uhid: bus USB, 1562:2312, one 64-byte
// input and one 64-byte output report, no report ids. The kernel gives it a hidraw node that the
// panel finds and opens like the board itself. A thread of its own answers the output reports.
class UhidDispositivo {
 public:
  static constexpr int kLargoReporte = 64;

  // Throws std::system_error when the device cannot be made (no /dev/uhid, no permission).
  // `alCaer` runs on the serving thread when the controller drops its link.
  explicit UhidDispositivo(Controlador& controlador, const std::string& ruta = "/dev/uhid",
                           std::function<void()> alCaer = {});
  ~UhidDispositivo();

  UhidDispositivo(const UhidDispositivo&) = delete;
  UhidDispositivo& operator=(const UhidDispositivo&) = delete;

  // False once the device was destroyed: the controller dropped its link, or Detener.
  bool Conectado() const { return conectado_; }
  // Destroys the device and joins the thread. Idempotent.
  void Detener();

 private:
  void Servir();
  void Destruir();

  Controlador& controlador_;
  std::function<void()> alCaer_;
  int fd_ = -1;
  Despertador despertador_;
  std::atomic<bool> conectado_{false};
  std::mutex mutex_;
  bool detener_ = false;
  std::thread hilo_;
};

}  // namespace ktz::sim
