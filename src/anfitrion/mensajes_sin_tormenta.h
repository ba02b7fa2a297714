#pragma once

#include <set>
#include <string>

#include "anfitrion/mensajes.h"

namespace ktz::anfitrion {

// Message boxes that never storm the user, over the front end's own. A box never opens while
// another is open: a failure met while the user reads one (in a handler run by the box's own
// event loop) is dropped, not queued. And within one user operation (a refresh, a store of start
// positions, a dialog's acceptance) a text already shown is not shown again, so a link lost half
// way shows one box, not one per channel. Outside any operation every text shows.
class MensajesSinTormenta : public Mensajes {
 public:
  explicit MensajesSinTormenta(Mensajes& destino) : destino_(destino) {}

  void Mostrar(const std::string& texto, const std::string& titulo, Icono icono) override;

  // One user operation, for as long as it lives. Operations nest; the outermost one counts, so a
  // dialog's acceptance that refreshes the window is still one operation.
  class Operacion {
   public:
    explicit Operacion(MensajesSinTormenta& mensajes);
    ~Operacion();
    Operacion(const Operacion&) = delete;
    Operacion& operator=(const Operacion&) = delete;

   private:
    MensajesSinTormenta& mensajes_;
  };

  // Boxes dropped so far: one was open, or the operation had shown the text already.
  int Descartados() const { return descartados_; }

 private:
  Mensajes& destino_;
  bool abierto_ = false;
  int operaciones_ = 0;
  std::set<std::string> vistos_;  // the texts shown in the current operation
  int descartados_ = 0;
};

}  // namespace ktz::anfitrion
