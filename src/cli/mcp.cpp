/*
 * Serves MCP as line-delimited JSON-RPC over standard input and output. ServirMcp cuts the input
 * into lines no longer than kLineaMcpMaxima and hands each to SesionMcp::Atender, which checks the
 * JSON-RPC envelope and answers initialize, ping, tools/list and tools/call. A tool call becomes
 * an Orden built by Pedido from the server's own link options, with JSON output forced on. That
 * Orden is checked by ComprobarOrden and run by Ejecutar inside a Corrida, whose captured JSON
 * object becomes the tool result. The stop and board_state tools open a Contexto directly through
 * EnContexto. When the host gives no reader, LectorEnHilo reads standard input on a detached
 * thread and wakes the event loop.
 */
#include "cli/mcp.h"

#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>

#include "api/protocolo.h"
#include "cli/contexto.h"

namespace ktz::cli {

namespace {

using Json = nlohmann::ordered_json;

// Versions the server will agree to: initialize returns the client's requested version only when
// it appears here, and kVersionMcp for anything else.
constexpr const char* kVersionesConocidas[] = {"2025-06-18", "2025-03-26", "2024-11-05"};

// JSON-RPC's error codes.
constexpr int kErrorJson = -32700;
constexpr int kPeticionInvalida = -32600;
constexpr int kMetodoDesconocido = -32601;
constexpr int kParametrosInvalidos = -32602;

// One message per line: indent -1 prints no newlines, and invalid UTF-8 inside strings is replaced
// instead of throwing, so a bad channel name cannot abort a response.
std::string Linea(const Json& mensaje) {
  return mensaje.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// The id goes back as it came, byte for byte.
using Id = api::Identificador;

// The line is built with a null id and then passed with `id` to api::ConIdentificador, which is
// left to put the request's id in it.
std::string RespuestaRpc(const Id& id, Json resultado) {
  return api::ConIdentificador(
      Linea({{"jsonrpc", "2.0"}, {"id", nullptr}, {"result", std::move(resultado)}}), id);
}

std::string ErrorRpc(const Id& id, int codigo, const std::string& mensaje) {
  return api::ConIdentificador(Linea({{"jsonrpc", "2.0"},
                                      {"id", nullptr},
                                      {"error", {{"code", codigo}, {"message", mensaje}}}}),
                               id);
}

// A tool's failure travels inside a successful JSON-RPC result with isError set, not as a protocol
// error, so the client reads the reason as tool output.
Json ResultadoError(const std::string& mensaje) {
  return {{"content", Json::array({{{"type", "text"}, {"text", mensaje}}})}, {"isError", true}};
}

// The run's own Recursos, writing where the call collects its output. A client that has gone
// (`ido`) stops the run as a signal would: a long playback ends with its session.
Recursos Capturando(const Recursos& r, std::ostream& salida, std::ostream& errores,
                    const std::function<bool()>& ido) {
  // A real signal number wins. Otherwise a departed client reads as SIGTERM, so runs that poll the
  // signal stop as they would on a kill. Zero means keep going.
  std::function<int()> senal = [senal = r.senal, ido] {
    if (const int s = senal ? senal() : 0; s != 0) return s;
    return ido && ido() ? SIGTERM : 0;
  };
  // Every member is carried over from the server's Recursos except the signal source and the two
  // streams, which now point at this call's buffers.
  return Recursos{r.eventos,
                  r.puertoSerie,
                  r.fijarPuertos,
                  r.hid,
                  r.puertosDelSistema,
                  std::move(senal),
                  r.directorioConfiguracion,
                  salida,
                  errores,
                  r.demo,
                  r.conectarPanel,
                  r.direccionPanel,
                  r.leerEntrada};
}

// One tool call's run: Recursos of its own, whose outputs the call keeps, and the run's JSON
// result as a value.
class Corrida {
 public:
  // Members initialize in declaration order, so salida_ and errores_ already exist when Capturando
  // binds the run's streams to them.
  Corrida(Recursos& servidor, const std::function<bool()>& ido)
      : servidor_(servidor), recursos(Capturando(servidor, salida_, errores_, ido)) {}

  // The receptor captures `this` and must not outlive the Corrida. Each object it gets replaces
  // the previous one, so the run's last JSON object is the one kept.
  ReceptorResultado Receptor() {
    return [this](Json objeto) { objeto_ = std::move(objeto); };
  }

  // The tool result of a run that ended with `estado`: its last JSON object, or what it said when
  // it gave none (a run stopped by a signal). What it said goes to the server's standard error,
  // and so would anything written for standard output: the server's carries the protocol only.
  Json Resultado(int estado) {
    const std::string dicho = errores_.str();
    servidor_.errores << salida_.str() << dicho << std::flush;
    // With no object, the run's standard-error text is the whole result. It is flagged as an error
    // only for a non-zero exit status.
    if (!objeto_) {
      return {{"content", Json::array({{{"type", "text"}, {"text", dicho}}})},
              {"isError", estado != 0}};
    }
    const auto ok = objeto_->find("ok");
    // A run fails when its status is non-zero or its object carries "ok": false. For example,
    // status 0 with {"ok": false} still sets isError.
    const bool fallo = estado != 0 || (ok != objeto_->end() && *ok == false);
    return {{"content", Json::array({{{"type", "text"}, {"text", Linea(*objeto_)}}})},
            {"structuredContent", std::move(*objeto_)},
            {"isError", fallo}};
  }

 private:
  Recursos& servidor_;
  std::ostringstream salida_;
  std::ostringstream errores_;
  std::optional<Json> objeto_;

 public:
  // Declared last so that the buffers its streams refer to are constructed first.
  Recursos recursos;
};

// An argument's value as an order takes it: a channel's number or name, a position, a file.
// Nothing, with the reason in `porque`, when it cannot be one; ranges are the order's rules.
std::optional<int> Entero(const Json& v) {
  // Only JSON integers count, so 5.0 or "5" give nothing. Values outside int give nothing rather
  // than wrapping: 4294967297 is refused, not read as 1.
  if (!v.is_number_integer()) return std::nullopt;
  // A non-negative parsed integer is stored unsigned, so it is compared against INT_MAX before
  // narrowing.
  if (v.is_number_unsigned()) {
    const auto n = v.get<unsigned long long>();
    if (n > static_cast<unsigned long long>(std::numeric_limits<int>::max())) return std::nullopt;
    return static_cast<int>(n);
  }
  const auto n = v.get<long long>();
  if (n < std::numeric_limits<int>::min() || n > std::numeric_limits<int>::max()) {
    return std::nullopt;
  }
  return static_cast<int>(n);
}

std::optional<CanalDado> Canal(const Json& v, std::string& porque) {
  // An integer becomes a CanalDado with an empty text part, and its range is left to
  // ComprobarOrden. A string goes to CanalDeTexto. Anything else, such as true or 3.5, is refused
  // with its JSON text quoted in porque.
  if (const auto n = Entero(v)) return CanalDado{*n, ""};
  if (v.is_string()) return CanalDeTexto(v.get<std::string>(), porque);
  porque = "a channel is a number from 1 to 28 or a channel's name, not " + Linea(v);
  return std::nullopt;
}

// Only the type is checked here: 0 or 300 pass, and the order's rules refuse them later.
std::optional<int> Posicion(const Json& v, std::string& porque) {
  if (const auto n = Entero(v)) return n;
  porque = "a position is a whole number from 1 to 255, not " + Linea(v);
  return std::nullopt;
}

// The path as given: an order holds it as a value, never read back as an option.
std::optional<std::string> Archivo(const Json& argumentos, std::string& porque) {
  // A missing key, a non-string value and an empty string all give the same reason.
  const auto f = argumentos.find("file");
  if (f == argumentos.end() || !f->is_string() || f->get<std::string>().empty()) {
    porque = "\"file\" (a path) is required";
    return std::nullopt;
  }
  return f->get<std::string>();
}

// The schema is only advertised: Llamar reads just the keys it knows and ignores the rest. So
// additionalProperties false binds clients that honour it, not this server.
Json Esquema(Json propiedades, std::vector<std::string> requeridas = {}) {
  Json e = {{"type", "object"}, {"properties", std::move(propiedades)}};
  if (!requeridas.empty()) e["required"] = requeridas;
  e["additionalProperties"] = false;
  return e;
}

// The channels as the descriptions list them: those with a name or limits, then the rest.
std::string ListaCanales(const Json& canales) {
  // Each named or limited channel gets its own clause; unrestricted channels are gathered into one
  // last clause. For example, channel 3 named "elbow" at 20-200 with the rest free gives `channel
  // 3 "elbow": 20-200; channels 1, 2, 4, ..., 28: 1-255`.
  std::string t;
  std::string libres;
  for (const auto& c : canales) {
    // Missing fields default to an unrestricted channel, and a missing number prints as 0.
    const int canal = c.value("canal", 0);
    const int minimo = c.value("minimo", 1);
    const int maximo = c.value("maximo", 255);
    const auto nombre = c.find("nombre");
    const bool conNombre = nombre != c.end() && nombre->is_string() && !nombre->empty();
    if (!conNombre && minimo == 1 && maximo == 255) {
      libres += (libres.empty() ? "" : ", ") + std::to_string(canal);
      continue;
    }
    t += "channel " + std::to_string(canal) +
         (conNombre ? " \"" + nombre->get<std::string>() + "\"" : std::string()) + ": " +
         std::to_string(minimo) + "-" + std::to_string(maximo) + "; ";
  }
  if (!libres.empty()) t += "channels " + libres + ": 1-255";
  return t;
}

}  // namespace

SesionMcp::SesionMcp(const Orden& opciones, Recursos& recursos)
    : opciones_(opciones), recursos_(recursos) {}

// The over-long line is never parsed, so its id is unknown and the error carries a null id.
std::string SesionMcp::LineaLarga() {
  return ErrorRpc(nullptr, kPeticionInvalida,
                  "message longer than " + std::to_string(kLineaMcpMaxima) + " bytes");
}

// Returns one response line, or an empty string when nothing must be sent: a notification or a
// client's response.
std::string SesionMcp::Atender(std::string_view linea) {
  // The checks run in order: too deep, not JSON, not an object, duplicated "id". Each is answered
  // with a null id because no id can yet be trusted.
  api::Analisis leido = api::Analizar(linea);
  if (leido.hondo) return ErrorRpc(nullptr, kPeticionInvalida, "JSON nested too deep");
  Json& mensaje = leido.valor;
  if (mensaje.is_discarded()) return ErrorRpc(nullptr, kErrorJson, "parse error: not JSON");
  if (!mensaje.is_object()) return ErrorRpc(nullptr, kPeticionInvalida, "not a JSON-RPC object");
  if (leido.repetida == "id") {
    return ErrorRpc(nullptr, kPeticionInvalida, "duplicate key \"id\" in one object");
  }
  const auto id = mensaje.find("id");
  const bool notificacion = id == mensaje.end();
  if (!notificacion && !id->is_string() && !id->is_number()) {
    return ErrorRpc(nullptr, kPeticionInvalida, "\"id\" must be a string or a number");
  }
  // When possible the id's raw text is taken from the line, so it is echoed exactly. With any
  // duplicated key, the Id is built from the parsed value alone.
  const auto textoId =
      notificacion || leido.repetida ? std::nullopt : api::TextoDeMiembro(linea, "id");
  const Id elId = notificacion ? Id() : textoId ? Id(*id, std::string(*textoId)) : Id(*id);
  // Any other duplicated key is refused, now under the request's id. A key over 40 characters is
  // cut to 40 followed by "...".
  if (leido.repetida) {
    // Which of the two the sender meant is not for the server to guess.
    std::string clave = *leido.repetida;
    if (clave.size() > 40) clave = clave.substr(0, 40) + "...";
    return ErrorRpc(elId, kPeticionInvalida, "duplicate key \"" + clave + "\" in one object");
  }
  const auto metodo = mensaje.find("method");
  // A message lacking a string method or "jsonrpc": "2.0" is not a request.
  if (metodo == mensaje.end() || !metodo->is_string() || mensaje.value("jsonrpc", "") != "2.0") {
    // A client's answer to a request of ours (none is sent) needs no answer.
    if (mensaje.contains("result") || mensaje.contains("error")) return "";
    return ErrorRpc(elId, kPeticionInvalida, "a request needs \"jsonrpc\": \"2.0\" and a method");
  }
  const std::string nombre = metodo->get<std::string>();
  // Notifications ("notifications/initialized", "notifications/cancelled") need no answer.
  if (notificacion) return "";
  // Absent params act as an empty object; a non-object such as an array is refused.
  const Json parametros = mensaje.value("params", Json::object());
  if (!parametros.is_object()) {
    return ErrorRpc(elId, kParametrosInvalidos, "\"params\" must be an object");
  }

  if (nombre == "initialize") {
    // For example, a client asking for a version not in kVersionesConocidas still gets
    // kVersionMcp, and must decide itself whether to go on.
    std::string version = kVersionMcp;
    const std::string pedida = parametros.value("protocolVersion", "");
    for (const char* v : kVersionesConocidas) {
      if (pedida == v) version = v;
    }
    return RespuestaRpc(
        elId,
        {{"protocolVersion", version},
         {"capabilities", {{"tools", {{"listChanged", false}}}}},
         {"serverInfo", {{"name", kPrograma}, {"title", "KTZ-Servo 28"}, {"version", "0.1.0"}}},
         {"instructions",
          "Drives the 28 servos of a KTZ-Servo 28 board, through the open control panel when "
          "one runs (its sliders follow), else directly. Positions are 1..255 within each "
          "channel's limits; call board_state for the link and the limits."}});
  }
  if (nombre == "ping") return RespuestaRpc(elId, Json::object());
  if (nombre == "tools/list") return RespuestaRpc(elId, {{"tools", Herramientas()}});
  if (nombre == "tools/call") {
    const auto herramienta = parametros.find("name");
    if (herramienta == parametros.end() || !herramienta->is_string()) {
      return ErrorRpc(elId, kParametrosInvalidos, "\"name\" of the tool is missing");
    }
    const Json argumentos = parametros.value("arguments", Json::object());
    if (!argumentos.is_object()) {
      return ErrorRpc(elId, kParametrosInvalidos, "\"arguments\" must be an object");
    }
    // Llamar returns JSON null only for an unknown tool name. Failures of a known tool come back
    // as results with isError set.
    Json resultado = Llamar(herramienta->get<std::string>(), argumentos);
    if (resultado.is_null()) {
      return ErrorRpc(elId, kParametrosInvalidos,
                      "unknown tool: " + herramienta->get<std::string>());
    }
    return RespuestaRpc(elId, std::move(resultado));
  }
  return ErrorRpc(elId, kMetodoDesconocido, "method not found: " + nombre);
}

// Reads board_state first so each description can quote the current names and limits. If that read
// fails, there is no structuredContent and the "Limits:" clause is left empty.
Json SesionMcp::Herramientas() {
  const Json estado = EstadoPlaca();
  const Json datos = estado.value("structuredContent", Json::object());
  const std::string canales = ListaCanales(datos.value("canales", Json::array()));
  const std::string limites =
      " Channels are 1..28 or their names (case ignored). Limits: " + canales +
      ". A position outside a channel's limits is refused with the reason and nothing moves.";
  // Integer or string, because a channel may be given by name. Positions carry the 1..255 bounds
  // in the schema.
  const Json canal = {{"type", {"integer", "string"}},
                      {"description", "a channel: its number 1..28 or its name"}};
  const Json posicion = {{"type", "integer"}, {"minimum", 1}, {"maximum", 255}};
  const Json archivo = {{"type", "string"}, {"description", "path of the file"}};
  return Json::array({
      {{"name", "read_positions"},
       {"description",
        "Reads the servos' positions (what the panel's sliders show when it is open)." + limites},
       {"inputSchema", Esquema({{"channels",
                                 {{"type", "array"},
                                  {"items", canal},
                                  {"description", "the channels to read; all 28 when absent"}}}})}},
      {{"name", "move_channels"},
       {"description", "Moves servos one by one to the positions given." + limites},
       {"inputSchema",
        Esquema({{"positions",
                  {{"type", "object"},
                   {"additionalProperties", posicion},
                   {"description",
                    "channel (number or name) to position, e.g. {\"5\": 200, \"elbow\": 90}"}}}},
                {"positions"})}},
      {{"name", "move_all"},
       {"description", "Moves all 28 servos at once: one position for all, or 28." + limites},
       {"inputSchema",
        Esquema({{"positions",
                  {{"type", {"integer", "array"}},
                   {"minimum", 1},
                   {"maximum", 255},
                   {"items", posicion},
                   {"description", "one position for every channel, or 28 in channel order"}}}},
                {"positions"})}},
      {{"name", "save_pose"},
       {"description", "Saves the 28 current positions, with the channels' names, to a pose file."},
       {"inputSchema", Esquema({{"file", archivo}}, {"file"})}},
      {{"name", "load_pose"},
       {"description", "Moves all servos to the pose saved in a file." + limites},
       {"inputSchema", Esquema({{"file", archivo}}, {"file"})}},
      {{"name", "play_sequence"},
       {"description",
        "Plays a sequence file (poses with durations, smooth moves from the current positions) "
        "and returns when it ends. Every step must be within the channels' limits." +
            limites},
       {"inputSchema", Esquema({{"file", archivo},
                                {"loops",
                                 {{"type", "integer"},
                                  {"minimum", 1},
                                  {"maximum", 1000},
                                  {"default", 1},
                                  {"description", "how many times to play it"}}}},
                               {"file"})}},
      {{"name", "stop"},
       {"description",
        "Stops a playback of the open panel (its sequence window's, or one a script started). "
        "Without an open panel there is none to stop."},
       {"inputSchema", Esquema(Json::object())}},
      {{"name", "record"},
       {"description",
        "The open panel starts recording a take: every move of the servos from now on, whatever "
        "makes it (its sliders, scripts, other tools), until record_stop; 10 minutes at most. "
        "Needs the open panel (or serve); one take at a time."},
       {"inputSchema", Esquema(Json::object())}},
      {{"name", "record_stop"},
       {"description",
        "Ends the open panel's take and returns it as a sequence object (the fewest straight "
        "steps that replay it within the panel's tolerance, at the recorded times), which "
        "play_sequence plays once saved to a file. With \"file\", it is saved there too."},
       {"inputSchema", Esquema({{"file", archivo}})}},
      {{"name", "board_state"},
       {"description",
        "The link (USB or RS232), port, speed, whether it is the demo's virtual board, whether "
        "the open panel serves it, and each channel's name and limits (with the open panel, also "
        "the sliders' positions)."},
       {"inputSchema", Esquema(Json::object())}},
  });
}

// Copies only the link, settings file, demo, direct and limit options from the server's own order.
// Every other field starts at its default, and json is always on so the run reports one object.
Orden SesionMcp::Pedido(Comando comando) const {
  Orden o;
  o.usb = opciones_.usb;
  o.puerto = opciones_.puerto;
  o.baudios = opciones_.baudios;
  o.config = opciones_.config;
  o.demo = opciones_.demo;
  o.directo = opciones_.directo;
  o.ignorarLimites = opciones_.ignorarLimites;
  o.json = true;
  o.comando = comando;
  return o;
}

Json SesionMcp::Llamar(const std::string& nombre, const Json& argumentos) {
  std::string porque;
  // `mal` reads porque when it is called, so it reports whatever the last failing parser wrote.
  const auto mal = [&] { return ResultadoError("invalid arguments: " + porque); };
  if (nombre == "read_positions") {
    Orden o = Pedido(Comando::Leer);
    // An absent list stays empty, which the tool's description presents as all 28 channels.
    const Json lista = argumentos.value("channels", Json::array());
    if (!lista.is_array()) {
      porque = "\"channels\" must be a list";
      return mal();
    }
    for (const auto& c : lista) {
      const auto canal = Canal(c, porque);
      if (!canal) return mal();
      o.canales.push_back(*canal);
    }
    return Correr(o);
  }
  if (nombre == "move_channels") {
    const Json pos = argumentos.value("positions", Json());
    // An empty object is refused just like a non-object.
    if (!pos.is_object() || pos.empty()) {
      porque = "\"positions\" must be an object of channel to position, e.g. {\"5\": 200}";
      return mal();
    }
    Orden o = Pedido(Comando::Fijar);
    // Object keys are always strings, so "5" reaches CanalDeTexto as text. Json is ordered, so
    // assignments keep the client's order; duplicate keys were already refused in Atender.
    for (const auto& [clave, valor] : pos.items()) {
      const auto canal = Canal(Json(clave), porque);
      if (!canal) return mal();
      const auto posicion = Posicion(valor, porque);
      if (!posicion) return mal();
      o.asignaciones.emplace_back(*canal, *posicion);
    }
    return Correr(o);
  }
  if (nombre == "move_all") {
    Json pos = argumentos.value("positions", Json());
    // A single number is wrapped into a one-element array. After that, exactly 1 or 28 values are
    // allowed: 27 is refused, and a float fails later in Posicion.
    if (pos.is_number()) pos = Json::array({pos});
    if (!pos.is_array() || (pos.size() != 1 && pos.size() != 28)) {
      porque = "\"positions\" must be one position or 28";
      return mal();
    }
    Orden o = Pedido(Comando::Todos);
    for (const auto& p : pos) {
      const auto posicion = Posicion(p, porque);
      if (!posicion) return mal();
      o.posiciones.push_back(*posicion);
    }
    return Correr(o);
  }
  if (nombre == "save_pose" || nombre == "load_pose") {
    Orden o = Pedido(nombre == "save_pose" ? Comando::PoseGuardar : Comando::PoseCargar);
    const auto ruta = Archivo(argumentos, porque);
    if (!ruta) return mal();
    o.archivo = *ruta;
    return Correr(o);
  }
  if (nombre == "play_sequence") {
    Orden o = Pedido(Comando::Reproducir);
    const auto ruta = Archivo(argumentos, porque);
    if (!ruta) return mal();
    o.archivo = *ruta;
    const Json vueltas = argumentos.value("loops", Json(1));
    // Never until stopped: this server reads no request while a sequence plays.
    const auto veces = Entero(vueltas);
    // The range is checked here as well as in the schema, since the schema is not enforced.
    if (!veces || *veces < 1 || *veces > 1000) {
      porque = "\"loops\" must be a whole number from 1 to 1000";
      return mal();
    }
    o.vueltas = *veces;
    Json resultado = Correr(o);
    // The steps the channels' speed or acceleration made slower, said where a client reads.
    const Json& hecho = std::as_const(resultado).value("structuredContent", Json::object());
    // Each entry holds paso, duracion, real and nombre or canal. For example, {"paso": 2,
    // "duracion": 0.5, "real": 0.8, "canal": 7} adds " step 2 0.5 s -> 0.8 s (channel 7);".
    const Json* estirados = hecho.contains("estirados") ? &hecho.at("estirados") : nullptr;
    if (estirados != nullptr && estirados->is_array() && !estirados->empty()) {
      std::string texto =
          "Steps played slower than the file says, for a channel's speed or "
          "acceleration:";
      for (const Json& e : *estirados) {
        const Json& n = e.value("nombre", Json());
        texto +=
            " step " + e.value("paso", Json()).dump() + " " + e.value("duracion", Json()).dump() +
            " s -> " + e.value("real", Json()).dump() + " s (" +
            (n.is_string() ? n.get<std::string>() : "channel " + e.value("canal", Json()).dump()) +
            ");";
      }
      // Drops the final ';' so the sentence ends at the last ')'.
      texto.pop_back();
      // Added as a second text item next to the JSON line; structuredContent is left as the run
      // gave it.
      resultado["content"].push_back({{"type", "text"}, {"text", texto}});
    }
    return resultado;
  }
  // stop and board_state build no order and go through EnContexto. The recording tools go through
  // Ejecutar like the moves.
  if (nombre == "stop") return Detener();
  if (nombre == "record") return Correr(Pedido(Comando::Grabar));
  if (nombre == "record_stop") {
    Orden o = Pedido(Comando::TerminarToma);
    if (argumentos.contains("file")) {
      const auto ruta = Archivo(argumentos, porque);
      if (!ruta) return mal();
      o.archivo = *ruta;
    }
    return Correr(o);
  }
  if (nombre == "board_state") return EstadoPlaca();
  return nullptr;
}

Json SesionMcp::Correr(const Orden& orden) {
  // The command line's rules, said as it says them.
  if (const auto porque = ComprobarOrden(orden)) {
    return ResultadoError("invalid arguments: " + *porque);
  }
  Corrida corrida(recursos_, clienteIdo_);
  // The receptor makes the run's JSON objects land in the Corrida instead of on standard output.
  const int estado = Ejecutar(orden, corrida.recursos, corrida.Receptor());
  return corrida.Resultado(estado);
}

// A Leer order is used only to build the Contexto, which reaches the settings and the panel. When
// BuscarPanel returns an exit status, that status and whatever was said become the result.
Json SesionMcp::EnContexto(const std::function<Json(Contexto&)>& hacer) {
  Corrida corrida(recursos_, clienteIdo_);
  const Orden orden = Pedido(Comando::Leer);
  int estado = 0;
  {
    // The Contexto lives only inside this block, so it is gone before Resultado collects the
    // captured text.
    Contexto c(orden, corrida.recursos);
    c.salida.EntregarA(corrida.Receptor());
    if (const auto e = c.BuscarPanel()) {
      estado = *e;
    } else {
      // The object from `hacer` is handed over directly, as Salida would hand a run's object.
      corrida.Receptor()(hacer(c));
    }
  }
  return corrida.Resultado(estado);
}

// Without a panel the call succeeds with detenida false. With a panel it sends "stop" and reports
// the panel's detenida, which defaults to false.
Json SesionMcp::Detener() {
  return EnContexto([](Contexto& c) -> Json {
    PlacaPanel* panel = c.Panel();
    if (panel == nullptr) {
      return {{"ok", true},
              {"panel", false},
              {"detenida", false},
              {"mensaje", "no panel is open, so none of its playbacks runs"}};
    }
    const auto detenida = panel->Pedir("stop", Json::object());
    // No answer is reported as ok false, which Resultado turns into isError.
    if (!detenida) return {{"ok", false}, {"error", "the open panel did not answer"}};
    return {{"ok", true}, {"panel", true}, {"detenida", detenida->value("detenida", false)}};
  });
}

Json SesionMcp::EstadoPlaca() {
  return EnContexto([this](Contexto& c) {
    if (PlacaPanel* panel = c.Panel()) {
      Json objeto = {{"ok", true}, {"panel", true}};
      // The panel's state members are copied in after ok and panel, and a member of the same name
      // overwrites them.
      for (const auto& [k, v] : panel->Estado().items()) objeto[k] = v;
      return objeto;
    }
    Json objeto = {{"ok", true},
                   {"panel", false},
                   {"demo", c.salida.Demo()},
                   {"enlace", c.Usb() ? "USB" : "RS232"}};
    if (!c.Usb()) {
      // The port named by the options wins; otherwise "COM" followed by the settings' port number.
      // The speed also prefers the option.
      objeto["puerto"] =
          opciones_.puerto.empty() ? "COM" + std::to_string(c.Ajustes().puerto) : opciones_.puerto;
      objeto["baudios"] = opciones_.baudios.empty() ? c.Ajustes().baudios : opciones_.baudios;
    }
    Json canales = Json::array();
    for (int canal = 1; canal <= 28; ++canal) {
      // Channels 1..28 map to indices 0..27.
      const auto& k = c.Canales().canales[static_cast<std::size_t>(canal - 1)];
      canales.push_back({{"canal", canal},
                         {"nombre", NombreJson(k.nombre)},
                         {"minimo", k.minimo},
                         {"maximo", k.maximo}});
    }
    objeto["canales"] = std::move(canales);
    return objeto;
  });
}

namespace {

// Standard input read by a thread of its own, for hosts whose loop cannot watch it: each read's
// bytes handed over under a lock, the loop woken. The thread may outlive the session (a read
// that never returns); what it shares lives as long as the last of them.
class LectorEnHilo {
 public:
  explicit LectorEnHilo(anfitrion::Eventos& eventos) : compartido_(std::make_shared<Compartido>()) {
    // The thread keeps its own shared pointer, so Compartido outlives the reader object. It holds
    // `eventos` by reference.
    std::thread([c = compartido_, &eventos] {
      // A line at a time: fread would wait for a whole block that an idle client never sends.
      std::string trozo;
      // Each pass reads until a newline, the end of input, or kTrozo bytes (64 KiB), so a long
      // line arrives in several pieces.
      for (bool fin = false; !fin;) {
        trozo.clear();
        for (int ch; !fin;) {
          ch = std::getc(stdin);
          if (ch == EOF) {
            fin = true;
          } else {
            trozo.push_back(static_cast<char>(ch));
            if (ch == '\n' || trozo.size() >= kTrozo) break;
          }
        }
        // Each piece is published under the lock even when empty at the end of input, so fin
        // becomes visible to Leer.
        std::lock_guard<std::mutex> l(c->mutex);
        c->bytes += trozo;
        c->fin = fin;
        // Once the destructor has set abandonado, the thread returns at its next piece without
        // touching eventos. Until then it may stay blocked in getc.
        if (c->abandonado) return;
        // Woken while the session still waits: the loop outlives this call.
        eventos.Despertar();
      }
    }).detach();
  }
  // Only marks the thread as abandoned; it cannot be joined, since getc may never return.
  ~LectorEnHilo() {
    std::lock_guard<std::mutex> l(compartido_->mutex);
    compartido_->abandonado = true;
  }

  // Its end came, whether or not what preceded it was read.
  bool Acabada() const {
    std::lock_guard<std::mutex> l(compartido_->mutex);
    return compartido_->fin;
  }

  // Waits in one-hour slices until bytes, the end of input or a signal arrive, then takes
  // everything buffered at once. It returns false when the loop is terminating or a signal came.
  bool Leer(anfitrion::Eventos& eventos, const std::function<int()>& senal, std::string& destino) {
    const auto listo = [&] {
      std::lock_guard<std::mutex> l(compartido_->mutex);
      return !compartido_->bytes.empty() || compartido_->fin || (senal && senal() != 0);
    };
    while (!anfitrion::EsperarHasta(eventos, listo, eventos.Ahora() + std::chrono::hours(1))) {
      if (eventos.Terminando()) return false;
    }
    std::lock_guard<std::mutex> l(compartido_->mutex);
    // Rechecked under the lock: a signal wins over bytes still pending.
    if (senal && senal() != 0) return false;
    destino += compartido_->bytes;
    compartido_->bytes.clear();
    // For example, at the end of input with 10 bytes left it returns true with them, and the next
    // call returns false.
    return !destino.empty() || !compartido_->fin;
  }

 private:
  static constexpr std::size_t kTrozo = 64 * 1024;
  struct Compartido {
    std::mutex mutex;
    std::string bytes;
    bool fin = false;
    bool abandonado = false;
  };
  std::shared_ptr<Compartido> compartido_;
};

}  // namespace

int ServirMcp(const Orden& opciones, Recursos& recursos) {
  SesionMcp sesion(opciones, recursos);
  std::unique_ptr<LectorEnHilo> hilo;
  // A reader supplied by the host is used as is. Only without one is the thread reader started.
  std::function<bool(std::string&)> leer = recursos.leerEntrada;
  if (recursos.clienteIdo) sesion.AlIrseElCliente(recursos.clienteIdo);
  if (!leer) {
    hilo = std::make_unique<LectorEnHilo>(recursos.eventos);
    leer = [&](std::string& d) { return hilo->Leer(recursos.eventos, recursos.senal, d); };
    // Without a host check, the client counts as gone only when standard input has ended and
    // salidaCerrada reports the output closed; both are required.
    if (!recursos.clienteIdo && recursos.salidaCerrada) {
      sesion.AlIrseElCliente(
          [&hilo, cerrada = recursos.salidaCerrada] { return hilo->Acabada() && cerrada(); });
    }
  }
  std::string resto;
  bool descartando = false;  // inside a line past the bound, until its end
  const auto atender = [&](std::string_view linea) {
    // Strips a trailing CR so CRLF input works, and skips lines of only spaces and tabs. Returns
    // false once writing to the output has failed.
    if (!linea.empty() && linea.back() == '\r') linea.remove_suffix(1);
    if (linea.find_first_not_of(" \t") == std::string_view::npos) return true;
    const std::string respuesta = sesion.Atender(linea);
    if (!respuesta.empty()) recursos.salida << respuesta << '\n' << std::flush;
    return static_cast<bool>(recursos.salida);
  };
  std::string bytes;
  bool fin = false;
  while (!fin) {
    bytes.clear();
    // A false from leer marks the last batch, but that batch's bytes are still processed before
    // the loop ends.
    fin = !leer(bytes);
    std::size_t desde = 0;
    // Each complete line in the batch, joined to any partial line carried over in resto.
    for (std::size_t nl; (nl = bytes.find('\n', desde)) != std::string::npos; desde = nl + 1) {
      const std::string_view trozo(bytes.data() + desde, nl - desde);
      // The newline that ends a line already reported as too long: its tail is dropped and nothing
      // more is said.
      if (descartando) {
        descartando = false;
        continue;
      }
      // The bound applies to the joined line. A line split across batches is measured whole, and
      // gets one error instead of a response.
      if (resto.size() + trozo.size() > kLineaMcpMaxima) {
        resto.clear();
        recursos.salida << SesionMcp::LineaLarga() << '\n' << std::flush;
        continue;
      }
      resto += trozo;
      const std::string linea = std::move(resto);
      resto.clear();
      // A failed write ends the server, since responses could no longer reach the client.
      if (!atender(linea)) return TerminarSalida(1, recursos.salida, recursos.errores);
    }
    // The unterminated tail is carried to the next batch. If the tail alone already exceeds the
    // bound, the error is sent now and the rest of that line is discarded up to its newline.
    if (!descartando) {
      resto.append(bytes, desde);
      if (resto.size() > kLineaMcpMaxima) {
        resto.clear();
        descartando = true;
        recursos.salida << SesionMcp::LineaLarga() << '\n' << std::flush;
      }
    }
  }
  // A last message without its newline.
  if (!descartando && !resto.empty() && !atender(resto)) {
    return TerminarSalida(1, recursos.salida, recursos.errores);
  }
  // A signal ends with 128 plus its number, the shell's convention; SIGTERM (15) gives 143.
  if (const int s = recursos.senal ? recursos.senal() : 0; s != 0) return 128 + s;
  return 0;
}

}  // namespace ktz::cli
