#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "links/control_serie.h"

namespace ktz::pruebas {

// A serial line that notes each message written to it, with when, and answers every "P" with
// position 100 ("d", then CR): a board for programs that only need the panel's writes.
class LineaAnotada : public links::ControlSerie {
 public:
  struct Escrito {
    std::chrono::steady_clock::time_point cuando;
    std::string bytes;
  };

  links::Resultado<void> CommPort(std::int16_t) override { return {}; }
  links::Resultado<void> Settings(const std::string&) override { return {}; }
  links::Resultado<void> InputLen(int) override { return {}; }
  bool PortOpen() const override { return abierto_; }
  links::Resultado<void> PortOpen(bool abrir) override {
    abierto_ = abrir;
    return {};
  }
  links::Resultado<void> Output(const std::string& bytes) override {
    escritos.push_back({std::chrono::steady_clock::now(), bytes});
    if (!bytes.empty() && bytes[0] == 'P') entrada_ += "d\r";
    return {};
  }
  links::Resultado<std::string> Input() override { return std::exchange(entrada_, {}); }
  links::Resultado<int> InBufferCount() const override { return static_cast<int>(entrada_.size()); }
  links::Resultado<int> OutBufferCount() const override { return 0; }

  // The "S" messages written since message number `desde`.
  std::vector<Escrito> Movimientos(std::size_t desde = 0) const {
    std::vector<Escrito> s;
    for (std::size_t i = desde; i < escritos.size(); ++i) {
      if (!escritos[i].bytes.empty() && escritos[i].bytes[0] == 'S') s.push_back(escritos[i]);
    }
    return s;
  }

  std::vector<Escrito> escritos;

 private:
  bool abierto_ = false;
  std::string entrada_;
};

}  // namespace ktz::pruebas
