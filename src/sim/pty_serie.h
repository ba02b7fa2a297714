#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "sim/despertador.h"

namespace ktz::sim {

class Controlador;

struct OpcionesPty {
  // The board hears only at its own serial speed: while the line is set to another one (or the
  // controller was just told a new one) bytes each way are lost, as on a real line.
  bool comprobarVelocidad = false;
  // Called on the serving thread when the controller drops the line.
  std::function<void()> alCaer = nullptr;
  // After each message it handles, the board sends this many bytes of noise nobody asked for
  // (Inundar), as fast as the line takes them.
  std::uint64_t inundarTrasMensaje = 0;
};

// The controller behind a pseudo-terminal: the panel opens the slave path as its serial port.
// A thread of its own owns the master side, cuts the stream into messages and sends the
// controller's answers, each piece at its time. The slave is raw (no echo, no line editing, no
// CR/NL translation), and held open here too so that the line stays up between the panel's opens;
// like a real port it starts empty on every open by someone else (a moment after the open: the
// serving thread sees it come and empties the line before it sends anything more).
class PtySerie {
 public:
  // Throws std::system_error when no pseudo-terminal can be had.
  explicit PtySerie(Controlador& controlador, OpcionesPty opciones = {});
  ~PtySerie();

  PtySerie(const PtySerie&) = delete;
  PtySerie& operator=(const PtySerie&) = delete;

  const std::string& RutaEsclavo() const { return rutaEsclavo_; }
  // Sends bytes now, outside any exchange.
  void EnviarNoSolicitado(std::vector<std::uint8_t> bytes);
  // Sends `cantidad` bytes of noise without a carriage return, as fast as the line takes them,
  // after whatever is queued; none of it is held in memory ahead of time.
  void Inundar(std::uint64_t cantidad);
  // Bytes of noise still to go.
  std::uint64_t InundacionPendiente() const { return inundacion_; }
  // False once the controller dropped the line (the master is closed and the path is gone).
  bool Conectado() const { return conectado_; }
  // Stops serving and joins the thread; the line is closed. Idempotent.
  void Detener();

 private:
  void Servir();
  // Someone opened or closed the slave.
  void PuertoAbiertoOCerrado();

  Controlador& controlador_;
  OpcionesPty opciones_;
  int maestro_ = -1;
  int esclavo_ = -1;
  int vigia_ = -1;  // inotify on the slave: opens and closes by others
  Despertador despertador_;
  std::string rutaEsclavo_;
  std::atomic<bool> conectado_{true};
  std::atomic<std::uint64_t> inundacion_{0};
  std::mutex mutex_;
  bool detener_ = false;
  std::vector<std::vector<std::uint8_t>> noSolicitados_;
  std::thread hilo_;
};

}  // namespace ktz::sim
