/*
 * Implements the line protocol both ways. Incoming bytes are cut into lines by Renglones::Agregar,
 * then LeerPeticion parses each line through Analizar, which tracks depth and repeated keys, and
 * checks id and op; TextoDeMiembro recovers the id's raw bytes. Answers are written with "id":
 * null first, and ConIdentificador puts those bytes in its place. The kMotivos table maps board
 * failure reasons to names both ways, so ErrorDePlaca and FallaDeError round-trip a failure.
 */
#include "api/protocolo.h"

#include <algorithm>
#include <array>
#include <unordered_set>
#include <utility>

namespace ktz::api {

namespace {

struct NombreDeMotivo {
  links::Motivo motivo;
  const char* nombre;
};

// One table read both ways: NombreMotivo falls back to "sistema" for a reason it lacks, and
// MotivoDeNombre gives nothing for an unknown name.
constexpr std::array<NombreDeMotivo, 13> kMotivos{{
    {links::Motivo::NoEncontrada, "no_encontrada"},
    {links::Motivo::SinPermiso, "sin_permiso"},
    {links::Motivo::EnUso, "en_uso"},
    {links::Motivo::SinRespuesta, "sin_respuesta"},
    {links::Motivo::RespuestaIncompleta, "respuesta_incompleta"},
    {links::Motivo::Perdida, "perdida"},
    {links::Motivo::NoConstruible, "no_construible"},
    {links::Motivo::NoDisponible, "no_disponible"},
    {links::Motivo::NoAbierta, "no_abierta"},
    {links::Motivo::Ocupada, "ocupada"},
    {links::Motivo::Configuracion, "configuracion"},
    {links::Motivo::NoEsSerie, "no_es_serie"},
    {links::Motivo::Sistema, "sistema"},
}};

// Deeper nesting than any request needs only costs the parser's stack.
constexpr int kProfundidadMaxima = 32;

// A key for a message: a line may hold a long one.
std::string Recortada(const std::string& clave) {
  // Counts bytes: a 45-byte key comes back as its first 40 bytes plus "...".
  constexpr std::size_t kMostrada = 40;
  return clave.size() <= kMostrada ? clave : clave.substr(0, kMostrada) + "...";
}

// Indent -1 writes the object compactly on one line, and ensure_ascii false keeps non-ASCII as
// UTF-8; ConIdentificador relies on the compact "id":null.
std::string Linea(const Json& objeto) {
  // Invalid UTF-8 in a text the panel echoes (a file name) is replaced, never a throw.
  return objeto.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
}

}  // namespace

Identificador::Identificador(Json v)
    : valor(std::move(v)), texto(valor.dump(-1, ' ', false, Json::error_handler_t::replace)) {}

Analisis Analizar(std::string_view linea) {
  Analisis a;
  int profundidad = 0;
  // The keys of each object open at the moment, to find one named twice.
  std::vector<std::unordered_set<std::string>> claves;
  // With allow_exceptions false (the last argument), malformed text gives a discarded value
  // instead of a throw; the callback sees every event in order and keeps one key set per open
  // object.
  a.valor = Json::parse(
      linea.begin(), linea.end(),
      [&](int, Json::parse_event_t evento, Json& leido) {
        switch (evento) {
          case Json::parse_event_t::object_start:
            claves.emplace_back();
            [[fallthrough]];
          case Json::parse_event_t::array_start:
            // An object counts as a level like an array does, so {"a":[{}]} reaches depth 3; the
            // 33rd open level sets hondo.
            if (++profundidad > kProfundidadMaxima) a.hondo = true;
            break;
          case Json::parse_event_t::object_end:
            if (!claves.empty()) claves.pop_back();
            [[fallthrough]];
          case Json::parse_event_t::array_end:
            --profundidad;
            break;
          case Json::parse_event_t::key:
            if (!claves.empty() && leido.is_string()) {
              const auto& clave = leido.get_ref<const std::string&>();
              // Sets are per object, so {"a":1,"b":{"a":2}} repeats nothing, while {"a":1,"a":2}
              // gives "a"; only the first repeat is kept.
              if (!claves.back().insert(clave).second && !a.repetida) a.repetida = clave;
            }
            break;
          case Json::parse_event_t::value:
            break;
        }
        // Once hondo is set every later event returns false and its value is dropped, so
        // LeerPeticion looks at hondo before valor.
        return !a.hondo;
      },
      false);
  return a;
}

namespace {

bool Blanco(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

std::size_t TrasBlancos(std::string_view s, std::size_t i) {
  while (i < s.size() && Blanco(s[i])) ++i;
  return i;
}

// From the '"' that opens a string to past the one that closes it.
std::size_t TrasTexto(std::string_view s, std::size_t i) {
  // A backslash skips the byte after it, so \" does not end the string.
  for (++i; i < s.size() && s[i] != '"'; ++i) {
    if (s[i] == '\\') ++i;
  }
  // Past the closing quote, or s.size() when unterminated; the clamp also covers a trailing
  // backslash that stepped i past the end. For "ab" at 0 it gives 4.
  return std::min(i + 1, s.size());
}

// Past the value that starts at `i`.
std::size_t TrasValor(std::string_view s, std::size_t i) {
  if (i >= s.size()) return i;
  if (s[i] == '"') return TrasTexto(s, i);
  // Any bracket opens or closes a level without matching kinds; strings are skipped whole, so the
  // bracket in [1,"]",2] does not count.
  if (s[i] == '{' || s[i] == '[') {
    int nivel = 0;
    while (i < s.size()) {
      const char c = s[i];
      if (c == '"') {
        i = TrasTexto(s, i);
        continue;
      }
      if (c == '{' || c == '[') ++nivel;
      if ((c == '}' || c == ']') && --nivel == 0) return i + 1;
      ++i;
    }
    return i;
  }
  while (i < s.size() && !Blanco(s[i]) && s[i] != ',' && s[i] != '}' && s[i] != ']') ++i;
  return i;
}

}  // namespace

// Walks only top-level members, skipping each value with TrasValor, so an "id" nested inside
// another member never matches; anything unexpected in the layout gives nothing.
std::optional<std::string_view> TextoDeMiembro(std::string_view s, std::string_view clave) {
  // The parser takes a byte-order mark before the text.
  constexpr std::string_view kMarca = "\xEF\xBB\xBF";
  std::size_t i = TrasBlancos(s, s.substr(0, kMarca.size()) == kMarca ? kMarca.size() : 0);
  if (i >= s.size() || s[i] != '{') return std::nullopt;
  i = TrasBlancos(s, i + 1);
  while (i < s.size() && s[i] == '"') {
    const std::size_t finClave = TrasTexto(s, i);
    const std::string_view escrita = s.substr(i + 1, finClave - i - 2);
    // A key written with escapes ("\u0069d") is the same key.
    const bool igual =
        escrita.find('\\') == std::string_view::npos
            ? escrita == clave
            : Json::parse(s.substr(i, finClave - i), nullptr, false) == Json(std::string(clave));
    i = TrasBlancos(s, finClave);
    if (i >= s.size() || s[i] != ':') return std::nullopt;
    const std::size_t inicio = TrasBlancos(s, i + 1);
    const std::size_t fin = TrasValor(s, inicio);
    // The value's bytes as written: {"id": 1.50} gives "1.50", where a re-dump would write 1.5.
    if (igual) return s.substr(inicio, fin - inicio);
    i = TrasBlancos(s, fin);
    if (i >= s.size() || s[i] != ',') return std::nullopt;
    i = TrasBlancos(s, i + 1);
  }
  return std::nullopt;
}

std::string ConIdentificador(std::string linea, const Identificador& id) {
  constexpr std::string_view kNulo = "\"id\":null";
  // The first "id":null is the placeholder, since Respuesta and Error put it first; with no id or
  // no placeholder the line comes back unchanged.
  if (const auto donde = linea.find(kNulo); donde != std::string::npos && id.texto != "null") {
    // Only the four bytes of null are replaced: {"id":null,"ok":true} with texto "7" becomes
    // {"id":7,"ok":true}.
    linea.replace(donde + kNulo.size() - 4, 4, id.texto);
  }
  return linea;
}

anfitrion::Resultado<Peticion, PeticionMala> LeerPeticion(std::string_view linea) {
  // Length is checked first, so an oversized line is never parsed.
  if (linea.size() > kLineaMaxima) {
    return PeticionMala{nullptr,
                        {{"codigo", codigo::kLineaLarga}, {"mensaje", "línea demasiado larga"}}};
  }
  Analisis leida = Analizar(linea);
  if (leida.hondo) {
    return PeticionMala{nullptr,
                        {{"codigo", codigo::kJson}, {"mensaje", "JSON anidado demasiado hondo"}}};
  }
  Json& objeto = leida.valor;
  if (objeto.is_discarded() || !objeto.is_object()) {
    return PeticionMala{
        nullptr, {{"codigo", codigo::kJson}, {"mensaje", "cada línea ha de ser un objeto JSON"}}};
  }
  // Which of two ids would be the one is not for the panel to guess.
  Identificador id;
  // When "id" itself is the repeated key, the id stays null whichever value the parser kept.
  if (leida.repetida != "id") {
    if (const auto i = objeto.find("id"); i != objeto.end()) {
      if (i->is_number() || i->is_string()) {
        // With any repeated key TextoDeMiembro's precondition does not hold, so the id falls back
        // to its re-dumped value.
        const auto texto = leida.repetida ? std::nullopt : TextoDeMiembro(linea, "id");
        id = texto ? Identificador(*i, std::string(*texto)) : Identificador(*i);
      } else if (!i->is_null()) {
        return PeticionMala{
            nullptr,
            {{"codigo", codigo::kPeticion}, {"mensaje", "\"id\" ha de ser un número o un texto"}}};
      }
    }
  }
  // The message shows the key shortened, but "clave" carries it in full.
  if (leida.repetida) {
    return PeticionMala{std::move(id),
                        {{"codigo", codigo::kPeticion},
                         {"mensaje", "la clave \"" + Recortada(*leida.repetida) +
                                         "\" aparece dos veces en un mismo objeto"},
                         {"clave", *leida.repetida}}};
  }
  const auto op = objeto.find("op");
  if (op == objeto.end() || !op->is_string()) {
    return PeticionMala{
        std::move(id),
        {{"codigo", codigo::kPeticion}, {"mensaje", "falta \"op\", el nombre de la operación"}}};
  }
  std::string nombre = op->get<std::string>();
  return Peticion{std::move(id), std::move(nombre), std::move(objeto)};
}

// resto_ carries the unfinished line between calls; each '\n' completes one, empty lines included,
// so "\n\n" yields two empty strings.
bool Renglones::Agregar(std::string_view bytes, std::vector<std::string>& lineas) {
  if (excedido_) return false;
  while (!bytes.empty()) {
    const auto fin = bytes.find('\n');
    const std::string_view trozo = bytes.substr(0, fin);
    // Checked before appending, so a line of exactly kLineaMaxima bytes passes and one more byte
    // fails, a trailing '\r' counting too; lines completed earlier in this call stay in lineas.
    if (resto_.size() + trozo.size() > kLineaMaxima) {
      excedido_ = true;
      resto_.clear();
      resto_.shrink_to_fit();
      return false;
    }
    resto_.append(trozo);
    if (fin == std::string_view::npos) break;
    if (!resto_.empty() && resto_.back() == '\r') resto_.pop_back();
    // Cleared after the move so resto_ is known empty for the next line.
    lineas.push_back(std::move(resto_));
    resto_.clear();
    bytes.remove_prefix(fin + 1);
  }
  return true;
}

std::string Respuesta(const Identificador& id, Json resultado) {
  // ordered_json keeps insertion order, so "id" stays first for ConIdentificador and the result's
  // members follow in their own order.
  Json objeto = {{"id", nullptr}, {"ok", true}};
  for (auto& [clave, valor] : resultado.items()) objeto[clave] = std::move(valor);
  return ConIdentificador(Linea(objeto), id);
}

std::string Error(const Identificador& id, const char* codigoError, const std::string& mensaje,
                  Json detalle) {
  Json error = {{"codigo", codigoError}, {"mensaje", mensaje}};
  for (auto& [clave, valor] : detalle.items()) error[clave] = std::move(valor);
  return ConIdentificador(Linea({{"id", nullptr}, {"ok", false}, {"error", std::move(error)}}), id);
}

std::string Evento(const char* evento, Json datos) {
  Json objeto = {{"evento", evento}};
  for (auto& [clave, valor] : datos.items()) objeto[clave] = std::move(valor);
  return Linea(objeto);
}

Json NombreJson(const std::string& nombre) {
  return nombre.empty() ? Json(nullptr) : Json(nombre);
}

Json FueraDeLimitesJson(const links::FueraDeLimites& f) {
  return {{"canal", f.canal},
          {"nombre", NombreJson(f.nombre)},
          {"posicion", f.posicion},
          {"limite", f.limite == links::Limite::Minimo ? "minimo" : "maximo"},
          {"valor", f.valor}};
}

const char* NombreMotivo(links::Motivo motivo) {
  for (const auto& m : kMotivos) {
    if (m.motivo == motivo) return m.nombre;
  }
  return "sistema";
}

std::optional<links::Motivo> MotivoDeNombre(std::string_view nombre) {
  for (const auto& m : kMotivos) {
    if (nombre == m.nombre) return m.motivo;
  }
  return std::nullopt;
}

Json PoseedorJson(const links::Poseedor& poseedor) {
  return {{"pid", poseedor.pid}, {"programa", NombreJson(poseedor.programa)}};
}

Json ErrorDePlaca(const links::FallaEnlace& falla, const std::string& mensaje) {
  Json error = {{"codigo", codigo::kPlaca},
                {"mensaje", mensaje},
                {"motivo", NombreMotivo(falla.motivo)},
                {"descripcion", falla.descripcion},
                {"dispositivo", falla.dispositivo}};
  if (falla.poseedor.pid > 0) error["poseedor"] = PoseedorJson(falla.poseedor);
  return error;
}

std::optional<links::FallaEnlace> FallaDeError(const Json& error) {
  // A missing codigo reads as null and fails the test, as does any other code.
  if (!error.is_object() || error.value("codigo", Json()) != codigo::kPlaca) return std::nullopt;
  const auto motivo = error.find("motivo");
  if (motivo == error.end() || !motivo->is_string()) return std::nullopt;
  const auto m = MotivoDeNombre(motivo->get_ref<const std::string&>());
  if (!m) return std::nullopt;
  links::FallaEnlace falla{*m, {}, {}};
  if (const auto d = error.find("descripcion"); d != error.end() && d->is_string()) {
    falla.descripcion = d->get<std::string>();
  }
  if (const auto d = error.find("dispositivo"); d != error.end() && d->is_string()) {
    falla.dispositivo = d->get<std::string>();
  }
  if (const auto p = error.find("poseedor"); p != error.end() && p->is_object()) {
    const Json pid = p->value("pid", Json());
    const Json programa = p->value("programa", Json());
    // As in ErrorDePlaca, only a positive integer pid counts, and programa is read only alongside
    // it.
    if (pid.is_number_integer() && pid.get<long long>() > 0) {
      falla.poseedor.pid = static_cast<long>(pid.get<long long>());
      if (programa.is_string()) falla.poseedor.programa = programa.get<std::string>();
    }
  }
  return falla;
}

}  // namespace ktz::api
