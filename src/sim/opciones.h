#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "sim/controlador.h"
#include "sim/fallas.h"
#include "sim/hablador.h"

namespace ktz::sim {

// What the command line of ktz-servo28-sim asks for.
struct Opciones {
  bool ayuda = false;
  bool serie = false;
  bool uhid = false;
  bool comprobarVelocidad = false;
  std::uint64_t inundarTrasMensaje = 0;  // bytes of noise after each serial message
  bool traza = false;                    // every message received, one line each on stdout
  // Instead of the board, a device that is not it, on a pseudo-terminal.
  std::optional<Hablador> impostor;
  Configuracion configuracion;
  Fallas fallas;
};

// The command line without the program name. An error is a text that names the culprit.
std::variant<Opciones, std::string> LeerOpciones(std::span<const std::string_view> argumentos);

std::string TextoDeAyuda(std::string_view programa);

}  // namespace ktz::sim
