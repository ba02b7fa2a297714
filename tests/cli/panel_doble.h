#pragma once

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "api/protocolo.h"
#include "links/placa.h"
#include "protocol/comandos.h"

namespace ktz::prueba {

// The answers of a panel's local API over a board it holds, request by request: each operation
// becomes the board operation the panel's own would make, so the board behind it receives what
// the tool sends directly. Without a board, a panel of fixed positions whose moves just land.
// `antes` may answer a request first (a refusal, a silence).
struct PanelDoble {
  links::Placa* placa = nullptr;
  api::Json estado = {{"enlace", "USB"},  {"placa", "USB"},         {"conectada", true},
                      {"puerto", 1},      {"baudios", "9600"},      {"demo", false},
                      {"ocupado", false}, {"reproduciendo", false}, {"no_enviar", false}};
  std::array<int, 28> posiciones = [] {
    std::array<int, 28> p{};
    p.fill(128);
    return p;
  }();
  // Answers a request before the board does: the lines to send, or nullopt to go on.
  std::function<std::optional<std::vector<std::string>>(const api::Json&)> antes;
  int detenciones = 0;

  static std::string Linea(std::string texto) {
    texto.pop_back();
    return texto;
  }

  std::vector<std::string> Atender(const api::Json& p) {
    if (antes) {
      if (auto r = antes(p)) return *r;
    }
    const api::Json& id = p["id"];
    const std::string op = p["op"];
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
      if (!e.contains("canales")) e["canales"] = canales;
      return bien(e);
    }
    if (op == "get") {
      api::Json lista = api::Json::array();
      for (const auto& c : p["canales"]) {
        const int canal = c.get<int>();
        int v = posiciones[static_cast<std::size_t>(canal - 1)];
        if (placa) {
          const auto leida = placa->LeerPosicion(canal - 1);
          if (!leida) return falla(leida.Falla());
          v = *leida;
        }
        lista.push_back({{"canal", canal}, {"posicion", v}, {"nombre", nullptr}});
      }
      return bien({{"posiciones", lista}});
    }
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
      return bien({{"enviado", !estado.value("no_enviar", false)}});
    }
    if (op == "all") {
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
    if (op == "store") {
      if (placa) {
        const auto r = placa->EnviarComandoInicio(p["canal"].get<int>() - 1, p["posicion"]);
        if (!r) return falla(r.Falla());
      }
      return bien({});
    }
    if (op == "speed") {
      if (placa) {
        const auto r =
            placa->EnviarVelocidad(*protocol::IndiceVelocidad(p["baudios"].get<std::string>()));
        if (!r) return falla(r.Falla());
      }
      estado["baudios"] = p["baudios"];
      return bien({});
    }
    if (op == "pwm" && !placa) return bien({});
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
    if (op == "id" && placa) {
      const auto id = placa->LeerID();
      if (!id) return falla(id.Falla());
      return bien({{"identificacion", *id}});
    }
    if (op == "stop") {
      ++detenciones;
      return bien({{"detenida", false}});
    }
    return {Linea(api::Error(id, api::codigo::kOperacion, "operación desconocida"))};
  }
};

}  // namespace ktz::prueba
