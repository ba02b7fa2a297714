#include "banco_panel.h"

#ifdef KTZ_BANCO_EN_PRUEBAS
#include <gtest/gtest.h>
#endif

#include "protocol/comandos.h"

namespace ktz::pruebas {

// The panel goes before the folder of its settings.
BancoPanel::~BancoPanel() {
  panel_.reset();
#ifdef KTZ_BANCO_EN_PRUEBAS
  // Whatever the test did, the view only showed: the panel never read a slider back outside the
  // slider's own notification, nor gave one a value its range does not hold.
  EXPECT_EQ(vista.posicionesLeidasSinAviso, 0) << "the panel read a slider back from its view";
  EXPECT_EQ(vista.valoresFueraDeRango, 0) << "the panel set a slider past its range";
#endif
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
