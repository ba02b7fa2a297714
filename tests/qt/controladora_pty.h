#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace ktz::pruebas {

// A controller at the far end of a pseudo-terminal, for driving the real serial control. Its own
// thread cuts the bytes it receives into command messages and answers each as `responder` says.
// By default it is a healthy board: 28 positions, "P" answers the position and a carriage return,
// "I" and "A" an acknowledgement.
class ControladoraPty {
 public:
  struct Respuesta {
    std::vector<std::pair<std::chrono::microseconds, std::string>> trozos;  // pause, then bytes
    bool cerrar = false;  // close the pty after these pieces: the cable is pulled
  };
  using Responder = std::function<Respuesta(const std::string& mensaje)>;

  ControladoraPty();
  ~ControladoraPty();
  ControladoraPty(const ControladoraPty&) = delete;
  ControladoraPty& operator=(const ControladoraPty&) = delete;

  // The device the panel opens.
  const std::string& Ruta() const { return ruta_; }

  // Replaces how messages are answered; call before the panel writes.
  void FijarResponder(Responder responder);
  // The healthy board's answer.
  Respuesta Sano(const std::string& mensaje);

  std::vector<std::string> Recibidos() const;
  // When each message's last byte was read, in order.
  std::vector<std::chrono::steady_clock::time_point> Llegadas() const;
  void OlvidarRecibidos();
  std::uint8_t Posicion(int canal) const;
  // The line speed the panel set on the terminal, in baud.
  int Baudios() const;
  // Bytes the board sends on its own, now.
  void Enviar(const std::string& bytes);

 private:
  void Bucle();
  void Atender(const std::string& mensaje);

  int maestro_ = -1;
  int esclavo_ = -1;  // held open so the master never reads as hung up between the panel's opens
  int despertar_[2] = {-1, -1};
  std::string ruta_;
  mutable std::mutex mutex_;
  Responder responder_;
  std::vector<std::string> recibidos_;
  std::vector<std::chrono::steady_clock::time_point> llegadas_;
  std::uint8_t posiciones_[28];
  std::string pendiente_;
  std::atomic<bool> cerrado_{false};
  std::thread hilo_;
};

}  // namespace ktz::pruebas
