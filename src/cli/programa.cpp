#include "cli/programa.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>

#include <nlohmann/json.hpp>

#include "cli/mensajes_consola.h"
#include "cli/reproductor.h"
#include "links/ajustes_enlace.h"
#include "links/controladoras_usb.h"
#include "links/modulo_rs232.h"
#include "links/modulo_usb.h"
#include "links/nombre_puerto.h"
#include "links/por_modo.h"
#include "links/sondeo_serie.h"
#include "poses/documento_json.h"
#include "poses/pose.h"
#include "protocol/comandos.h"
#include "settings/funciones.h"
#include "settings/perfil.h"
#include "settings/variables.h"

namespace ktz::cli {

using poses::FallaArchivo;
using poses::GuardarPose;
using poses::kCanales;
using poses::LeerPose;
using poses::LeerSecuencia;
using poses::Pose;

namespace {

using Json = nlohmann::ordered_json;
using Posiciones = std::array<std::uint8_t, kCanales>;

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

class Ejecucion {
 public:
  Ejecucion(const Orden& o, Recursos& r) : o_(o), r_(r) {}
  ~Ejecucion() {
    if (placa_) placa_->Cerrar();
  }
  Ejecucion(const Ejecucion&) = delete;
  Ejecucion& operator=(const Ejecucion&) = delete;

  int Correr() {
    if (r_.demo) {
      r_.errores << kPrograma
                 << ": modo demo: responde una controladora virtual, no una placa real\n";
    }
    try {
      LeerConfiguracion();
      switch (o_.comando) {
        case Comando::Puertos:
          return Puertos();
        case Comando::Buscar:
          return Buscar();
        case Comando::Leer:
          return Leer();
        case Comando::Fijar:
          return Fijar();
        case Comando::Todos:
          return Todos();
        case Comando::Inicio:
          return Inicio();
        case Comando::Velocidad:
          return Velocidad();
        case Comando::Pwm:
          return Pwm();
        case Comando::Id:
          return Id();
        case Comando::PoseGuardar:
          return PoseGuardar();
        case Comando::PoseCargar:
          return PoseCargar();
        case Comando::Reproducir:
          return Reproducir();
      }
    } catch (const FallaArchivo& e) {
      return Salida(2, e.what());
    }
    return 2;
  }

 private:
  // ---- Settings ----

  void LeerConfiguracion() {
    std::string directorio = r_.directorioConfiguracion;
    archivo_ = settings::kArchivoConfiguracion;
    if (!o_.config.empty()) {
      const std::filesystem::path p(o_.config);
      directorio = p.has_parent_path() ? p.parent_path().string() : ".";
      archivo_ = p.filename().string();
    }
    funciones_ = std::make_unique<settings::Funciones>(directorio, r_.eventos);
    const links::AjustesEnlace ajustes = links::LeerAjustesEnlace(*funciones_, archivo_);
    modo_ = ajustes.modo;
    puerto_ = ajustes.puerto;
    baudios_ = ajustes.baudios;
    mapa_ = ajustes.puertos;
  }

  // Stores the values in one replace of the settings file; false when it could not be written.
  bool Anotar(const std::vector<settings::ValorPerfil>& valores) {
    return funciones_->EscribirValores(archivo_, valores);
  }
  std::string RutaConfiguracion() const {
    return settings::RutaEnDirectorio(funciones_->DirectorioPrograma(), archivo_);
  }
  std::string NoAnotado() const {
    return "no se pudo escribir la configuración en " + RutaConfiguracion() +
           " (¿solo lectura, o su carpeta no existe?)";
  }

  // ---- Output ----

  void Imprimir(Json j) {
    Json todo = {{"demo", r_.demo}};
    for (auto& [k, v] : j.items()) todo[k] = v;
    r_.salida << todo.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
  }

  // One sentence on standard error (and an error object for scripts); returns the status.
  int Salida(int estado, const std::string& frase) {
    r_.errores << kPrograma << ": " << frase << (frase.ends_with('.') ? "" : ".") << "\n";
    if (o_.json) Imprimir({{"ok", false}, {"error", frase}});
    return estado;
  }
  int FallaPlaca(const std::string& que, const links::FallaEnlace& falla) {
    return Salida(1, que + " (" + placa_->Nombre() + "): " + Detalle(falla));
  }
  int Hecho() {
    if (o_.json) Imprimir({{"ok", true}, {"enlace", placa_ ? placa_->Nombre() : ""}});
    return 0;
  }
  std::optional<int> Interrumpido() {
    const int s = r_.senal();
    if (s == 0) return std::nullopt;
    r_.errores << kPrograma << ": detenido por " << (s == SIGINT ? "Ctrl+C" : "una señal") << "\n";
    return 128 + s;
  }

  // ---- The link ----

  bool Usb() const { return o_.usb || (o_.puerto.empty() && !links::UsaSerie(modo_)); }

  // The serial board on port `numero` of `mapa` at `baudios`.
  std::unique_ptr<links::ModuloRs232> Serie(int numero, const std::map<int, std::string>& mapa,
                                            const std::string& baudios) {
    variablesSerie_.Puerto = static_cast<std::int16_t>(numero);
    variablesSerie_.Baudios = baudios;
    auto serie = std::make_unique<links::ModuloRs232>(variablesSerie_, r_.puertoSerie, r_.eventos);
    serie->FijarPuertos(mapa);
    return serie;
  }

  // Opens the board the options and the settings name; nothing after printing why not.
  std::optional<int> AbrirPlaca() {
    if (Usb()) {
      placa_ = std::make_unique<links::ModuloUSB>(r_.hid, r_.eventos);
    } else {
      int numero = puerto_;
      std::map<int, std::string> mapa = mapa_;
      if (!o_.puerto.empty()) {
        if (const auto com = links::NumeroCom(o_.puerto)) {
          numero = *com;
        } else {
          numero = 1;
          mapa = {{1, o_.puerto}};
        }
      }
      r_.fijarPuertos(mapa);
      placa_ = Serie(numero, mapa, o_.baudios.empty() ? baudios_ : o_.baudios);
    }
    if (const auto abierta = placa_->Abrir(); !abierta) {
      return FallaPlaca("no se pudo abrir la controladora", abierta.Falla());
    }
    return std::nullopt;
  }

  // What was handed to the serial port leaves before the program closes it.
  void Vaciar() {
    if (!placa_) return;
    const int pendientes = placa_->BytesPorEnviar();
    if (pendientes <= 0) return;
    const auto limite = r_.eventos.Ahora() +
                        2 * placa_->TiempoEnLinea(static_cast<std::size_t>(pendientes)) +
                        std::chrono::milliseconds(50);
    anfitrion::EsperarHasta(
        r_.eventos, [&] { return placa_->BytesPorEnviar() <= 0; }, limite);
  }

  // The 28 positions, read one by one; a failure prints its sentence.
  std::optional<int> LeerTodas(Posiciones& p) {
    for (int c = 0; c < kCanales; ++c) {
      if (auto s = Interrumpido()) return s;
      const auto v = placa_->LeerPosicion(c);
      if (!v) {
        return FallaPlaca("no se pudo leer la posición del canal " + std::to_string(c + 1),
                          v.Falla());
      }
      p[static_cast<std::size_t>(c)] = *v;
    }
    return std::nullopt;
  }

  // ---- Commands ----

  int Puertos() {
    const auto candidatos = Candidatos(mapa_, r_.puertosDelSistema());
    const auto usb = links::RutasDeControladoras(r_.hid);
    if (o_.json) {
      Json serie = Json::array();
      for (const auto& c : candidatos) {
        serie.push_back({{"puerto", c.nuevo ? Json(nullptr) : Json(links::NombreCom(c.numero))},
                         {"dispositivo", c.dispositivo}});
      }
      Imprimir({{"serie", serie}, {"usb", usb}});
      return 0;
    }
    for (const auto& c : candidatos) {
      r_.salida << "serie " << (c.nuevo ? "-" : links::NombreCom(c.numero)) << " " << c.dispositivo
                << "\n";
    }
    for (const auto& u : usb) r_.salida << "usb " << u << "\n";
    return 0;
  }

  int Buscar() {
    {
      links::ModuloUSB usb(r_.hid, r_.eventos);
      // Two answers, as over the serial link: one read could be chance.
      const bool responde = usb.Abrir() && usb.LeerPosicion(0) && usb.LeerPosicion(1);
      usb.Cerrar();
      if (responde) {
        return Encontrada({{settings::kSeccion, settings::kClaveModo, "1"}},
                          {{"encontrada", true}, {"enlace", "usb"}}, "usb");
      }
    }
    // The settings' speed first: a board usually is where it was left.
    std::vector<std::string> velocidades(protocol::kVelocidades.begin(),
                                         protocol::kVelocidades.end());
    const auto propia = std::find(velocidades.begin(), velocidades.end(), baudios_);
    if (propia != velocidades.end()) std::rotate(velocidades.begin(), propia, propia + 1);

    const auto candidatos = Candidatos(mapa_, r_.puertosDelSistema());
    std::vector<std::string> otros;  // ports where something else talks
    for (const auto& c : candidatos) {
      std::map<int, std::string> mapa = mapa_;
      mapa[c.numero] = c.dispositivo;
      r_.fijarPuertos(mapa);
      bool otro = false;
      for (const auto& v : velocidades) {
        if (auto s = Interrumpido()) return *s;
        const auto sondeo = links::SondearSerie(r_.puertoSerie, r_.eventos, c.numero, v);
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
            {settings::kSeccion, settings::kClavePuerto, std::to_string(c.numero)},
            {settings::kSeccion, settings::kClaveBaudios, v}};
        if (c.nuevo)
          valores.push_back({links::kSeccionPuertos, links::NombreCom(c.numero), c.dispositivo});
        return Encontrada(valores,
                          {{"encontrada", true},
                           {"enlace", "serie"},
                           {"puerto", links::NombreCom(c.numero)},
                           {"dispositivo", c.dispositivo},
                           {"baudios", v}},
                          "serie " + links::NombreCom(c.numero) + " " + c.dispositivo + " " + v);
      }
      if (otro) otros.push_back(c.dispositivo);
    }
    std::string frase = "no se encontró la controladora: ni por USB ni en " +
                        std::to_string(candidatos.size()) +
                        " puerto(s) serie a ninguna de las cinco velocidades";
    if (!otros.empty()) {
      frase += "; responde otro aparato, no la controladora, en";
      for (const auto& d : otros) frase += " " + d;
    }
    return Salida(1, frase);
  }

  // Where the board was found: one line (or object), and with --save the settings in one write.
  // Found but not saved is a failure: the panel would still look in the old place.
  int Encontrada(const std::vector<settings::ValorPerfil>& valores, Json json,
                 const std::string& texto) {
    const bool guardada = o_.guardar && Anotar(valores);
    json["guardada"] = guardada;
    if (o_.guardar && !guardada) {
      const std::string frase = "la encontré (" + texto + "), pero " + NoAnotado();
      r_.errores << kPrograma << ": " << frase << ".\n";
      if (o_.json) {
        json["ok"] = false;
        json["error"] = frase;
        Imprimir(json);
      } else {
        r_.salida << texto << "\n";
      }
      return 1;
    }
    if (o_.json) {
      Imprimir(json);
    } else {
      r_.salida << texto << "\n";
    }
    return 0;
  }

  int Leer() {
    if (auto e = AbrirPlaca()) return *e;
    std::vector<int> canales = o_.canales;
    if (canales.empty()) {
      for (int c = 1; c <= kCanales; ++c) canales.push_back(c);
    }
    Json lista = Json::array();
    std::string texto;
    for (int c : canales) {
      if (auto s = Interrumpido()) return *s;
      const auto v = placa_->LeerPosicion(c - 1);
      if (!v) {
        return FallaPlaca("no se pudo leer la posición del canal " + std::to_string(c), v.Falla());
      }
      lista.push_back({{"canal", c}, {"posicion", *v}});
      texto += std::to_string(c) + " " + std::to_string(*v) + "\n";
    }
    if (o_.json) {
      Imprimir({{"enlace", placa_->Nombre()}, {"posiciones", lista}});
    } else {
      r_.salida << texto;
    }
    return 0;
  }

  int Fijar() {
    if (auto e = AbrirPlaca()) return *e;
    for (const auto& [c, p] : o_.asignaciones) {
      if (auto s = Interrumpido()) return *s;
      if (const auto r = placa_->EnviarPosicionServo(c - 1, p); !r) {
        return FallaPlaca("no se pudo mover el canal " + std::to_string(c), r.Falla());
      }
    }
    Vaciar();
    return Hecho();
  }

  int EnviarTodas(const Posiciones& p) {
    if (const auto r = placa_->EnviarPosicion(p); !r) {
      return FallaPlaca("no se pudieron enviar las 28 posiciones", r.Falla());
    }
    Vaciar();
    return Hecho();
  }

  int Todos() {
    Posiciones p{};
    if (!o_.archivo.empty()) {
      p = LeerPose(o_.archivo).posiciones;
    } else if (o_.posiciones.size() == 1) {
      p.fill(static_cast<std::uint8_t>(o_.posiciones[0]));
    } else {
      for (std::size_t i = 0; i < p.size(); ++i) p[i] = static_cast<std::uint8_t>(o_.posiciones[i]);
    }
    if (auto e = AbrirPlaca()) return *e;
    return EnviarTodas(p);
  }

  int Inicio() {
    std::optional<Posiciones> dePose;
    if (!o_.archivo.empty()) dePose = LeerPose(o_.archivo).posiciones;
    if (auto e = AbrirPlaca()) return *e;
    Posiciones p{};
    if (dePose) {
      p = *dePose;
    } else if (auto e = LeerTodas(p)) {
      return *e;
    }
    for (int c = 0; c < kCanales; ++c) {
      if (auto s = Interrumpido()) return *s;
      if (const auto r = placa_->EnviarComandoInicio(c, p[static_cast<std::size_t>(c)]); !r) {
        return FallaPlaca(
            "no se pudo guardar la posición de arranque del canal " + std::to_string(c + 1),
            r.Falla());
      }
    }
    Vaciar();
    return Hecho();
  }

  int Velocidad() {
    if (auto e = AbrirPlaca()) return *e;
    const int indice = *protocol::IndiceVelocidad(o_.nuevaVelocidad);
    if (const auto r = placa_->EnviarVelocidad(indice); !r) {
      return FallaPlaca("no se pudo cambiar la velocidad de la controladora", r.Falla());
    }
    Vaciar();
    // As the panel's serial dialog does: the settings follow the board.
    if (!Anotar({{settings::kSeccion, settings::kClaveBaudios, o_.nuevaVelocidad}})) {
      return Salida(1, "la controladora ya va a " + o_.nuevaVelocidad + " baudios, pero " +
                           NoAnotado() + "; anote Baudios=" + o_.nuevaVelocidad + " a mano");
    }
    return Hecho();
  }

  int SoloUsb(const char* orden) {
    return Salida(
        2, std::string(orden) + " solo va por USB: use --usb, o elija USB en el panel (Modo=1)");
  }

  int Pwm() {
    if (!Usb()) return SoloUsb("pwm");
    if (auto e = AbrirPlaca()) return *e;
    if (o_.pwmInicio) {
      const int c = o_.canales[0] - 1;
      auto r = placa_->EnviarInicioPWM(c, *o_.pwmInicio);
      if (r) r = placa_->EnviarAnchoPWM(c, *o_.pwmAncho);
      if (!r)
        return FallaPlaca("no se pudo fijar el PWM del canal " + std::to_string(c + 1), r.Falla());
      return Hecho();
    }
    std::vector<int> canales = o_.canales;
    if (canales.empty()) {
      for (int c = 1; c <= kCanales; ++c) canales.push_back(c);
    }
    Json lista = Json::array();
    std::string texto;
    for (int c : canales) {
      if (auto s = Interrumpido()) return *s;
      const auto inicio = placa_->LeerInicioPWM(c - 1);
      if (!inicio) {
        return FallaPlaca("no se pudo leer el PWM del canal " + std::to_string(c), inicio.Falla());
      }
      const auto ancho = placa_->LeerAnchoPWM(c - 1);
      if (!ancho) {
        return FallaPlaca("no se pudo leer el PWM del canal " + std::to_string(c), ancho.Falla());
      }
      lista.push_back({{"canal", c}, {"inicio", *inicio}, {"ancho", *ancho}});
      texto +=
          std::to_string(c) + " " + std::to_string(*inicio) + " " + std::to_string(*ancho) + "\n";
    }
    if (o_.json) {
      Imprimir({{"enlace", placa_->Nombre()}, {"pwm", lista}});
    } else {
      r_.salida << texto;
    }
    return 0;
  }

  int Id() {
    if (!Usb()) return SoloUsb("id");
    if (auto e = AbrirPlaca()) return *e;
    const auto id = placa_->LeerID();
    if (!id) return FallaPlaca("no se pudo leer la identificación", id.Falla());
    if (o_.json) {
      Imprimir({{"enlace", "USB"}, {"id", *id}});
    } else {
      r_.salida << *id << "\n";
    }
    return 0;
  }

  int PoseGuardar() {
    if (auto e = AbrirPlaca()) return *e;
    Pose pose;
    if (auto e = LeerTodas(pose.posiciones)) return *e;
    // The names given to the channels of a pose saved over survive.
    try {
      if (std::filesystem::exists(o_.archivo)) pose.nombres = LeerPose(o_.archivo).nombres;
    } catch (const FallaArchivo&) {
    }
    try {
      GuardarPose(o_.archivo, pose);
    } catch (const FallaArchivo& e) {
      return Salida(1, e.what());
    }
    return Hecho();
  }

  int PoseCargar() {
    const Pose pose = LeerPose(o_.archivo);
    if (auto e = AbrirPlaca()) return *e;
    return EnviarTodas(pose.posiciones);
  }

  int Reproducir() {
    const Secuencia secuencia = LeerSecuencia(o_.archivo);
    if (auto e = AbrirPlaca()) return *e;
    Posiciones desde{};
    if (auto e = LeerTodas(desde)) return *e;
    Reproductor reproductor(*placa_, r_.eventos, r_.senal);
    const auto resultado = reproductor.Reproducir(secuencia, o_.vueltas, desde);
    if (resultado.falla) return FallaPlaca("se interrumpió la secuencia", *resultado.falla);
    if (resultado.senal != 0) {
      r_.errores << kPrograma << ": detenido por "
                 << (resultado.senal == SIGINT ? "Ctrl+C" : "una señal") << " tras "
                 << resultado.pasos << " pasos; el último salió entero\n";
      if (o_.json) {
        Imprimir({{"ok", false},
                  {"detenido", true},
                  {"pasos", resultado.pasos},
                  {"posiciones", resultado.ultima}});
      }
      return 128 + resultado.senal;
    }
    if (o_.json) {
      Imprimir(
          {{"ok", true},
           {"enlace", placa_->Nombre()},
           {"pasos", resultado.pasos},
           {"periodo_ms", std::chrono::duration<double, std::milli>(reproductor.Periodo()).count()},
           {"posiciones", resultado.ultima}});
    }
    return 0;
  }

  const Orden& o_;
  Recursos& r_;
  std::unique_ptr<settings::Funciones> funciones_;
  std::string archivo_;
  std::int16_t modo_ = 0;
  std::int16_t puerto_ = 1;
  std::string baudios_;
  std::map<int, std::string> mapa_;
  settings::Variables variablesSerie_;  // the serial board's port, speed and state
  std::unique_ptr<links::Placa> placa_;
};

}  // namespace

int TerminarSalida(int estado, std::ostream& salida, std::ostream& errores) {
  errno = 0;
  salida.flush();
  if (salida) return estado;
  const int error = errno;
  errores << kPrograma << ": no se pudo escribir la salida estándar"
          << (error != 0 ? ": " + std::string(std::strerror(error)) : std::string()) << ".\n";
  return estado == 0 ? 1 : estado;
}

int InformarLectura(const LecturaOrden& lectura, std::ostream& salida, std::ostream& errores) {
  (lectura.aErrores ? errores : salida) << lectura.texto;
  if (!lectura.json.empty()) salida << lectura.json << "\n";
  return TerminarSalida(lectura.salida, salida, errores);
}

int Ejecutar(const Orden& orden, Recursos& recursos) {
  const int estado = Ejecucion(orden, recursos).Correr();
  return TerminarSalida(estado, recursos.salida, recursos.errores);
}

int EjecutarLinea(const std::vector<std::string>& argumentos, Recursos& recursos) {
  const LecturaOrden lectura = LeerOrden(argumentos);
  if (!lectura.orden) return InformarLectura(lectura, recursos.salida, recursos.errores);
  return Ejecutar(*lectura.orden, recursos);
}

}  // namespace ktz::cli
