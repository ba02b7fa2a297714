#pragma once

#include <memory>
#include <vector>

#include "apoyo/banco_placa.h"
#include "dobles/vista_grabada.h"
#include "panel/principal.h"

namespace ktz::pruebas {

// The main window's behaviour on the recorded view and a virtual clock, wired to the virtual
// controller of BancoPlaca.
class BancoPanel : public BancoPlaca {
 public:
  ~BancoPanel();

  // Builds the panel and runs its start sequence.
  void Cargar();
  panel::Principal& Panel() { return *panel_; }
  std::vector<int> ValoresDeslizadores() const;

  dobles::VistaGrabada vista;
  // Game controllers the panel uses from its start, when set before Cargar.
  links::PlataformaMandos* mandos = nullptr;

 private:
  std::unique_ptr<panel::Principal> panel_;
};

}  // namespace ktz::pruebas
