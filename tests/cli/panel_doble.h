/*
 * Turns each parsed local-API request into reply lines by dispatching on its "op" member: it reads
 * or writes the held board, updates the cached positions and state, and wraps the outcome as an
 * answer or an error line. Set, all, pose load and play write the cache even without a board, so a
 * later "state" or "get" shows those moves; with a board, "get" refreshes the cache from reads. A
 * board failure returns at once with that failure, so an operation over several channels can stop
 * partway, with the earlier channels already sent.
 */
#pragma once

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "anfitrion/eventos.h"
#include "api/protocolo.h"
#include "links/canales.h"
#include "links/placa.h"
#include "panel/api_local.h"
#include "poses/pose.h"
#include "poses/reproductor.h"
#include "protocol/comandos.h"

namespace ktz::prueba {

// The answers of a panel's local API over a board it holds, request by request: each operation
// becomes the board operation the panel's own would make, so the board behind it receives what
// the tool sends directly. Without a board, a panel of fixed positions whose moves just land.
// `antes` may answer a request first (a refusal, a silence). A playback needs the event loop; its
// channels' rules are `canales` (the panel's, not the tool's).
struct PanelDoble {
  // Null makes the fixed-position panel; "play" also needs `eventos` before it drives the board.
  links::Placa* placa = nullptr;
  anfitrion::Eventos* eventos = nullptr;
  // Used only to build the Reproductor for "play".
  links::AjustesCanales canales;
  // The body of every "state" answer; "speed" overwrites "baudios", and "no_enviar" decides the
  // "enviado" member of a "set" answer.
  api::Json estado = {{"enlace", "USB"},  {"placa", "USB"},         {"conectada", true},
                      {"puerto", 1},      {"baudios", "9600"},      {"demo", false},
                      {"ocupado", false}, {"reproduciendo", false}, {"no_enviar", false}};
  // One cached value per channel, all starting at 128, at index channel − 1.
  std::array<int, 28> posiciones = [] {
    std::array<int, 28> p{};
    p.fill(128);
    return p;
  }();
  // Answers a request before the board does: the lines to send, or nullopt to go on.
  std::function<std::optional<std::vector<std::string>>(const api::Json&)> antes;
  // Counts "stop" requests; a stop changes nothing else.
  int detenciones = 0;

  // Drops the final character, the '\n' that api::Respuesta and the dump() + "\n" lines end with,
  // because the lines returned carry no newline.
  static std::string Linea(std::string texto) {
    texto.pop_back();
    return texto;
  }

  // When `antes` yields lines, they are the whole answer and nothing below runs.
  std::vector<std::string> Atender(const api::Json& p) {
    if (antes) {
      if (auto r = antes(p)) return *r;
    }
    const api::Json& id = p["id"];
    const std::string op = p["op"];
    // Builds an error line with "ok": false and the board failure as api::ErrorDePlaca renders it.
    const auto falla = [&](const links::FallaEnlace& f) {
      return std::vector<std::string>{Linea(
          api::Json{{"id", id}, {"ok", false}, {"error", api::ErrorDePlaca(f, "falló")}}.dump() +
          "\n")};
    };
    const auto bien = [&](api::Json r) {
      return std::vector<std::string>{Linea(api::Respuesta(id, std::move(r)))};
    };
    if (op == "state") {
      api::Json e = estado;
      api::Json canales = api::Json::array();
      for (int c = 1; c <= 28; ++c) {
        canales.push_back({{"canal", c},
                           {"posicion", posiciones[static_cast<std::size_t>(c - 1)]},
                           {"nombre", nullptr},
                           {"minimo", 1},
                           {"maximo", 255}});
      }
      // A "canales" already placed in `estado` wins over the list built from the cache.
      if (!e.contains("canales")) e["canales"] = canales;
      return bien(e);
    }
    if (op == "get") {
      // With no "canales" member the request covers channels 1 to 28 in order; an empty array
      // yields an empty list.
      api::Json pedidos = p.value("canales", api::Json::array());
      if (!p.contains("canales")) {
        for (int c = 1; c <= 28; ++c) pedidos.push_back(c);
      }
      api::Json lista = api::Json::array();
      for (const auto& c : pedidos) {
        const int canal = c.get<int>();
        // Channels are 1-based: channel 3 reads board channel 2 and fills cache slot 2.
        int& v = posiciones[static_cast<std::size_t>(canal - 1)];
        if (placa) {
          const auto leida = placa->LeerPosicion(canal - 1);
          if (!leida) return falla(leida.Falla());
          v = *leida;
        }
        lista.push_back({{"canal", canal}, {"posicion", v}, {"nombre", nullptr}});
      }
      return bien({{"posiciones", lista}});
    }
    // The keys of "canales" are channel numbers as text: {"5": 200} sends EnviarPosicionServo(4,
    // 200), and the cache is written before the send, so it holds the value even when the send
    // fails.
    if (op == "set") {
      for (const auto& [k, v] : p["canales"].items()) {
        const int canal = std::stoi(k);
        posiciones[static_cast<std::size_t>(canal - 1)] = v.get<int>();
        if (placa) {
          if (const auto r = placa->EnviarPosicionServo(canal - 1, v.get<int>()); !r) {
            return falla(r.Falla());
          }
        }
      }
      // "enviado" mirrors the negation of `estado`'s "no_enviar", not whether a board took the
      // move.
      return bien({{"enviado", !estado.value("no_enviar", false)}});
    }
    if (op == "all") {
      // All 28 values go to the board in one EnviarPosicion, narrowed to bytes.
      links::Posiciones t{};
      for (std::size_t i = 0; i < t.size(); ++i) {
        t[i] = p["posiciones"][i].get<std::uint8_t>();
        posiciones[i] = t[i];
      }
      if (placa) {
        if (const auto r = placa->EnviarPosicion(t); !r) return falla(r.Falla());
      }
      return bien({});
    }
    // Either a full "posiciones" array for every channel or a single "canal"/"posicion" pair; the
    // pairs hold 0-based channels.
    if (op == "store") {
      std::vector<std::pair<int, int>> inicios;
      if (p.contains("posiciones")) {
        for (int c = 0; c < 28; ++c) inicios.emplace_back(c, p["posiciones"][c].get<int>());
      } else {
        inicios.emplace_back(p["canal"].get<int>() - 1, p["posicion"].get<int>());
      }
      for (const auto& [canal, posicion] : inicios) {
        // Without a board nothing is stored, yet the answer is still a success.
        if (!placa) continue;
        if (const auto r = placa->EnviarComandoInicio(canal, posicion); !r) return falla(r.Falla());
      }
      return bien({});
    }
    // Saves the cache, not fresh board reads.
    if (op == "pose_save") {
      poses::Pose pose;
      for (std::size_t i = 0; i < pose.posiciones.size(); ++i) {
        pose.posiciones[i] = static_cast<std::uint8_t>(posiciones[i]);
      }
      if (!poses::GuardarPose(p["archivo"], pose)) {
        return {Linea(api::Error(id, api::codigo::kArchivo, "no se pudo escribir"))};
      }
      return bien({{"archivo", p["archivo"]}});
    }
    // The cache takes the file's positions before the board is sent them.
    if (op == "pose_load") {
      const auto pose = poses::LeerPose(p["archivo"]);
      if (!pose) return {Linea(api::Error(id, api::codigo::kArchivo, pose.Falla().Texto()))};
      for (std::size_t i = 0; i < pose->posiciones.size(); ++i) posiciones[i] = pose->posiciones[i];
      if (placa) {
        if (const auto r = placa->EnviarPosicion(pose->posiciones); !r) return falla(r.Falla());
      }
      return bien({{"posiciones", pose->posiciones}});
    }
    if (op == "play") {
      const auto secuencia = poses::LeerSecuencia(p["archivo"]);
      if (!secuencia) {
        return {Linea(api::Error(id, api::codigo::kArchivo, secuencia.Falla().Texto()))};
      }
      // The last step's positions land at once, with no stretched steps reported.
      if (!placa || !eventos) {
        // No board: the last step lands.
        const auto& ultima = secuencia->pasos.back().pose.posiciones;
        for (std::size_t i = 0; i < ultima.size(); ++i) posiciones[i] = ultima[i];
        return bien({{"pasos", secuencia->pasos.size()},
                     {"detenida", false},
                     {"posiciones", ultima},
                     {"estirados", api::Json::array()}});
      }
      // From where the servos stand, as the tool directly plays it.
      links::Posiciones desde{};
      // Any failed read aborts before the playback starts.
      for (int c = 0; c < 28; ++c) {
        const auto leida = placa->LeerPosicion(c);
        if (!leida) return falla(leida.Falla());
        desde[static_cast<std::size_t>(c)] = *leida;
      }
      poses::Reproductor reproductor(*placa, *eventos, {}, canales);
      // "vueltas" defaults to 1 loop.
      const auto r = reproductor.Reproducir(*secuencia, p.value("vueltas", 1), desde);
      if (r.falla) return falla(*r.falla);
      for (std::size_t i = 0; i < r.ultima.size(); ++i) posiciones[i] = r.ultima[i];
      return bien({{"pasos", r.pasos},
                   {"detenida", r.detenida},
                   {"posiciones", r.ultima},
                   {"estirados", panel::EstiradosJson(r.estirados)}});
    }
    // The baud text becomes a speed index; `estado` records the new rate only after the board
    // accepted it.
    if (op == "speed") {
      if (placa) {
        const auto r =
            placa->EnviarVelocidad(*protocol::IndiceVelocidad(p["baudios"].get<std::string>()));
        if (!r) return falla(r.Falla());
      }
      estado["baudios"] = p["baudios"];
      return bien({});
    }
    // With no board, any "pwm" request succeeds with an empty answer.
    if (op == "pwm" && !placa) return bien({});
    // Without "canal", reads the start and then the width of every channel, reported 1-based.
    if (op == "pwm" && !p.contains("canal")) {
      api::Json lista = api::Json::array();
      for (int canal = 0; canal < 28; ++canal) {
        const auto inicio = placa->LeerInicioPWM(canal);
        if (!inicio) return falla(inicio.Falla());
        const auto ancho = placa->LeerAnchoPWM(canal);
        if (!ancho) return falla(ancho.Falla());
        lista.push_back(
            {{"canal", canal + 1}, {"inicio", *inicio}, {"ancho", *ancho}, {"nombre", nullptr}});
      }
      return bien({{"pwm", lista}});
    }
    // {"canal": 3, "inicio": 40, "ancho": 50} writes start 40, then width 50, to board channel 2
    // and answers empty; with neither value given, the channel is read instead.
    if (op == "pwm") {
      const int canal = p["canal"].get<int>() - 1;
      if (p.contains("inicio")) {
        if (const auto r = placa->EnviarInicioPWM(canal, p["inicio"]); !r) return falla(r.Falla());
      }
      if (p.contains("ancho")) {
        if (const auto r = placa->EnviarAnchoPWM(canal, p["ancho"]); !r) return falla(r.Falla());
      }
      if (p.contains("inicio") || p.contains("ancho")) return bien({});
      const auto inicio = placa->LeerInicioPWM(canal);
      if (!inicio) return falla(inicio.Falla());
      const auto ancho = placa->LeerAnchoPWM(canal);
      if (!ancho) return falla(ancho.Falla());
      return bien({{"pwm", api::Json::array({{{"canal", canal + 1},
                                              {"inicio", *inicio},
                                              {"ancho", *ancho},
                                              {"nombre", nullptr}}})}});
    }
    // Without a board "id" falls through to the unknown-operation error.
    if (op == "id" && placa) {
      const auto id = placa->LeerID();
      if (!id) return falla(id.Falla());
      return bien({{"identificacion", *id}});
    }
    if (op == "stop") {
      ++detenciones;
      return bien({{"detenida", false}});
    }
    // Any other op, and "id" with no board, is refused as unknown.
    return {Linea(api::Error(id, api::codigo::kOperacion, "operación desconocida"))};
  }
};

}  // namespace ktz::prueba
