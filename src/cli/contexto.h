#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "api/protocolo.h"
#include "cli/orden.h"
#include "cli/placa_panel.h"
#include "cli/programa.h"
#include "links/ajustes_enlace.h"
#include "links/canales.h"
#include "links/placa.h"
#include "links/reglas_canales.h"
#include "links/resultado.h"
#include "poses/documento_json.h"
#include "poses/limites.h"
#include "protocol/comandos.h"
#include "settings/funciones.h"
#include "settings/perfil.h"
#include "settings/variables.h"

namespace ktz::cli {

using Json = nlohmann::ordered_json;
using links::Posiciones;

using api::NombreJson;

// Text for a terminal: each line as anfitrion::TextoVisible shows it (a name or a step out of a
// file may hold control sequences), the line breaks kept.
std::string ParaTerminal(std::string_view texto);

// The one way a run prints: a line of text, or with --json one JSON object (which always carries
// "demo"); a failure is one sentence on standard error, and for scripts an error object too.
class Salida {
 public:
  Salida(const Orden& orden, Recursos& recursos)
      : orden_(orden), r_(recursos), demo_(recursos.demo) {}

  // From now on each JSON object goes to `receptor` as it is, never to standard output: for a
  // caller in this process (the MCP server), which takes the result as a value. The sentences for
  // standard error still go there.
  void EntregarA(ReceptorResultado receptor) { receptor_ = std::move(receptor); }

  bool EnJson() const { return orden_.json; }
  // The result: `objeto` with --json, else `texto` as it stands. Returns 0.
  int Informar(cli::Json objeto, const std::string& texto);
  // A JSON object on standard output (with "demo" first).
  void Imprimir(cli::Json objeto);
  // One sentence on standard error and, with --json, {"ok": false, "error": ...} and the members
  // of `detalle`; returns `estado`.
  int Error(int estado, const std::string& frase, const cli::Json& detalle = cli::Json::object());
  // A command without output: {"ok": true, "enlace": ...} for scripts, nothing else. Returns 0.
  int Hecho(const std::string& enlace);
  // One line on standard error that is not a failure (the demo's notice).
  void Avisar(const std::string& frase);
  // The board is a virtual controller's (the panel's): every output says so.
  void MarcarDemo() { demo_ = true; }
  bool Demo() const { return demo_; }

 private:
  const Orden& orden_;
  Recursos& r_;
  bool demo_;
  ReceptorResultado receptor_;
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

  // ---- The channels: names and limits (section Canales) ----
  // Names and limits as they hold for this command: with --ignore-limits every channel admits
  // 1..255, and keeps its name.
  const links::AjustesCanales& Canales() const { return canales_; }
  // Says once, on standard error, which limits of the settings are ignored, and that
  // --ignore-limits lifts the rest; for the commands that use the channels.
  void AvisarCanales();
  // The channel the command line names, 1..28; else the exit status (2) after saying why.
  std::optional<int> Canal(const CanalDado& dado, int& numero);
  // Nothing when the limits admit `posicion` on channel `canal` (1..28); else the exit status (2)
  // after naming the channel, the position and the limit.
  std::optional<int> ComprobarPosicion(int canal, int posicion);
  // The same for 28 positions; `origen` begins the sentence (a pose file's path), or is empty.
  std::optional<int> ComprobarPosiciones(const Posiciones& p, const std::string& origen);
  // The same for positions read from the board, which "store" would make the start positions.
  std::optional<int> ComprobarActuales(const Posiciones& p);
  // The same for every step of the sequence read from `origen`.
  std::optional<int> ComprobarSecuencia(const poses::Secuencia& secuencia,
                                        const std::string& origen);
  // A channel's name for the output: empty, or the name.
  const std::string& NombreCanal(int canal) const;

  // ---- The board ----
  // For the verbs that use the board, the panel that serves its API, when one does and the
  // options do not open the board here; the exit status after saying why it cannot be used (it
  // does not answer, or the link options name another link).
  std::optional<int> BuscarPanel();
  // The verbs go through the panel.
  bool PorPanel() const { return panel_ != nullptr; }
  // That panel, or null.
  PlacaPanel* Panel() { return panel_; }
  // Whether the board is reached by USB: the panel's link, else the options' and settings'.
  bool Usb() const;
  // Opens the board the options and the settings name; the exit status after printing why not.
  std::optional<int> AbrirPlaca();
  links::Placa& Placa() { return *placa_; }
  // A failure of the board, in one sentence naming what failed and where; returns 1.
  int FallaPlaca(const std::string& que, const links::FallaEnlace& falla);
  // How a request to the open panel ends the command: its board's failure as FallaPlaca says it
  // (1), its refusal in the tool's words (2 when nothing was sent because of what was asked: a
  // limit, a name, a command its link does not carry; 1 when busy), the loss of the panel (1).
  // `origen` begins a limit's sentence (a file's path).
  int FallaDelPanel(const std::string& que, const FallaPanel& falla,
                    const std::string& origen = "");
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
  std::string RutaAjustes() const;
  // Exit status 2 after saying which limit a position breaks: `frase` says where it comes from.
  int FueraDeLimites(const std::string& frase, const links::FueraDeLimites& f,
                     std::optional<int> paso = std::nullopt);

  std::unique_ptr<settings::Funciones> funciones_;
  std::string archivo_;
  links::AjustesEnlace ajustes_;
  links::AjustesCanales canales_;
  std::vector<std::string> limitesIgnorados_;  // the keys whose values the settings could not use
  settings::Variables variablesSerie_;         // the serial board's port, speed and state
  std::unique_ptr<links::Placa> placa_;
  std::unique_ptr<PlacaPanel> panelHallado_;  // until AbrirPlaca takes it
  PlacaPanel* panel_ = nullptr;
  std::optional<int> OpcionesContraPanel(const PlacaPanel& panel);
};

}  // namespace ktz::cli
