#include "banco_panel.h"

#include "protocol/comandos.h"

namespace ktz::pruebas {

// The panel goes before the folder of its settings.
BancoPanel::~BancoPanel() {
  panel_.reset();
}

void BancoPanel::Cargar() {
  panel_ = std::make_unique<panel::Principal>(variables, *funciones, eventos, mensajes, serie, hid,
                                              vista);
  vista.Conectar(*panel_);
  if (mandos) panel_->UsarMandos(*mandos);
  panel_->Form_Load();
}

std::vector<int> BancoPanel::ValoresDeslizadores() const {
  std::vector<int> valores;
  for (int i = 0; i < protocol::kCanales; ++i) valores.push_back(panel_->Valor(i));
  return valores;
}

}  // namespace ktz::pruebas
