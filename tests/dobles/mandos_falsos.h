#pragma once

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "links/mandos.h"

namespace ktz::dobles {

// Game controllers in memory: the test plugs, unplugs and moves them; each change reaches the
// listener at once, as the event loop would hand it over. Staged on the virtual clock with
// EventosFalsos::Programar, they land between the ramps' frames like real ones.
class MandosFalsos : public links::PlataformaMandos {
 public:
  std::vector<links::DatosMando> Listar() override {
    ++listados;
    return presentes;
  }
  void Escuchar(links::OyenteMandos* oyente) override { oyente_ = oyente; }
  void Seguir(const std::set<std::string>& ids, bool conexiones) override {
    seguidos = ids;
    this->conexiones = conexiones;
  }

  void Conectar(const links::DatosMando& mando) {
    presentes.push_back(mando);
    if (oyente_) oyente_->MandosCambiados();
  }
  void Desconectar(const std::string& id) {
    std::erase_if(presentes, [&](const auto& m) { return m.id == id; });
    if (oyente_) oyente_->MandosCambiados();
  }
  // The axis moves to `valor`; the system reports only a change.
  void Mover(const std::string& id, int codigo, int valor) {
    for (auto& m : presentes) {
      if (m.id != id) continue;
      for (auto& e : m.ejes) {
        if (e.codigo != codigo || e.valor == valor) continue;
        e.valor = valor;
        if (oyente_) oyente_->EjeMovido(id, codigo, valor);
      }
    }
  }
  bool Escuchado() const { return oyente_ != nullptr; }

  std::vector<links::DatosMando> presentes;
  std::set<std::string> seguidos;
  bool conexiones = false;
  int listados = 0;

 private:
  links::OyenteMandos* oyente_ = nullptr;
};

// A pad with two sticks' X and Y (-32768..32767) and a trigger (0..255), all at rest.
inline links::DatosMando PadDePrueba(const std::string& id = "045e:028e Pad de prueba") {
  return {id,
          "Pad de prueba",
          {{0, "X", -32768, 32767, 0},
           {1, "Y", -32768, 32767, 0},
           {2, "Z", 0, 255, 0},
           {3, "RX", -32768, 32767, 0}}};
}

}  // namespace ktz::dobles
