/*
 * Adapts the serial and USB modules to the Enlace interface and routes each call by Modo. The
 * adapters turn the modules' out-flag reads into optionals. EnlacePorModo rereads Modo at every
 * call, so changing Modo switches links without rebuilding anything. Enlaces owns both modules and
 * wires the adapters over them.
 */
#include "links/enlaces.h"

namespace ktz::links {

void EnlaceRs232::Abrir(bool mostrarMensaje) {
  // The serial adapter keeps no state of its own: the open's result goes into PuertoAbierto, which
  // Conectado reads back.
  variables_.PuertoAbierto = modulo_.AbrirPuerto(mostrarMensaje);
}

std::optional<std::uint8_t> EnlaceRs232::LeerPosicion(int canal) {
  bool leida = false;
  // false asks the module not to show its time-out message; only the `leida` flag tells a read
  // value from a failed read.
  const std::uint8_t valor = modulo_.LeerPosicion(canal, false, &leida);
  if (!leida) return std::nullopt;
  return valor;
}

void EnlaceRs232::EnviarPosicionServo(int canal, int posicion) {
  modulo_.EnviarPosicionServo(canal, posicion);
}

void EnlaceRs232::EnviarPosicion() {
  modulo_.EnviarPosicion();
}

void EnlaceRs232::EnviarComandoInicio(int canal, int posicion) {
  modulo_.EnviarComandoInicio(canal, posicion);
}

void EnlaceRs232::EnviarVelocidad(int indiceVelocidad) {
  modulo_.EnviarVelocidad(indiceVelocidad);
}

void EnlaceUSB::Abrir(bool mostrarMensaje) {
  modulo_.AbrirUSB(mostrarMensaje);
}

void EnlaceUSB::Cerrar() {
  modulo_.CerrarUSB();
}

bool EnlaceUSB::Conectado() const {
  return modulo_.USBConectado();
}

std::optional<std::uint8_t> EnlaceUSB::LeerPosicion(int canal) {
  bool leida = false;
  // As with the serial read, the returned byte means nothing unless `leida` was set.
  const std::uint8_t valor = modulo_.LeerPosicion(canal, &leida);
  if (!leida) return std::nullopt;
  return valor;
}

void EnlaceUSB::EnviarPosicionServo(int canal, int posicion) {
  modulo_.EnviarPosicionServo(canal, posicion);
}

void EnlaceUSB::EnviarPosicion() {
  modulo_.EnviarPosicion();
}

void EnlaceUSB::EnviarComandoInicio(int canal, int posicion) {
  modulo_.EnviarComandoInicio(canal, posicion);
}

void EnlaceUSB::EnviarVelocidad(int indiceVelocidad) {
  modulo_.EnviarVelocidad(indiceVelocidad);
}

bool EnlacePorModo::Conectado() const {
  return Elegido().Conectado();
}

std::optional<std::uint8_t> EnlacePorModo::LeerPosicion(int canal) {
  return Elegido().LeerPosicion(canal);
}

void EnlacePorModo::EnviarPosicionServo(int canal, int posicion) {
  Elegido().EnviarPosicionServo(canal, posicion);
}

void EnlacePorModo::EnviarComandoInicio(int canal, int posicion) {
  Elegido().EnviarComandoInicio(canal, posicion);
}

void EnlacePorModo::EnviarVelocidad(int indiceVelocidad) {
  // Speed alone is picked by two separate tests: Modo 0 sends it serial and Modo 1 sends it by
  // USB. Any other value sends it nowhere, though Elegido would route every other call to USB.
  if (UsaSerie(variables_)) serie_.EnviarVelocidad(indiceVelocidad);
  if (variables_.Modo == 1) usb_.EnviarVelocidad(indiceVelocidad);
}

// Members are built in declaration order: both modules first, then the adapters that hold
// references to them, then porModo_ over the adapters. Reordering the members in the header would
// hand out references to objects not yet built.
Enlaces::Enlaces(settings::Variables& variables, ControlSerie& puertoSerie,
                 anfitrion::Eventos& eventos, anfitrion::Mensajes& mensajes,
                 hid::Plataforma& plataforma, const Deslizadores& deslizadores)
    : serie_(variables, puertoSerie, eventos, mensajes, deslizadores),
      usb_(variables, plataforma, eventos, mensajes, deslizadores),
      enlaceSerie_(variables, serie_),
      enlaceUsb_(usb_),
      porModo_(variables, enlaceSerie_, enlaceUsb_) {}

}  // namespace ktz::links
