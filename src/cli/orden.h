#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace ktz::cli {

inline constexpr const char* kPrograma = "ktz-servo28-cli";

enum class Comando {
  Puertos,       // ports
  Buscar,        // scan [--save]
  Leer,          // get [CH...]
  Fijar,         // set CH=POS...
  Todos,         // all POS... | --pose FILE
  Inicio,        // store [--pose FILE]
  Velocidad,     // speed BAUD
  Pwm,           // pwm [CH [START WIDTH]]
  Id,            // id
  PoseGuardar,   // pose save FILE
  PoseCargar,    // pose load FILE
  Reproducir,    // play FILE [--loop N]
  Grabar,        // record: the open panel starts a take
  TerminarToma,  // record-stop [FILE]: it ends, its steps as a sequence
  Mcp,           // mcp: the Model Context Protocol on standard input and output
  Servir,        // serve [--play FILE [--loop N]]: the panel without a window
};

// A channel as the command line gives it: a number, always taken as the channel's number, or a
// name, which the channels' settings resolve once they are read.
struct CanalDado {
  int numero = 0;      // 1..28; 0 when given by name
  std::string nombre;  // as typed
  bool operator==(const CanalDado&) const = default;
};

// What the command line asked for, checked: channels are 1..28 or a name, positions 1..255,
// speeds one of the five, PWM values 0..255.
struct Orden {
  // Global options.
  bool usb = false;
  std::string puerto;   // "COMn" or a device; empty: from the settings
  std::string baudios;  // empty: from the settings
  std::string config;   // the settings file; empty: the panel's own
  bool demo = false;
  bool directo = false;  // the board opened by the tool itself, never through the panel
  bool json = false;
  bool ignorarLimites = false;  // the channels' limits do not hold for this command

  Comando comando = Comando::Leer;
  bool guardar = false;                                 // scan --save
  std::vector<CanalDado> canales;                       // get, pwm
  std::vector<std::pair<CanalDado, int>> asignaciones;  // set: channel, position
  std::vector<int> posiciones;                          // all: 1 or 28 positions
  std::string archivo;         // --pose FILE, pose save/load FILE, play FILE, serve --play FILE,
                               // record-stop FILE
  std::string nuevaVelocidad;  // speed BAUD
  int vueltas = 1;             // play and serve --play: --loop N; 0: until stopped
  std::optional<int> pwmInicio;
  std::optional<int> pwmAncho;
};

// The outcome of reading the command line: an order to carry out, or text to print and the exit
// status (0 after --help, 2 for wrong usage).
struct LecturaOrden {
  std::optional<Orden> orden;
  int salida = 0;
  std::string texto;
  bool aErrores = false;  // the text goes to standard error
  // With --json among the arguments, a usage error also as one JSON line for standard output.
  std::string json;
};

// `argumentos` without the program's name.
LecturaOrden LeerOrden(const std::vector<std::string>& argumentos);

// A channel given as text: digits, with a sign or not, are its number whatever a channel is
// called; any other text is a name. Nothing, with the usage error's sentence in `porque`, when
// the text is empty or a number too long for one.
std::optional<CanalDado> CanalDeTexto(const std::string& texto, std::string& porque);

// The rules an order keeps however it was made, from a command line or from an MCP call: its
// channels 1..28 or a name, positions 1..255, one or 28 of them, PWM values 0..255, a known
// speed, the port, what serve admits. The first broken, as a usage error says it; else nothing.
std::optional<std::string> ComprobarOrden(const Orden& orden);

}  // namespace ktz::cli
