#pragma once

#include <memory>
#include <vector>

#include "apoyo/banco_placa.h"
#include "ui/qt/frm_main.h"

namespace ktz::pruebas {

// The Qt main window on a virtual clock, wired to the virtual controller of BancoPlaca.
class Banco : public BancoPlaca {
 public:
  ~Banco();

  // Builds the main window and runs its start sequence.
  void Cargar();
  ui::frmMain& Ventana() { return *ventana_; }
  std::vector<int> ValoresDeslizadores() const;
  // Game controllers the panel uses from its start, when set before Cargar.
  links::PlataformaMandos* mandos = nullptr;

 private:
  std::unique_ptr<ui::frmMain> ventana_;
};

}  // namespace ktz::pruebas
