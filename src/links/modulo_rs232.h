#pragma once

#include <cstdint>
#include <string>

#include "links/control_serie.h"
#include "links/deslizadores.h"
#include "settings/variables.h"
#include "ui/eventos.h"
#include "ui/mensajes.h"

namespace ktz::links {

// The controller over an RS-232 port. Every operation catches its own failures: it shows its
// message where one is due and returns 0 or false; nothing else reaches the caller.
class ModuloRs232 {
 public:
  ModuloRs232(settings::Variables& variables, ControlSerie& puertoSerie, ui::Eventos& eventos,
              ui::Mensajes& mensajes, const Deslizadores& deslizadores);

  bool AbrirPuerto(bool mostrarMensaje);
  void CerrarPuerto();
  std::uint8_t LeerPosicion(int canal, bool mostrarTimeOut);
  void EnviarPosicionServo(int canal, int posicion);
  void EnviarPosicion();
  void EnviarComandoInicio(int canal, int posicion);
  void EnviarVelocidad(int indiceVelocidad);

  // True while an exchange waits for the controller's answer.
  bool EnIntercambio() const;
};

}  // namespace ktz::links
