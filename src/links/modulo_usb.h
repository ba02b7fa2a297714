#pragma once

#include <array>
#include <cstdint>

#include "links/deslizadores.h"
#include "settings/variables.h"
#include "ui/mensajes.h"

namespace ktz::links {

namespace hid {
class Plataforma;
}

// The controller as a USB HID device, 1562:2312. Commands travel as one output report each; an
// answer is the last byte of one input report. All input and output is synchronous.
class ModuloUSB {
 public:
  static constexpr std::uint16_t kVendedor = 0x1562;
  static constexpr std::uint16_t kProducto = 0x2312;
  static constexpr std::size_t kTamanoBuffer = 66;

  ModuloUSB(settings::Variables& variables, hid::Plataforma& plataforma, ui::Mensajes& mensajes,
            const Deslizadores& deslizadores);

  void AbrirUSB(bool mostrarMensaje);
  void CerrarUSB();
  bool USBConectado() const;

  bool EscribirReporte();
  bool LeerReporte(std::uint8_t& valor);

  std::uint8_t LeerPosicion(int canal);
  void EnviarPosicionServo(int canal, int posicion);
  void EnviarPosicion();
  void EnviarComandoInicio(int canal, int posicion);
  void EnviarVelocidad(int indiceVelocidad);
  std::uint8_t LeerInicioPWM(int canal);
  std::uint8_t LeerAnchoPWM(int canal);
  void EnviarInicioPWM(int canal, int valor);
  void EnviarAnchoPWM(int canal, int valor);
  void LeerID();
};

}  // namespace ktz::links
