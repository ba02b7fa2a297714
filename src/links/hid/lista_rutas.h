#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "links/hid/plataforma.h"

namespace ktz::links::hid {

// An enumeration taken whole when it was made: the device paths in order, nothing for an interface
// whose details could not be read.
class ListaRutas : public ListaInterfaces {
 public:
  explicit ListaRutas(std::vector<std::optional<std::string>> rutas) : rutas_(std::move(rutas)) {}

  bool Existe(int indice) override {
    return indice >= 0 && static_cast<std::size_t>(indice) < rutas_.size();
  }
  std::optional<std::string> RutaDispositivo(int indice) override {
    if (!Existe(indice)) return std::nullopt;
    return rutas_[static_cast<std::size_t>(indice)];
  }

 private:
  std::vector<std::optional<std::string>> rutas_;
};

}  // namespace ktz::links::hid
