#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "anfitrion/resultado.h"
#include "links/reglas_canales.h"
#include "links/resultado.h"

// The wire protocol of the panel's local API (docs/api-local.md): one JSON object per line each
// way. Shared by the panel, which serves it, and the command-line tool, which speaks it.
namespace ktz::api {

using Json = nlohmann::ordered_json;

// A line longer than this closes its client.
inline constexpr std::size_t kLineaMaxima = 64 * 1024;
// Clients served at once; one more is told so and closed.
inline constexpr int kClientesMaximos = 8;
// A client whose unread answers and events pass this is closed.
inline constexpr std::size_t kPendienteMaximo = 1024 * 1024;

// The error codes of an answer's "error" object.
namespace codigo {
inline constexpr const char* kJson = "json";
inline constexpr const char* kPeticion = "peticion";
inline constexpr const char* kOperacion = "operacion";
inline constexpr const char* kFueraDeLimites = "fuera_de_limites";
inline constexpr const char* kCanal = "canal";
inline constexpr const char* kOcupado = "ocupado";
inline constexpr const char* kNoDisponible = "no_disponible";
inline constexpr const char* kPlaca = "placa";
inline constexpr const char* kArchivo = "archivo";
inline constexpr const char* kDemasiados = "demasiados";
inline constexpr const char* kLineaLarga = "linea_larga";
inline constexpr const char* kEnEspera = "en_espera";
}  // namespace codigo

// A request's id: its value, and its JSON text as it came, byte for byte, which the answer carries
// back (12345678901234567890123 keeps its digits, "\u0041" its escape).
struct Identificador {
  Identificador() = default;
  Identificador(std::nullptr_t) {}  // NOLINT: no id, as an answer's null
  Identificador(Json v);            // NOLINT: a value made here, written as JSON writes it
  template <typename T>
  requires(!std::is_same_v<std::decay_t<T>, Json> &&
           !std::is_same_v<std::decay_t<T>, Identificador> &&
           !std::is_same_v<std::decay_t<T>, std::nullptr_t> && std::is_constructible_v<Json, T>)
      Identificador(T&& v)
      : Identificador(Json(std::forward<T>(v))) {}  // NOLINT
  Identificador(Json v, std::string t) : valor(std::move(v)), texto(std::move(t)) {}
  Json valor = nullptr;
  std::string texto = "null";
  bool operator==(const Json& otro) const { return valor == otro; }
};

// A request as it came: its id (null when it had none), its op and the whole object.
struct Peticion {
  Identificador id;
  std::string op;
  Json campos;
};

// One JSON value read from a line as the API and MCP take it: `valor` is discarded when the line
// is not JSON or nests deeper than any message needs (`hondo`); `repetida` is the first key found
// twice in one object, which the readers refuse (the parser would keep the last silently).
struct Analisis {
  Json valor;
  bool hondo = false;
  std::optional<std::string> repetida;
};
Analisis Analizar(std::string_view linea);
// The JSON text of member `clave` of the object written in `linea` (which Analizar read as an
// object without repeated keys), byte for byte; nothing when it has none.
std::optional<std::string_view> TextoDeMiembro(std::string_view linea, std::string_view clave);
// `linea` (a message written with "id": null, its first "id") with the id as it came.
std::string ConIdentificador(std::string linea, const Identificador& id);

// Reads one line (without its '\n'). A line that is not one JSON object, that names a key twice
// in one object ("peticion", naming the key), or whose "op" is not a string, gives the error object
// of the answer to send ({"codigo": "json"|"peticion", "mensaje"}), with the id when one could be
// read. Never throws; bounded in time and depth for any input.
struct PeticionMala {
  Identificador id;  // null when none could be read
  Json error;
};
anfitrion::Resultado<Peticion, PeticionMala> LeerPeticion(std::string_view linea);

// Cuts a client's bytes into lines, holding at most kLineaMaxima bytes of an unfinished one.
class Renglones {
 public:
  // Appends the complete lines in `bytes` to `lineas` (without '\n'; a trailing '\r' dropped).
  // False once a line has passed kLineaMaxima: the client is to be closed; nothing more is cut.
  bool Agregar(std::string_view bytes, std::vector<std::string>& lineas);

 private:
  std::string resto_;
  bool excedido_ = false;
};

// Answers, as one line each (with its '\n').
std::string Respuesta(const Identificador& id, Json resultado);  // {"id", "ok": true, ...}
std::string Error(const Identificador& id, const char* codigo, const std::string& mensaje,
                  Json detalle = Json::object());    // {"id", "ok": false, "error": {...}}
std::string Evento(const char* evento, Json datos);  // {"evento", ...datos}

// A channel's name: null for a channel without one.
Json NombreJson(const std::string& nombre);
// A position outside a channel's limits: {"canal", "nombre", "posicion", "limite", "valor"}, as
// the panel's refusals and the tool's --json carry it.
Json FueraDeLimitesJson(const links::FueraDeLimites& f);

// A board's failure as the "error" object of code "placa", and back (nullopt when `error` is not
// one). `mensaje` is the sentence for people.
Json ErrorDePlaca(const links::FallaEnlace& falla, const std::string& mensaje);
std::optional<links::FallaEnlace> FallaDeError(const Json& error);
// Who holds a device: {"pid", "programa" (or null)}.
Json PoseedorJson(const links::Poseedor& poseedor);
const char* NombreMotivo(links::Motivo motivo);
std::optional<links::Motivo> MotivoDeNombre(std::string_view nombre);

}  // namespace ktz::api
