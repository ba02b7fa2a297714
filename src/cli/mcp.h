#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "cli/orden.h"
#include "cli/programa.h"

// The Model Context Protocol over standard input and output (JSON-RPC 2.0, one message a line),
// for AI assistants: each tool is one of the tool's verbs, run with --json and its output kept,
// so it goes through the panel when one serves and to the board directly otherwise, with the same
// checks, limits and sentences.
namespace ktz::cli {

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
  // Runs the verb that `argumentos` (the verb and its arguments, without global options) name;
  // the tool result of its JSON output.
  Json Correr(std::vector<std::string> argumentos);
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
