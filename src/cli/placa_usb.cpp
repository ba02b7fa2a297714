/*
 * Wraps a ModuloUSB link as a Placa, forwarding each call and turning any message the link leaves
 * in mensajes_ into falla_. Commands that get no answer end in Sigue. Sigue also fails when the
 * link no longer reports the controller as connected. PWM reads go through LeerParametro, which
 * checks a 0 with a position read. Like the serial board, the link reads positions back through
 * Valor.
 */
#include "cli/placa_usb.h"

namespace ktz::cli {

namespace {
// Used unformatted by Sigue, unlike Abrir's message, which goes through Detalle.
constexpr const char* kPerdida = "la controladora USB dejó de responder";
}

PlacaUsb::PlacaUsb(links::hid::Plataforma& plataforma, anfitrion::Eventos& eventos)
    : link_(variables_, plataforma, eventos, mensajes_, *this) {
  variables_.Modo = 1;
}

PlacaUsb::~PlacaUsb() {
  // Closed here while variables_ and mensajes_, which the link refers to, are still alive.
  link_.CerrarUSB();
}

int PlacaUsb::Valor(int indice) const {
  return posiciones_.at(static_cast<std::size_t>(indice));
}

bool PlacaUsb::SinMensaje() {
  const auto texto = mensajes_.Tomar();
  if (!texto) return true;
  falla_ = Detalle(*texto);
  return false;
}

bool PlacaUsb::Sigue() {
  if (!SinMensaje()) return false;
  // A link message takes precedence; only a silent loss of the connection gets kPerdida.
  if (link_.USBConectado()) return true;
  falla_ = kPerdida;
  return false;
}

bool PlacaUsb::Abrir() {
  link_.AbrirUSB(true);
  if (!SinMensaje()) return false;
  if (!link_.USBConectado()) {
    falla_ = Detalle("No se detecta la controladora");
    return false;
  }
  return true;
}

std::optional<std::uint8_t> PlacaUsb::LeerPosicion(int canal) {
  bool leida = false;
  const std::uint8_t valor = link_.LeerPosicion(canal, &leida);
  if (!SinMensaje()) return std::nullopt;
  if (!leida) {
    falla_ = "la controladora no respondió por USB";
    return std::nullopt;
  }
  return valor;
}

bool PlacaUsb::EnviarPosicionServo(int canal, int posicion) {
  link_.EnviarPosicionServo(canal, posicion);
  return Sigue();
}

bool PlacaUsb::EnviarPosicion(const std::array<std::uint8_t, kCanales>& posiciones) {
  // Stored before the send, since the link reads them through Valor.
  posiciones_ = posiciones;
  link_.EnviarPosicion();
  return Sigue();
}

bool PlacaUsb::EnviarComandoInicio(int canal, int posicion) {
  link_.EnviarComandoInicio(canal, posicion);
  return Sigue();
}

bool PlacaUsb::EnviarVelocidad(int indiceVelocidad) {
  link_.EnviarVelocidad(indiceVelocidad);
  return Sigue();
}

template <typename Leer>
std::optional<std::uint8_t> PlacaUsb::LeerParametro(int canal, Leer leer) {
  const std::uint8_t valor = leer();
  if (!SinMensaje()) return std::nullopt;
  // A 0 may be a failed read. A position read of the same channel decides: if it fails, its falla_
  // stands and nothing is returned; if it succeeds, the 0 is taken as real and the position itself
  // is discarded.
  if (valor == 0 && !LeerPosicion(canal)) return std::nullopt;
  return valor;
}

std::optional<std::uint8_t> PlacaUsb::LeerInicioPWM(int canal) {
  return LeerParametro(canal, [&] { return link_.LeerInicioPWM(canal); });
}

std::optional<std::uint8_t> PlacaUsb::LeerAnchoPWM(int canal) {
  return LeerParametro(canal, [&] { return link_.LeerAnchoPWM(canal); });
}

bool PlacaUsb::EnviarInicioPWM(int canal, int valor) {
  link_.EnviarInicioPWM(canal, valor);
  return Sigue();
}

bool PlacaUsb::EnviarAnchoPWM(int canal, int valor) {
  link_.EnviarAnchoPWM(canal, valor);
  return Sigue();
}

}  // namespace ktz::cli
