#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "cli/orden.h"
#include "cli/programa.h"

// The Model Context Protocol over standard input and output (JSON-RPC 2.0, one message a line),
// for AI assistants: each tool is one of the tool's verbs, its order made from the call's
// arguments and checked by the command line's rules, run in this process with its JSON result
// taken as a value; so it goes through the panel when one serves and to the board directly
// otherwise, with the same checks, limits and sentences.
namespace ktz::cli {

class Contexto;

// The protocol versions this server speaks, newest first; a client asking for another gets the
// newest.
inline constexpr const char* kVersionMcp = "2025-06-18";

// A line longer than this is refused and skipped.
inline constexpr std::size_t kLineaMcpMaxima = 1024 * 1024;

class SesionMcp {
 public:
  // `opciones`: the command line's global options (link, settings, demo, --direct, limits),
  // which every tool call keeps.
  SesionMcp(const Orden& opciones, Recursos& recursos);

  // One message in; the answer to write (one JSON line without its '\n'), or empty for a
  // notification or a client's answer.
  std::string Atender(std::string_view linea);

  // Tells whether the client has gone (closed both its pipes): a call still running, a playback
  // above all, stops as it would on a signal.
  void AlIrseElCliente(std::function<bool()> ido) { clienteIdo_ = std::move(ido); }

  // The answer to a line past kLineaMcpMaxima.
  static std::string LineaLarga();

 private:
  using Json = nlohmann::ordered_json;
  Json Herramientas();
  Json Llamar(const std::string& nombre, const Json& argumentos);
  // An order for `comando` with the server's global options and JSON output, nothing else.
  Orden Pedido(Comando comando) const;
  // Checks `orden` as the command line would and runs its verb; the tool result of its JSON
  // result.
  Json Correr(const Orden& orden);
  // Runs `hacer` on a Contexto of the server's options, past the search for the open panel (whose
  // failure is the result then); the tool result of the object it returns.
  Json EnContexto(const std::function<Json(Contexto&)>& hacer);
  Json Detener();
  Json EstadoPlaca();

  Orden opciones_;
  Recursos& recursos_;
  std::function<bool()> clienteIdo_;
};

// Serves the protocol until standard input ends (0), a signal comes (128 + its number) or
// standard output cannot be written (1).
int ServirMcp(const Orden& opciones, Recursos& recursos);

}  // namespace ktz::cli
