#pragma once

#include <vector>

#include "panel/mandos.h"
#include "panel/vista_mando.h"

namespace ktz::panel {

class Principal;

// The game controllers' window ("Mando..."): the controllers present, the mappings (channel,
// controller, axis, direction), a channel to map with its direction, "Aprender" (the next control
// that moves far enough is taken for that channel; pressed again it cancels) and "Quitar" (the
// mapping selected goes). Every change is saved at once (Mandos). The list follows controllers
// plugged in or unplugged while it is open; a mapped controller that is gone shows as such.
class VentanaMando {
 public:
  VentanaMando(Principal& principal, Mandos& mandos);
  ~VentanaMando();
  VentanaMando(const VentanaMando&) = delete;
  VentanaMando& operator=(const VentanaMando&) = delete;

  void Form_Load(VistaMando& vista);
  void Aprender_Click();
  void Quitar_Click();
  void Cerrar_Click();  // "Cerrar", Escape and the close box: a learning in progress ends
  // The channels' names changed.
  void CanalesCambiados();
  bool Abierta() const { return vista_ != nullptr; }

  // The text of a mapping's line, and the lines shown (for the tests and the API).
  std::vector<std::string> LineasAsignaciones() const;
  std::vector<std::string> LineasMandos() const;

 private:
  void Mostrar();
  std::vector<int> CanalesAsignados() const;

  Principal& principal_;
  Mandos& mandos_;
  VistaMando* vista_ = nullptr;
};

}  // namespace ktz::panel
