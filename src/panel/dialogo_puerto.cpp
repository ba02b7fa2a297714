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
  Principal::Ocupado ocupado(principal_);
  const anfitrion::MensajesSinTormenta::Operacion operacion(principal_.Mensajes());
  settings::Variables& variables = principal_.Variables();
  settings::Funciones& funciones = principal_.Funciones();
  anfitrion::Eventos& eventos = principal_.Eventos();
  using settings::kArchivoConfiguracion;
  using settings::kSeccion;

  const int posicionPuerto = vista.PuertoSeleccionado();
  const int indiceVelocidad = vista.VelocidadSeleccionada();
  // With no speed picked the speed in force stays, and no speed command goes out.
  const std::string velocidad = indiceVelocidad >= 0 ? vista.TextoVelocidad() : variables.Baudios;

  funciones.EscribirIni(kArchivoConfiguracion, kSeccion, settings::kClavePuerto,
                        std::to_string(posicionPuerto + 1));
  funciones.EscribirIni(
      kArchivoConfiguracion, kSeccion, settings::kClaveBaudios,
      indiceVelocidad >= 0 ? std::string(settings::SinBlancos(velocidad)) : velocidad);
  variables.Baudios = velocidad;
  variables.Puerto = static_cast<std::int16_t>(posicionPuerto + 1);

  if (indiceVelocidad >= 0 && links::EnviaVelocidad(variables.Modo)) {
    links::Placa& placa = principal_.Placa();
    principal_.Avisar(placa, Operacion::EnviarVelocidad, placa.EnviarVelocidad(indiceVelocidad));
  }
  if (eventos.Terminando()) return vista.Cerrar(false);

  if (variables.Baudios != variables.BaudiosAnterior) {
    variables.BaudiosAnterior = velocidad;
    principal_.Mensajes().Mostrar(kTextoInicialice, kTituloInicializacion,
                                  anfitrion::Icono::Informacion);
    if (eventos.Terminando()) return vista.Cerrar(false);
  }

  principal_.Placa().Cerrar();
  principal_.AbrirPlaca();
  principal_.Leer_Posiciones();
  principal_.EnlaceCambiado();
  vista.Cerrar(true);
}

void DialogoPuerto::Command2_Click() {
  if (aceptando_ || vista_ == nullptr) return;
  vista_->Cerrar(false);
}

}  // namespace ktz::panel
