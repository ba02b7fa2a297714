// The verbs that look for boards: ports lists what is present, scan finds the board.
#include <algorithm>
#include <map>

#include "cli/verbos.h"
#include "links/controladoras_usb.h"
#include "links/modulo_usb.h"
#include "links/nombre_puerto.h"
#include "links/sondeo_serie.h"

namespace ktz::cli {

namespace {

// A serial port the scan tries: its number and device, and whether that number has to be added to
// the port map for the device to open.
struct Candidato {
  int numero = 0;
  std::string dispositivo;
  bool nuevo = false;
};

// The map's ports first, in number order, then the ports present that the map does not name; a
// port without a fixed number gets the first number nothing else uses.
std::vector<Candidato> Candidatos(const std::map<int, std::string>& mapa,
                                  const std::vector<PuertoDelSistema>& sistema) {
  std::vector<Candidato> c;
  std::map<int, bool> usados;
  for (const auto& [n, d] : mapa) {
    c.push_back({n, d, false});
    usados[n] = true;
  }
  auto yaEsta = [&](const std::string& d) {
    return std::any_of(c.begin(), c.end(), [&](const Candidato& x) { return x.dispositivo == d; });
  };
  for (const auto& p : sistema) {
    if (p.numero > 0 && !usados.contains(p.numero) && !yaEsta(p.dispositivo)) {
      c.push_back({p.numero, p.dispositivo, false});
      usados[p.numero] = true;
    }
  }
  for (const auto& p : sistema) {
    if (p.numero > 0 || yaEsta(p.dispositivo)) continue;
    int libre = 1;
    while (libre <= links::kPuertosSerie && usados.contains(libre)) ++libre;
    if (libre > links::kPuertosSerie) break;
    c.push_back({libre, p.dispositivo, true});
    usados[libre] = true;
  }
  return c;
}

// Where the board was found: one line (or object), and with --save the settings in one write.
// Found but not saved is a failure: the panel would still look in the old place.
int Encontrada(Contexto& c, const std::vector<settings::ValorPerfil>& valores, Json json,
               const std::string& texto) {
  const bool guardar = c.orden.guardar;
  const bool guardada = guardar && c.Anotar(valores);
  json["guardada"] = guardada;
  if (!guardar || guardada) return c.salida.Informar(json, texto + "\n");
  const std::string frase = "la encontré (" + texto + "), pero " + c.NoAnotado();
  c.salida.Avisar(frase + ".");
  json["ok"] = false;
  json["error"] = frase;
  c.salida.Informar(json, texto + "\n");
  return 1;
}

// Two answers over USB, as over the serial link: one read could be chance.
bool RespondePorUsb(Contexto& c) {
  links::ModuloUSB usb(c.recursos.hid, c.recursos.eventos);
  const bool responde = usb.Abrir() && usb.LeerPosicion(0) && usb.LeerPosicion(1);
  usb.Cerrar();
  return responde;
}

}  // namespace

int Puertos(Contexto& c) {
  const auto candidatos = Candidatos(c.Ajustes().puertos, c.recursos.puertosDelSistema());
  const auto usb = links::RutasDeControladoras(c.recursos.hid);
  Json serie = Json::array();
  std::string texto;
  for (const auto& p : candidatos) {
    serie.push_back({{"puerto", p.nuevo ? Json(nullptr) : Json(links::NombreCom(p.numero))},
                     {"dispositivo", p.dispositivo}});
    texto += "serie " + (p.nuevo ? std::string("-") : links::NombreCom(p.numero)) + " " +
             p.dispositivo + "\n";
  }
  for (const auto& u : usb) texto += "usb " + u + "\n";
  return c.salida.Informar({{"serie", serie}, {"usb", usb}}, texto);
}

int Buscar(Contexto& c) {
  if (RespondePorUsb(c)) {
    return Encontrada(c, {{settings::kSeccion, settings::kClaveModo, "1"}},
                      {{"encontrada", true}, {"enlace", "usb"}}, "usb");
  }
  // The settings' speed first: a board usually is where it was left.
  std::vector<std::string> velocidades(protocol::kVelocidades.begin(),
                                       protocol::kVelocidades.end());
  const auto propia = std::find(velocidades.begin(), velocidades.end(), c.Ajustes().baudios);
  if (propia != velocidades.end()) std::rotate(velocidades.begin(), propia, propia + 1);

  const auto candidatos = Candidatos(c.Ajustes().puertos, c.recursos.puertosDelSistema());
  std::vector<std::string> otros;  // ports where something else talks
  for (const auto& p : candidatos) {
    std::map<int, std::string> mapa = c.Ajustes().puertos;
    mapa[p.numero] = p.dispositivo;
    c.recursos.fijarPuertos(mapa);
    bool otro = false;
    for (const auto& v : velocidades) {
      if (auto s = c.Interrumpido()) return *s;
      const auto sondeo =
          links::SondearSerie(c.recursos.puertoSerie, c.recursos.eventos, p.numero, v);
      // A port that does not open, or where something talks unasked, is not the board's at any
      // speed; an answer of another shape may be the board heard at the wrong speed.
      if (sondeo.veredicto == links::Sondeo::NoAbre) break;
      if (sondeo.veredicto == links::Sondeo::Habladora) {
        otro = true;
        break;
      }
      otro = otro || sondeo.veredicto == links::Sondeo::OtraRespuesta;
      if (sondeo.veredicto != links::Sondeo::Placa) continue;
      std::vector<settings::ValorPerfil> valores = {
          {settings::kSeccion, settings::kClaveModo, "0"},
          {settings::kSeccion, settings::kClavePuerto, std::to_string(p.numero)},
          {settings::kSeccion, settings::kClaveBaudios, v}};
      if (p.nuevo) {
        valores.push_back({links::kSeccionPuertos, links::NombreCom(p.numero), p.dispositivo});
      }
      return Encontrada(c, valores,
                        {{"encontrada", true},
                         {"enlace", "serie"},
                         {"puerto", links::NombreCom(p.numero)},
                         {"dispositivo", p.dispositivo},
                         {"baudios", v}},
                        "serie " + links::NombreCom(p.numero) + " " + p.dispositivo + " " + v);
    }
    if (otro) otros.push_back(p.dispositivo);
  }
  std::string frase = "no se encontró la controladora: ni por USB ni en " +
                      std::to_string(candidatos.size()) +
                      " puerto(s) serie a ninguna de las cinco velocidades";
  if (!otros.empty()) {
    frase += "; responde otro aparato, no la controladora, en";
    for (const auto& d : otros) frase += " " + d;
  }
  return c.salida.Error(1, frase);
}

}  // namespace ktz::cli
