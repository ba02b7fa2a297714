#include "cli/verbos.h"

#include <algorithm>

#include "poses/pose.h"
#include "sesion/rampas.h"

namespace ktz::cli {

namespace {

// The channels asked for, 1..28, or all of them; else the exit status after saying why.
std::optional<int> CanalesPedidos(Contexto& c, std::vector<int>& canales) {
  if (c.orden.canales.empty()) {
    for (int canal = 1; canal <= protocol::kCanales; ++canal) canales.push_back(canal);
    return std::nullopt;
  }
  for (const CanalDado& dado : c.orden.canales) {
    int canal = 0;
    if (auto e = c.Canal(dado, canal)) return e;
    canales.push_back(canal);
  }
  return std::nullopt;
}

// A line of text output: the channel, its values, and its name last, where it has one.
std::string Linea(Contexto& c, int canal, const std::vector<int>& valores) {
  std::string linea = std::to_string(canal);
  for (int v : valores) {
    linea += ' ';
    linea += std::to_string(v);
  }
  if (const std::string& nombre = c.NombreCanal(canal); !nombre.empty()) linea += " " + nombre;
  return linea + "\n";
}

int SoloUsb(Contexto& c, const char* orden) {
  return c.salida.Error(
      2, std::string(orden) + " solo va por USB: use --usb, o elija USB en el panel (Modo=1)");
}

// The channels with a speed or an acceleration go paced, as the panel moves them: where their
// servos stand is read first ("P"; all 28 when several move, so the "T" that carries them holds
// the others where they are), then one message a frame until the last one carries every target.
// A channel whose read got no position goes at once, as the panel's first move of it does.
// `leidas`: the 28 positions, when the caller has read them already.
std::optional<int> Acompasar(Contexto& c, const std::vector<std::pair<int, int>>& limitadas,
                             std::optional<Posiciones> leidas = std::nullopt) {
  sesion::Rampas rampas(
      c.recursos.eventos, [&c]() -> links::Placa& { return c.Placa(); }, c.Canales());
  if (limitadas.size() > 1 && !leidas) {
    leidas.emplace();
    if (auto e = c.LeerTodas(*leidas)) return e;
  }
  if (leidas) {
    for (int i = 0; i < protocol::kCanales; ++i) {
      rampas.Situar(i, (*leidas)[static_cast<std::size_t>(i)]);
    }
  } else {
    if (auto s = c.Interrumpido()) return s;
    const int indice = limitadas[0].first - 1;
    if (const auto v = c.Placa().LeerPosicion(indice)) rampas.Situar(indice, *v);
  }
  std::optional<std::pair<int, links::FallaEnlace>> falla;
  rampas.AlEnviarCada([&falla](const std::vector<std::pair<int, int>>& movidos, bool,
                               const links::Resultado<void>& r) {
    if (!r && !falla) falla.emplace(movidos.front().first + 1, r.Falla());
  });
  for (const auto& [canal, posicion] : limitadas) {
    if (rampas.Mover(canal - 1, posicion)) continue;
    if (const auto r = c.Placa().EnviarPosicionServo(canal - 1, posicion); !r) {
      return c.FallaPlaca("no se pudo mover el canal " + std::to_string(canal), r.Falla());
    }
  }
  anfitrion::EsperarHasta(
      c.recursos.eventos, [&] { return !rampas.EnCamino() || c.recursos.senal() != 0; },
      anfitrion::Instante::max());
  if (auto s = c.Interrumpido()) return s;
  if (falla) {
    return c.FallaPlaca("no se pudo mover el canal " + std::to_string(falla->first), falla->second);
  }
  return std::nullopt;
}

}  // namespace

int Leer(Contexto& c) {
  if (c.PorPanel()) return LeerPorPanel(c);
  std::vector<int> canales;
  if (auto e = CanalesPedidos(c, canales)) return *e;
  if (auto e = c.AbrirPlaca()) return *e;
  Json lista = Json::array();
  std::string texto;
  for (int canal : canales) {
    if (auto s = c.Interrumpido()) return *s;
    const auto v = c.Placa().LeerPosicion(canal - 1);
    if (!v) {
      return c.FallaPlaca("no se pudo leer la posición del canal " + std::to_string(canal),
                          v.Falla());
    }
    lista.push_back(
        {{"canal", canal}, {"posicion", *v}, {"nombre", NombreJson(c.NombreCanal(canal))}});
    texto += Linea(c, canal, {*v});
  }
  return c.salida.Informar({{"enlace", c.Placa().Nombre()}, {"posiciones", lista}}, texto);
}

int Fijar(Contexto& c) {
  if (c.PorPanel()) return FijarPorPanel(c);
  // Every assignment is checked before the first byte.
  std::vector<std::pair<int, int>> asignaciones;
  for (const auto& [dado, posicion] : c.orden.asignaciones) {
    int canal = 0;
    if (auto e = c.Canal(dado, canal)) return *e;
    // "5=100 05=101", or a number and a name of one channel: which one is meant is not ours to
    // guess, as the panel's API refuses it.
    if (std::any_of(asignaciones.begin(), asignaciones.end(),
                    [&](const auto& a) { return a.first == canal; })) {
      return c.salida.Error(2, "el canal " + std::to_string(canal) +
                                   " aparece dos veces en la orden; no se envió nada");
    }
    if (auto e = c.ComprobarPosicion(canal, posicion)) return *e;
    asignaciones.emplace_back(canal, posicion);
  }
  if (auto e = c.AbrirPlaca()) return *e;
  // Through the panel its rules pace them; here, the settings' motion limits.
  std::vector<std::pair<int, int>> limitadas;
  for (const auto& [canal, posicion] : asignaciones) {
    if (auto s = c.Interrumpido()) return *s;
    if (!c.PorPanel() && c.Canales().canales[static_cast<std::size_t>(canal - 1)].Limitado()) {
      limitadas.emplace_back(canal, posicion);
      continue;
    }
    if (const auto r = c.Placa().EnviarPosicionServo(canal - 1, posicion); !r) {
      return c.FallaPlaca("no se pudo mover el canal " + std::to_string(canal), r.Falla());
    }
  }
  if (!limitadas.empty()) {
    if (auto e = Acompasar(c, limitadas)) return *e;
  }
  c.Vaciar();
  return c.Hecho();
}

int EnviarTodas(Contexto& c, const Posiciones& p) {
  // The channels with a speed or an acceleration go paced, as "Enviar la posición a todos" moves
  // them: the "T" holds them where they stand, then their ramps.
  std::vector<std::pair<int, int>> limitadas;
  for (int i = 0; i < protocol::kCanales; ++i) {
    if (!c.PorPanel() && c.Canales().canales[static_cast<std::size_t>(i)].Limitado()) {
      limitadas.emplace_back(i + 1, p[static_cast<std::size_t>(i)]);
    }
  }
  Posiciones primera = p;
  std::optional<Posiciones> leidas;
  if (!limitadas.empty()) {
    leidas.emplace();
    if (auto e = c.LeerTodas(*leidas)) return *e;
    for (const auto& [canal, posicion] : limitadas) {
      const auto k = static_cast<std::size_t>(canal - 1);
      const links::Canal& regla = c.Canales().canales[k];
      primera[k] = static_cast<std::uint8_t>(
          std::clamp(static_cast<int>((*leidas)[k]), regla.minimo, regla.maximo));
    }
  }
  if (limitadas.size() < static_cast<std::size_t>(protocol::kCanales)) {
    if (const auto r = c.Placa().EnviarPosicion(primera); !r) {
      return c.FallaPlaca("no se pudieron enviar las 28 posiciones", r.Falla());
    }
    if (leidas) {
      for (std::size_t k = 0; k < primera.size(); ++k) (*leidas)[k] = primera[k];
    }
  }
  if (!limitadas.empty()) {
    if (auto e = Acompasar(c, limitadas, leidas)) return *e;
  }
  c.Vaciar();
  return c.Hecho();
}

int Todos(Contexto& c) {
  const Orden& o = c.orden;
  Posiciones p{};
  if (!o.archivo.empty()) {
    const auto pose = poses::LeerPose(o.archivo, c.Interrupcion());
    if (!pose) return c.FallaDeArchivo(pose.Falla());
    p = pose->posiciones;
  } else if (o.posiciones.size() == 1) {
    p.fill(static_cast<std::uint8_t>(o.posiciones[0]));
  } else {
    for (std::size_t i = 0; i < p.size(); ++i) p[i] = static_cast<std::uint8_t>(o.posiciones[i]);
  }
  if (c.PorPanel()) {
    if (auto e = c.AbrirPlaca()) return *e;
    return TodasPorPanel(c, p);
  }
  if (auto e = c.ComprobarPosiciones(p, o.archivo)) return *e;
  if (auto e = c.AbrirPlaca()) return *e;
  return EnviarTodas(c, p);
}

int Inicio(Contexto& c) {
  if (c.PorPanel()) return InicioPorPanel(c);
  std::optional<Posiciones> dePose;
  if (!c.orden.archivo.empty()) {
    const auto pose = poses::LeerPose(c.orden.archivo, c.Interrupcion());
    if (!pose) return c.FallaDeArchivo(pose.Falla());
    if (auto e = c.ComprobarPosiciones(pose->posiciones, c.orden.archivo)) return *e;
    dePose = pose->posiciones;
  }
  if (auto e = c.AbrirPlaca()) return *e;
  Posiciones p{};
  if (dePose) {
    p = *dePose;
  } else if (auto e = c.LeerTodas(p)) {
    return *e;
  } else if (auto fuera = c.ComprobarActuales(p)) {
    // The board holds a servo past its limits: made its start position, it would go there at
    // every power-up.
    return *fuera;
  }
  for (int canal = 0; canal < protocol::kCanales; ++canal) {
    if (auto s = c.Interrumpido()) return *s;
    if (const auto r = c.Placa().EnviarComandoInicio(canal, p[static_cast<std::size_t>(canal)]);
        !r) {
      return c.FallaPlaca(
          "no se pudo guardar la posición de arranque del canal " + std::to_string(canal + 1),
          r.Falla());
    }
  }
  c.Vaciar();
  return c.Hecho();
}

int Velocidad(Contexto& c) {
  const std::string& baudios = c.orden.nuevaVelocidad;
  if (auto e = c.AbrirPlaca()) return *e;
  if (const auto r = c.Placa().EnviarVelocidad(*protocol::IndiceVelocidad(baudios)); !r) {
    return c.FallaPlaca("no se pudo cambiar la velocidad de la controladora", r.Falla());
  }
  c.Vaciar();
  // As the panel's serial dialog does: the settings follow the board.
  if (!c.Anotar({{settings::kSeccion, settings::kClaveBaudios, baudios}})) {
    return c.salida.Error(1, "la controladora ya va a " + baudios + " baudios, pero " +
                                 c.NoAnotado() + "; anote Baudios=" + baudios + " a mano");
  }
  return c.Hecho();
}

int Pwm(Contexto& c) {
  if (!c.Usb()) return SoloUsb(c, "pwm");
  if (c.PorPanel()) return PwmPorPanel(c);
  std::vector<int> canales;
  if (auto e = CanalesPedidos(c, canales)) return *e;
  if (auto e = c.AbrirPlaca()) return *e;
  const Orden& o = c.orden;
  if (o.pwmInicio) {
    const int canal = canales[0] - 1;
    auto r = c.Placa().EnviarInicioPWM(canal, *o.pwmInicio);
    if (r) r = c.Placa().EnviarAnchoPWM(canal, *o.pwmAncho);
    if (!r) {
      return c.FallaPlaca("no se pudo fijar el PWM del canal " + std::to_string(canal + 1),
                          r.Falla());
    }
    return c.Hecho();
  }
  Json lista = Json::array();
  std::string texto;
  for (int canal : canales) {
    if (auto s = c.Interrumpido()) return *s;
    const auto inicio = c.Placa().LeerInicioPWM(canal - 1);
    if (!inicio) {
      return c.FallaPlaca("no se pudo leer el PWM del canal " + std::to_string(canal),
                          inicio.Falla());
    }
    const auto ancho = c.Placa().LeerAnchoPWM(canal - 1);
    if (!ancho) {
      return c.FallaPlaca("no se pudo leer el PWM del canal " + std::to_string(canal),
                          ancho.Falla());
    }
    lista.push_back({{"canal", canal},
                     {"inicio", *inicio},
                     {"ancho", *ancho},
                     {"nombre", NombreJson(c.NombreCanal(canal))}});
    texto += Linea(c, canal, {*inicio, *ancho});
  }
  return c.salida.Informar({{"enlace", c.Placa().Nombre()}, {"pwm", lista}}, texto);
}

int Id(Contexto& c) {
  if (!c.Usb()) return SoloUsb(c, "id");
  if (auto e = c.AbrirPlaca()) return *e;
  const auto id = c.Placa().LeerID();
  if (!id) return c.FallaPlaca("no se pudo leer la identificación", id.Falla());
  return c.salida.Informar({{"enlace", "USB"}, {"id", *id}}, *id + "\n");
}

}  // namespace ktz::cli
