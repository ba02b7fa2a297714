/*
 * Simulates how long a serial port takes to send what is written to it: each byte is given a
 * departure time after the one before, and OutBufferCount counts the bytes whose time has not yet
 * come. Acting as a FuentePosix with no descriptor, it offers the event loop the departure time of
 * the last queued byte through Revision, so a loop waiting for the buffer to drain wakes when it
 * has. Input always comes back empty. It stays registered with the event layer for its whole
 * lifetime.
 */
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "anfitrion/eventos.h"
#include "links/control_serie.h"
#include "plataforma/posix/fuente_posix.h"

namespace ktz::bench {

// A serial port whose output leaves at `baudios` in real time. It tells the event loop when the
// output it holds will have left, so waits on OutBufferCount block until then.
class LineaSimulada : public ktz::links::ControlSerie, public ktz::cli::FuentePosix {
 public:
  LineaSimulada(ktz::cli::EventosDescriptores& ev, int baudios) : ev_(ev), baudios_(baudios) {
    ev_.Agregar(*this);
  }
  ~LineaSimulada() override { ev_.Quitar(*this); }

  ktz::links::Resultado<void> CommPort(std::int16_t) override { return {}; }
  ktz::links::Resultado<void> Settings(const std::string&) override { return {}; }
  ktz::links::Resultado<void> InputLen(int) override { return {}; }
  bool PortOpen() const override { return abierto_; }
  ktz::links::Resultado<void> PortOpen(bool abrir) override {
    abierto_ = abrir;
    return {};
  }
  ktz::links::Resultado<void> Output(const std::string& bytes) override {
    const auto ahora = std::chrono::steady_clock::now();
    // New bytes queue behind any still leaving; on an idle line they start from now.
    auto sale = std::max(ahora, ultimo_);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      // Ten bit times per byte: at 9600 baud, 10,000,000,000 / 9600 gives 1,041,666 ns each.
      sale += std::chrono::nanoseconds(10'000'000'000LL / baudios_);
      salidas_.push_back(sale);
    }
    ultimo_ = sale;
    llegadas.push_back({sale, bytes});
    return {};
  }
  ktz::links::Resultado<std::string> Input() override { return std::string(); }
  ktz::links::Resultado<int> InBufferCount() const override { return 0; }
  ktz::links::Resultado<int> OutBufferCount() const override {
    const auto ahora = std::chrono::steady_clock::now();
    while (!salidas_.empty() && salidas_.front() <= ahora) salidas_.pop_front();
    return static_cast<int>(salidas_.size());
  }

  int Descriptor() const override { return -1; }
  void Atender(short) override {}
  std::optional<anfitrion::Instante> Revision() const override {
    (void)OutBufferCount();
    if (salidas_.empty()) return std::nullopt;
    return salidas_.back();
  }

  struct Llegada {
    anfitrion::Instante cuando;  // its last byte has left: the board has it
    std::string bytes;
  };
  std::vector<Llegada> llegadas;

 private:
  ktz::cli::EventosDescriptores& ev_;
  int baudios_;
  bool abierto_ = false;
  anfitrion::Instante ultimo_{};
  mutable std::deque<anfitrion::Instante> salidas_;
};

}  // namespace ktz::bench
