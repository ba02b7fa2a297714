#include "cli/mcp.h"

#include <atomic>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <memory>
#include <mutex>
#include <sstream>
#include <thread>

#include "api/protocolo.h"
#include "cli/contexto.h"

namespace ktz::cli {

namespace {

using Json = nlohmann::ordered_json;

constexpr const char* kVersionesConocidas[] = {"2025-06-18", "2025-03-26", "2024-11-05"};

// JSON-RPC's error codes.
constexpr int kErrorJson = -32700;
constexpr int kPeticionInvalida = -32600;
constexpr int kMetodoDesconocido = -32601;
constexpr int kParametrosInvalidos = -32602;

std::string Linea(const Json& mensaje) {
  return mensaje.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// The id goes back as it came, byte for byte.
using Id = api::Identificador;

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

Json ResultadoError(const std::string& mensaje) {
  return {{"content", Json::array({{{"type", "text"}, {"text", mensaje}}})}, {"isError", true}};
}

// A call's result carrying one JSON object, as text and as structured content; an error unless
// the object says "ok".
Json ResultadoObjeto(const Json& objeto) {
  return {{"content", Json::array({{{"type", "text"}, {"text", Linea(objeto)}}})},
          {"structuredContent", objeto},
          {"isError", !objeto.value("ok", false)}};
}

// The run's own Recursos, writing where the call collects its output. A client that has gone
// (`ido`) stops the run as a signal would: a long playback ends with its session.
Recursos Capturando(const Recursos& r, std::ostream& salida, std::ostream& errores,
                    const std::function<bool()>& ido) {
  std::function<int()> senal = [senal = r.senal, ido] {
    if (const int s = senal ? senal() : 0; s != 0) return s;
    return ido && ido() ? SIGTERM : 0;
  };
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

// The command line's global options, as the verbs read them.
std::vector<std::string> Globales(const Orden& o) {
  std::vector<std::string> a;
  if (o.usb) a.push_back("--usb");
  if (!o.puerto.empty()) a.insert(a.end(), {"--port", o.puerto});
  if (!o.baudios.empty()) a.insert(a.end(), {"--baud", o.baudios});
  if (!o.config.empty()) a.insert(a.end(), {"--config", o.config});
  if (o.demo) a.push_back("--demo");
  if (o.directo) a.push_back("--direct");
  if (o.ignorarLimites) a.push_back("--ignore-limits");
  a.push_back("--json");
  return a;
}

// An argument's value as the command line takes it: a channel's number or name, a position, a
// file. Empty, with the reason in `porque`, when it cannot be one.
std::string Canal(const Json& v, std::string& porque) {
  if (v.is_number_integer() && v.get<long long>() >= 1 && v.get<long long>() <= 28) {
    return std::to_string(v.get<long long>());
  }
  if (v.is_string() && !v.get<std::string>().empty() && v.get<std::string>()[0] != '-') {
    return v.get<std::string>();
  }
  porque = "a channel is a number from 1 to 28 or a channel's name, not " + Linea(v);
  return "";
}

std::string Posicion(const Json& v, std::string& porque) {
  if (v.is_number_integer() && v.get<long long>() >= 1 && v.get<long long>() <= 255) {
    return std::to_string(v.get<long long>());
  }
  porque = "a position is a whole number from 1 to 255, not " + Linea(v);
  return "";
}

std::string Archivo(const Json& argumentos, std::string& porque) {
  const auto f = argumentos.find("file");
  if (f == argumentos.end() || !f->is_string() || f->get<std::string>().empty()) {
    porque = "\"file\" (a path) is required";
    return "";
  }
  const std::string ruta = f->get<std::string>();
  // Never an option of the command line.
  return ruta[0] == '-' ? "./" + ruta : ruta;
}

Json Esquema(Json propiedades, std::vector<std::string> requeridas = {}) {
  Json e = {{"type", "object"}, {"properties", std::move(propiedades)}};
  if (!requeridas.empty()) e["required"] = requeridas;
  e["additionalProperties"] = false;
  return e;
}

// The channels as the descriptions list them: those with a name or limits, then the rest.
std::string ListaCanales(const Json& canales) {
  std::string t;
  std::string libres;
  for (const auto& c : canales) {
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

std::string SesionMcp::LineaLarga() {
  return ErrorRpc(nullptr, kPeticionInvalida,
                  "message longer than " + std::to_string(kLineaMcpMaxima) + " bytes");
}

std::string SesionMcp::Atender(std::string_view linea) {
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
  const auto textoId =
      notificacion || leido.repetida ? std::nullopt : api::TextoDeMiembro(linea, "id");
  const Id elId = notificacion ? Id() : textoId ? Id(*id, std::string(*textoId)) : Id(*id);
  if (leido.repetida) {
    // Which of the two the sender meant is not for the server to guess.
    std::string clave = *leido.repetida;
    if (clave.size() > 40) clave = clave.substr(0, 40) + "...";
    return ErrorRpc(elId, kPeticionInvalida, "duplicate key \"" + clave + "\" in one object");
  }
  const auto metodo = mensaje.find("method");
  if (metodo == mensaje.end() || !metodo->is_string() || mensaje.value("jsonrpc", "") != "2.0") {
    // A client's answer to a request of ours (none is sent) needs no answer.
    if (mensaje.contains("result") || mensaje.contains("error")) return "";
    return ErrorRpc(elId, kPeticionInvalida, "a request needs \"jsonrpc\": \"2.0\" and a method");
  }
  const std::string nombre = metodo->get<std::string>();
  // Notifications ("notifications/initialized", "notifications/cancelled") need no answer.
  if (notificacion) return "";
  const Json parametros = mensaje.value("params", Json::object());
  if (!parametros.is_object()) {
    return ErrorRpc(elId, kParametrosInvalidos, "\"params\" must be an object");
  }

  if (nombre == "initialize") {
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
    Json resultado = Llamar(herramienta->get<std::string>(), argumentos);
    if (resultado.is_null()) {
      return ErrorRpc(elId, kParametrosInvalidos,
                      "unknown tool: " + herramienta->get<std::string>());
    }
    return RespuestaRpc(elId, std::move(resultado));
  }
  return ErrorRpc(elId, kMetodoDesconocido, "method not found: " + nombre);
}

Json SesionMcp::Herramientas() {
  const Json estado = EstadoPlaca();
  const Json datos = estado.value("structuredContent", Json::object());
  const std::string canales = ListaCanales(datos.value("canales", Json::array()));
  const std::string limites =
      " Channels are 1..28 or their names (case ignored). Limits: " + canales +
      ". A position outside a channel's limits is refused with the reason and nothing moves.";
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

Json SesionMcp::Llamar(const std::string& nombre, const Json& argumentos) {
  std::string porque;
  const auto mal = [&] { return ResultadoError("invalid arguments: " + porque); };
  if (nombre == "read_positions") {
    std::vector<std::string> a{"get"};
    const Json lista = argumentos.value("channels", Json::array());
    if (!lista.is_array()) {
      porque = "\"channels\" must be a list";
      return mal();
    }
    for (const auto& c : lista) {
      a.push_back(Canal(c, porque));
      if (!porque.empty()) return mal();
    }
    return Correr(a);
  }
  if (nombre == "move_channels") {
    const Json pos = argumentos.value("positions", Json());
    if (!pos.is_object() || pos.empty()) {
      porque = "\"positions\" must be an object of channel to position, e.g. {\"5\": 200}";
      return mal();
    }
    std::vector<std::string> a{"set"};
    for (const auto& [clave, valor] : pos.items()) {
      const std::string c = Canal(Json(clave), porque);
      const std::string p = Posicion(valor, porque);
      if (!porque.empty()) return mal();
      a.push_back(c + "=" + p);
    }
    return Correr(a);
  }
  if (nombre == "move_all") {
    Json pos = argumentos.value("positions", Json());
    if (pos.is_number()) pos = Json::array({pos});
    if (!pos.is_array() || (pos.size() != 1 && pos.size() != 28)) {
      porque = "\"positions\" must be one position or 28";
      return mal();
    }
    std::vector<std::string> a{"all"};
    for (const auto& p : pos) {
      a.push_back(Posicion(p, porque));
      if (!porque.empty()) return mal();
    }
    return Correr(a);
  }
  if (nombre == "save_pose" || nombre == "load_pose") {
    const std::string ruta = Archivo(argumentos, porque);
    if (!porque.empty()) return mal();
    return Correr({"pose", nombre == "save_pose" ? "save" : "load", ruta});
  }
  if (nombre == "play_sequence") {
    const std::string ruta = Archivo(argumentos, porque);
    if (!porque.empty()) return mal();
    const Json vueltas = argumentos.value("loops", Json(1));
    // Never until stopped: this server reads no request while a sequence plays.
    if (!vueltas.is_number_integer() || vueltas.get<long long>() < 1 ||
        vueltas.get<long long>() > 1000) {
      porque = "\"loops\" must be a whole number from 1 to 1000";
      return mal();
    }
    Json resultado = Correr({"play", ruta, "--loop", std::to_string(vueltas.get<long long>())});
    // The steps the channels' speed or acceleration made slower, said where a client reads.
    const Json& hecho = std::as_const(resultado).value("structuredContent", Json::object());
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
      texto.pop_back();
      resultado["content"].push_back({{"type", "text"}, {"text", texto}});
    }
    return resultado;
  }
  if (nombre == "stop") return Detener();
  if (nombre == "record") return Correr({"record"});
  if (nombre == "record_stop") {
    if (!argumentos.contains("file")) return Correr({"record-stop"});
    const std::string ruta = Archivo(argumentos, porque);
    if (!porque.empty()) return mal();
    return Correr({"record-stop", ruta});
  }
  if (nombre == "board_state") return EstadoPlaca();
  return nullptr;
}

Json SesionMcp::Correr(std::vector<std::string> argumentos) {
  std::ostringstream salida;
  std::ostringstream errores;
  Recursos r = Capturando(recursos_, salida, errores, clienteIdo_);
  std::vector<std::string> linea = Globales(opciones_);
  linea.insert(linea.end(), argumentos.begin(), argumentos.end());
  const LecturaOrden lectura = LeerOrden(linea);
  const int estado =
      lectura.orden ? Ejecutar(*lectura.orden, r) : InformarLectura(lectura, salida, errores);
  // The verb's notices and sentences are diagnostics: standard error, never the protocol's.
  recursos_.errores << errores.str() << std::flush;
  // The verb's JSON object is its last line.
  std::string texto = salida.str();
  while (!texto.empty() && texto.back() == '\n') texto.pop_back();
  if (const auto fin = texto.rfind('\n'); fin != std::string::npos) texto = texto.substr(fin + 1);
  if (texto.empty()) texto = errores.str();
  Json resultado = {{"content", Json::array({{{"type", "text"}, {"text", texto}}})},
                    {"isError", estado != 0}};
  if (Json objeto = Json::parse(texto, nullptr, false); objeto.is_object()) {
    resultado["structuredContent"] = std::move(objeto);
  }
  return resultado;
}

Json SesionMcp::Detener() {
  std::ostringstream salida;
  std::ostringstream errores;
  Recursos r = Capturando(recursos_, salida, errores, clienteIdo_);
  Orden orden = opciones_;
  orden.comando = Comando::Leer;
  orden.json = true;
  Contexto c(orden, r);
  Json objeto;
  if (c.BuscarPanel()) {
    objeto = Json::parse(salida.str(), nullptr, false);
  } else if (PlacaPanel* panel = c.Panel()) {
    const auto detenida = panel->Pedir("stop", Json::object());
    objeto =
        detenida
            ? Json{{"ok", true}, {"panel", true}, {"detenida", detenida->value("detenida", false)}}
            : Json{{"ok", false}, {"error", "the open panel did not answer"}};
  } else {
    objeto = {{"ok", true},
              {"panel", false},
              {"detenida", false},
              {"mensaje", "no panel is open, so none of its playbacks runs"}};
  }
  recursos_.errores << errores.str() << std::flush;
  if (!objeto.is_object()) return ResultadoError(errores.str());
  return ResultadoObjeto(objeto);
}

Json SesionMcp::EstadoPlaca() {
  std::ostringstream salida;
  std::ostringstream errores;
  Recursos r = Capturando(recursos_, salida, errores, clienteIdo_);
  Orden orden = opciones_;
  orden.comando = Comando::Leer;
  orden.json = true;
  Contexto c(orden, r);
  Json objeto;
  if (c.BuscarPanel()) {
    objeto = Json::parse(salida.str(), nullptr, false);
    if (!objeto.is_object()) objeto = {{"ok", false}, {"error", errores.str()}};
  } else if (PlacaPanel* panel = c.Panel()) {
    objeto = {{"ok", true}, {"panel", true}};
    for (const auto& [k, v] : panel->Estado().items()) objeto[k] = v;
  } else {
    objeto = {{"ok", true},
              {"panel", false},
              {"demo", c.salida.Demo()},
              {"enlace", c.Usb() ? "USB" : "RS232"}};
    if (!c.Usb()) {
      objeto["puerto"] =
          opciones_.puerto.empty() ? "COM" + std::to_string(c.Ajustes().puerto) : opciones_.puerto;
      objeto["baudios"] = opciones_.baudios.empty() ? c.Ajustes().baudios : opciones_.baudios;
    }
    Json canales = Json::array();
    for (int canal = 1; canal <= 28; ++canal) {
      const auto& k = c.Canales().canales[static_cast<std::size_t>(canal - 1)];
      canales.push_back({{"canal", canal},
                         {"nombre", NombreJson(k.nombre)},
                         {"minimo", k.minimo},
                         {"maximo", k.maximo}});
    }
    objeto["canales"] = std::move(canales);
  }
  recursos_.errores << errores.str() << std::flush;
  return ResultadoObjeto(objeto);
}

namespace {

// Standard input read by a thread of its own, for hosts whose loop cannot watch it: each read's
// bytes handed over under a lock, the loop woken. The thread may outlive the session (a read
// that never returns); what it shares lives as long as the last of them.
class LectorEnHilo {
 public:
  explicit LectorEnHilo(anfitrion::Eventos& eventos) : compartido_(std::make_shared<Compartido>()) {
    std::thread([c = compartido_, &eventos] {
      // A line at a time: fread would wait for a whole block that an idle client never sends.
      std::string trozo;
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
        std::lock_guard<std::mutex> l(c->mutex);
        c->bytes += trozo;
        c->fin = fin;
        if (c->abandonado) return;
        // Woken while the session still waits: the loop outlives this call.
        eventos.Despertar();
      }
    }).detach();
  }
  ~LectorEnHilo() {
    std::lock_guard<std::mutex> l(compartido_->mutex);
    compartido_->abandonado = true;
  }

  bool Leer(anfitrion::Eventos& eventos, const std::function<int()>& senal, std::string& destino) {
    const auto listo = [&] {
      std::lock_guard<std::mutex> l(compartido_->mutex);
      return !compartido_->bytes.empty() || compartido_->fin || (senal && senal() != 0);
    };
    while (!anfitrion::EsperarHasta(eventos, listo, eventos.Ahora() + std::chrono::hours(1))) {
      if (eventos.Terminando()) return false;
    }
    std::lock_guard<std::mutex> l(compartido_->mutex);
    if (senal && senal() != 0) return false;
    destino += compartido_->bytes;
    compartido_->bytes.clear();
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
  std::function<bool(std::string&)> leer = recursos.leerEntrada;
  if (recursos.clienteIdo) sesion.AlIrseElCliente(recursos.clienteIdo);
  if (!leer) {
    hilo = std::make_unique<LectorEnHilo>(recursos.eventos);
    leer = [&](std::string& d) { return hilo->Leer(recursos.eventos, recursos.senal, d); };
  }
  std::string resto;
  bool descartando = false;  // inside a line past the bound, until its end
  const auto atender = [&](std::string_view linea) {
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
    fin = !leer(bytes);
    std::size_t desde = 0;
    for (std::size_t nl; (nl = bytes.find('\n', desde)) != std::string::npos; desde = nl + 1) {
      const std::string_view trozo(bytes.data() + desde, nl - desde);
      if (descartando) {
        descartando = false;
        continue;
      }
      if (resto.size() + trozo.size() > kLineaMcpMaxima) {
        resto.clear();
        recursos.salida << SesionMcp::LineaLarga() << '\n' << std::flush;
        continue;
      }
      resto += trozo;
      const std::string linea = std::move(resto);
      resto.clear();
      if (!atender(linea)) return TerminarSalida(1, recursos.salida, recursos.errores);
    }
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
  if (const int s = recursos.senal ? recursos.senal() : 0; s != 0) return 128 + s;
  return 0;
}

}  // namespace ktz::cli
