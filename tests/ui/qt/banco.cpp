#include "banco.h"

#include "protocol/comandos.h"

namespace ktz::pruebas {

// The window closes before the folder of its settings goes.
Banco::~Banco() {
  ventana_.reset();
}

void Banco::Cargar() {
  ventana_ = std::make_unique<ui::frmMain>(variables, *funciones, eventos, mensajes, serie, hid);
  if (mandos) ventana_->Logica().UsarMandos(*mandos);
  ventana_->Form_Load();
}

std::vector<int> Banco::ValoresDeslizadores() const {
  std::vector<int> valores;
  for (int i = 0; i < protocol::kCanales; ++i) valores.push_back(ventana_->Valor(i));
  return valores;
}

}  // namespace ktz::pruebas
