// The verbs through the open panel: each asks for the panel's own operation, with the channels as
// the command line gives them. The panel resolves names and holds its limits, whatever the tool's
// settings say; what it refuses sends nothing.
#include <cmath>
#include <csignal>
#include <filesystem>
#include <system_error>

#include "cli/verbos.h"
#include "panel/api_local.h"
#include "panel/ventana_secuencia.h"
#include "poses/pose.h"
#include "poses/reproductor.h"

namespace ktz::cli {

namespace {

using Origen = FallaPanel::Origen;

Json Dado(const CanalDado& dado) {
  return dado.numero != 0 ? Json(dado.numero) : Json(dado.nombre);
}

std::string TextoDado(const CanalDado& dado) {
  return dado.numero != 0 ? std::to_string(dado.numero) : dado.nombre;
}

// A path as the panel finds it: its working folder is not the tool's.
std::string Absoluta(const std::string& ruta) {
  std::error_code e;
  const auto absoluta = std::filesystem::absolute(ruta, e);
  return e ? ruta : absoluta.string();
}

// An answer without what it should carry: the panel's fault, not the board's.
FallaPanel Incompleta(const std::string& descripcion) {
  return {Origen::Conexion, {links::Motivo::RespuestaIncompleta, descripcion, ""}, {}};
}

Json Lista(const Posiciones& p) {
  Json lista = Json::array();
  for (const auto v : p) lista.push_back(static_cast<int>(v));
  return lista;
}

struct Leida {
  int canal = 0;
  int posicion = 0;
  std::string nombre;  // the panel's; empty when it has none
};

// The panel's "get" of `pedidos` (all 28 when empty). A position the panel never knew fails the
// read as a silent board's does directly.
std::optional<int> PedirPosiciones(Contexto& c, const std::vector<CanalDado>& pedidos,
                                   std::vector<Leida>& leidas) {
  Json campos = Json::object();
  if (!pedidos.empty()) {
    Json lista = Json::array();
    for (const CanalDado& d : pedidos) lista.push_back(Dado(d));
    campos["canales"] = std::move(lista);
  }
  const std::string que = pedidos.size() == 1
                              ? "no se pudo leer la posición del canal " + TextoDado(pedidos[0])
                              : "no se pudieron leer las posiciones";
  const auto r = c.Panel()->Operar("get", std::move(campos));
  if (!r) return c.FallaDelPanel(que, r.Falla());
  const Json lista = r->value("posiciones", Json());
  const std::size_t esperadas = pedidos.empty() ? protocol::kCanales : pedidos.size();
  if (!lista.is_array() || lista.size() != esperadas) {
    return c.FallaDelPanel(que, Incompleta("respuesta del panel sin las posiciones"));
  }
  for (const Json& p : lista) {
    const Json canal = p.is_object() ? p.value("canal", Json()) : Json();
    if (!canal.is_number_integer() || canal.get<int>() < 1 ||
        canal.get<int>() > protocol::kCanales) {
      return c.FallaDelPanel(que, Incompleta("respuesta del panel sin el canal"));
    }
    Leida leida;
    leida.canal = canal.get<int>();
    const Json posicion = p.value("posicion", Json());
    if (posicion.is_null()) {
      return c.FallaDelPanel("no se pudo leer la posición del canal " + std::to_string(leida.canal),
                             FallaPanel{Origen::Placa, PlacaPanel::NoLeida(), {}});
    }
    if (!posicion.is_number_integer() || posicion.get<int>() < 0 || posicion.get<int>() > 255) {
      return c.FallaDelPanel(que, Incompleta("respuesta del panel sin el valor"));
    }
    leida.posicion = posicion.get<int>();
    if (const Json nombre = p.value("nombre", Json()); nombre.is_string()) {
      leida.nombre = nombre.get<std::string>();
    }
    leidas.push_back(std::move(leida));
  }
  return std::nullopt;
}

// The 28 positions the panel knows, in channel order.
std::optional<int> PedirTodas(Contexto& c, Posiciones& p) {
  std::vector<Leida> leidas;
  if (auto e = PedirPosiciones(c, {}, leidas)) return e;
  for (const Leida& l : leidas)
    p[static_cast<std::size_t>(l.canal - 1)] = static_cast<std::uint8_t>(l.posicion);
  return std::nullopt;
}

// One request that moves or stores; `origen` begins a limit's sentence.
int Mover(Contexto& c, const std::string& op, Json campos, const std::string& que,
          const std::string& origen = "") {
  if (const auto r = c.Panel()->Operar(op, std::move(campos)); !r) {
    return c.FallaDelPanel(que, r.Falla(), origen);
  }
  return c.Hecho();
}

// A step the panel played slower than its file says, as its answer carries it.
std::optional<poses::PasoEstirado> Estirado(const Json& e) {
  if (!e.is_object()) return std::nullopt;
  const Json paso = e.value("paso", Json());
  const Json canal = e.value("canal", Json());
  const Json duracion = e.value("duracion", Json());
  const Json real = e.value("real", Json());
  if (!paso.is_number_integer() || paso.get<long long>() < 1 || !canal.is_number_integer() ||
      canal.get<int>() < 1 || canal.get<int>() > protocol::kCanales || !duracion.is_number() ||
      !real.is_number()) {
    return std::nullopt;
  }
  const auto ms = [](const Json& segundos) {
    return std::chrono::milliseconds(std::llround(segundos.get<double>() * 1000.0));
  };
  poses::PasoEstirado r;
  r.paso = static_cast<std::size_t>(paso.get<long long>() - 1);
  r.duracion = ms(duracion);
  r.real = ms(real);
  r.canal = canal.get<int>() - 1;
  if (const Json nombre = e.value("nombre", Json()); nombre.is_string()) {
    r.nombre = nombre.get<std::string>();
  }
  return r;
}

}  // namespace

int LeerPorPanel(Contexto& c) {
  if (auto e = c.AbrirPlaca()) return *e;
  std::vector<Leida> leidas;
  if (auto e = PedirPosiciones(c, c.orden.canales, leidas)) return *e;
  Json lista = Json::array();
  std::string texto;
  for (const Leida& l : leidas) {
    lista.push_back(
        {{"canal", l.canal}, {"posicion", l.posicion}, {"nombre", NombreJson(l.nombre)}});
    texto += std::to_string(l.canal) + " " + std::to_string(l.posicion) +
             (l.nombre.empty() ? "" : " " + l.nombre) + "\n";
  }
  return c.salida.Informar({{"enlace", c.Placa().Nombre()}, {"posiciones", lista}}, texto);
}

int FijarPorPanel(Contexto& c) {
  Json canales = Json::object();
  std::vector<std::string> dados;
  for (const auto& [dado, posicion] : c.orden.asignaciones) {
    // One key each: the panel tells a name and a number of one channel apart itself.
    const std::string clave = TextoDado(dado);
    if (canales.contains(clave)) {
      return c.salida.Error(
          2, "el canal " + clave + " aparece dos veces en la orden; no se envió nada");
    }
    canales[clave] = posicion;
    dados.push_back(clave);
  }
  if (auto e = c.AbrirPlaca()) return *e;
  return Mover(c, "set", {{"canales", std::move(canales)}},
               dados.size() == 1 ? "no se pudo mover el canal " + dados[0]
                                 : "no se pudieron mover los canales");
}

int TodasPorPanel(Contexto& c, const Posiciones& p) {
  return Mover(c, "all", {{"posiciones", Lista(p)}}, "no se pudieron enviar las 28 posiciones",
               c.orden.archivo);
}

int InicioPorPanel(Contexto& c) {
  std::optional<Posiciones> dePose;
  if (!c.orden.archivo.empty()) {
    const auto pose = poses::LeerPose(c.orden.archivo, c.Interrupcion());
    if (!pose) return c.FallaDeArchivo(pose.Falla());
    dePose = pose->posiciones;
  }
  if (auto e = c.AbrirPlaca()) return *e;
  Posiciones p{};
  if (dePose) {
    p = *dePose;
  } else if (auto e = PedirTodas(c, p)) {
    // Where the panel never knew a servo's position there is nothing to store.
    return *e;
  }
  return Mover(c, "store", {{"posiciones", Lista(p)}},
               "no se pudieron guardar las posiciones de arranque", c.orden.archivo);
}

int PoseGuardarPorPanel(Contexto& c) {
  if (auto e = c.AbrirPlaca()) return *e;
  // A pose holds where the servos stand: a position the panel never knew is not saved as one.
  Posiciones p{};
  if (auto e = PedirTodas(c, p)) return *e;
  const auto r = c.Panel()->Operar("pose_save", {{"archivo", Absoluta(c.orden.archivo)}});
  if (!r) return c.FallaDelPanel("no se pudo guardar la pose", r.Falla());
  return c.Hecho();
}

int PoseCargarPorPanel(Contexto& c) {
  // The file is the tool's to read first: what is wrong with it is said in the tool's words.
  const auto pose = poses::LeerPose(c.orden.archivo, c.Interrupcion());
  if (!pose) return c.FallaDeArchivo(pose.Falla());
  if (auto e = c.AbrirPlaca()) return *e;
  return Mover(c, "pose_load", {{"archivo", Absoluta(c.orden.archivo)}},
               "no se pudieron enviar las 28 posiciones", c.orden.archivo);
}

int PwmPorPanel(Contexto& c) {
  const Orden& o = c.orden;
  if (auto e = c.AbrirPlaca()) return *e;
  if (o.pwmInicio) {
    // Both values in one request: a refusal writes neither.
    const CanalDado& dado = o.canales[0];
    const auto r = c.Panel()->Operar(
        "pwm", {{"canal", Dado(dado)}, {"inicio", *o.pwmInicio}, {"ancho", *o.pwmAncho}});
    if (!r)
      return c.FallaDelPanel("no se pudo fijar el PWM del canal " + TextoDado(dado), r.Falla());
    return c.Hecho();
  }
  // All 28 in one request; channels given, one each.
  std::vector<std::optional<CanalDado>> pedidos;
  if (o.canales.empty()) pedidos.emplace_back();
  for (const CanalDado& d : o.canales) pedidos.emplace_back(d);
  Json lista = Json::array();
  std::string texto;
  for (const auto& pedido : pedidos) {
    if (auto s = c.Interrumpido()) return *s;
    const std::string que = pedido ? "no se pudo leer el PWM del canal " + TextoDado(*pedido)
                                   : "no se pudo leer el PWM";
    const auto r =
        c.Panel()->Operar("pwm", pedido ? Json{{"canal", Dado(*pedido)}} : Json::object(),
                          PlacaPanel::kPlazoVelocidad);
    if (!r) return c.FallaDelPanel(que, r.Falla());
    const Json leidos = r->value("pwm", Json());
    if (!leidos.is_array() || leidos.size() != (pedido ? 1u : std::size_t{protocol::kCanales})) {
      return c.FallaDelPanel(que, Incompleta("respuesta del panel sin el PWM"));
    }
    for (const Json& p : leidos) {
      const auto byte = [&p](const char* campo) {
        const Json v = p.is_object() ? p.value(campo, Json()) : Json();
        return v.is_number_integer() && v.get<int>() >= 0 && v.get<int>() <= 255 ? v.get<int>()
                                                                                 : -1;
      };
      const int canal = p.is_object() ? p.value("canal", 0) : 0;
      const int inicio = byte("inicio");
      const int ancho = byte("ancho");
      if (canal < 1 || canal > protocol::kCanales || inicio < 0 || ancho < 0) {
        return c.FallaDelPanel(que, Incompleta("respuesta del panel sin el PWM"));
      }
      const Json nombre = p.value("nombre", Json());
      const std::string suyo = nombre.is_string() ? nombre.get<std::string>() : "";
      lista.push_back(
          {{"canal", canal}, {"inicio", inicio}, {"ancho", ancho}, {"nombre", NombreJson(suyo)}});
      texto += std::to_string(canal) + " " + std::to_string(inicio) + " " + std::to_string(ancho) +
               (suyo.empty() ? "" : " " + suyo) + "\n";
    }
  }
  return c.salida.Informar({{"enlace", c.Placa().Nombre()}, {"pwm", lista}}, texto);
}

int ReproducirPorPanel(Contexto& c) {
  const Orden& o = c.orden;
  const auto secuencia = poses::LeerSecuencia(o.archivo, c.Interrupcion());
  if (!secuencia) return c.FallaDeArchivo(secuencia.Falla());
  if (auto e = c.AbrirPlaca()) return *e;
  // The panel checks every step against its limits before the first message, and plays at its
  // link's pace; a signal here asks it to stop after the message in flight.
  const auto r = c.Panel()->OperarHastaElFin(
      "play", {{"archivo", Absoluta(o.archivo)}, {"vueltas", o.vueltas}},
      [&c] { return c.recursos.senal() != 0; });
  if (!r) {
    return c.FallaDelPanel(r.Falla().origen == Origen::Rechazo ? "no se reprodujo la secuencia"
                                                               : "se interrumpió la secuencia",
                           r.Falla(), o.archivo);
  }
  const Json estirados = r->value("estirados", Json::array());
  for (const Json& e : estirados.is_array() ? estirados : Json::array()) {
    if (const auto estirado = Estirado(e)) {
      c.salida.Avisar("paso " + std::to_string(estirado->paso + 1) + ": " +
                      panel::TextoEstirado(*estirado));
    }
  }
  const long long pasos = r->value("pasos", 0LL);
  const Json posiciones = r->value("posiciones", Json::array());
  if (r->value("detenida", false)) {
    const int s = c.recursos.senal();
    const std::string tras = " tras " + std::to_string(pasos) + " pasos; el último salió entero";
    if (o.json) {
      c.salida.Imprimir({{"ok", false},
                         {"detenido", true},
                         {"pasos", pasos},
                         {"posiciones", posiciones},
                         {"estirados", estirados}});
    }
    if (s != 0) {
      c.salida.Avisar(std::string("detenido por ") + (s == SIGINT ? "Ctrl+C" : "una señal") + tras);
      return 128 + s;
    }
    // Stopped at the panel: a slider moved, or another client asked.
    c.salida.Avisar("el panel abierto detuvo la secuencia" + tras);
    return 1;
  }
  if (o.json) {
    c.salida.Imprimir({{"ok", true},
                       {"enlace", c.Placa().Nombre()},
                       {"pasos", pasos},
                       {"periodo_ms", std::chrono::duration<double, std::milli>(
                                          poses::Reproductor::PeriodoDe(c.Placa()))
                                          .count()},
                       {"posiciones", posiciones},
                       {"estirados", estirados}});
  }
  return 0;
}

}  // namespace ktz::cli
