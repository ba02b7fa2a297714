/*
 * Implements the board interface over the running panel's local API: each operation becomes one
 * JSON request line with a fresh id, answered before the next goes. Intercambiar buffers incoming
 * lines, skips events and answers bearing other ids, and turns the matching answer into its
 * members, a board failure or a refusal. Connection trouble becomes a FallaPanel of origin
 * Conexion. Failures and refusals are also kept for TomarFalla and TomarRechazo, and a lost
 * connection stays lost through perdida_. The state read by LeerEstado feeds Tipo, Nombre,
 * Conectada and the line's pace.
 */
#include "cli/placa_panel.h"

#include "links/configuracion_linea.h"
#include "protocol/comandos.h"

namespace ktz::cli {

using links::FallaEnlace;
using links::Motivo;
using links::Resultado;

PlacaPanel::PlacaPanel(std::unique_ptr<anfitrion::ClienteLocal> cliente,
                       anfitrion::Eventos& eventos, std::string direccion)
    : cliente_(std::move(cliente)), eventos_(eventos), direccion_(std::move(direccion)) {}

// Every failure made here names the panel as where it happened: "el panel (", the address, then
// ")".
FallaEnlace PlacaPanel::Falla(Motivo motivo, std::string descripcion) const {
  return FallaEnlace{motivo, std::move(descripcion), "el panel (" + direccion_ + ")"};
}

// Stored before it is returned, so TomarFalla also sees connection failures; the refusal part
// stays empty.
FallaPanel PlacaPanel::DeConexion(Motivo motivo, std::string descripcion) {
  FallaPanel f{FallaPanel::Origen::Conexion, Falla(motivo, std::move(descripcion)), {}};
  falla_ = f;
  return f;
}

anfitrion::Resultado<std::int64_t, FallaPanel> PlacaPanel::Mandar(const std::string& op,
                                                                  api::Json campos,
                                                                  anfitrion::Instante limite) {
  // Ids start at 1 and are never reused by this object, so a late answer to a request that gave up
  // cannot match a later one.
  const std::int64_t id = siguienteId_++;
  api::Json peticion = {{"id", id}, {"op", op}};
  for (auto& [clave, valor] : campos.items()) peticion[clave] = std::move(valor);
  // Compact dump that replaces invalid UTF-8 instead of throwing; the newline ends the request as
  // one line.
  if (!cliente_->Enviar(peticion.dump(-1, ' ', false, api::Json::error_handler_t::replace) + "\n",
                        limite)) {
    // A send that failed once the deadline passed counts as no answer and keeps the connection
    // usable; any other failed send marks the panel as gone for good.
    if (eventos_.Ahora() >= limite) return DeConexion(Motivo::SinRespuesta, "el panel no atiende");
    perdida_ = true;
    return DeConexion(Motivo::Perdida, "el panel cerró la conexión");
  }
  return id;
}

ResultadoPanel PlacaPanel::Operar(const std::string& op, api::Json campos,
                                  std::chrono::milliseconds plazo) {
  // Deadline is now plus plazo, 5000 ms by default, with no stop callback.
  return Intercambiar(op, std::move(campos), eventos_.Ahora() + plazo, {});
}

ResultadoPanel PlacaPanel::OperarHastaElFin(const std::string& op, api::Json campos,
                                            const std::function<bool()>& detener) {
  // Instante::max() as deadline: only detener, a closed connection or the loop's ending finish the
  // wait.
  return Intercambiar(op, std::move(campos), anfitrion::Instante::max(), detener);
}

links::Resultado<api::Json> PlacaPanel::Pedir(const std::string& op, api::Json campos,
                                              std::chrono::milliseconds plazo) {
  auto r = Operar(op, std::move(campos), plazo);
  // Only the links::FallaEnlace goes on; its origin stays in falla_ for TomarFalla.
  if (!r) return r.Falla().falla;
  return r.Tomar();
}

ResultadoPanel PlacaPanel::Intercambiar(const std::string& op, api::Json campos,
                                        anfitrion::Instante limite,
                                        const std::function<bool()>& detener) {
  // Cleared first, so the kept failure and refusal are only ever this request's.
  rechazo_.reset();
  falla_.reset();
  // Once lost, the connection is never used again: every later request fails at once.
  if (perdida_) return DeConexion(Motivo::Perdida, "el panel cerró la conexión");
  // While the event loop is ending nothing is sent; the failure is Ocupada with no description.
  if (eventos_.Terminando()) return DeConexion(Motivo::Ocupada, "");
  const auto id = Mandar(op, std::move(campos), limite);
  if (!id) return id.Falla();
  bool parando = false;
  for (;;) {
    // Lines already received but unread, possibly from an earlier exchange, are examined first;
    // each is consumed whether it matches or not.
    while (leidas_ < lineas_.size()) {
      const std::string linea = std::move(lineas_[leidas_++]);
      // Parsing without exceptions yields a discarded value on bad text, which is not an object
      // and so is skipped.
      api::Json respuesta = api::Json::parse(linea, nullptr, false);
      // Events, and late answers to requests that gave up, are not this answer.
      if (!respuesta.is_object() || respuesta.contains("evento")) continue;
      const auto suyo = respuesta.find("id");
      if (suyo == respuesta.end()) continue;
      // A non-integer id or another number belongs to another request: an answer with id 3 while
      // waiting for 5 is dropped.
      if (!suyo->is_number_integer() || suyo->get<std::int64_t>() != *id) continue;
      // A missing "ok" counts as false.
      if (respuesta.value("ok", false)) {
        respuesta.erase("id");
        respuesta.erase("ok");
        // A move the panel took without sending it: said once the command is done.
        if (respuesta.value("enviado", true) == false) ++noEnviados_;
        return respuesta;
      }
      // Without an "error" object an empty one is used, giving an empty code and message and so
      // Motivo::Sistema.
      const api::Json error = respuesta.value("error", api::Json::object());
      // An error that api::FallaDeError maps to a board failure is passed on as the board's own,
      // origin Placa, with no refusal kept.
      if (auto falla = api::FallaDeError(error)) {
        falla_ = FallaPanel{FallaPanel::Origen::Placa, *falla, {}};
        return *falla_;
      }
      RechazoPanel r{error.value("codigo", std::string()), error.value("mensaje", std::string()),
                     error};
      // Busy maps to Ocupada, not available to NoDisponible, any other code to Sistema.
      const Motivo motivo = r.codigo == api::codigo::kOcupado        ? Motivo::Ocupada
                            : r.codigo == api::codigo::kNoDisponible ? Motivo::NoDisponible
                                                                     : Motivo::Sistema;
      rechazo_ = r;
      falla_ = FallaPanel{FallaPanel::Origen::Rechazo, Falla(motivo, r.mensaje), std::move(r)};
      return *falla_;
    }
    // Every buffered line has been read, so the buffer restarts empty before more bytes come.
    lineas_.clear();
    leidas_ = 0;
    // detener is asked on each pass until it holds; the stop is then sent once.
    if (detener && !parando && detener()) {
      // Its answer is not this one's: it is skipped as a late one.
      parando = true;
      // With no deadline before, limite was max; from here the original request gets kPlazo (5000
      // ms) more to answer.
      limite = eventos_.Ahora() + kPlazo;
      if (const auto parada = Mandar("stop", api::Json::object(), limite); !parada) {
        return parada.Falla();
      }
    }
    // Checked only after draining the buffer, so an answer already received is still taken at the
    // deadline.
    if (eventos_.Ahora() >= limite || eventos_.Terminando()) {
      return DeConexion(Motivo::SinRespuesta, "el panel no respondió a tiempo");
    }
    std::string bytes;
    // With detener and no stop yet, the receive wakes every kVistazo (100 ms) to ask it again;
    // otherwise it waits until limite.
    const bool sigue = cliente_->Recibir(
        bytes, detener && !parando ? std::min(limite, eventos_.Ahora() + kVistazo) : limite);
    if (!renglones_.Agregar(bytes, lineas_)) {
      // A line past the protocol's bound is no answer of a panel.
      perdida_ = true;
      return DeConexion(Motivo::RespuestaIncompleta, "el panel envió una línea demasiado larga");
    }
    // A closed connection still delivers the lines it brought; only when none came is the panel
    // taken as gone.
    if (!sigue && lineas_.empty()) {
      perdida_ = true;
      return DeConexion(Motivo::Perdida, "el panel cerró la conexión");
    }
  }
}

// Taken once: the stored failure is moved out and cleared, so a second call returns nothing.
std::optional<FallaPanel> PlacaPanel::TomarFalla() {
  auto f = std::move(falla_);
  falla_.reset();
  return f;
}

std::optional<RechazoPanel> PlacaPanel::TomarRechazo() {
  auto r = std::move(rechazo_);
  rechazo_.reset();
  return r;
}

// The state must be a JSON object; anything else keeps the previous state and fails as an
// incomplete answer.
Resultado<void> PlacaPanel::LeerEstado() {
  auto estado = Pedir("state", api::Json::object());
  if (!estado) return estado.Falla();
  if (!estado->is_object()) {
    return DeConexion(Motivo::RespuestaIncompleta, "estado sin datos").falla;
  }
  estado_ = std::move(*estado);
  return {};
}

// estado_ starts as an empty object, so before LeerEstado this is false, Tipo is serial and
// Conectada is false.
bool PlacaPanel::Demo() const {
  return estado_.value("demo", false);
}

// Any link other than exactly "USB", a missing one included, counts as serial.
links::TipoEnlace PlacaPanel::Tipo() const {
  return estado_.value("enlace", std::string()) == "USB" ? links::TipoEnlace::Usb
                                                         : links::TipoEnlace::Serie;
}

// Nothing to open locally; only a lost connection fails.
Resultado<void> PlacaPanel::Abrir() {
  if (perdida_) return DeConexion(Motivo::Perdida, "el panel cerró la conexión").falla;
  return {};
}

bool PlacaPanel::Conectada() const {
  return !perdida_ && estado_.value("conectada", false);
}

// The board's name when it is text, else the link's text, else "panel".
std::string PlacaPanel::Nombre() const {
  const auto placa = estado_.find("placa");
  if (placa != estado_.end() && placa->is_string()) return placa->get<std::string>();
  return estado_.value("enlace", std::string("panel"));
}

// Accepts only integers 0..255: 300 or 12.5 fail as an incomplete answer, kept for TomarFalla.
Resultado<std::uint8_t> PlacaPanel::Byte(const api::Json& valor) {
  if (!valor.is_number_integer() || valor.get<int>() < 0 || valor.get<int>() > 255) {
    return DeConexion(Motivo::RespuestaIncompleta, "respuesta del panel sin el valor").falla;
  }
  return static_cast<std::uint8_t>(valor.get<int>());
}

Resultado<void> PlacaPanel::Hecho(const std::string& op, api::Json campos) {
  const auto r = Pedir(op, std::move(campos));
  if (!r) return r.Falla();
  return {};
}

// Returns the count and resets it to zero.
int PlacaPanel::TomarNoEnviados() {
  return std::exchange(noEnviados_, 0);
}

Resultado<std::uint8_t> PlacaPanel::LeerPosicion(int canal) {
  // Channels are 0-based here and 1-based in the panel's API: channel 0 is asked as 1.
  const auto r = Pedir("get", {{"canales", api::Json::array({canal + 1})}});
  if (!r) return r.Falla();
  const api::Json lista = r->value("posiciones", api::Json::array());
  for (const auto& p : lista) {
    // Only the entry for the asked channel counts; any others in the list are ignored.
    if (p.is_object() && p.value("canal", 0) == canal + 1) {
      const api::Json posicion = p.value("posicion", api::Json());
      // The panel could not read it either: the same failure as asking a silent board directly.
      if (posicion.is_null()) {
        falla_ = FallaPanel{FallaPanel::Origen::Placa, NoLeida(), {}};
        return falla_->falla;
      }
      return Byte(posicion);
    }
  }
  return DeConexion(Motivo::RespuestaIncompleta, "respuesta del panel sin el canal").falla;
}

Resultado<void> PlacaPanel::EnviarPosicionServo(int canal, int posicion) {
  // "set" takes an object keyed by the 1-based channel as text: channel 4 at position 120 goes as
  // {"5": 120}.
  return Hecho("set", {{"canales", api::Json::object({{std::to_string(canal + 1), posicion}})}});
}

Resultado<void> PlacaPanel::EnviarPosicion(const links::Posiciones& posiciones) {
  api::Json lista = api::Json::array();
  // Every position goes as a number, in channel order.
  for (const auto p : posiciones) lista.push_back(p);
  return Hecho("all", {{"posiciones", lista}});
}

Resultado<void> PlacaPanel::EnviarComandoInicio(int canal, int posicion) {
  return Hecho("store", {{"canal", canal + 1}, {"posicion", posicion}});
}

Resultado<void> PlacaPanel::EnviarVelocidad(int indiceVelocidad) {
  // An index outside kVelocidades fails here without any request, with origin Placa as a board's
  // own failure.
  if (indiceVelocidad < 0 || indiceVelocidad >= static_cast<int>(protocol::kVelocidades.size())) {
    falla_ = FallaPanel{
        FallaPanel::Origen::Placa, Falla(Motivo::NoConstruible, "velocidad desconocida"), {}};
    return falla_->falla;
  }
  const std::string baudios(protocol::kVelocidades[static_cast<std::size_t>(indiceVelocidad)]);
  // Waits kPlazoVelocidad (30 s) instead of 5 s, since the panel re-opens its link.
  const auto r = Pedir("speed", {{"baudios", baudios}}, kPlazoVelocidad);
  if (!r) return r.Falla();
  // The panel's link re-opened at the new speed: the pace of what follows.
  estado_["baudios"] = baudios;
  return {};
}

Resultado<api::Json> PlacaPanel::Pwm(int canal) {
  const auto r = Pedir("pwm", {{"canal", canal + 1}});
  if (!r) return r.Falla();
  // The answer lists entries per channel; the asked channel's object is returned whole.
  for (const auto& p : r->value("pwm", api::Json::array())) {
    if (p.is_object() && p.value("canal", 0) == canal + 1) return p;
  }
  return DeConexion(Motivo::RespuestaIncompleta, "respuesta del panel sin el canal").falla;
}

Resultado<std::uint8_t> PlacaPanel::LeerInicioPWM(int canal) {
  // Any kept width is dropped first, so a failed read leaves none behind.
  ancho_.reset();
  const auto p = Pwm(canal);
  if (!p) return p.Falla();
  // One request reads both: the width is kept for the read of it that follows.
  if (const api::Json ancho = p->value("ancho", api::Json());
      ancho.is_number_integer() && ancho.get<int>() >= 0 && ancho.get<int>() <= 255) {
    ancho_.emplace(canal, static_cast<std::uint8_t>(ancho.get<int>()));
  }
  // A bad width is simply not kept, while a bad start fails the read.
  return Byte(p->value("inicio", api::Json()));
}

Resultado<std::uint8_t> PlacaPanel::LeerAnchoPWM(int canal) {
  // A width kept by the last start read of the same channel is used once, without a request; for
  // another channel a fresh "pwm" request is made.
  if (ancho_ && ancho_->first == canal) {
    const std::uint8_t ancho = ancho_->second;
    ancho_.reset();
    return ancho;
  }
  const auto p = Pwm(canal);
  if (!p) return p.Falla();
  return Byte(p->value("ancho", api::Json()));
}

Resultado<void> PlacaPanel::EnviarInicioPWM(int canal, int valor) {
  // A write makes the kept width stale.
  ancho_.reset();
  return Hecho("pwm", {{"canal", canal + 1}, {"inicio", valor}});
}

Resultado<void> PlacaPanel::EnviarAnchoPWM(int canal, int valor) {
  ancho_.reset();
  return Hecho("pwm", {{"canal", canal + 1}, {"ancho", valor}});
}

Resultado<std::string> PlacaPanel::LeerID() {
  const auto r = Pedir("id", api::Json::object());
  if (!r) return r.Falla();
  const auto id = r->find("identificacion");
  if (id == r->end() || !id->is_string()) {
    return DeConexion(Motivo::RespuestaIncompleta, "respuesta del panel sin la identificación")
        .falla;
  }
  return id->get<std::string>();
}

std::chrono::microseconds PlacaPanel::TiempoEnLinea(std::size_t bytes) const {
  // Over USB each send takes one frame, whatever its size.
  if (Tipo() == links::TipoEnlace::Usb) return links::kTramaUsb;
  // The speed may come as a number or as its text.
  const auto b = estado_.find("baudios");
  if (b != estado_.end() && b->is_number_integer()) {
    // A numeric speed such as 9600 is passed to TiempoEnSerie as the text "9600".
    return links::TiempoEnSerie(std::to_string(b->get<long long>()), bytes);
  }
  return links::TiempoEnSerie(b != estado_.end() && b->is_string() ? b->get<std::string>() : "",
                              bytes);
}

}  // namespace ktz::cli
