#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace ktz::protocol {

// The controller drives this many servos, channels 0..27 (shown as 1..28).
inline constexpr int kCanales = 28;

// A command message: the letter, then its argument bytes. No length, terminator or checksum.
using Mensaje = std::vector<std::uint8_t>;

inline constexpr std::uint8_t kRetornoDeCarro = 13;

// Command letters.
inline constexpr std::uint8_t kLeerPosicion = 'P';
inline constexpr std::uint8_t kPosicionServo = 'S';
inline constexpr std::uint8_t kPosicionTodos = 'T';
inline constexpr std::uint8_t kComandoInicio = 'I';
inline constexpr std::uint8_t kVelocidad = 'A';
inline constexpr std::uint8_t kLeerInicioPwm = 'Q';
inline constexpr std::uint8_t kLeerAnchoPwm = 'R';
inline constexpr std::uint8_t kInicioPwm = 'O';
inline constexpr std::uint8_t kAnchoPwm = 'N';
inline constexpr std::uint8_t kLeerId = 'Z';

// The serial speeds in the order the controller numbers them: the speed index is the position.
inline constexpr std::array<std::string_view, 5> kVelocidades = {"9600", "19200", "38400", "57600",
                                                                 "115200"};
std::optional<int> IndiceVelocidad(std::string_view baudios);

// Converts an argument to the single byte it travels as. Values outside 0..255 cannot be sent and
// raise anfitrion::Falla("Desbordamiento"), never a silent wrap.
std::uint8_t AByte(int valor);

Mensaje LeerPosicion(int canal);                          // "P" canal
Mensaje EnviarPosicionServo(int canal, int posicion);     // "S" canal posicion
Mensaje EnviarPosicion(std::span<const int> posiciones);  // "T" + 28 posiciones
Mensaje EnviarPosicion(const std::array<std::uint8_t, kCanales>& posiciones);
Mensaje EnviarComandoInicio(int canal, int posicion);  // "I" canal posicion
Mensaje EnviarVelocidad(int indiceVelocidad);          // "A" indice
Mensaje LeerInicioPWM(int canal);                      // "Q" canal
Mensaje LeerAnchoPWM(int canal);                       // "R" canal
Mensaje EnviarInicioPWM(int canal, int valor);         // "O" canal valor
Mensaje EnviarAnchoPWM(int canal, int valor);          // "N" canal valor
Mensaje LeerID();                                      // "Z" 13

}  // namespace ktz::protocol
