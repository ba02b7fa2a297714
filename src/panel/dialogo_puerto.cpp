#include "panel/dialogo_puerto.h"

#include <string>

#include "links/nombre_puerto.h"
#include "links/por_modo.h"
#include "panel/textos.h"
#include "protocol/comandos.h"
#include "settings/texto.h"

namespace ktz::panel {

void DialogoPuerto::Form_Load(VistaPuerto& vista) {
  vista_ = &vista;
  vista.VaciarPuertos();
  for (int n = 1; n <= links::kPuertosSerie; ++n) {
    // The device behind the name, which the "Puertos" section of the settings may change.
    vista.AgregarPuerto(links::NombreCom(n), links::NombrePuerto(n, principal_.Puertos()));
  }
  vista.VaciarVelocidades();
  for (const auto velocidad : protocol::kVelocidades) {
    vista.AgregarVelocidad(std::string(velocidad));
  }

  settings::Variables& variables = principal_.Variables();
  // A number or speed no entry stands for (a hand-edited file) leaves that list unselected.
  const int puerto = variables.Puerto;
  vista.SeleccionarPuerto(puerto >= 1 && puerto <= links::kPuertosSerie ? puerto - 1 : -1);
  const auto indice = protocol::IndiceVelocidad(variables.Baudios);
  vista.SeleccionarVelocidad(indice ? *indice : -1);
  variables.BaudiosAnterior = variables.Baudios;
}

void DialogoPuerto::Command1_Click() {
  if (aceptando_ || vista_ == nullptr) return;
  aceptando_ = true;
  VistaPuerto& vista = *vista_;
  vista.HabilitarBotones(false);
  const int posicionPuerto = vista.PuertoSeleccionado();
  const int indiceVelocidad = vista.VelocidadSeleccionada();
  // With no speed picked the speed in force stays, and no speed command goes out.
  const std::string velocidad =
      indiceVelocidad >= 0 ? vista.TextoVelocidad() : principal_.Variables().Baudios;
  vista.Cerrar(principal_.AplicarPuerto(posicionPuerto + 1, indiceVelocidad, velocidad, true));
}

void DialogoPuerto::Command2_Click() {
  if (aceptando_ || vista_ == nullptr) return;
  vista_->Cerrar(false);
}

}  // namespace ktz::panel
