/*
 * Serves the panel's local API: each connection sends JSON request lines, which are queued per
 * client, parsed, dispatched by "op" to operations on the Principal window and answered with one
 * line each. Refusals are thrown as Rechazo values anywhere below Despachar and turned there into
 * error answers carrying the request's id. While one of a client's requests runs and waits in the
 * event loop (a paced move, a playback), its later lines queue within bounds and are taken in
 * order when it returns; a playback lets them run during play. Estado also observes Principal and
 * broadcasts its changes as event lines to subscribed clients. Output never blocks: a client whose
 * unsent output would pass the limit is closed.
 */
#include "panel/api_local.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <deque>
#include <exception>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "api/protocolo.h"
#include "links/reglas_canales.h"
#include "panel/principal.h"
#include "panel/textos.h"
#include "poses/limites.h"
#include "poses/pose.h"
#include "poses/reproductor.h"
#include "protocol/comandos.h"

namespace ktz::panel {

namespace {

using api::Json;
using api::NombreJson;
namespace codigo = api::codigo;

// Lines a client may have waiting while one of its requests is still being carried out (a paced
// move, a playback); a client that sends more than that meanwhile is told so in one line and
// closed. Lines that come while none runs are served as they are read, however many.
constexpr std::size_t kLineasEnEspera = 1024;
// Queued request bytes share the limit set on a client's unsent output.
constexpr std::size_t kBytesEnEspera = api::kPendienteMaximo;
// Bytes a serial line may still hold when a script's move is handed over: about 67 ms at 9600 baud.
constexpr int kHolguraLinea = 64;

// A request refused: the code and sentence of its answer, and the facts that go with them.
struct Rechazo {
  const char* codigo;
  std::string mensaje;
  // Extra fields for the error answer; an empty object when the refusal has none.
  Json detalle = Json::object();
};

std::string Citado(const std::string& texto) {
  // Frames a name or text the client gave inside a refusal's sentence.
  return "«" + texto + "»";
}

bool SoloCifras(const std::string& texto) {
  // At most nine digits, so std::stoll in Canal cannot overflow; "007" is read as 7.
  return !texto.empty() && texto.size() <= 9 &&
         std::all_of(texto.begin(), texto.end(), [](char c) { return c >= '0' && c <= '9'; });
}

const char* NombreEnlace(links::TipoEnlace tipo) {
  return tipo == links::TipoEnlace::Usb ? "USB" : "RS232";
}

Json ListaPosiciones(const links::Posiciones& posiciones) {
  Json lista = Json::array();
  for (const auto p : posiciones) lista.push_back(static_cast<int>(p));
  return lista;
}

Rechazo FueraDeLimites(const links::FueraDeLimites& f) {
  // Position 250 over maximum 200 of channel 5 named "pinza" reads: "la posición 250 queda por
  // encima del máximo 200 del canal 5 (pinza); no se envió nada".
  const bool minimo = f.limite == links::Limite::Minimo;
  std::string canal = "del canal " + std::to_string(f.canal);
  if (!f.nombre.empty()) canal += " (" + f.nombre + ")";
  return {codigo::kFueraDeLimites,
          "la posición " + std::to_string(f.posicion) + " queda " +
              (minimo ? "por debajo del mínimo " : "por encima del máximo ") +
              std::to_string(f.valor) + " " + canal + "; no se envió nada",
          api::FueraDeLimitesJson(f)};
}

Rechazo RechazoOcupado() {
  return {codigo::kOcupado,
          "el panel está ocupado (una lectura, un cambio de enlace, el diálogo del puerto o una "
          "reproducción); no se envió nada"};
}

// A failure of the board as its answer: the panel's own words when it had them.
// The refusal of a request whose operation met a failure of the board, made from that failure.
Rechazo DePlaca(const FallaDeOperacion& f, const std::string& que) {
  // NoDisponible gets its own code and a fixed sentence with no board facts; every other failure
  // becomes kPlaca with the panel's text and the failure's details.
  if (f.falla.motivo == links::Motivo::NoDisponible) {
    return {codigo::kNoDisponible, "este enlace no lleva esa orden (" + que + ")"};
  }
  std::string mensaje = TextoDeFalla(f, que);
  Json detalle = api::ErrorDePlaca(f.falla, mensaje);
  return {codigo::kPlaca, std::move(mensaje), std::move(detalle)};
}

}  // namespace

// All of the API's state behind ApiLocal; as ObservadorPrincipal it also receives the window's
// changes and turns them into events.
struct ApiLocal::Estado : ObservadorPrincipal {
  // A line waiting its turn, or the mark of one that was too long.
  struct Linea {
    std::string texto;
    bool larga = false;
  };
  // Held through shared_ptr, so a request still running for a client keeps it alive after Olvidar
  // erases it from the map; cerrado then tells that request its client is gone.
  struct Cliente {
    int conexion = 0;
    api::Renglones renglones;
    std::deque<Linea> cola;
    // The summed length of the queued lines, checked against kBytesEnEspera while a request runs.
    std::size_t bytesEnCola = 0;
    // Set once a line passed the maximum length: later bytes are dropped, and the client is closed
    // when its queue reaches the marker.
    bool larga = false;
    bool suscrito = false;
    bool cerrado = false;
    // One of its requests is being carried out: its next lines wait (a playback lets them by).
    bool atendiendo = false;
    // The playbacks it asked for that still run.
    std::vector<poses::Reproductor*> reproducciones;
  };

  Estado(Principal& p, anfitrion::ServidorLocal& s, bool d) : principal(p), servidor(s), demo(d) {}

  Principal& principal;
  anfitrion::ServidorLocal& servidor;
  bool demo;
  std::map<int, std::shared_ptr<Cliente>> clientes;

  // ---- Connections ----

  void Conectada(int conexion) {
    // Over the limit, the new connection gets one error line and is closed without ever entering
    // the map.
    if (static_cast<int>(clientes.size()) >= api::kClientesMaximos) {
      servidor.Enviar(conexion,
                      api::Error(nullptr, codigo::kDemasiados,
                                 "ya hay " + std::to_string(api::kClientesMaximos) +
                                     " clientes conectados al panel; inténtelo más tarde"));
      servidor.Cerrar(conexion);
      return;
    }
    auto cliente = std::make_shared<Cliente>();
    cliente->conexion = conexion;
    clientes[conexion] = std::move(cliente);
  }

  // The client is gone: whatever it was playing stops.
  void Olvidar(int conexion) {
    const auto i = clientes.find(conexion);
    if (i == clientes.end()) return;
    // Copied before erasing, so the client outlives its entry while any request of its still runs.
    const std::shared_ptr<Cliente> cliente = i->second;
    clientes.erase(i);
    cliente->cerrado = true;
    cliente->cola.clear();
    // Stopping its playbacks makes their Reproducir calls return; those requests then find cerrado
    // and answer nothing.
    for (poses::Reproductor* r : cliente->reproducciones) r->Detener();
  }

  void Cerrar(int conexion) {
    // Unknown connections are ignored, so a second close of the same connection does nothing.
    if (clientes.count(conexion) == 0) return;
    Olvidar(conexion);
    servidor.Cerrar(conexion);
  }

  // Never blocks and never grows without bound: a client that does not take what it is sent
  // is closed.
  bool Enviar(int conexion, const std::string& linea) {
    if (clientes.count(conexion) == 0) return false;
    // The new line counts together with what is still unsent; one that would take the total past
    // kPendienteMaximo, or a send the server refuses, closes the client instead of queueing.
    if (servidor.PorEnviar(conexion) + linea.size() > api::kPendienteMaximo ||
        !servidor.Enviar(conexion, linea)) {
      Cerrar(conexion);
      return false;
    }
    return true;
  }

  void Recibido(int conexion, std::string_view bytes) {
    const auto i = clientes.find(conexion);
    if (i == clientes.end()) return;
    const std::shared_ptr<Cliente> cliente = i->second;
    // After an overlong line nothing more from this client is read.
    if (cliente->larga) return;
    std::vector<std::string> lineas;
    // Complete lines are appended to lineas; false means a line grew past the maximum length.
    const bool bien = cliente->renglones.Agregar(bytes, lineas);
    for (auto& linea : lineas) {
      // A blank line is no request: a person typing at the socket may hit Enter twice.
      if (linea.find_first_not_of(" \t") == std::string::npos) continue;
      cliente->bytesEnCola += linea.size();
      cliente->cola.push_back({std::move(linea), false});
    }
    if (!bien) {
      cliente->larga = true;
      // The marker goes behind the lines that preceded it, so those are still answered before the
      // connection is closed.
      cliente->cola.push_back({{}, true});
    }
    if (!cliente->atendiendo) {
      // Nothing of this client's is running: its queue is served now, within this call.
      Atender(cliente);
      return;
    }
    // A request of its runs further up the stack: the new lines wait for it, within bounds.
    if (cliente->cola.size() > kLineasEnEspera || cliente->bytesEnCola > kBytesEnEspera) {
      Enviar(conexion, api::Error(nullptr, codigo::kEnEspera,
                                  "más de " + std::to_string(kLineasEnEspera) + " peticiones (o " +
                                      std::to_string(kBytesEnEspera / 1024) +
                                      " KiB) esperan a que acabe una anterior; se cierra la "
                                      "conexión"));
      Cerrar(conexion);
    }
  }

  // Carries out the client's waiting lines in order, unless a request of its is already running
  // further up the stack (it takes them when it returns).
  void Atender(const std::shared_ptr<Cliente>& cliente) {
    // Guards against re-entry: events handled during a request's wait can reach Recibido for the
    // same client again.
    if (cliente->atendiendo) return;
    cliente->atendiendo = true;
    while (!cliente->cerrado && !cliente->cola.empty()) {
      Linea linea = std::move(cliente->cola.front());
      cliente->cola.pop_front();
      // min keeps the unsigned counter from wrapping below zero.
      cliente->bytesEnCola -= std::min(cliente->bytesEnCola, linea.texto.size());
      if (linea.larga) {
        Enviar(cliente->conexion,
               api::Error(nullptr, codigo::kLineaLarga,
                          "una línea pasa de " + std::to_string(api::kLineaMaxima / 1024) +
                              " KiB; se cierra la conexión"));
        Cerrar(cliente->conexion);
        // Cerrar has already set cerrado; break also leaves behind any lines after the marker.
        break;
      }
      Despachar(cliente, linea.texto);
    }
    // Cleared even after a close, so the flag never stays set past this loop.
    cliente->atendiendo = false;
  }

  void Despachar(const std::shared_ptr<Cliente>& cliente, const std::string& texto) {
    auto leida = api::LeerPeticion(texto);
    if (!leida) {
      const Json& error = leida.Falla().error;
      // The parser's own code is used when it gave one, else kJson; its remaining fields travel as
      // the answer's details.
      const std::string cual = error.value("codigo", std::string(codigo::kJson));
      Json detalle = error;
      detalle.erase("codigo");
      detalle.erase("mensaje");
      Enviar(cliente->conexion, api::Error(leida.Falla().id, cual.c_str(),
                                           error.value("mensaje", std::string()), detalle));
      return;
    }
    const api::Peticion& peticion = *leida;
    std::string respuesta;
    try {
      std::optional<Json> resultado = Operar(cliente, peticion);
      if (!resultado) return;  // the client went meanwhile
      respuesta = api::Respuesta(peticion.id, std::move(*resultado));
    } catch (const Rechazo& r) {
      respuesta = api::Error(peticion.id, r.codigo, r.mensaje, r.detalle);
    } catch (const std::exception&) {
      // A field of a type no check foresaw: the request is refused, the panel goes on.
      respuesta = api::Error(peticion.id, codigo::kPeticion, "la petición no se entiende");
    }
    // The client may have left during the operation, in which case nothing is sent.
    if (!cliente->cerrado) Enviar(cliente->conexion, respuesta);
  }

  // ---- Fields ----

  // A channel by number (1..28, or its digits as text) or by name: its index, 0..27.
  int Canal(const Json& valor, const char* campo) const {
    // Integers 1..28 give indices 0..27; anything else that is not a string, or an integer out of
    // range, ends in the generic refusal below.
    if (valor.is_number_integer()) {
      const auto n = valor.get<long long>();
      if (n >= 1 && n <= protocol::kCanales) return static_cast<int>(n - 1);
    } else if (valor.is_string()) {
      const std::string& texto = valor.get_ref<const std::string&>();
      // Digits are re-read as an integer, so "29" gets the range refusal, and a channel whose name
      // is all digits is reached by number only.
      if (SoloCifras(texto)) return Canal(Json(std::stoll(texto)), campo);
      const std::vector<int> llamados = links::CanalesLlamados(principal.Canales(), texto);
      if (llamados.size() == 1) return llamados[0] - 1;
      if (llamados.empty()) throw Rechazo{codigo::kCanal, "ningún canal se llama " + Citado(texto)};
      std::string numeros;
      // A name shared by channels 3 and 7 gives "... es de los canales 3, 7; use el número".
      for (const int c : llamados) numeros += (numeros.empty() ? "" : ", ") + std::to_string(c);
      throw Rechazo{codigo::kCanal, "el nombre " + Citado(texto) + " es de los canales " + numeros +
                                        "; use el número"};
    }
    throw Rechazo{codigo::kPeticion,
                  std::string("\"") + campo + "\": un canal es un número de 1 a 28 o su nombre"};
  }

  static int Entero(const Json& valor, const char* campo, int minimo, int maximo) {
    // Only JSON integers pass: 5.0 and "5" are refused; the range is checked on the long long
    // before narrowing.
    if (valor.is_number_integer()) {
      const auto n = valor.get<long long>();
      if (n >= minimo && n <= maximo) return static_cast<int>(n);
    }
    throw Rechazo{codigo::kPeticion, std::string("\"") + campo +
                                         "\" ha de ser un número entero de " +
                                         std::to_string(minimo) + " a " + std::to_string(maximo)};
  }

  static int Posicion(const Json& valor, const char* campo) {
    return Entero(valor, campo, poses::kPosicionMinima, poses::kPosicionMaxima);
  }

  static const Json* Campo(const api::Peticion& p, const char* nombre) {
    const auto i = p.campos.find(nombre);
    // A field present as null counts as absent.
    return i == p.campos.end() || i->is_null() ? nullptr : &*i;
  }

  static std::string Texto(const api::Peticion& p, const char* nombre) {
    const Json* v = Campo(p, nombre);
    // An empty string counts as missing too.
    if (v == nullptr || !v->is_string() || v->get_ref<const std::string&>().empty()) {
      throw Rechazo{codigo::kPeticion, std::string("falta \"") + nombre + "\", un texto"};
    }
    return v->get<std::string>();
  }

  // 28 positions, or one for all.
  static links::Posiciones Posiciones28(const Json& valor, const char* campo) {
    links::Posiciones p{};
    // Exactly 28 items set each channel in turn; a single integer or a one-item array such as [90]
    // sets all 28 to 90; any other shape is refused.
    if (valor.is_array() && valor.size() == static_cast<std::size_t>(protocol::kCanales)) {
      for (std::size_t i = 0; i < p.size(); ++i) {
        p[i] = static_cast<std::uint8_t>(Posicion(valor[i], campo));
      }
      return p;
    }
    const Json& una = valor.is_array() && valor.size() == 1 ? valor[0] : valor;
    if (!una.is_number_integer()) {
      throw Rechazo{codigo::kPeticion,
                    std::string("\"") + campo + "\": 28 posiciones, o una para todos los canales"};
    }
    p.fill(static_cast<std::uint8_t>(Posicion(una, campo)));
    return p;
  }

  void ExigirDisponible() const {
    if (!principal.Disponible()) throw RechazoOcupado();
  }

  // A script's moves can come faster than a serial line carries them. The next one waits here, in
  // the event loop, until what went before has nearly left, rather than in the driver's write,
  // which would hold the window; the client's later lines wait their turn meanwhile. Other events
  // run during the wait, so the panel is busy meanwhile: another request that would move a servo
  // or start a playback is refused rather than slipping in ahead. A client that goes meanwhile
  // takes its move with it: nothing of it reaches the board. A line that does not drain in twice
  // the time all its bytes take is refused as busy.
  void EsperarLinea(const Cliente& cliente) {
    links::Placa& placa = principal.Placa();
    anfitrion::Eventos& eventos = principal.Eventos();
    // Bytes still unsent beyond kHolguraLinea; over USB BytesPorEnviar is always 0, so no wait
    // happens there.
    const auto exceso = [&] { return placa.BytesPorEnviar() - kHolguraLinea; };
    if (exceso() <= 0) return;
    {
      // Scoped to the wait: the busy mark ends before the checks that follow.
      const Principal::Ocupado ocupado(principal);
      // The deadline is fixed once: if the pending bytes take 200 ms on the wire, the wait gives
      // up 400 ms from now.
      const auto limite = eventos.Ahora() +
                          2 * placa.TiempoEnLinea(static_cast<std::size_t>(placa.BytesPorEnviar()));
      while (exceso() > 0 && !cliente.cerrado && !eventos.Terminando() &&
             eventos.Ahora() < limite) {
        // Nothing tells the loop when the driver has sent them: look again when they should have.
        const auto turno = std::min(
            limite, eventos.Ahora() + placa.TiempoEnLinea(static_cast<std::size_t>(exceso())));
        // Wakes early when the excess has drained or the client has left.
        anfitrion::EsperarHasta(
            eventos, [&] { return exceso() <= 0 || cliente.cerrado; }, turno);
      }
    }
    // Nobody to answer: the refusal only keeps the move from being made.
    if (cliente.cerrado) throw Rechazo{codigo::kOcupado, "el cliente se fue"};
    // A closing program refuses the move as busy.
    if (eventos.Terminando()) throw RechazoOcupado();
    if (exceso() > 0) {
      throw Rechazo{codigo::kOcupado, "la línea no da abasto: lo enviado antes aún no ha salido"};
    }
    // Checked again after the wait, since events handled meanwhile may have made the panel
    // unavailable.
    ExigirDisponible();
  }

  void ExigirDentro(int indice, int posicion) const {
    // FueraDeLimite numbers channels from 1; indices here start at 0.
    if (auto f = links::FueraDeLimite(principal.Canales(), indice + 1, posicion)) {
      throw FueraDeLimites(*f);
    }
  }

  // ---- Operations ----

  std::optional<Json> Operar(const std::shared_ptr<Cliente>& cliente, const api::Peticion& p) {
    const std::string& op = p.op;
    // Dispatches by operation name; an unknown name is refused. Only play can yield nothing, when
    // its client left during the playback.
    if (op == "state") return Situacion();
    if (op == "get") return Leer(p);
    if (op == "set") return Fijar(*cliente, p);
    if (op == "all") return Todos(*cliente, p);
    if (op == "store") return Inicio(*cliente, p);
    if (op == "pose_save") return GuardarPose(p);
    if (op == "pose_load") return CargarPose(p);
    if (op == "play") return Reproducir(cliente, p);
    if (op == "stop") return Json{{"detenida", principal.DetenerReproduccion()}};
    if (op == "record") return Grabar();
    if (op == "record_stop") return TerminarToma();
    if (op == "speed") return Velocidad(p);
    if (op == "pwm") return Pwm(p);
    if (op == "id") return Id();
    if (op == "subscribe") {
      const Json* e = Campo(p, "eventos");
      if (e != nullptr && !e->is_boolean()) {
        throw Rechazo{codigo::kPeticion, "\"eventos\" ha de ser true o false"};
      }
      // "subscribe" without "eventos", or with null, turns events on.
      cliente->suscrito = e == nullptr || e->get<bool>();
      return Json{{"eventos", cliente->suscrito}};
    }
    throw Rechazo{codigo::kOperacion, "no hay ninguna operación " + Citado(op)};
  }

  Json Situacion() const {
    links::Placa& placa = principal.Placa();
    const settings::Variables& v = principal.Variables();
    Json canales = Json::array();
    for (int i = 0; i < protocol::kCanales; ++i) {
      const links::Canal& c = principal.Canales().canales[static_cast<std::size_t>(i)];
      canales.push_back({{"canal", i + 1},
                         {"posicion", PosicionConocida(i)},
                         {"nombre", NombreJson(c.nombre)},
                         {"minimo", c.minimo},
                         {"maximo", c.maximo}});
    }
    // Answered from what the panel holds; nothing is asked of the board.
    return {{"enlace", NombreEnlace(placa.Tipo())},
            {"placa", placa.Nombre()},
            {"conectada", placa.Conectada()},
            {"puerto", v.Puerto},
            {"baudios", v.Baudios},
            {"demo", demo},
            {"ocupado", principal.Ocupada()},
            {"reproduciendo", principal.Reproduciendo()},
            {"grabando", principal.Grabando()},
            {"no_enviar", principal.SinEnviarConFader()},
            {"canales", std::move(canales)}};
  }

  // Null while the panel has never known where the servo stands: a label's default is no reading.
  Json PosicionConocida(int indice) const {
    if (!principal.Rampas().Conocida(indice)) return nullptr;
    return principal.PosicionMostrada(indice);
  }

  Json Posicion_(int indice) const {
    return {{"canal", indice + 1},
            {"posicion", PosicionConocida(indice)},
            {"nombre",
             NombreJson(principal.Canales().canales[static_cast<std::size_t>(indice)].nombre)}};
  }

  Json Leer(const api::Peticion& p) const {
    Json lista = Json::array();
    if (const Json* canales = Campo(p, "canales")) {
      if (!canales->is_array()) {
        throw Rechazo{codigo::kPeticion, "\"canales\" ha de ser una lista de canales"};
      }
      std::vector<int> indices;
      // Every channel is resolved before any entry is built, so one bad channel refuses the whole
      // request; a repeated channel appears twice in the answer.
      for (const Json& c : *canales) indices.push_back(Canal(c, "canales"));
      for (const int i : indices) lista.push_back(Posicion_(i));
    } else {
      for (int i = 0; i < protocol::kCanales; ++i) lista.push_back(Posicion_(i));
    }
    return {{"posiciones", std::move(lista)}};
  }

  Json Fijar(const Cliente& cliente, const api::Peticion& p) {
    const Json* canales = Campo(p, "canales");
    if (canales == nullptr || !canales->is_object() || canales->empty()) {
      throw Rechazo{codigo::kPeticion,
                    "\"canales\" ha de ser un objeto canal → posición, como {\"5\": 200}"};
    }
    std::vector<std::pair<int, int>> posiciones;
    // JSON object keys are always text, so numbered keys go through Canal's digits path: {"5":
    // 200, "05": 10} names channel 5 twice and is refused.
    for (const auto& [clave, valor] : canales->items()) {
      const int indice = Canal(Json(clave), "canales");
      if (std::any_of(posiciones.begin(), posiciones.end(),
                      [&](const auto& q) { return q.first == indice; })) {
        throw Rechazo{codigo::kPeticion,
                      "el canal " + std::to_string(indice + 1) + " aparece dos veces"};
      }
      posiciones.emplace_back(indice, Posicion(valor, "canales"));
    }
    // Every position is checked before anything moves, so one out of its limits refuses the whole
    // request.
    for (const auto& [indice, posicion] : posiciones) ExigirDentro(indice, posicion);
    ExigirDisponible();
    // When SinEnviarConFader holds, no line wait is done and the answer's "enviado" is false.
    const bool envia = !principal.SinEnviarConFader();
    if (envia) EsperarLinea(cliente);
    const Principal::PeticionAjena ajena(principal);
    if (const auto falla = principal.MoverDeslizadores(posiciones)) {
      throw DePlaca(*falla, "enviar la posición");
    }
    return {{"enviado", envia}};
  }

  Json Todos(const Cliente& cliente, const api::Peticion& p) {
    const Json* valor = Campo(p, "posiciones");
    if (valor == nullptr) {
      throw Rechazo{codigo::kPeticion, "falta \"posiciones\": 28, o una para todos"};
    }
    const links::Posiciones posiciones = Posiciones28(*valor, "posiciones");
    if (auto f = links::PrimeraFueraDeLimites(principal.Canales(), posiciones)) {
      throw FueraDeLimites(*f);
    }
    ExigirDisponible();
    EsperarLinea(cliente);
    const Principal::PeticionAjena ajena(principal);
    // The sliders take the pose first, then all 28 positions are sent.
    principal.FijarPose(posiciones);
    if (const auto falla = principal.EnviarPosiciones()) {
      throw DePlaca(*falla, "enviar las posiciones");
    }
    return {{"posiciones", ListaPosiciones(posiciones)}};
  }

  Json Inicio(const Cliente& cliente, const api::Peticion& p) {
    // Stays empty when the request gives neither form, and EnviarInicio is then called without
    // positions.
    std::optional<std::vector<std::pair<int, int>>> posiciones;
    const Json* lista = Campo(p, "posiciones");
    const Json* canal = Campo(p, "canal");
    if (lista != nullptr && canal != nullptr) {
      throw Rechazo{codigo::kPeticion, "\"posiciones\" o \"canal\" y \"posicion\", no ambos"};
    }
    if (lista != nullptr) {
      // All 28 positions are checked against their limits before the list of pairs is built.
      const links::Posiciones todas = Posiciones28(*lista, "posiciones");
      if (auto f = links::PrimeraFueraDeLimites(principal.Canales(), todas)) {
        throw FueraDeLimites(*f);
      }
      posiciones.emplace();
      for (int i = 0; i < protocol::kCanales; ++i) {
        posiciones->emplace_back(i, todas[static_cast<std::size_t>(i)]);
      }
    } else if (canal != nullptr) {
      const Json* posicion = Campo(p, "posicion");
      if (posicion == nullptr) throw Rechazo{codigo::kPeticion, "falta \"posicion\""};
      const int indice = Canal(*canal, "canal");
      const int valor = Posicion(*posicion, "posicion");
      ExigirDentro(indice, valor);
      posiciones = std::vector<std::pair<int, int>>{{indice, valor}};
    }
    ExigirDisponible();
    EsperarLinea(cliente);
    const Principal::PeticionAjena ajena(principal);
    if (const auto falla = principal.EnviarInicio(posiciones)) {
      throw DePlaca(*falla, "guardar las posiciones de arranque");
    }
    return Json::object();
  }

  Json GuardarPose(const api::Peticion& p) {
    const std::string archivo = Texto(p, "archivo");
    // The window saves no pose while busy: the sliders are being set.
    if (!principal.Cargado() || principal.EstaOcupado()) throw RechazoOcupado();
    if (const auto falla = principal.GuardarPoseEn(archivo)) {
      throw Rechazo{codigo::kArchivo, *falla};
    }
    return {{"archivo", archivo}};
  }

  Json CargarPose(const api::Peticion& p) {
    const std::string archivo = Texto(p, "archivo");
    ExigirDisponible();
    const Principal::PeticionAjena ajena(principal);
    // Checked in order: the file, then the limits, then the board.
    const Principal::PoseCargada cargada = principal.CargarPoseDe(archivo);
    if (cargada.fallaArchivo) throw Rechazo{codigo::kArchivo, *cargada.fallaArchivo};
    if (cargada.fuera) throw FueraDeLimites(*cargada.fuera);
    if (cargada.fallaPlaca) throw DePlaca(*cargada.fallaPlaca, "enviar la pose");
    // The answer lists the limited values the window holds once the pose is loaded.
    links::Posiciones posiciones{};
    for (int i = 0; i < protocol::kCanales; ++i) {
      posiciones[static_cast<std::size_t>(i)] =
          static_cast<std::uint8_t>(principal.ValorLimitado(i));
    }
    Json distintos = Json::array();
    for (const auto& d : cargada.nombresDistintos) {
      distintos.push_back({{"canal", d.canal}, {"en_pose", d.enPose}, {"en_ajustes", d.enAjustes}});
    }
    Json r = {{"posiciones", ListaPosiciones(posiciones)}};
    // "nombres_distintos" appears only when some channel differs.
    if (!distintos.empty()) r["nombres_distintos"] = std::move(distintos);
    return r;
  }

  poses::Secuencia SecuenciaPedida(const api::Peticion& p) const {
    const Json* archivo = Campo(p, "archivo");
    const Json* objeto = Campo(p, "secuencia");
    // Exactly one of the two: both or neither is refused.
    if ((archivo == nullptr) == (objeto == nullptr)) {
      throw Rechazo{codigo::kPeticion, "hace falta \"archivo\" o \"secuencia\", uno de los dos"};
    }
    if (archivo != nullptr &&
        (!archivo->is_string() || archivo->get_ref<const std::string&>().empty())) {
      throw Rechazo{codigo::kPeticion, "\"archivo\" ha de ser la ruta de una secuencia"};
    }
    if (objeto != nullptr && !objeto->is_object()) {
      throw Rechazo{codigo::kPeticion, "\"secuencia\" ha de ser un objeto de secuencia"};
    }
    auto leida =
        archivo != nullptr
            ? poses::LeerSecuencia(archivo->get<std::string>())
            : poses::SecuenciaDeTexto(objeto->dump(-1, ' ', false, Json::error_handler_t::replace),
                                      "secuencia");
    if (!leida) throw Rechazo{codigo::kArchivo, leida.Falla().Texto()};
    if (leida->pasos.empty()) throw Rechazo{codigo::kPeticion, "la secuencia no tiene pasos"};
    return std::move(leida.Valor());
  }

  std::optional<Json> Reproducir(const std::shared_ptr<Cliente>& cliente, const api::Peticion& p) {
    const Json* vueltasDadas = Campo(p, "vueltas");
    const Json* desdeDado = Campo(p, "desde");
    // Defaults to one pass; 0 to 1,000,000 are accepted.
    const int vueltas = vueltasDadas ? Entero(*vueltasDadas, "vueltas", 0, 1'000'000) : 1;
    const poses::Secuencia secuencia = SecuenciaPedida(p);
    const int ultimo = static_cast<int>(secuencia.pasos.size()) - 1;
    // Checked only after the sequence is read, because its range depends on the number of steps;
    // steps count from 0.
    const int desde = desdeDado ? Entero(*desdeDado, "desde", 0, ultimo) : 0;
    // Every step is checked against the limits before anything plays; the refusal names the step
    // and carries it in its details.
    if (auto fuera = poses::PrimerPasoFueraDeLimites(secuencia, principal.Canales())) {
      Rechazo r = FueraDeLimites(fuera->fuera);
      r.mensaje = "paso " + std::to_string(fuera->paso) + ": " + r.mensaje;
      r.detalle["paso"] = fuera->paso;
      throw r;
    }
    if (principal.Grabando()) throw Rechazo{codigo::kOcupado, kRechazoReproducirGrabando};
    ExigirDisponible();

    links::Placa& placa = principal.Placa();
    poses::Reproductor reproductor(placa, principal.Eventos(), {});
    bool primero = true;
    // The first step sent hands the client's queued lines to Atender, so they run while the
    // sequence plays.
    principal.PrepararReproductor(reproductor, secuencia,
                                  [&](const links::Posiciones&, std::size_t) {
                                    // The lines that came with the play behind it are its client's
                                    // next requests: they are answered while it plays ("stop" among
                                    // them). Nothing they ask for waits: the panel is busy, so
                                    // whatever would use the board is refused.
                                    if (primero) {
                                      primero = false;
                                      if (!cliente->cerrado) Atender(cliente);
                                    }
                                  });
    const links::Posiciones desdeAqui = principal.PosicionesDeSalida();
    // Registered so Olvidar or the destructor can stop it; removed again once the playback
    // returns.
    cliente->reproducciones.push_back(&reproductor);
    poses::ResultadoReproduccion r;
    {
      const Principal::Ocupado ocupado(principal);
      const Principal::ReproduccionAjena ajena(principal, reproductor);
      // Its client's other requests are served meanwhile.
      cliente->atendiendo = false;
      r = reproductor.Reproducir(secuencia, vueltas, desdeAqui, static_cast<std::size_t>(desde));
      // Restored before returning, so the Atender loop that dispatched this request still sees it
      // running.
      cliente->atendiendo = true;
    }
    // The window shows its pose again afterwards, unless the program is closing.
    if (!principal.Eventos().Terminando()) principal.MostrarPoseEspaciada();
    std::erase(cliente->reproducciones, &reproductor);
    // A client that left gets no answer: Despachar sends nothing for nullopt.
    if (cliente->cerrado) return std::nullopt;
    if (r.falla) {
      const Principal::PeticionAjena ajena(principal);
      // Through the window's failure path: the link's change reaches the subscribers.
      principal.Avisar(placa, Operacion::EnviarPosicion, links::Resultado<void>(*r.falla));
      Rechazo rechazo =
          DePlaca({Operacion::EnviarPosicion, placa.Tipo(), *r.falla}, "reproducir la secuencia");
      // Only a failure of the board proper takes the interrupted-sequence wording; kNoDisponible
      // keeps its own.
      if (rechazo.codigo == codigo::kPlaca) {
        rechazo.mensaje = AvisoSecuenciaInterrumpida(*r.falla, placa.Nombre()).texto;
        rechazo.detalle = api::ErrorDePlaca(*r.falla, rechazo.mensaje);
      }
      throw rechazo;
    }
    if (r.fueraDeLimites) throw FueraDeLimites(r.fueraDeLimites->fuera);
    return Json{{"pasos", r.pasos},
                {"detenida", r.detenida},
                {"posiciones", ListaPosiciones(r.ultima)},
                {"estirados", EstiradosJson(r.estirados)}};
  }

  // The window's take: one at a time, whoever starts or ends it.
  Json Grabar() {
    // NoCargada is refused as kNoDisponible; any other reason as kOcupado.
    if (const auto rechazo = principal.IniciarToma()) {
      throw Rechazo{
          rechazo == Principal::RechazoToma::NoCargada ? codigo::kNoDisponible : codigo::kOcupado,
          Principal::TextoRechazo(*rechazo)};
    }
    return Json{{"grabando", true}};
  }

  Json TerminarToma() {
    if (!principal.Grabando()) {
      // A take its cap ended meanwhile is still the asker's.
      if (auto agotada = principal.TomarTomaAgotada()) {
        return Json{{"pasos", agotada->pasos.size()},
                    {"secuencia", SecuenciaJson(*agotada)},
                    {"agotada", true}};
      }
      throw Rechazo{codigo::kPeticion, kRechazoSinToma};
    }
    // Nobody at the window asked: its boxes (a take of nothing) are not shown.
    const Principal::PeticionAjena ajena(principal);
    // A take that ended with nothing gives an empty sequence rather than a refusal.
    const poses::Secuencia toma = principal.TerminarToma().value_or(poses::Secuencia{});
    return Json{{"pasos", toma.pasos.size()}, {"secuencia", SecuenciaJson(toma)}};
  }

  // A sequence as "play" takes it: the sequence file's own form.
  static Json SecuenciaJson(const poses::Secuencia& secuencia) {
    // Goes through the file's text, so the answer has exactly the form a sequence file has.
    return Json::parse(poses::TextoSecuencia(secuencia));
  }

  Json Velocidad(const api::Peticion& p) {
    const Json* dada = Campo(p, "baudios");
    std::string baudios;
    if (dada != nullptr && dada->is_string()) baudios = dada->get<std::string>();
    if (dada != nullptr && dada->is_number_integer())
      baudios = std::to_string(dada->get<long long>());
    // Integer and text forms are looked up alike, so 9600 and "9600" are the same; an unknown
    // value is refused with the list of kVelocidades.
    const auto indice = protocol::IndiceVelocidad(baudios);
    if (!indice) {
      std::string lista;
      for (const auto v : protocol::kVelocidades)
        lista += (lista.empty() ? "" : ", ") + std::string(v);
      throw Rechazo{codigo::kPeticion, "\"baudios\" ha de ser una de " + lista};
    }
    ExigirDisponible();
    settings::Variables& v = principal.Variables();
    const std::string baudiosNuevos(protocol::kVelocidades[static_cast<std::size_t>(*indice)]);
    // Taken before the port is applied, to decide whether the reminder goes out.
    const bool cambia = v.Baudios != baudiosNuevos;
    v.BaudiosAnterior = v.Baudios;
    const Principal::PeticionAjena ajena(principal);
    // Any failure met while the port is applied is read from it afterwards and turned into the
    // answer.
    Principal::PrimeraFalla primera(principal);
    // The program began to close half way: the rest was never done.
    if (!principal.AplicarPuerto(v.Puerto, *indice, baudiosNuevos, false)) throw RechazoOcupado();
    if (const auto falla = primera.Falla()) throw DePlaca(*falla, "cambiar la velocidad");
    Json r = {{"baudios", v.Baudios}};
    // The reminder the dialog shows is the caller's to give.
    if (cambia) r["aviso"] = kTextoInicialice;
    return r;
  }

  Json Pwm(const api::Peticion& p) {
    const Json* canal = Campo(p, "canal");
    const Json* inicio = Campo(p, "inicio");
    const Json* ancho = Campo(p, "ancho");
    std::vector<int> indices;
    // A channel alone reads that channel; "inicio" or "ancho" without "canal" is refused; no
    // fields at all reads all 28 channels.
    if (canal != nullptr) {
      indices.push_back(Canal(*canal, "canal"));
    } else if (inicio != nullptr || ancho != nullptr) {
      throw Rechazo{codigo::kPeticion, "para escribir el PWM hace falta \"canal\""};
    } else {
      for (int i = 0; i < protocol::kCanales; ++i) indices.push_back(i);
    }
    // -1: not to be written.
    const int nuevoInicio = inicio ? Entero(*inicio, "inicio", 0, 255) : -1;
    const int nuevoAncho = ancho ? Entero(*ancho, "ancho", 0, 255) : -1;
    ExigirDisponible();
    const Principal::Ocupado ocupado(principal);
    const Principal::PeticionAjena ajena(principal);
    Principal::PrimeraFalla primera(principal);
    links::Placa& placa = principal.Placa();
    // Builds the refusal from the failure PrimeraFalla recorded, worded for the action that
    // stopped.
    const auto fallo = [&](const char* que) { return DePlaca(primera.Falla().value(), que); };
    // The writes go first, so the readings that follow reflect the new values; when writing,
    // indices holds only the requested channel.
    if (nuevoInicio >= 0 && !principal.Avisar(placa, Operacion::EnviarInicioPWM,
                                              placa.EnviarInicioPWM(indices[0], nuevoInicio))) {
      throw fallo("enviar el inicio del PWM");
    }
    if (nuevoAncho >= 0 && !principal.Avisar(placa, Operacion::EnviarAnchoPWM,
                                             placa.EnviarAnchoPWM(indices[0], nuevoAncho))) {
      throw fallo("enviar el ancho del PWM");
    }
    Json lista = Json::array();
    for (const int i : indices) {
      // Checked before each channel's exchanges, so a closing program stops a 28-channel read part
      // way.
      if (principal.Eventos().Terminando()) throw RechazoOcupado();
      const auto leidoInicio = placa.LeerInicioPWM(i);
      if (!principal.Avisar(placa, Operacion::LeerInicioPWM, leidoInicio)) {
        throw fallo("leer el PWM");
      }
      const auto leidoAncho = placa.LeerAnchoPWM(i);
      if (!principal.Avisar(placa, Operacion::LeerAnchoPWM, leidoAncho)) throw fallo("leer el PWM");
      lista.push_back(
          {{"canal", i + 1},
           {"inicio", static_cast<int>(*leidoInicio)},
           {"ancho", static_cast<int>(*leidoAncho)},
           {"nombre",
            NombreJson(principal.Canales().canales[static_cast<std::size_t>(i)].nombre)}});
    }
    return {{"pwm", std::move(lista)}};
  }

  Json Id() {
    ExigirDisponible();
    const Principal::Ocupado ocupado(principal);
    links::Placa& placa = principal.Placa();
    // Always asks the board; over RS-232 the link answers NoDisponible.
    const auto id = placa.LeerID();
    if (!id) throw DePlaca({Operacion::LeerID, placa.Tipo(), id.Falla()}, "leer la identificación");
    // Not "id": that is the request's own field, which the answer carries back.
    return {{"identificacion", *id}};
  }

  // ---- Events ----

  void Emitir(const std::string& linea) {
    // Destinations are collected first, because Enviar can close a client and erase it from the
    // map during the loop.
    std::vector<int> destino;
    for (const auto& [conexion, cliente] : clientes) {
      if (cliente->suscrito) destino.push_back(conexion);
    }
    for (const int conexion : destino) Enviar(conexion, linea);
  }

  void PosicionMostrada(int indice, int posicion) override {
    Emitir(api::Evento("posicion", {{"canal", indice + 1}, {"posicion", posicion}}));
  }
  void EnlaceCambiado() override {
    links::Placa& placa = principal.Placa();
    Emitir(api::Evento("enlace", {{"enlace", NombreEnlace(placa.Tipo())},
                                  {"placa", placa.Nombre()},
                                  {"conectada", placa.Conectada()}}));
  }
  void OcupadoCambiado(bool ocupado) override {
    Emitir(api::Evento("ocupado", {{"ocupado", ocupado}}));
  }
  void FallaMostrada(const std::string& texto) override {
    Emitir(api::Evento("falla", {{"mensaje", texto}}));
  }
  void PasoReproducido(int paso, const std::string& nombre) override {
    Emitir(api::Evento("paso", {{"paso", paso}, {"nombre", nombre}}));
  }
  void CanalesCambiados() override { Emitir(api::Evento("canales", Json::object())); }
  void TomaIniciada() override { Emitir(api::Evento("grabacion", {{"grabando", true}})); }
  void TomaTerminada(const poses::Secuencia& toma) override {
    Emitir(api::Evento("grabacion", {{"grabando", false}, {"pasos", toma.pasos.size()}}));
  }
};

ApiLocal::ApiLocal(Principal& principal, anfitrion::ServidorLocal& servidor, bool demo)
    : estado_(std::make_unique<Estado>(principal, servidor, demo)) {
  // The observer is registered before the server starts passing connections.
  principal.Observar(estado_.get());
  servidor.Escuchar(*this);
}

ApiLocal::~ApiLocal() {
  // Unregistered first so no event reaches the state being destroyed; then any playback still
  // running is stopped.
  estado_->principal.Observar(nullptr);
  for (auto& [conexion, cliente] : estado_->clientes) {
    for (poses::Reproductor* r : cliente->reproducciones) r->Detener();
  }
}

void ApiLocal::Conectada(int conexion) {
  estado_->Conectada(conexion);
}

void ApiLocal::Recibido(int conexion, std::string_view bytes) {
  estado_->Recibido(conexion, bytes);
}

void ApiLocal::Cerrada(int conexion) {
  // The server already closed this connection, so only the client's state is dropped.
  estado_->Olvidar(conexion);
}

api::Json EstiradosJson(const std::vector<poses::PasoEstirado>& estirados) {
  const auto segundos = [](std::chrono::milliseconds d) {
    // 1500 ms becomes 1.5 seconds.
    return std::chrono::duration<double>(d).count();
  };
  Json lista = Json::array();
  for (const poses::PasoEstirado& e : estirados) {
    // Step and channel numbers are sent counted from 1.
    lista.push_back({{"paso", e.paso + 1},
                     {"duracion", segundos(e.duracion)},
                     {"real", segundos(e.real)},
                     {"canal", e.canal + 1},
                     {"nombre", NombreJson(e.nombre)}});
  }
  return lista;
}

ApiDeVentana ServirApiDeVentana(
    Principal& principal,
    anfitrion::Resultado<std::unique_ptr<anfitrion::ServidorLocal>, anfitrion::FallaCanal> servido,
    bool demo) {
  ApiDeVentana r;
  if (servido) {
    // The server is kept alongside the API that listens on it.
    r.servidor = servido.Tomar();
    r.api = std::make_unique<ApiLocal>(principal, *r.servidor, demo);
    return r;
  }
  const auto& falla = servido.Falla();
  // When another panel already serves the API, that is only logged: sinApi stays empty and no
  // message is shown.
  const bool otroPanel = falla.motivo == anfitrion::FallaCanal::Motivo::YaServido;
  // On Windows seen only when the program was started from a console or its output redirected.
  std::fprintf(stderr, "ktz-servo28: %s: %s\n",
               otroPanel ? "la API local la sirve otro panel" : "sin API local",
               falla.descripcion.c_str());
  // Any other failure leaves a message for the window to show.
  if (!otroPanel) r.sinApi = "No se ofrece la API local: " + falla.descripcion;
  return r;
}

}  // namespace ktz::panel
