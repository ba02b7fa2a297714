/*
 * Turns the command line into Opciones or into the text of the first error. Each argument is split
 * at its first '=' into a name and an optional value, and the name picks a branch. Numeric values
 * go through Numero, and byte lists through ListaDeBytes. Checks that involve several options run
 * only after every argument is read. TextoDeAyuda returns the usage text separately.
 */
#include "sim/opciones.h"

#include <charconv>
#include <chrono>
#include <cstdint>
#include <vector>

namespace ktz::sim {

namespace {

// A whole number in decimal or with a 0x prefix in hex, within [minimo, maximo].
std::optional<long> Numero(std::string_view texto, long minimo, long maximo) {
  // Hex needs the prefix and at least one digit: "0x1f" gives 31, while "0x" alone stays decimal
  // and is rejected.
  int base = 10;
  if (texto.size() > 2 && texto[0] == '0' && (texto[1] == 'x' || texto[1] == 'X')) {
    base = 16;
    texto.remove_prefix(2);
  }
  long valor = 0;
  // from_chars takes no leading spaces or '+', so " 5" and "+5" fail, and the end check rejects
  // trailing text such as "12ms".
  const auto [fin, error] = std::from_chars(texto.data(), texto.data() + texto.size(), valor, base);
  if (texto.empty() || error != std::errc() || fin != texto.data() + texto.size()) {
    return std::nullopt;
  }
  // The range is checked after parsing, so "300" for a byte fails here.
  if (valor < minimo || valor > maximo) return std::nullopt;
  return valor;
}

// Reads comma-separated bytes: "1,2,0x0d" gives {1, 2, 13}. An empty field fails the whole list
// ("1,,2"), and so does a trailing comma ("1,2,").
std::optional<std::vector<std::uint8_t>> ListaDeBytes(std::string_view texto) {
  std::vector<std::uint8_t> bytes;
  while (!texto.empty()) {
    const auto coma = texto.find(',');
    const auto b = Numero(texto.substr(0, coma), 0, 255);
    if (!b) return std::nullopt;
    bytes.push_back(static_cast<std::uint8_t>(*b));
    if (coma == std::string_view::npos) break;
    texto.remove_prefix(coma + 1);
    if (texto.empty()) return std::nullopt;
  }
  // An empty text yields no bytes and is refused.
  if (bytes.empty()) return std::nullopt;
  return bytes;
}

}  // namespace

// Options may repeat, and the last one wins (--burst replaces the earlier list). Only the first
// '=' splits, so "--id=a=b" gives the text "a=b". The first bad argument ends parsing with its
// message.
std::variant<Opciones, std::string> LeerOpciones(std::span<const std::string_view> argumentos) {
  Opciones o;
  for (std::string_view arg : argumentos) {
    std::string_view nombre = arg;
    std::optional<std::string_view> valor;
    if (const auto igual = arg.find('='); igual != std::string_view::npos) {
      nombre = arg.substr(0, igual);
      valor = arg.substr(igual + 1);
    }
    // Flags refuse any value, even an empty one as in "--silent=".
    auto sinValor = [&](bool& destino) -> std::optional<std::string> {
      if (valor) return "option " + std::string(nombre) + " takes no value";
      destino = true;
      return std::nullopt;
    };
    auto conValor = [&]() -> std::optional<std::string> {
      if (!valor || valor->empty()) return "option " + std::string(nombre) + " needs a value";
      return std::nullopt;
    };
    // Only called where a value exists, since it dereferences it.
    auto malo = [&](std::string_view que) {
      return "bad value '" + std::string(*valor) + "' for " + std::string(nombre) + ": expected " +
             std::string(que);
    };

    std::optional<std::string> error;
    if (nombre == "--help" || nombre == "-h") {
      error = sinValor(o.ayuda);
    } else if (nombre == "--serial") {
      error = sinValor(o.serie);
    } else if (nombre == "--uhid") {
      error = sinValor(o.uhid);
    } else if (nombre == "--trace") {
      error = sinValor(o.traza);
    } else if (nombre == "--check-speed") {
      error = sinValor(o.comprobarVelocidad);
    } else if (nombre == "--silent") {
      error = sinValor(o.fallas.silencioso);
    } else if (nombre == "--no-cr") {
      error = sinValor(o.fallas.sinRetornoDeCarro);
    } else if (nombre == "--garbage") {
      error = sinValor(o.fallas.basura);
    } else if (nombre == "--split") {
      // The value is optional: bare --split keeps the default 20 ms gap, while "--split=" with an
      // empty value fails in Numero.
      o.fallas.troceado = true;
      if (valor) {
        const auto ms = Numero(*valor, 0, 60000);
        if (!ms) return malo("a gap in milliseconds, 0..60000");
        o.fallas.pausaEntreBytes = std::chrono::milliseconds(*ms);
      }
    } else if (nombre == "--delay") {
      // The assignment inside the condition returns conValor's message when the value is missing
      // or empty.
      if ((error = conValor())) return *error;
      const auto ms = Numero(*valor, 0, 600000);
      if (!ms) return malo("milliseconds, 0..600000");
      o.fallas.retardo = std::chrono::milliseconds(*ms);
    } else if (nombre == "--burst") {
      if ((error = conValor())) return *error;
      auto bytes = ListaDeBytes(*valor);
      if (!bytes) return malo("bytes 0..255 separated by commas, e.g. 1,2,0x0d");
      o.fallas.rafaga = std::move(*bytes);
    } else if (nombre == "--fixed") {
      if ((error = conValor())) return *error;
      // The split is at the first colon: "3:200" gives channel 3 and value 200. "3" has no colon,
      // gets no value, and fails.
      const auto dos = valor->find(':');
      const auto canal = Numero(valor->substr(0, dos), 0, kCanales - 1);
      const auto fijo =
          dos == std::string_view::npos ? std::nullopt : Numero(valor->substr(dos + 1), 0, 255);
      if (!canal || !fijo) return malo("CHANNEL:VALUE, channel 0..27, value 0..255");
      o.fallas.valorFijo = ValorFijo{static_cast<int>(*canal), static_cast<std::uint8_t>(*fijo)};
    } else if (nombre == "--disconnect-after") {
      if ((error = conValor())) return *error;
      const auto n = Numero(*valor, 1, 1000000000);
      if (!n) return malo("a number of messages, at least 1");
      o.fallas.desconectarTras = static_cast<int>(*n);
    } else if (nombre == "--flood") {
      if ((error = conValor())) return *error;
      const auto mb = Numero(*valor, 1, 1000000);
      if (!mb) return malo("megabytes, 1..1000000");
      // Megabytes are decimal: "--flood=2" gives 2,000,000 bytes. The maximum, 10^12, fits in 64
      // bits.
      o.inundarTrasMensaje = static_cast<std::uint64_t>(*mb) * 1'000'000;
    } else if (nombre == "--impostor") {
      if ((error = conValor())) return *error;
      if (*valor == "nmea") {
        o.impostor = Hablador::Nmea;
      } else if (*valor == "modem") {
        o.impostor = Hablador::Modem;
      } else if (*valor == "noise") {
        o.impostor = Hablador::Ruido;
      } else {
        return malo("nmea, modem or noise");
      }
    } else if (nombre == "--start") {
      if ((error = conValor())) return *error;
      const auto p = Numero(*valor, 1, 255);
      if (!p) return malo("a position 1..255");
      // The single position given applies to every channel.
      o.configuracion.posicionesInicio.fill(static_cast<std::uint8_t>(*p));
    } else if (nombre == "--speed-index") {
      if ((error = conValor())) return *error;
      const auto i = Numero(*valor, 0, 4);
      if (!i) return malo("0..4 (9600, 19200, 38400, 57600, 115200)");
      o.configuracion.indiceVelocidad = static_cast<int>(*i);
    } else if (nombre == "--id") {
      if ((error = conValor())) return *error;
      o.configuracion.identificacion = std::string(*valor);
    } else {
      // The message quotes the whole argument, value included.
      return "unknown option '" + std::string(arg) + "' (try --help)";
    }
    if (error) return *error;
  }
  // Checked even with --help, so this conflict is reported first.
  if (o.impostor && (o.serie || o.uhid)) {
    return std::string("--impostor serves no board: it goes without --serial and --uhid");
  }
  // --help alone is enough; otherwise at least one of --serial, --uhid or --impostor must be
  // given.
  if (!o.ayuda && !o.serie && !o.uhid && !o.impostor)
    return std::string("nothing to serve: give --serial, --uhid or both");
  return o;
}

// Constant text apart from the program name: the defaults it names are not read from Opciones, so
// a change to a default must also be made here.
std::string TextoDeAyuda(std::string_view programa) {
  return "Usage: " + std::string(programa) +
         " [--serial] [--uhid] [options]\n"
         "A virtual KTZ-Servo 28 servo controller, served until SIGINT or SIGTERM.\n"
         "\n"
         "Links (at least one):\n"
         "  --serial               serve on a pseudo-terminal; its path is printed on stdout\n"
         "  --uhid                 create the kernel HID device 1562:2312 (needs /dev/uhid)\n"
         "\n"
         "The board:\n"
         "  --start=POS            start position of every channel, 1..255 (default 128)\n"
         "  --speed-index=N        serial speed 0..4 = 9600..115200 (default 0)\n"
         "  --id=TEXT              identification text\n"
         "  --check-speed          the serial line only works at the board's speed\n"
         "\n"
         "Faults:\n"
         "  --silent               obey but never answer\n"
         "  --delay=MS             wait this long before each answer\n"
         "  --split[=MS]           serial answers one byte at a time, MS apart (default 20)\n"
         "  --no-cr                serial answers without their carriage return\n"
         "  --garbage              noise instead of answers\n"
         "  --burst=B,B,...        unsolicited bytes after every message\n"
         "  --fixed=CH:VAL         channel CH always reads VAL\n"
         "  --disconnect-after=N   drop the link after N messages\n"
         "  --flood=MB             serial: MB megabytes of noise after every message\n"
         "\n"
         "\n"
         "Not the board (to try a search for it; alone, without --serial and --uhid):\n"
         "  --impostor=KIND        on a pseudo-terminal whose path is printed on stdout: nmea (a\n"
         "                         GPS talking five times a second), modem (answers OK to\n"
         "                         anything) or noise\n"
         "\n"
         "  --trace                print every message received on stdout, one line each\n"
         "                         (\"rs232 S 4 200\": channel 5 to position 200)\n"
         "  --help                 this text\n";
}

}  // namespace ktz::sim
