#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "links/configuracion_linea.h"
#include "links/control_serie.h"
#include "sim/analizador_serie.h"

namespace ktz::sim {

class Controlador;

// The virtual controller behind a serial control inside the process: every port number reaches
// it, nothing crosses the operating system, so the serial link works the same on any platform
// without a pseudo-terminal. Written bytes are cut into messages as the board's serial line does;
// the answers arrive as the board times them (its delays, split answers, bursts). When an answer
// falls due later, a thread of its own calls `despertar` at that moment, so a wait blocked in the
// event loop wakes for it. Members fail as a real control does, with the failure as a value.
class SerieEnProceso : public links::ControlSerie {
 public:
  using Reloj = std::chrono::steady_clock;

  // `despertar` must be safe to call from any thread; empty: late answers are seen at the next
  // look at the counts.
  explicit SerieEnProceso(Controlador& controlador, std::function<void()> despertar = {});
  ~SerieEnProceso() override;
  SerieEnProceso(const SerieEnProceso&) = delete;
  SerieEnProceso& operator=(const SerieEnProceso&) = delete;

  links::Resultado<void> CommPort(std::int16_t puerto) override;
  links::Resultado<void> Settings(const std::string& configuracion) override;
  links::Resultado<void> InputLen(int longitud) override;
  bool PortOpen() const override;
  links::Resultado<void> PortOpen(bool abrir) override;
  links::Resultado<void> Output(const std::string& bytes) override;
  links::Resultado<std::string> Input() override;
  links::Resultado<int> InBufferCount() const override;
  links::Resultado<int> OutBufferCount() const override;

  std::int16_t Puerto() const { return numero_; }
  const links::ConfiguracionLinea& Linea() const { return linea_; }

 private:
  struct Llegada {
    Reloj::time_point cuando;
    std::string bytes;
  };
  // Why the port cannot be used, when it is closed; the caller holds the lock.
  std::optional<links::FallaEnlace> Cerrado() const;
  // Moves the answers that have fallen due into the receive buffer; the caller holds the lock.
  void Entregar(Reloj::time_point ahora) const;
  void Avisar();

  Controlador& controlador_;
  std::function<void()> despertar_;
  std::int16_t numero_ = 0;
  links::ConfiguracionLinea linea_;
  int longitudLectura_ = 0;
  mutable bool abierto_ = false;            // a dropped line closes the port on any look at it
  std::optional<Reloj::time_point> caida_;  // when the line drops, once the board said it will
  mutable bool caido_ = false;              // it has: the port is gone for good
  AnalizadorSerie analizador_;

  mutable std::mutex mutex_;
  mutable std::condition_variable cambio_;
  mutable std::deque<Llegada> porLlegar_;
  mutable std::string recibidos_;
  Reloj::time_point ultimoPrevisto_{};
  bool detener_ = false;
  std::thread avisador_;  // started with the first answer that falls due later
};

}  // namespace ktz::sim
