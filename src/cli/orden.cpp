/*
 * Reads the command line into an Orden and checks it, giving either the order or the text and exit
 * status to print. LeerOrden builds a CLI11 app with Spanish labels, the global options and one
 * subcommand per verb, all writing into a local Orden and a few scratch variables. After parsing,
 * it sets the verb from whichever subcommand parsed, converts channel and position texts, and runs
 * ComprobarOrden, the range and combination checks. ComprobarOrden and CanalDeTexto sit outside
 * the anonymous namespace, so an order built elsewhere can be checked the same way. Usage errors,
 * whether CLI11's or the code's own ErrorDeUso, become status 2 with a Spanish sentence, plus a
 * JSON error object when --json is among the arguments.
 */
#include "cli/orden.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <charconv>
#include <nlohmann/json.hpp>
#include <sstream>

#include "cli/razones_uso.h"
#include "links/nombre_puerto.h"
#include "protocol/comandos.h"

namespace ktz::cli {

namespace {

// Given to CLI::App as its description, so --help prints it above the options and verbs.
constexpr const char* kDescripcion =
    "Maneja la controladora de servos KTZ-Servo 28 desde la línea de órdenes, por USB o RS-232.\n"
    "Sin --usb ni --port usa el enlace, el puerto y la velocidad del panel (su Conf.ini).\n"
    "Canales 1..28, o por el nombre que les da la sección Canales de Conf.ini (sin distinguir\n"
    "mayúsculas); posiciones 1..255, dentro de los límites del canal en esa sección: una orden\n"
    "que pide una posición fuera de ellos no envía nada.\n"
    "Con el panel abierto, get, set, all, store, speed, pwm, id, pose y play van a través de él\n"
    "(los deslizadores lo siguen; el panel es dueño de la placa y valen los nombres y límites de\n"
    "sus canales, no los de --config); --direct abre la placa aparte.\n"
    "mcp sirve las mismas órdenes a asistentes de IA (Model Context Protocol por la entrada y\n"
    "la salida estándar); serve hace de panel sin ventana (sirve su API local), para un equipo\n"
    "sin pantalla.\n"
    "Salida: 0 bien, 1 fallo de la placa, 2 uso incorrecto o una posición fuera de límites.";

// A usage error found after CLI11 has parsed.
struct ErrorDeUso {
  std::string texto;
};

std::optional<int> Entero(const std::string& texto) {
  int n = 0;
  const auto [fin, error] = std::from_chars(texto.data(), texto.data() + texto.size(), n);
  // from_chars accepts a leading '-' but not '+', and it stops at the first non-digit. Requiring
  // fin at the end refuses "12a", and the empty check refuses "". An overflow gives
  // result_out_of_range, so "99999999999" is nullopt rather than a wrapped value.
  if (error != std::errc() || fin != texto.data() + texto.size() || texto.empty()) {
    return std::nullopt;
  }
  return n;
}

// The values an order carries and the range each admits.
struct Intervalo {
  const char* que;
  int minimo;
  int maximo;
};
// Both ends are included. Channels run 1..28 and positions 1..255; the PWM start and width admit
// 0; --loop goes up to a million, where 0 means repeating until Ctrl+C.
constexpr Intervalo kCanal{"canal", 1, 28};
constexpr Intervalo kPosicion{"posición", 1, 255};
constexpr Intervalo kInicioPwm{"inicio del PWM", 0, 255};
constexpr Intervalo kAnchoPwm{"ancho del PWM", 0, 255};
constexpr Intervalo kVueltas{"--loop", 0, 1'000'000};

// For example, NoValido(kCanal, "30") gives: canal "30" no válido: debe ser un número de 1 a 28.
std::string NoValido(const Intervalo& i, const std::string& texto) {
  return std::string(i.que) + " \"" + texto + "\" no válido: debe ser un número de " +
         std::to_string(i.minimo) + " a " + std::to_string(i.maximo);
}

// nullopt when n lies inside [minimo, maximo]; otherwise the NoValido sentence for n written back
// as digits.
std::optional<std::string> FueraDe(const Intervalo& i, int n) {
  if (n >= i.minimo && n <= i.maximo) return std::nullopt;
  return NoValido(i, std::to_string(n));
}

// A whole number as typed; its range is ComprobarOrden's.
int Numero(const std::string& texto, const Intervalo& i) {
  // Only the form is checked here: "300" for a position passes now and is refused later by
  // ComprobarOrden's range, while "abc" throws at once.
  const auto n = Entero(texto);
  if (!n) throw ErrorDeUso{NoValido(i, texto)};
  return *n;
}

// The speeds the board takes, for CLI11's check and the help's texts.
std::vector<std::string> Velocidades() {
  return {protocol::kVelocidades.begin(), protocol::kVelocidades.end()};
}
std::string VelocidadesUnidas(const std::string& separador, const std::string& ultimo) {
  std::string t;
  for (std::size_t i = 0; i < protocol::kVelocidades.size(); ++i) {
    // Puts separador between items and ultimo before the last. For speeds A, B and C with (", ", "
    // o ") it gives "A, B o C"; with a single speed it uses no separator at all.
    if (i > 0) t += i + 1 == protocol::kVelocidades.size() ? ultimo : separador;
    t += protocol::kVelocidades[i];
  }
  return t;
}

// "COM" and digits is a port number, which must be one the panel offers; any other text is a
// device.
std::optional<std::string> PuertoNoValido(const std::string& puerto) {
  // Only "COM" or "com" followed by at least one digit and nothing else counts as a port number.
  // "Com3", "COM" alone or an empty port is taken as a device and passes.
  const bool pareceCom =
      puerto.size() > 3 && (puerto.rfind("COM", 0) == 0 || puerto.rfind("com", 0) == 0) &&
      std::all_of(puerto.begin() + 3, puerto.end(), [](char c) { return c >= '0' && c <= '9'; });
  // A port name like "COM7" passes only when links::NumeroCom gives it a number; otherwise the
  // sentence names the range from COM1 to the name of kPuertosSerie.
  if (!pareceCom || links::NumeroCom(puerto)) return std::nullopt;
  return "puerto \"" + puerto + "\" no válido: los puertos son COM1 a " +
         links::NombreCom(links::kPuertosSerie) + ", o la ruta de un dispositivo";
}

constexpr const char* kTodosLleva =
    "all lleva una posición para todos, 28 posiciones o --pose ARCHIVO";
constexpr const char* kPwmLleva = "pwm lleva CANAL, o CANAL INICIO ANCHO";

// CanalDeTexto fills porque when it fails, so the throw carries its range sentence.
CanalDado CanalPorNumeroONombre(const std::string& t) {
  std::string porque;
  const auto canal = CanalDeTexto(t, porque);
  if (!canal) throw ErrorDeUso{porque};
  return *canal;
}

int Posicion(const std::string& t) {
  return Numero(t, kPosicion);
}

constexpr const char* kOrdenes =
    "ports, scan, get, set, all, store, speed, pwm, id, pose, play, mcp o serve";

// The word in the verb's place: the first argument that is neither an option nor the value of a
// global option; after "pose", the one that follows it.
std::optional<std::string> Verbo(const std::vector<std::string>& argumentos, bool dePose) {
  // Without dePose, tras starts true and the first free word is returned. With dePose, tras turns
  // true only after the word "pose", so the word after it is returned. The values of --port,
  // --baud and --config are skipped with their option, so "--port COM3 foo" yields "foo".
  bool tras = !dePose;
  for (std::size_t i = 0; i < argumentos.size(); ++i) {
    const std::string& a = argumentos[i];
    if (a == "--port" || a == "--baud" || a == "--config") {
      ++i;
      continue;
    }
    if (a.starts_with("-")) continue;
    if (tras) return a;
    tras = a == "pose";
  }
  return std::nullopt;
}

// The kind of error, then CLI11's reason reworded in Spanish.
std::string Motivo(const CLI::ParseError& e, const std::vector<std::string>& argumentos) {
  const std::string tipo = e.get_name();
  // CLI11 reports a missing or unknown subcommand as a RequiredError whose message mentions a
  // subcommand; searching for "ubcommand" matches it with either case of the first letter.
  if (tipo == "RequiredError" && std::string(e.what()).find("ubcommand") != std::string::npos) {
    // Either the verb is missing or it is one this program does not have.
    const bool dePose = Verbo(argumentos, false) == "pose";
    if (const auto v = Verbo(argumentos, dePose)) {
      return "orden desconocida: \"" + *v + "\" (" +
             (dePose ? std::string("pose lleva save o load")
                     : "las órdenes son " + std::string(kOrdenes)) +
             ")";
    }
    if (dePose) return "falta la orden de pose (save o load)";
    return "falta la orden (" + std::string(kOrdenes) + ")";
  }
  // que starts generic and each later match overrides it, so a RequiredError reads "falta un
  // argumento" even if its text also says "not expected".
  std::string que = "uso incorrecto";
  // A subcommand's extras come under the subcommand's name, not the error's.
  if (tipo == "ExtrasError" || std::string(e.what()).find("not expected") != std::string::npos) {
    que = "argumentos de más";
  }
  if (tipo == "RequiredError") que = "falta un argumento";
  if (tipo == "RequiresError" || tipo == "ExcludesError") que = "opciones incompatibles";
  if (tipo == "ConversionError" || tipo == "ValidationError") que = "valor no válido";
  if (tipo == "ArgumentMismatch") que = "número de argumentos incorrecto";
  // When RazonEnEspanol gives an empty text, only the kind is shown, without parentheses.
  const std::string razon = RazonEnEspanol(e.what());
  return razon.empty() ? que : que + " (" + razon + ")";
}

// Replaces CLI11's English help labels with Spanish ones; both SUBCOMMAND and SUBCOMMANDS read
// ORDEN.
void Espanol(CLI::App& app) {
  auto f = app.get_formatter();
  f->label("Usage", "Uso");
  f->label("OPTIONS", "OPCIONES");
  f->label("SUBCOMMAND", "ORDEN");
  f->label("SUBCOMMANDS", "ORDEN");
  f->label("Positionals", "Argumentos");
  f->label("Options", "Opciones");
  f->label("Subcommands", "Órdenes");
  f->label("REQUIRED", "OBLIGATORIO");
  f->label("TEXT", "TEXTO");
  f->label("INT", "N");
  f->label("Needs", "Necesita");
  f->label("Excludes", "Excluye");
  f->column_width(34);
}

// Wrong usage: status 2, the sentence on standard error and, for a script that asked for JSON,
// the same as an error object, as every other failure gives it.
LecturaOrden ErrorDeUsoLeido(const std::string& frase, const std::vector<std::string>& argumentos) {
  // r.orden stays empty, which is how a usage error is told apart from a parsed order.
  LecturaOrden r;
  r.salida = 2;
  r.aErrores = true;
  r.texto = std::string(kPrograma) + ": " + frase + "; --help muestra el uso\n";
  const auto tiene = [&](const char* opcion) {
    return std::find(argumentos.begin(), argumentos.end(), opcion) != argumentos.end();
  };
  // Looks for an exact "--json" among the raw arguments, since no parsed Orden exists here; "demo"
  // is read from "--demo" the same way. The replace handler makes dump put a replacement character
  // where a typed argument brought invalid UTF-8 into frase, instead of throwing.
  if (tiene("--json")) {
    r.json =
        nlohmann::ordered_json{{"demo", tiene("--demo")}, {"ok", false}, {"error", frase}}.dump(
            -1, ' ', false, nlohmann::json::error_handler_t::replace);
  }
  return r;
}

}  // namespace

std::optional<CanalDado> CanalDeTexto(const std::string& t, std::string& porque) {
  // A text of digits, with at most one leading sign, is a number and must be 1..28; any other
  // non-empty text is a name, returned with numero 0 for the settings to resolve later. "5" gives
  // {5, ""} and "codo" gives {0, "codo"}. "+5" fails because from_chars refuses '+', while "-3"
  // and "" fail with the NoValido sentence.
  const std::size_t cifras = !t.empty() && (t[0] == '-' || t[0] == '+') ? 1 : 0;
  const bool numero =
      t.size() > cifras && std::all_of(t.begin() + static_cast<long>(cifras), t.end(),
                                       [](char c) { return c >= '0' && c <= '9'; });
  if (!numero && !t.empty()) return CanalDado{0, t};
  const auto n = Entero(t);
  if (!n || FueraDe(kCanal, *n)) {
    porque = NoValido(kCanal, t);
    return std::nullopt;
  }
  return CanalDado{*n, ""};
}

// Returns the first problem as a sentence, or nullopt when the order passes. The checks run in
// this order: port, baud, channels, the verb's own rules, then --loop, so a bad port is reported
// before a bad position.
std::optional<std::string> ComprobarOrden(const Orden& o) {
  if (auto porque = PuertoNoValido(o.puerto)) return porque;
  const auto velocidad = [](const std::string& v, const char* que) -> std::optional<std::string> {
    if (protocol::IndiceVelocidad(v)) return std::nullopt;
    return std::string(que) + " \"" + v + "\" no válida: las velocidades son " +
           VelocidadesUnidas(", ", " o ");
  };
  // An empty baudios means none was given and is not checked.
  if (!o.baudios.empty()) {
    if (auto porque = velocidad(o.baudios, "velocidad")) return porque;
  }
  // A number is a channel's whatever the channels are called; a name is looked up later, in the
  // settings the order reads.
  const auto canal = [](const CanalDado& c) -> std::optional<std::string> {
    // A name (numero 0 with a non-empty nombre) passes; anything else, including numero 0 with no
    // name, is held to 1..28.
    if (c.numero == 0 && !c.nombre.empty()) return std::nullopt;
    return FueraDe(kCanal, c.numero);
  };
  for (const CanalDado& c : o.canales) {
    if (auto porque = canal(c)) return porque;
  }
  switch (o.comando) {
    case Comando::Fijar:
      if (o.asignaciones.empty()) return "set lleva CANAL=POSICION, p. ej. 5=200";
      for (const auto& [c, posicion] : o.asignaciones) {
        if (auto porque = canal(c)) return porque;
        if (auto porque = FueraDe(kPosicion, posicion)) return porque;
      }
      break;
    case Comando::Todos:
      // Without a pose file, exactly 1 or 28 positions are needed. With a file, CLI11's excludes
      // has kept POS out, so posiciones is empty and the loop below checks nothing.
      if (o.archivo.empty() && o.posiciones.size() != 1 && o.posiciones.size() != 28) {
        return kTodosLleva;
      }
      for (int posicion : o.posiciones) {
        if (auto porque = FueraDe(kPosicion, posicion)) return porque;
      }
      break;
    case Comando::Velocidad:
      // Velocidad returns here, so the --loop check below never runs for it.
      return velocidad(o.nuevaVelocidad, "velocidad nueva");
    case Comando::Pwm:
      // Refused: a start without a width or the reverse, more than one channel, or a start and
      // width with no channel. Allowed: no arguments, one channel alone, or a channel with both a
      // start and a width.
      if (o.pwmInicio.has_value() != o.pwmAncho.has_value() || o.canales.size() > 1 ||
          (o.pwmInicio && o.canales.empty())) {
        return kPwmLleva;
      }
      if (o.pwmInicio) {
        if (auto porque = FueraDe(kInicioPwm, *o.pwmInicio)) return porque;
        if (auto porque = FueraDe(kAnchoPwm, *o.pwmAncho)) return porque;
      }
      break;
    case Comando::PoseGuardar:
    case Comando::PoseCargar:
    case Comando::Reproducir:
      if (o.archivo.empty()) return "falta el archivo";
      break;
    case Comando::Servir:
      // The link and the rules are the settings', as for the panel.
      if (o.usb || !o.puerto.empty() || !o.baudios.empty() || o.ignorarLimites) {
        return "serve usa el enlace, el puerto, la velocidad y los límites de la configuración, "
               "como el panel: sin --usb, --port, --baud ni --ignore-limits (--config elige otra)";
      }
      break;
    default:
      break;
  }
  // --loop is range-checked only for play, and for serve with a --play file. LeerOrden's
  // CLI::Range has already bounded it, so this check matters for an order built without LeerOrden.
  if (o.comando == Comando::Reproducir || (o.comando == Comando::Servir && !o.archivo.empty())) {
    if (auto porque = FueraDe(kVueltas, o.vueltas)) return porque;
  }
  return std::nullopt;
}

LecturaOrden LeerOrden(const std::vector<std::string>& argumentos) {
  Orden o;
  CLI::App app(kDescripcion, kPrograma);
  // Options begin with "-" on every system: on Windows CLI11 would also take "/x" for one, so a
  // path from the drive's root ("/poses/x.json") would never reach its verb. Subcommands inherit
  // this when they are made.
  app.allow_windows_style_options(false);
  Espanol(app);
  app.option_defaults()->group("Opciones");
  app.set_help_flag("-h,--help", "muestra esta ayuda y termina");
  // require_subcommand(1, 1) makes CLI11 refuse a command line with no verb or with a second verb.
  app.require_subcommand(1, 1);
  // --usb is kept as an option pointer so --port can exclude it; giving both is an ExcludesError,
  // reworded as "opciones incompatibles".
  auto* usb = app.add_flag("--usb", o.usb, "usa la controladora por USB");
  app.add_option("--port", o.puerto, "usa el puerto serie COMn o el dispositivo dado")
      ->option_text("COMn|DISPOSITIVO")
      ->excludes(usb);
  app.add_option("--baud", o.baudios, "velocidad del puerto serie")
      ->check(CLI::IsMember(Velocidades()))
      ->option_text(VelocidadesUnidas("|", "|"));
  app.add_option("--config", o.config, "archivo de configuración (por omisión, el del panel)")
      ->option_text("ARCHIVO");
  app.add_flag("--demo", o.demo,
               "usa una controladora virtual dentro del programa, nunca la placa");
  app.add_flag("--direct", o.directo,
               "abre la placa aquí aunque el panel esté abierto, sin pasar por él");
  app.add_flag("--json", o.json, "salida en JSON para programas");
  app.add_flag("--ignore-limits", o.ignorarLimites,
               "esta orden no respeta los límites de los canales (sección Canales de Conf.ini) "
               "y lo avisa; cada canal admite de 1 a 255");

  // The same groups and help flag for each top-level verb; pose's save and load repeat this setup
  // by hand because they hang under pose.
  auto orden = [&](const char* nombre, const char* ayuda) {
    auto* sub = app.add_subcommand(nombre, ayuda);
    sub->group("Órdenes");
    sub->option_defaults()->group("Opciones");
    sub->set_help_flag("-h,--help", "muestra la ayuda de esta orden y termina");
    sub->fallthrough();  // global options may also come after the command
    return sub;
  };

  // Scratch storage CLI11 fills: get, set and all share textos because only one of them can parse;
  // pwm holds up to three texts; velocidad holds speed's BAUD.
  std::vector<std::string> textos;
  std::vector<std::string> pwm;
  std::string velocidad;

  auto* puertos = orden("ports", "lista los puertos serie y las controladoras USB presentes");
  auto* buscar = orden("scan",
                       "busca la placa: primero por USB, luego en cada puerto serie a cada "
                       "velocidad, leyendo una posición");
  buscar->add_flag("--save", o.guardar,
                   "anota lo encontrado (Modo, Puerto, Baudios y el mapa de puertos) en la "
                   "configuración del panel");
  auto* leer = orden("get", "muestra las posiciones de los canales dados (todos si no se dan)");
  leer->add_option("CH", textos, "canales 1..28 o sus nombres");
  auto* fijar = orden("set", "mueve servos, uno por uno (\"S\")");
  fijar->add_option("CH=POS", textos, "canal (número o nombre) y posición, p. ej. 5=200, codo=120")
      ->required();
  auto* todos = orden("all", "mueve los 28 servos a la vez (\"T\")");
  // Kept so that --pose can exclude the positional positions.
  auto* todosPos = todos->add_option("POS", textos, "una posición para todos, o 28 posiciones");
  todos->add_option("--pose", o.archivo, "las posiciones de un archivo de pose")
      ->option_text("ARCHIVO")
      ->excludes(todosPos);
  auto* inicio = orden("store",
                       "guarda las posiciones de arranque (\"I\" por canal, en orden): las "
                       "actuales, o las de una pose");
  inicio->add_option("--pose", o.archivo, "las posiciones de un archivo de pose")
      ->option_text("ARCHIVO");
  auto* vel = orden("speed",
                    "cambia la velocidad del puerto serie de la placa (\"A\") y la anota en la "
                    "configuración");
  vel->add_option("BAUD", velocidad, VelocidadesUnidas(", ", " o "))
      ->required()
      ->check(CLI::IsMember(Velocidades()));
  auto* ppwm = orden("pwm",
                     "USB: lee el inicio y el ancho del PWM (\"Q\" \"R\") de un canal o de todos, "
                     "o los fija (\"O\" \"N\")");
  // CLI11 takes zero to three texts; a count of two is refused after parsing.
  ppwm->add_option("CH START WIDTH", pwm, "canal 1..28 o su nombre; inicio y ancho 0..255")
      ->expected(0, 3);
  auto* id = orden("id", "USB: la identificación de la controladora (\"Z\")");
  auto* pose = orden("pose", "guarda o carga una pose (las 28 posiciones) en un archivo");
  // pose itself needs exactly one of save or load.
  pose->require_subcommand(1, 1);
  auto* poseGuardar = pose->add_subcommand("save", "lee las 28 posiciones y las guarda");
  poseGuardar->group("Órdenes");
  poseGuardar->set_help_flag("-h,--help", "muestra la ayuda de esta orden y termina");
  poseGuardar->fallthrough();
  poseGuardar->add_option("FILE", o.archivo, "archivo de pose (JSON)")->required();
  auto* poseCargar = pose->add_subcommand("load", "lee una pose y mueve los servos a ella (\"T\")");
  poseCargar->group("Órdenes");
  poseCargar->set_help_flag("-h,--help", "muestra la ayuda de esta orden y termina");
  poseCargar->fallthrough();
  poseCargar->add_option("FILE", o.archivo, "archivo de pose (JSON)")->required();
  auto* reproducir = orden("play",
                           "reproduce una secuencia de poses con su duración, con movimiento "
                           "suave desde las posiciones actuales");
  reproducir->footer(
      "Cada paso va al ritmo de la línea: nunca más \"T\" de los que la línea lleva a su "
      "velocidad, ni más de uno cada 20 ms (el cuadro de un servo). Un paso de duración 0, o más "
      "corto que ese intervalo, se alarga hasta él. El último mensaje de cada paso lleva su pose "
      "exacta. Una secuencia ocupa hasta 16 MB; cada pose, hasta 1 MB.");
  reproducir->add_option("FILE", o.archivo, "archivo de secuencia (JSON)")->required();
  // The same bounds as kVueltas, so an out-of-range count fails inside CLI11 and reaches Motivo as
  // a ValidationError.
  reproducir->add_option("--loop", o.vueltas, "repite la secuencia N veces (0: hasta Ctrl+C)")
      ->option_text("N")
      ->check(CLI::Range(kVueltas.minimo, kVueltas.maximo));

  auto* grabar = orden("record",
                       "el panel abierto empieza a grabar una toma: cada movimiento de los servos, "
                       "lo haga quien lo haga, hasta record-stop (10 minutos a lo sumo)");
  auto* terminarToma = orden("record-stop",
                             "el panel abierto termina la toma y la da como secuencia: los "
                             "menos pasos rectos que la reproducen");
  terminarToma->add_option("FILE", o.archivo,
                           "guarda la secuencia en este archivo (sin él, sale por la salida "
                           "estándar)");

  auto* mcp = orden("mcp",
                    "sirve las órdenes a un asistente de IA: Model Context Protocol (JSON-RPC 2.0, "
                    "un mensaje por línea) por la entrada y la salida estándar, hasta su fin");

  auto* servir = orden("serve",
                       "hace de panel sin ventana: abre la placa de la configuración del panel y "
                       "sirve su API local (la misma dirección) hasta SIGINT o SIGTERM");
  servir->footer(
      "Lee Conf.ini como el panel (--config elige otro archivo llamado Conf.ini) y guarda sus "
      "reglas: nombres y límites de los canales, ocupado, avisos de uno en uno. Los avisos que "
      "el panel mostraría en una ventana salen por la salida de errores. Con --play reproduce una "
      "secuencia en cuanto la placa responde; si la placa falta o se pierde, la espera y sigue.");
  // serve's --play file is kept apart here and copied to o.archivo only once serve is known to
  // have parsed.
  std::string show;
  auto* servirPlay =
      servir->add_option("--play", show, "reproduce esta secuencia (JSON) al empezar")
          ->option_text("ARCHIVO");
  // needs(servirPlay): --loop without --play is a RequiresError.
  servir->add_option("--loop", o.vueltas, "con --play, repite la secuencia N veces (0: sin fin)")
      ->option_text("N")
      ->check(CLI::Range(kVueltas.minimo, kVueltas.maximo))
      ->needs(servirPlay);

  LecturaOrden r;
  std::ostringstream salida;
  std::ostringstream errores;
  try {
    // CLI11's parse overload that takes a vector consumes it from the back, so the arguments go in
    // reversed to keep their order.
    std::vector<std::string> alReves(argumentos.rbegin(), argumentos.rend());
    app.parse(alReves);
    // The port's complaint first, before any of the verb's.
    if (auto porque = PuertoNoValido(o.puerto)) throw ErrorDeUso{*porque};

    // Each verb that parsed sets comando. pose sets none itself; its save or load does.
    if (puertos->parsed()) o.comando = Comando::Puertos;
    if (buscar->parsed()) o.comando = Comando::Buscar;
    if (leer->parsed()) {
      o.comando = Comando::Leer;
      for (const auto& t : textos) o.canales.push_back(CanalPorNumeroONombre(t));
    }
    if (fijar->parsed()) {
      o.comando = Comando::Fijar;
      for (const auto& t : textos) {
        // The last "=": a position never holds one, a name written by hand might.
        const auto igual = t.rfind('=');
        if (igual == std::string::npos) {
          throw ErrorDeUso{"\"" + t + "\": se espera CANAL=POSICION, p. ej. 5=200"};
        }
        // "codo=120" gives the name "codo" and position 120. "5=300" parses here and is refused by
        // ComprobarOrden's range. "a=b=7" gives the name "a=b" and position 7.
        o.asignaciones.emplace_back(CanalPorNumeroONombre(t.substr(0, igual)),
                                    Posicion(t.substr(igual + 1)));
      }
    }
    if (todos->parsed()) {
      o.comando = Comando::Todos;
      // The count before the values: "all 300 400" is a count wrong, whatever its values.
      if (o.archivo.empty() && textos.size() != 1 && textos.size() != 28) {
        throw ErrorDeUso{kTodosLleva};
      }
      for (const auto& t : textos) o.posiciones.push_back(Posicion(t));
    }
    if (inicio->parsed()) o.comando = Comando::Inicio;
    if (vel->parsed()) {
      o.comando = Comando::Velocidad;
      o.nuevaVelocidad = velocidad;
    }
    if (ppwm->parsed()) {
      o.comando = Comando::Pwm;
      // Two texts (a channel and a start with no width) are refused before any number is read.
      if (pwm.size() == 2) throw ErrorDeUso{kPwmLleva};
      if (!pwm.empty()) o.canales = {CanalPorNumeroONombre(pwm[0])};
      if (pwm.size() == 3) {
        // Numero checks only the form; the 0..255 range is ComprobarOrden's.
        o.pwmInicio = Numero(pwm[1], kInicioPwm);
        o.pwmAncho = Numero(pwm[2], kAnchoPwm);
      }
    }
    if (id->parsed()) o.comando = Comando::Id;
    if (poseGuardar->parsed()) o.comando = Comando::PoseGuardar;
    if (poseCargar->parsed()) o.comando = Comando::PoseCargar;
    if (reproducir->parsed()) o.comando = Comando::Reproducir;
    if (grabar->parsed()) o.comando = Comando::Grabar;
    if (terminarToma->parsed()) o.comando = Comando::TerminarToma;
    if (mcp->parsed()) o.comando = Comando::Mcp;
    if (servir->parsed()) {
      o.comando = Comando::Servir;
      o.archivo = show;
    }
    // Only an order that passes every check is stored in r.orden.
    if (auto porque = ComprobarOrden(o)) throw ErrorDeUso{*porque};
    r.orden = o;
  } catch (const CLI::CallForHelp& e) {
    // A help request for the app or a verb: app.exit writes into the string streams and returns
    // CLI11's status, and r.orden stays empty.
    r.salida = app.exit(e, salida, errores);
  } catch (const CLI::CallForAllHelp& e) {
    r.salida = app.exit(e, salida, errores);
  } catch (const CLI::ParseError& e) {
    // Any other CLI11 error, including a failed IsMember or Range check, becomes a usage error
    // carrying Motivo's Spanish sentence.
    return ErrorDeUsoLeido(Motivo(e, argumentos), argumentos);
  } catch (const ErrorDeUso& e) {
    return ErrorDeUsoLeido(e.texto, argumentos);
  }
  // Without an order (help was asked for), the text is what CLI11 wrote, standard output's part
  // first, then the errors' part.
  if (!r.orden) r.texto = salida.str() + errores.str();
  return r;
}

}  // namespace ktz::cli
