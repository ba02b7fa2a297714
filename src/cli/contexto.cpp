/*
 * Per-command context of the command-line tool: it reads the settings file, the channel names and
 * limits, finds or opens the board, and turns every outcome into an exit code plus a line of text
 * or one JSON object. Salida holds the output side: text to the terminal, or, with --json, one
 * JSON object per answer, passed to a receiver when one is set. Contexto reads the settings once
 * at construction; BuscarPanel must run before AbrirPlaca, which either takes over the panel it
 * found or opens USB or RS-232 directly. Exit codes are 0 for success, 1 for board or link
 * failures, 2 for bad requests and limits, and 128 plus the signal number when interrupted.
 */
#include "cli/contexto.h"

#include <csignal>
#include <filesystem>
#include <set>

#include "anfitrion/texto_visible.h"
#include "cli/mensajes_consola.h"
#include "links/modulo_rs232.h"
#include "links/modulo_usb.h"
#include "links/nombre_puerto.h"
#include "links/por_modo.h"

namespace ktz::cli {

// Each line goes through TextoVisible on its own, and the newlines are put back between them:
// "a\nb\n" gives the visible "a", "\n", the visible "b", "\n", and then stops on the empty rest.
// Empty input gives an empty string.
std::string ParaTerminal(std::string_view texto) {
  std::string t;
  t.reserve(texto.size());
  while (!texto.empty()) {
    const auto fin = texto.find('\n');
    t += anfitrion::TextoVisible(texto.substr(0, fin));
    if (fin == std::string_view::npos) break;
    t += '\n';
    texto.remove_prefix(fin + 1);
  }
  return t;
}

// Writes either the JSON object or the text, never both, and always reports success.
int Salida::Informar(cli::Json objeto, const std::string& texto) {
  if (orden_.json) {
    Imprimir(std::move(objeto));
  } else {
    r_.salida << ParaTerminal(texto);
  }
  return 0;
}

// The base object carries "demo"; keys of `objeto` are copied over it, so a "demo" key there would
// override it. The dump is one line, keeps non-ASCII as is, and replaces invalid UTF-8 instead of
// throwing.
void Salida::Imprimir(cli::Json objeto) {
  cli::Json todo = {{"demo", demo_}};
  for (auto& [k, v] : objeto.items()) todo[k] = v;
  if (receptor_) {
    receptor_(std::move(todo));
    return;
  }
  r_.salida << todo.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
}

// The warning always goes to the error stream, with a final period added only when missing. The
// JSON object is printed only with --json, and keys of `detalle` are merged after "ok" and
// "error". The given status is returned unchanged, so callers can return this call directly.
int Salida::Error(int estado, const std::string& frase, const cli::Json& detalle) {
  Avisar(frase + (frase.ends_with('.') ? "" : "."));
  if (orden_.json) {
    cli::Json objeto = {{"ok", false}, {"error", frase}};
    for (const auto& [k, v] : detalle.items()) objeto[k] = v;
    Imprimir(std::move(objeto));
  }
  return estado;
}

// In text mode success prints nothing.
int Salida::Hecho(const std::string& enlace) {
  if (orden_.json) Imprimir({{"ok", true}, {"enlace", enlace}});
  return 0;
}

void Salida::Avisar(const std::string& frase) {
  r_.errores << kPrograma << ": " << anfitrion::TextoVisible(frase) << "\n";
}

// With --config the path is split into directory and file name, and a bare name means the current
// directory: "x/y.ini" gives "x" and "y.ini", "y.ini" gives "." and "y.ini". Funciones must exist
// before either read below.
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
  canales_ = links::LeerCanales(*funciones_, archivo_);
  // The ignored keys are moved out for AvisarCanales, and the moved-from vector is cleared so it
  // is left empty.
  limitesIgnorados_ = std::move(canales_.clavesIgnoradas);
  canales_.clavesIgnoradas.clear();
  if (o.ignorarLimites) {
    // The full range of a channel the settings do not limit; the names stay.
    for (auto& canal : canales_.canales) canal = links::Canal{std::move(canal.nombre)};
  }
}

// Closes whatever board was opened, including one reached through the panel.
Contexto::~Contexto() {
  if (placa_) placa_->Cerrar();
}

// All values go in one write; the result is false when the file could not be written.
bool Contexto::Anotar(const std::vector<settings::ValorPerfil>& valores) {
  return funciones_->EscribirValores(archivo_, valores);
}

// A clause meant to follow "pero" in a sentence built elsewhere, as in Encontrada.
std::string Contexto::NoAnotado() const {
  return "no se pudo escribir la configuración en " +
         settings::RutaEnDirectorio(funciones_->DirectorioPrograma(), archivo_) +
         " (¿solo lectura, o su carpeta no existe?)";
}

// ---- The channels ----

namespace {

// Commands that read the channel settings (names or limits).
bool UsaCanales(Comando c) {
  switch (c) {
    case Comando::Leer:
    case Comando::Fijar:
    case Comando::Todos:
    case Comando::Inicio:
    case Comando::Pwm:
    case Comando::PoseCargar:
    case Comando::Reproducir:
      return true;
    default:
      return false;
  }
}

// Of those, the ones that send positions; a read and a PWM command move nothing.
bool MueveServos(Comando c) {
  return UsaCanales(c) && c != Comando::Leer && c != Comando::Pwm;
}

// "a", "a y b", "a, b y c".
std::string Enumerar(const std::vector<std::string>& cosas) {
  // {"a","b","c"} gives "a", then ", b", then " y c"; an empty list gives "".
  std::string t;
  for (std::size_t i = 0; i < cosas.size(); ++i) {
    if (i > 0) t += i + 1 == cosas.size() ? " y " : ", ";
    t += cosas[i];
  }
  return t;
}

// A name out of a file, for a sentence: a file of noise may hold a megabyte of one.
std::string Citado(const std::string& nombre) {
  // At most 40 characters are quoted, then "..." is appended.
  constexpr std::size_t kMostrado = 40;
  return "\"" + (nombre.size() <= kMostrado ? nombre : nombre.substr(0, kMostrado) + "...") + "\"";
}

std::string ElCanal(const links::FueraDeLimites& f) {
  return "el canal " + std::to_string(f.canal) + (f.nombre.empty() ? "" : " (" + f.nombre + ")");
}

// Starts with " y", so it continues a sentence built by the caller.
std::string SuLimite(const links::FueraDeLimites& f) {
  return std::string(f.limite == links::Limite::Minimo ? " y su mínimo es " : " y su máximo es ") +
         std::to_string(f.valor);
}

}  // namespace

std::string Contexto::RutaAjustes() const {
  return settings::RutaEnDirectorio(funciones_->DirectorioPrograma(), archivo_);
}

// Nothing is said for commands that do not use channels. With a panel, the local settings are not
// used, so only the --ignore-limits notice applies.
void Contexto::AvisarCanales() {
  if (!UsaCanales(orden.comando)) return;
  if (panel_) {
    // The open panel's names and limits hold, not these settings'.
    if (orden.ignorarLimites && MueveServos(orden.comando)) {
      salida.Avisar(
          "--ignore-limits: el panel abierto mantiene los límites de sus canales; para levantarlos "
          "ciérrelo y use --direct");
    }
    return;
  }
  if (!limitesIgnorados_.empty()) {
    // Keys end in their channel's number: Minimo7 and Maximo7 are one channel.
    std::set<std::string> deRecorrido;
    std::set<std::string> deMarcha;
    for (const auto& clave : limitesIgnorados_) {
      // The channel is the text from the first digit on: "Minimo7" and "Maximo7" both give "7", so
      // the sets count channels, not keys.
      const std::string canal = clave.substr(clave.find_first_of("0123456789"));
      (links::EsClaveDeMarcha(clave) ? deMarcha : deRecorrido).insert(canal);
    }
    std::string razones;
    std::string efectos;
    if (!deRecorrido.empty()) {
      razones = "los límites van de 1 a 255, el mínimo no mayor que el máximo";
      efectos = deRecorrido.size() == 1 ? "ese canal admite" : "esos canales admiten";
      efectos += " de 1 a 255";
    }
    if (!deMarcha.empty()) {
      razones += razones.empty() ? "" : "; ";
      razones += "la velocidad va de 1 a " + std::to_string(links::kVelocidadMaxima) +
                 " y la aceleración de 1 a " + std::to_string(links::kAceleracionMaxima);
      efectos += efectos.empty() ? "" : "; ";
      efectos += deMarcha.size() == 1 ? "ese canal se mueve" : "esos canales se mueven";
      efectos += " sin ese límite";
    }
    // "se ignora" or "se ignoran" follows the number of keys, while "ese canal" or "esos canales"
    // follows the number of channels.
    salida.Avisar(RutaAjustes() + ", sección Canales: se ignora" +
                  (limitesIgnorados_.size() == 1 ? " " : "n ") + Enumerar(limitesIgnorados_) +
                  " (" + razones + "); " + efectos);
  }
  if (orden.ignorarLimites && MueveServos(orden.comando)) {
    salida.Avisar(
        "--ignore-limits: esta orden no respeta los límites de los canales; cada uno admite de 1 "
        "a 255");
  }
}

// Returns nullopt with `numero` set on success, or the exit code 2 after reporting. A nonzero
// number is used as given; a name must match exactly one channel. With no match the named channels
// are listed, and with several the matching numbers are listed.
std::optional<int> Contexto::Canal(const CanalDado& dado, int& numero) {
  if (dado.numero != 0) {
    numero = dado.numero;
    return std::nullopt;
  }
  const std::vector<int> llamados = links::CanalesLlamados(canales_, dado.nombre);
  if (llamados.size() == 1) {
    numero = llamados[0];
    return std::nullopt;
  }
  const std::string seccion = "la sección Canales de " + RutaAjustes();
  if (llamados.empty()) {
    std::vector<std::string> nombres;
    for (const auto& c : canales_.canales) {
      if (!c.nombre.empty()) nombres.push_back(c.nombre);
    }
    return salida.Error(
        2, "ningún canal se llama " + Citado(dado.nombre) +
               (nombres.empty() ? "; " + seccion + " no nombra ninguno"
                                : "; los nombres de " + seccion + " son " + Enumerar(nombres)) +
               ", y un número de 1 a 28 sirve siempre");
  }
  std::vector<std::string> numeros;
  for (int c : llamados) numeros.push_back(std::to_string(c));
  return salida.Error(2, "el nombre " + Citado(dado.nombre) + " es de los canales " +
                             Enumerar(numeros) + " en " + seccion + "; use el número");
}

// "Inicio" without a file stores the positions read from the board as start positions, so then
// nothing was saved rather than nothing sent. The step, when given, goes into the JSON detail.
// Always exit code 2.
int Contexto::FueraDeLimites(const std::string& frase, const links::FueraDeLimites& f,
                             std::optional<int> paso) {
  const bool leidas = orden.comando == Comando::Inicio && orden.archivo.empty();
  cli::Json fuera = api::FueraDeLimitesJson(f);
  if (paso) fuera["paso"] = *paso;
  return salida.Error(
      2,
      frase + SuLimite(f) + " (sección Canales de " + RutaAjustes() + "); " +
          (leidas ? "no se guardó ninguna posición de arranque" : "no se envió nada") +
          "; --ignore-limits los levanta para una orden",
      {{"fuera_de_limites", fuera}});
}

// The wording differs by source: "pide" for a requested position, "está en" for one read back, and
// a step for a sequence.
std::optional<int> Contexto::ComprobarPosicion(int canal, int posicion) {
  const auto f = links::FueraDeLimite(canales_, canal, posicion);
  if (!f) return std::nullopt;
  return FueraDeLimites(ElCanal(*f) + " pide " + std::to_string(f->posicion), *f);
}

std::optional<int> Contexto::ComprobarPosiciones(const Posiciones& p, const std::string& origen) {
  const auto f = links::PrimeraFueraDeLimites(canales_, p);
  if (!f) return std::nullopt;
  return FueraDeLimites(
      (origen.empty() ? "" : origen + ": ") + ElCanal(*f) + " pide " + std::to_string(f->posicion),
      *f);
}

std::optional<int> Contexto::ComprobarActuales(const Posiciones& p) {
  const auto f = links::PrimeraFueraDeLimites(canales_, p);
  if (!f) return std::nullopt;
  return FueraDeLimites(ElCanal(*f) + " está en " + std::to_string(f->posicion), *f);
}

std::optional<int> Contexto::ComprobarSecuencia(const poses::Secuencia& secuencia,
                                                const std::string& origen) {
  const auto p = poses::PrimerPasoFueraDeLimites(secuencia, canales_);
  if (!p) return std::nullopt;
  return FueraDeLimites(origen + ": el paso " + std::to_string(p->paso) +
                            (p->nombre.empty() ? "" : " (" + Citado(p->nombre) + ")") + " lleva " +
                            ElCanal(p->fuera) + " a " + std::to_string(p->fuera.posicion),
                        p->fuera, p->paso);
}

// `canal` counts from 1, the vector from 0.
const std::string& Contexto::NombreCanal(int canal) const {
  return canales_.canales[static_cast<std::size_t>(canal - 1)].nombre;
}

// ---- The board ----

namespace {

// The search and the listing look for boards themselves, and mcp and serve open none here.
bool UsaPlaca(Comando c) {
  // serve is the panel: it opens the board itself.
  return c != Comando::Puertos && c != Comando::Buscar && c != Comando::Mcp && c != Comando::Servir;
}

// A JSON scalar as the text it stands for: "9600" and 9600 alike.
std::string Texto(const cli::Json& valor) {
  // Floats, booleans and null give an empty string, which matches no port or speed.
  if (valor.is_string()) return valor.get<std::string>();
  if (valor.is_number_integer()) return std::to_string(valor.get<long long>());
  return "";
}

}  // namespace

// Skipped for commands without a board, with --direct, in demo mode (from either the command or
// the resources), or when there is no way to connect. Nobody listening means no panel: the board
// is opened directly without a word. Other connection failures warn and fall back. A panel that
// connects but does not answer its state is an error, not a fallback.
std::optional<int> Contexto::BuscarPanel() {
  if (!UsaPlaca(orden.comando) || orden.directo || orden.demo || recursos.demo ||
      !recursos.conectarPanel) {
    return std::nullopt;
  }
  auto cliente = recursos.conectarPanel();
  if (!cliente) {
    const auto& f = cliente.Falla();
    if (f.motivo == anfitrion::FallaCanal::Motivo::NadieEscucha) return std::nullopt;
    // Another user's endpoint is never used; the board is then opened here, as without a panel.
    const std::string porque = f.motivo == anfitrion::FallaCanal::Motivo::Ajeno
                                   ? "no se usa el panel de " + recursos.direccionPanel +
                                         ", que no es solo de este usuario"
                                   : "no se pudo llegar al panel de " + recursos.direccionPanel;
    salida.Avisar(porque + " (" + f.descripcion + "); se abre la placa directamente");
    return std::nullopt;
  }
  auto panel = std::make_unique<PlacaPanel>(std::move(cliente.Valor()), recursos.eventos,
                                            recursos.direccionPanel);
  if (const auto estado = panel->LeerEstado(); !estado) {
    return salida.Error(1, "el panel abierto (" + recursos.direccionPanel +
                               ") no responde: " + estado.Falla().descripcion +
                               "; ciérrelo, o use --direct para abrir la placa aparte");
  }
  if (auto e = OpcionesContraPanel(*panel)) return e;
  if (panel->Demo()) salida.MarcarDemo();
  // panel_ keeps a plain pointer while panelHallado_ owns the panel; AbrirPlaca moves the owner
  // into placa_, and panel_ stays valid because the object lives on there.
  panel_ = panel.get();
  panelHallado_ = std::move(panel);
  return std::nullopt;
}

// Any of --usb, --port or --baud that differs from the panel's link is exit code 2. Each later
// mismatch overwrites `pedido`, so the message names the baud rate over the port, and the port
// over USB.
std::optional<int> Contexto::OpcionesContraPanel(const PlacaPanel& panel) {
  const bool usb = panel.Tipo() == links::TipoEnlace::Usb;
  std::string pedido;
  if (orden.usb && !usb) pedido = "--usb";
  if (!orden.puerto.empty()) {
    const cli::Json& suyo = panel.Estado().value("puerto", cli::Json());
    const auto numero = links::NumeroCom(orden.puerto);
    const auto numeroSuyo = links::NumeroCom(Texto(suyo));
    // A COM name such as "COM3" is compared by number with the panel's "puerto", whether that is
    // an integer or text. Any other name must appear in parentheses in the panel's name or equal
    // its port text. Over USB, any --port differs.
    const bool mismo =
        !usb &&
        (numero ? (suyo.is_number_integer() ? suyo.get<int>() == *numero : numeroSuyo == numero)
                : panel.Nombre().find("(" + orden.puerto + ")") != std::string::npos ||
                      Texto(suyo) == orden.puerto);
    if (!mismo) pedido = "--port " + orden.puerto;
  }
  if (!orden.baudios.empty() && !usb &&
      Texto(panel.Estado().value("baudios", cli::Json())) != orden.baudios) {
    pedido = "--baud " + orden.baudios;
  }
  if (pedido.empty()) return std::nullopt;
  return salida.Error(2, "el panel abierto tiene la controladora por " + panel.Nombre() + ", y " +
                             pedido +
                             " pide otro enlace; quite la opción para ir a través del panel, o "
                             "use --direct para abrir la placa aparte (con el panel cerrado)");
}

// Three sources of failure: the board behind the panel (exit code 1, with its details), the
// connection to the panel (exit code 1, reason chosen by motive), and a refusal by the panel's API
// (handled by code below).
int Contexto::FallaDelPanel(const std::string& que, const FallaPanel& falla,
                            const std::string& origen) {
  const std::string donde = " (" + panel_->Nombre() + ")";
  switch (falla.origen) {
    case FallaPanel::Origen::Placa:
      return salida.Error(1, que + donde + ": " + Detalle(falla.falla), DetalleJson(falla.falla));
    case FallaPanel::Origen::Conexion: {
      std::string porque;
      switch (falla.falla.motivo) {
        case links::Motivo::SinRespuesta:
          porque = "el panel abierto no respondió a tiempo; revise que no esté colgado";
          break;
        case links::Motivo::RespuestaIncompleta:
          porque = "el panel abierto respondió algo que no se entiende (" +
                   falla.falla.descripcion + ")";
          break;
        case links::Motivo::Ocupada:
          porque = "el programa se está cerrando";
          break;
        default:
          porque = "se cerró la conexión con el panel abierto (" + recursos.direccionPanel +
                   "); vuelva a intentarlo";
          break;
      }
      return salida.Error(1, que + donde + ": " + porque);
    }
    case FallaPanel::Origen::Rechazo:
      break;
  }
  const RechazoPanel& r = falla.rechazo;
  // Nothing is sent when the panel refuses; a read sends nothing anyway.
  const std::string nada = orden.comando == Comando::Leer ? "" : "; no se envió nada";
  if (r.codigo == api::codigo::kOcupado) {
    return salida.Error(1, que + donde + ": el panel abierto está ocupado (" + r.mensaje +
                               "); no se envió nada; vuelva a intentarlo cuando termine");
  }
  // The refusal is rebuilt into a FueraDeLimites from the error object; a "limite" other than
  // "minimo", or none, is taken as the maximum.
  if (r.codigo == api::codigo::kFueraDeLimites) {
    links::FueraDeLimites f;
    f.canal = r.error.value("canal", 0);
    f.nombre = Texto(r.error.value("nombre", cli::Json()));
    f.posicion = r.error.value("posicion", 0);
    f.limite = r.error.value("limite", std::string()) == "minimo" ? links::Limite::Minimo
                                                                  : links::Limite::Maximo;
    f.valor = r.error.value("valor", 0);
    cli::Json fuera = api::FueraDeLimitesJson(f);
    const cli::Json paso = r.error.value("paso", cli::Json());
    // As the tool says it of its own limits: a step of a sequence, or where the servos stand.
    const bool leidas = orden.comando == Comando::Inicio && orden.archivo.empty();
    std::string frase = origen.empty() ? "" : origen + ": ";
    if (paso.is_number_integer()) {
      fuera["paso"] = paso;
      frase += "el paso " + std::to_string(paso.get<long long>()) + " lleva " + ElCanal(f) + " a " +
               std::to_string(f.posicion);
    } else {
      frase += ElCanal(f) + (leidas ? " está en " : " pide ") + std::to_string(f.posicion);
    }
    return salida.Error(
        2,
        frase + SuLimite(f) + " en el panel abierto; " +
            (leidas ? "no se guardó ninguna posición de arranque" : "no se envió nada") +
            (orden.ignorarLimites ? "; el panel no levanta sus límites: ciérrelo y use --direct"
                                  : ""),
        {{"fuera_de_limites", fuera}});
  }
  if (r.codigo == api::codigo::kNoDisponible) {
    return salida.Error(2, que + donde + ": esa orden no va por el enlace del panel abierto (" +
                               r.mensaje + "); elija USB en el panel");
  }
  // A name the panel's channels do not have (or share), a channel given twice.
  if (r.codigo == api::codigo::kCanal || r.codigo == api::codigo::kPeticion) {
    return salida.Error(2, "en el panel abierto, " + r.mensaje + nada);
  }
  // A file error is reported without the panel's name.
  if (r.codigo == api::codigo::kArchivo) return salida.Error(1, que + ": " + r.mensaje);
  return salida.Error(1,
                      que + donde + ": el panel abierto rechazó la petición (" + r.mensaje + ")");
}

// With a panel, its link decides. Otherwise USB is used on --usb, or when no --port is given and
// the settings' mode is not serial.
bool Contexto::Usb() const {
  if (panel_) return panel_->Tipo() == links::TipoEnlace::Usb;
  return orden.usb || (orden.puerto.empty() && !links::UsaSerie(ajustes_.modo));
}

// Only the first call after BuscarPanel finds panelHallado_, announces the panel and takes it
// over; a panel_ without panelHallado_ was already taken.
std::optional<int> Contexto::AbrirPlaca() {
  if (panelHallado_) {
    salida.Avisar("a través del panel abierto (" + panelHallado_->Nombre() + ")");
    placa_ = std::move(panelHallado_);
  } else if (panel_) {
    // Opened already.
  } else if (Usb()) {
    placa_ = std::make_unique<links::ModuloUSB>(recursos.hid, recursos.eventos);
  } else {
    int numero = ajustes_.puerto;
    links::MapaPuertos mapa = ajustes_.puertos;
    // A COM name picks that number with the settings' map. Any other text is a device path placed
    // as port 1 in a new map that replaces the settings' one: "--port /dev/ttyUSB0" gives 1 and
    // {1: "/dev/ttyUSB0"}.
    if (!orden.puerto.empty()) {
      if (const auto com = links::NumeroCom(orden.puerto)) {
        numero = *com;
      } else {
        numero = 1;
        mapa = {{1, orden.puerto}};
      }
    }
    // The same map goes both to the resources and to the serial module.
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

// Through a panel, the failure the panel recorded is preferred; only without one is the given link
// failure reported as the board's.
int Contexto::FallaPlaca(const std::string& que, const links::FallaEnlace& falla) {
  if (panel_) {
    // The panel's board, unless the request itself failed.
    auto f = panel_->TomarFalla();
    return FallaDelPanel(que, f ? *f : FallaPanel{FallaPanel::Origen::Placa, falla, {}});
  }
  return salida.Error(1, que + " (" + placa_->Nombre() + "): " + Detalle(falla),
                      DetalleJson(falla));
}

int Contexto::Hecho() {
  if (panel_) {
    // Counts slider moves the panel made without sending them to the board.
    if (const int n = panel_->TomarNoEnviados(); n > 0) {
      salida.Avisar(std::string("el panel movió ") +
                    (n == 1 ? "el deslizador" : "los deslizadores") +
                    " pero no envió nada a la placa: \"No enviar la posicion con el fader\" está "
                    "marcada");
    }
  }
  return salida.Hecho(placa_ ? placa_->Nombre() : "");
}

// Waits until the pending bytes are sent or the time runs out, whichever comes first. The limit is
// twice their time on the line plus 50 ms: if 100 pending bytes take 10 ms, the wait is at most 70
// ms.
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

// The protocol counts channels from 0, and messages count them from 1. An interruption is checked
// before each read.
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

// Ctrl+C (SIGINT, 2) gives the exit code 130.
std::optional<int> Contexto::Interrumpido() {
  const int s = recursos.senal();
  if (s == 0) return std::nullopt;
  salida.Avisar(std::string("detenido por ") + (s == SIGINT ? "Ctrl+C" : "una señal"));
  return 128 + s;
}

poses::Interrupcion Contexto::Interrupcion() const {
  // The function captures `this`, so it must not outlive the context.
  return [this] { return recursos.senal() != 0; };
}

int Contexto::FallaDeArchivo(const poses::FallaArchivo& falla) {
  // An interruption takes precedence over the file failure it may have caused.
  if (auto s = Interrumpido()) return *s;
  return salida.Error(2, falla.Texto());
}

}  // namespace ktz::cli
