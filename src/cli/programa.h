#pragma once

#include <functional>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "anfitrion/canal_local.h"
#include "anfitrion/eventos.h"
#include "cli/orden.h"
#include "cli/sistema.h"
#include "links/control_serie.h"
#include "links/hid/plataforma.h"

namespace ktz::cli {

// What a run needs of its host: the event layer, the serial control and the HID stack the links
// use (the platform's, or the virtual controller's in demo mode), and where things are.
struct Recursos {
  anfitrion::Eventos& eventos;
  links::ControlSerie& puertoSerie;
  // Tells the serial control which device each port number opens.
  std::function<void(const std::map<int, std::string>&)> fijarPuertos;
  links::hid::Plataforma& hid;
  std::function<std::vector<PuertoDelSistema>()> puertosDelSistema;
  // SIGINT or SIGTERM received so far (its number), else 0.
  std::function<int()> senal;
  // The folder of Conf.ini when --config names no file.
  std::string directorioConfiguracion;
  std::ostream& salida;
  std::ostream& errores;
  // The links reach the virtual controller, not a board: every output says so.
  bool demo = false;
  // Reaches this user's running panel: NadieEscucha when none serves. Null: never looked for.
  std::function<
      anfitrion::Resultado<std::unique_ptr<anfitrion::ClienteLocal>, anfitrion::FallaCanal>()>
      conectarPanel{};
  // Where the panel serves, for messages.
  std::string direccionPanel{};
  // Standard input, for "mcp": waits in the event loop until bytes come and appends them; false
  // at its end (or once a signal came). Null: a thread of the tool's own reads it.
  std::function<bool(std::string&)> leerEntrada{};
  // Whether the client at the other end of standard input and output has gone: its input has
  // ended and its output can no longer be written (an MCP client that closed both pipes). Null:
  // this host cannot tell.
  std::function<bool()> clienteIdo{};
  // Whether standard output's reader has closed its end, so that nothing written there will be
  // read: for a host that leaves standard input to the tool's own thread (leerEntrada null), which
  // then tells when the input ended; the client has gone once both hold. Null: this host cannot
  // tell.
  std::function<bool()> salidaCerrada{};
  // Serves the panel's local API at that same address, for "serve": YaServido when a live panel
  // serves there. Null: this host cannot serve.
  std::function<
      anfitrion::Resultado<std::unique_ptr<anfitrion::ServidorLocal>, anfitrion::FallaCanal>()>
      servirPanel{};
};

// Carries out an order; returns the exit status: 0 done, 1 the board failed (or a file, the
// settings or standard output could not be written), 2 wrong usage or an input file that cannot
// be used (nothing is sent then), 128 + the signal's number when SIGINT or SIGTERM stopped it.
int Ejecutar(const Orden& orden, Recursos& recursos);

// What takes a run's JSON result as a value instead of its printed line.
using ReceptorResultado = std::function<void(nlohmann::ordered_json)>;

// The same, with every JSON object the run would print (--json: its result, or its failure with
// the detail) handed to `receptor` instead; its sentences still go to standard error.
int Ejecutar(const Orden& orden, Recursos& recursos, ReceptorResultado receptor);

// Prints what reading the command line gave instead of an order (help, or a usage error and its
// JSON line); returns the exit status.
int InformarLectura(const LecturaOrden& lectura, std::ostream& salida, std::ostream& errores);

// Flushes standard output: a run whose output was lost (a full disc, a closed pipe) says so and
// does not end with 0.
int TerminarSalida(int estado, std::ostream& salida, std::ostream& errores);

// Reads the command line and carries it out.
int EjecutarLinea(const std::vector<std::string>& argumentos, Recursos& recursos);

}  // namespace ktz::cli
