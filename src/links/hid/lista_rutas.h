#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "links/hid/plataforma.h"

namespace ktz::links::hid {

// An enumeration taken whole when it was made: the device paths in order, nothing for an interface
// whose details could not be read; and the numbers the system lists for each, where it does.
class ListaRutas : public ListaInterfaces {
 public:
  explicit ListaRutas(std::vector<std::optional<std::string>> rutas,
                      std::vector<std::optional<Atributos>> atributos = {})
      : rutas_(std::move(rutas)), atributos_(std::move(atributos)) {}

  bool Existe(int indice) override {
    return indice >= 0 && static_cast<std::size_t>(indice) < rutas_.size();
  }
  std::optional<std::string> RutaDispositivo(int indice) override {
    if (!Existe(indice)) return std::nullopt;
    return rutas_[static_cast<std::size_t>(indice)];
  }
  std::optional<Atributos> AtributosListados(int indice) override {
    if (indice < 0 || static_cast<std::size_t>(indice) >= atributos_.size()) return std::nullopt;
    return atributos_[static_cast<std::size_t>(indice)];
  }

 private:
  std::vector<std::optional<std::string>> rutas_;
  std::vector<std::optional<Atributos>> atributos_;
};

}  // namespace ktz::links::hid
