/*
 * Builds the controller's command messages as byte vectors, each one a letter followed by its
 * argument bytes. Armar joins a letter to its arguments, and every argument passes through AByte
 * so it fits in one byte. The public builders only choose the letter and the arguments.
 */
#include "protocol/comandos.h"

#include <string>

#include "anfitrion/falla.h"

namespace ktz::protocol {

// Exact text match against kVelocidades: "38400" gives 2, while any other text, "38400 " included,
// gives nothing.
std::optional<int> IndiceVelocidad(std::string_view baudios) {
  for (std::size_t i = 0; i < kVelocidades.size(); ++i) {
    if (kVelocidades[i] == baudios) return static_cast<int>(i);
  }
  return std::nullopt;
}

std::uint8_t AByte(int valor) {
  // Range check before the cast, so 256 throws instead of becoming 0.
  if (valor < 0 || valor > 255) throw anfitrion::Falla("Desbordamiento");
  return static_cast<std::uint8_t>(valor);
}

namespace {
Mensaje Armar(std::uint8_t letra, std::initializer_list<int> argumentos) {
  Mensaje m;
  m.reserve(1 + argumentos.size());
  m.push_back(letra);
  for (int a : argumentos) m.push_back(AByte(a));
  return m;
}
}  // namespace

Mensaje LeerPosicion(int canal) {
  return Armar(kLeerPosicion, {canal});
}
Mensaje EnviarPosicionServo(int canal, int posicion) {
  return Armar(kPosicionServo, {canal, posicion});
}
Mensaje EnviarComandoInicio(int canal, int posicion) {
  return Armar(kComandoInicio, {canal, posicion});
}
Mensaje EnviarVelocidad(int indiceVelocidad) {
  return Armar(kVelocidad, {indiceVelocidad});
}
Mensaje LeerInicioPWM(int canal) {
  return Armar(kLeerInicioPwm, {canal});
}
Mensaje LeerAnchoPWM(int canal) {
  return Armar(kLeerAnchoPwm, {canal});
}
Mensaje EnviarInicioPWM(int canal, int valor) {
  return Armar(kInicioPwm, {canal, valor});
}
Mensaje EnviarAnchoPWM(int canal, int valor) {
  return Armar(kAnchoPwm, {canal, valor});
}
Mensaje LeerID() {
  return Armar(kLeerId, {kRetornoDeCarro});
}

// After the count check, each position goes through AByte, so 300 throws; the array overload needs
// neither check.
Mensaje EnviarPosicion(std::span<const int> posiciones) {
  if (posiciones.size() != kCanales) {
    throw anfitrion::Falla("Se esperaban " + std::to_string(kCanales) + " posiciones");
  }
  Mensaje m;
  m.reserve(1 + kCanales);
  m.push_back(kPosicionTodos);
  for (int p : posiciones) m.push_back(AByte(p));
  return m;
}

Mensaje EnviarPosicion(const std::array<std::uint8_t, kCanales>& posiciones) {
  Mensaje m;
  m.reserve(1 + kCanales);
  m.push_back(kPosicionTodos);
  m.insert(m.end(), posiciones.begin(), posiciones.end());
  return m;
}

}  // namespace ktz::protocol
