#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli/orden.h"
#include "cli/programa.h"
#include "links/ajustes_enlace.h"
#include "links/placa.h"
#include "links/resultado.h"
#include "poses/documento_json.h"
#include "protocol/comandos.h"
#include "settings/funciones.h"
#include "settings/perfil.h"
#include "settings/variables.h"

namespace ktz::cli {

using Json = nlohmann::ordered_json;
using links::Posiciones;

// The one way a run prints: a line of text, or with --json one JSON object (which always carries
// "demo"); a failure is one sentence on standard error, and for scripts an error object too.
class Salida {
 public:
  Salida(const Orden& orden, Recursos& recursos) : orden_(orden), r_(recursos) {}

  bool EnJson() const { return orden_.json; }
  // The result: `objeto` with --json, else `texto` as it stands. Returns 0.
  int Informar(cli::Json objeto, const std::string& texto);
  // A JSON object on standard output (with "demo" first).
  void Imprimir(cli::Json objeto);
  // One sentence on standard error and, with --json, {"ok": false, "error": ...}; returns `estado`.
  int Error(int estado, const std::string& frase);
  // A command without output: {"ok": true, "enlace": ...} for scripts, nothing else. Returns 0.
  int Hecho(const std::string& enlace);
  // One line on standard error that is not a failure (the demo's notice).
  void Avisar(const std::string& frase);

 private:
  const Orden& orden_;
  Recursos& r_;
};

// What every verb works with: the order, its output, the settings and the board, opened once.
class Contexto {
 public:
  Contexto(const Orden& orden, Recursos& recursos);
  ~Contexto();
  Contexto(const Contexto&) = delete;
  Contexto& operator=(const Contexto&) = delete;

  const Orden& orden;
  Recursos& recursos;
  Salida salida;

  // ---- Settings ----
  const links::AjustesEnlace& Ajustes() const { return ajustes_; }
  // Stores the values in one replace of the settings file; false when it could not be written.
  bool Anotar(const std::vector<settings::ValorPerfil>& valores);
  // The end of a sentence for settings that could not be written.
  std::string NoAnotado() const;

  // ---- The board ----
  // Whether the options and the settings choose USB.
  bool Usb() const;
  // Opens the board the options and the settings name; the exit status after printing why not.
  std::optional<int> AbrirPlaca();
  links::Placa& Placa() { return *placa_; }
  // A failure of the board, in one sentence naming what failed and where; returns 1.
  int FallaPlaca(const std::string& que, const links::FallaEnlace& falla);
  // Done: nothing printed but the JSON confirmation. Returns 0.
  int Hecho();
  // What was handed to the serial port leaves before the program closes it.
  void Vaciar();
  // The 28 positions, read one by one; the exit status after a failure's sentence.
  std::optional<int> LeerTodas(Posiciones& p);
  // The exit status when SIGINT or SIGTERM came, after saying so.
  std::optional<int> Interrumpido();

  // ---- Files ----
  // What stops a long read of a file: SIGINT or SIGTERM.
  poses::Interrupcion Interrupcion() const;
  // A file that cannot be used: its name and why (status 2), unless a signal stopped the reading.
  int FallaDeArchivo(const poses::FallaArchivo& falla);

 private:
  std::unique_ptr<settings::Funciones> funciones_;
  std::string archivo_;
  links::AjustesEnlace ajustes_;
  settings::Variables variablesSerie_;  // the serial board's port, speed and state
  std::unique_ptr<links::Placa> placa_;
};

}  // namespace ktz::cli
