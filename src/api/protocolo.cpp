#include "api/protocolo.h"

#include <array>
#include <utility>

namespace ktz::api {

namespace {

struct NombreDeMotivo {
  links::Motivo motivo;
  const char* nombre;
};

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

std::string Linea(const Json& objeto) {
  // Invalid UTF-8 in a text the panel echoes (a file name) is replaced, never a throw.
  return objeto.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
}

}  // namespace

anfitrion::Resultado<Peticion, PeticionMala> LeerPeticion(std::string_view linea) {
  if (linea.size() > kLineaMaxima) {
    return PeticionMala{nullptr,
                        {{"codigo", codigo::kLineaLarga}, {"mensaje", "línea demasiado larga"}}};
  }
  int profundidad = 0;
  bool hondo = false;
  Json objeto = Json::parse(
      linea.begin(), linea.end(),
      [&](int, Json::parse_event_t evento, Json&) {
        if (evento == Json::parse_event_t::object_start ||
            evento == Json::parse_event_t::array_start) {
          if (++profundidad > kProfundidadMaxima) hondo = true;
        } else if (evento == Json::parse_event_t::object_end ||
                   evento == Json::parse_event_t::array_end) {
          --profundidad;
        }
        return !hondo;
      },
      false);
  if (hondo) {
    return PeticionMala{nullptr,
                        {{"codigo", codigo::kJson}, {"mensaje", "JSON anidado demasiado hondo"}}};
  }
  if (objeto.is_discarded() || !objeto.is_object()) {
    return PeticionMala{
        nullptr, {{"codigo", codigo::kJson}, {"mensaje", "cada línea ha de ser un objeto JSON"}}};
  }
  Json id = nullptr;
  if (const auto i = objeto.find("id"); i != objeto.end()) {
    if (i->is_number() || i->is_string()) {
      id = *i;
    } else if (!i->is_null()) {
      return PeticionMala{
          nullptr,
          {{"codigo", codigo::kPeticion}, {"mensaje", "\"id\" ha de ser un número o un texto"}}};
    }
  }
  const auto op = objeto.find("op");
  if (op == objeto.end() || !op->is_string()) {
    return PeticionMala{
        id,
        {{"codigo", codigo::kPeticion}, {"mensaje", "falta \"op\", el nombre de la operación"}}};
  }
  std::string nombre = op->get<std::string>();
  return Peticion{std::move(id), std::move(nombre), std::move(objeto)};
}

bool Renglones::Agregar(std::string_view bytes, std::vector<std::string>& lineas) {
  if (excedido_) return false;
  while (!bytes.empty()) {
    const auto fin = bytes.find('\n');
    const std::string_view trozo = bytes.substr(0, fin);
    if (resto_.size() + trozo.size() > kLineaMaxima) {
      excedido_ = true;
      resto_.clear();
      resto_.shrink_to_fit();
      return false;
    }
    resto_.append(trozo);
    if (fin == std::string_view::npos) break;
    if (!resto_.empty() && resto_.back() == '\r') resto_.pop_back();
    lineas.push_back(std::move(resto_));
    resto_.clear();
    bytes.remove_prefix(fin + 1);
  }
  return true;
}

std::string Respuesta(const Json& id, Json resultado) {
  Json objeto = {{"id", id}, {"ok", true}};
  for (auto& [clave, valor] : resultado.items()) objeto[clave] = std::move(valor);
  return Linea(objeto);
}

std::string Error(const Json& id, const char* codigoError, const std::string& mensaje,
                  Json detalle) {
  Json error = {{"codigo", codigoError}, {"mensaje", mensaje}};
  for (auto& [clave, valor] : detalle.items()) error[clave] = std::move(valor);
  return Linea({{"id", id}, {"ok", false}, {"error", std::move(error)}});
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
    if (pid.is_number_integer() && pid.get<long long>() > 0) {
      falla.poseedor.pid = static_cast<long>(pid.get<long long>());
      if (programa.is_string()) falla.poseedor.programa = programa.get<std::string>();
    }
  }
  return falla;
}

}  // namespace ktz::api
