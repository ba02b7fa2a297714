#include "cli/contexto.h"

#include <csignal>
#include <filesystem>

#include "cli/mensajes_consola.h"
#include "links/modulo_rs232.h"
#include "links/modulo_usb.h"
#include "links/nombre_puerto.h"
#include "links/por_modo.h"

namespace ktz::cli {

int Salida::Informar(cli::Json objeto, const std::string& texto) {
  if (orden_.json) {
    Imprimir(std::move(objeto));
  } else {
    r_.salida << texto;
  }
  return 0;
}

void Salida::Imprimir(cli::Json objeto) {
  cli::Json todo = {{"demo", r_.demo}};
  for (auto& [k, v] : objeto.items()) todo[k] = v;
  r_.salida << todo.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
}

int Salida::Error(int estado, const std::string& frase) {
  Avisar(frase + (frase.ends_with('.') ? "" : "."));
  if (orden_.json) Imprimir({{"ok", false}, {"error", frase}});
  return estado;
}

int Salida::Hecho(const std::string& enlace) {
  if (orden_.json) Imprimir({{"ok", true}, {"enlace", enlace}});
  return 0;
}

void Salida::Avisar(const std::string& frase) {
  r_.errores << kPrograma << ": " << frase << "\n";
}

Contexto::Contexto(const Orden& o, Recursos& r) : orden(o), recursos(r), salida(o, r) {
  std::string directorio = r.directorioConfiguracion;
  archivo_ = settings::kArchivoConfiguracion;
  if (!o.config.empty()) {
    const std::filesystem::path p(o.config);
    directorio = p.has_parent_path() ? p.parent_path().string() : ".";
    archivo_ = p.filename().string();
  }
  funciones_ = std::make_unique<settings::Funciones>(directorio, r.eventos);
  ajustes_ = links::LeerAjustesEnlace(*funciones_, archivo_);
}

Contexto::~Contexto() {
  if (placa_) placa_->Cerrar();
}

bool Contexto::Anotar(const std::vector<settings::ValorPerfil>& valores) {
  return funciones_->EscribirValores(archivo_, valores);
}

std::string Contexto::NoAnotado() const {
  return "no se pudo escribir la configuración en " +
         settings::RutaEnDirectorio(funciones_->DirectorioPrograma(), archivo_) +
         " (¿solo lectura, o su carpeta no existe?)";
}

bool Contexto::Usb() const {
  return orden.usb || (orden.puerto.empty() && !links::UsaSerie(ajustes_.modo));
}

std::optional<int> Contexto::AbrirPlaca() {
  if (Usb()) {
    placa_ = std::make_unique<links::ModuloUSB>(recursos.hid, recursos.eventos);
  } else {
    int numero = ajustes_.puerto;
    links::MapaPuertos mapa = ajustes_.puertos;
    if (!orden.puerto.empty()) {
      if (const auto com = links::NumeroCom(orden.puerto)) {
        numero = *com;
      } else {
        numero = 1;
        mapa = {{1, orden.puerto}};
      }
    }
    recursos.fijarPuertos(mapa);
    variablesSerie_.Puerto = static_cast<std::int16_t>(numero);
    variablesSerie_.Baudios = orden.baudios.empty() ? ajustes_.baudios : orden.baudios;
    auto serie = std::make_unique<links::ModuloRs232>(variablesSerie_, recursos.puertoSerie,
                                                      recursos.eventos);
    serie->FijarPuertos(mapa);
    placa_ = std::move(serie);
  }
  if (const auto abierta = placa_->Abrir(); !abierta) {
    return FallaPlaca("no se pudo abrir la controladora", abierta.Falla());
  }
  return std::nullopt;
}

int Contexto::FallaPlaca(const std::string& que, const links::FallaEnlace& falla) {
  return salida.Error(1, que + " (" + placa_->Nombre() + "): " + Detalle(falla));
}

int Contexto::Hecho() {
  return salida.Hecho(placa_ ? placa_->Nombre() : "");
}

void Contexto::Vaciar() {
  if (!placa_) return;
  const int pendientes = placa_->BytesPorEnviar();
  if (pendientes <= 0) return;
  const auto limite = recursos.eventos.Ahora() +
                      2 * placa_->TiempoEnLinea(static_cast<std::size_t>(pendientes)) +
                      std::chrono::milliseconds(50);
  anfitrion::EsperarHasta(
      recursos.eventos, [&] { return placa_->BytesPorEnviar() <= 0; }, limite);
}

std::optional<int> Contexto::LeerTodas(Posiciones& p) {
  for (int c = 0; c < protocol::kCanales; ++c) {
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

std::optional<int> Contexto::Interrumpido() {
  const int s = recursos.senal();
  if (s == 0) return std::nullopt;
  salida.Avisar(std::string("detenido por ") + (s == SIGINT ? "Ctrl+C" : "una señal"));
  return 128 + s;
}

poses::Interrupcion Contexto::Interrupcion() const {
  return [this] { return recursos.senal() != 0; };
}

int Contexto::FallaDeArchivo(const poses::FallaArchivo& falla) {
  if (auto s = Interrumpido()) return *s;
  return salida.Error(2, falla.Texto());
}

}  // namespace ktz::cli
