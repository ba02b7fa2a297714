/*
 * Reads, checks and writes the pose and sequence files as JSON. Each public reader parses through
 * DocumentoJson, then PoseDe or SecuenciaDe walks the tree and, at the first fault, throws a
 * Rechazo carrying a FallaArchivo that points at the line concerned. Atrapando turns that throw,
 * and any other exception, into the returned result. SecuenciaDe reads each pose file it names
 * once, under one shared byte budget, and keeps only the positions. Writers build text with
 * TextoPose or TextoSecuencia and give it to GuardarTexto, which writes a temporary file beside
 * the target and renames it over the target.
 */
#include "poses/pose.h"

#include <cerrno>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <new>
#include <set>
#include <system_error>
#include <unordered_map>

#include "poses/archivo.h"
#include "poses/documento_json.h"
#include "poses/ruta_utf8.h"

namespace ktz::poses {

namespace {

using json = nlohmann::json;

// A fault found while checking a document: carried up to the reader's entry, where it becomes the
// reader's value.
struct Rechazo {
  FallaArchivo falla;
};

// Never returns, so a checker can go on as if each test passed; the throw is caught only by
// Atrapando.
[[noreturn]] void Fallar(const DocumentoJson& d, const std::string& puntero,
                         const std::string& que) {
  throw Rechazo{d.Falla(puntero, que)};
}

// Runs a reader's body: its faults, and a failure to find memory, come back as values.
template <typename T, typename F>
ResultadoArchivo<T> Atrapando(const std::string& ruta, F&& cuerpo) {
  try {
    return cuerpo();
  } catch (const Rechazo& r) {
    return r.falla;
  } catch (const std::bad_alloc&) {
    // std::bad_alloc derives from std::exception, so this handler must stay above the general one
    // or it would never be reached.
    return FallaArchivo(ruta, 0, "no hay memoria para leerlo");
  } catch (const std::exception& e) {
    return FallaArchivo(ruta, 0, std::string("no se puede leer: ") + e.what());
  }
}

// A file read whole, within `limite`, and parsed.
ResultadoArchivo<DocumentoJson> Documento(const std::string& ruta, std::size_t limite,
                                          const Interrupcion& interrumpido) {
  // The file-level read refuses a file larger than `limite`; its reason is kept after the prefix.
  auto texto = LeerArchivoAcotado(ruta, limite, interrumpido);
  if (!texto) {
    return FallaArchivo(ruta, 0, "no se puede leer el archivo: " + texto.Falla().Que());
  }
  // The text is moved, not copied, into the document, which keeps it so a line can be found later.
  return DocumentoJson::Leer(std::move(texto.Valor()), ruta, interrumpido);
}

std::string Concatenar(const std::set<std::string>& claves) {
  std::string s;
  // A std::set iterates in sorted order, so {"version", "formato"} gives "\"formato\",
  // \"version\"", and an empty set gives "".
  for (const auto& c : claves) s += (s.empty() ? "\"" : ", \"") + c + "\"";
  return s;
}

// A key as a JSON pointer's step.
std::string Escapar(const std::string& clave) {
  // Escapes a key as a JSON pointer step (RFC 6901), one character at a time: "a/b~c" becomes
  // "a~1b~0c".
  std::string s;
  for (char c : clave) {
    if (c == '~') {
      s += "~0";
    } else if (c == '/') {
      s += "~1";
    } else {
      s += c;
    }
  }
  return s;
}

// A key for a message: a file of noise may have a megabyte of one.
std::string Corta(const std::string& clave) {
  constexpr std::size_t kMostrada = 40;
  // A key of 50 characters is shown as its first 40 followed by "...".
  return clave.size() <= kMostrada ? clave : clave.substr(0, kMostrada) + "...";
}

// Fails at the first key, in the object's key order, that is not permitted. The pointer names that
// key, so the message carries the key's own line.
void SoloClaves(const DocumentoJson& d, const json& objeto, const std::string& puntero,
                const std::set<std::string>& permitidas) {
  for (const auto& [clave, valor] : objeto.items()) {
    if (!permitidas.contains(clave)) {
      Fallar(
          d, puntero + "/" + Escapar(clave),
          "clave desconocida \"" + Corta(clave) + "\" (se admiten " + Concatenar(permitidas) + ")");
    }
  }
}

// "formato" and "version" of either kind of file.
void Cabecera(const DocumentoJson& d, const char* formato) {
  const json& raiz = d.Raiz();
  // Each Fallar throws, so `f` and `v` below are dereferenced only once they have been found.
  if (!raiz.is_object()) Fallar(d, "", "se esperaba un objeto JSON { ... }");
  const auto f = raiz.find("formato");
  if (f == raiz.end()) Fallar(d, "", std::string("falta \"formato\": \"") + formato + "\"");
  if (!f->is_string() || f->get<std::string>() != formato) {
    Fallar(d, "/formato", std::string("\"formato\" debe ser \"") + formato + "\"");
  }
  const auto v = raiz.find("version");
  if (v == raiz.end()) Fallar(d, "", "falta \"version\"");
  if (!v->is_number_integer()) Fallar(d, "/version", "\"version\" debe ser un número entero");
  if (v->get<long long>() != kVersionArchivos) {
    Fallar(d, "/version",
           "versión " + v->dump() + " no admitida (esta versión del programa lee la " +
               std::to_string(kVersionArchivos) + ")");
  }
}

std::array<std::uint8_t, kCanales> Posiciones(const DocumentoJson& d, const json& lista,
                                              const std::string& puntero) {
  // The type is checked before the size, so a string is reported as "not a list" and not by its
  // length.
  if (!lista.is_array()) Fallar(d, puntero, "\"posiciones\" debe ser una lista de 28 números");
  if (lista.size() != static_cast<std::size_t>(kCanales)) {
    Fallar(d, puntero,
           "\"posiciones\" tiene " + std::to_string(lista.size()) +
               " valores; deben ser 28, del canal 1 al 28");
  }
  std::array<std::uint8_t, kCanales> posiciones{};
  for (int i = 0; i < kCanales; ++i) {
    const json& v = lista[static_cast<std::size_t>(i)];
    const bool entero = v.is_number_integer();
    // A non-integer such as 1.5 or "7" gets entero false and n 0, and falls through to the fault
    // messages.
    const long long n = entero ? v.get<long long>() : 0;
    // A number past the signed range reads negative here, and is refused with its own digits.
    if (entero && n >= kPosicionMinima && n <= kPosicionMaxima) {
      posiciones[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(n);
      continue;
    }
    // Only a fault pays for its words.
    const std::string p = puntero + "/" + std::to_string(i);
    // The message counts channels from 1, while the pointer counts from 0: index 0 is
    // "/posiciones/0" and "canal 1".
    const std::string canal = "canal " + std::to_string(i + 1);
    if (!entero) Fallar(d, p, "la posición del " + canal + " debe ser un entero");
    // Reached only for integers outside 1..255; 300 gives "es 300; debe estar entre 1 y 255".
    Fallar(d, p, "la posición del " + canal + " es " + v.dump() + "; debe estar entre 1 y 255");
  }
  return posiciones;
}

std::map<int, std::string> Nombres(const DocumentoJson& d, const json& objeto) {
  if (!objeto.is_object()) {
    Fallar(d, "/nombres", "\"nombres\" debe ser un objeto, p. ej. {\"1\": \"base\"}");
  }
  std::map<int, std::string> nombres;
  for (const auto& [clave, valor] : objeto.items()) {
    const std::string p = "/nombres/" + Escapar(clave);
    int canal = 0;
    // A key must be one or two digits, so "123" is refused before std::stoi sees it, and that call
    // cannot throw.
    bool numero = !clave.empty() && clave.size() <= 2;
    for (char c : clave) numero = numero && c >= '0' && c <= '9';
    if (numero) canal = std::stoi(clave);
    // "0", "29" and "x" are all refused. "07" is read as channel 7, and when both "07" and "7"
    // appear, "7" comes later in key order and its name wins.
    if (!numero || canal < 1 || canal > kCanales) {
      Fallar(
          d, p,
          "\"" + Corta(clave) + "\" no es un canal; los nombres van por canal, de \"1\" a \"28\"");
    }
    if (!valor.is_string()) Fallar(d, p, "el nombre del canal " + clave + " debe ser un texto");
    nombres[canal] = valor.get<std::string>();
  }
  return nombres;
}

Pose PoseDe(const DocumentoJson& d) {
  Cabecera(d, kFormatoPose);
  const json& raiz = d.Raiz();
  SoloClaves(d, raiz, "", {"formato", "version", "posiciones", "nombres"});
  // The presence check must come first: the const operator[] used next requires the key to exist.
  if (!raiz.contains("posiciones")) Fallar(d, "", "falta \"posiciones\" (28 números de 1 a 255)");
  Pose pose;
  pose.posiciones = Posiciones(d, raiz["posiciones"], "/posiciones");
  // "nombres" is optional; when it is absent, the pose keeps an empty map.
  if (raiz.contains("nombres")) pose.nombres = Nombres(d, raiz["nombres"]);
  return pose;
}

std::chrono::milliseconds Duracion(const DocumentoJson& d, const json& paso,
                                   const std::string& puntero) {
  const auto it = paso.find("duracion");
  if (it == paso.end()) Fallar(d, puntero, "falta \"duracion\" (en segundos) en este paso");
  if (!it->is_number())
    Fallar(d, puntero + "/duracion", "\"duracion\" debe ser un número de segundos");
  const double segundos = it->get<double>();
  // kDuracionMaxima is one hour, so the maximum is 3600.0 seconds.
  const double maximo = std::chrono::duration<double>(kDuracionMaxima).count();
  // Written as a negated comparison so that a NaN is refused along with negative values.
  if (!(segundos >= 0) || segundos > maximo) {
    Fallar(d, puntero + "/duracion",
           "\"duracion\" es " + it->dump() + "; debe estar entre 0 y 3600 segundos");
  }
  // Rounded to whole milliseconds: 1.5 gives 1500 ms, 0.0004 gives 0 ms, and 0.0005 rounds away
  // from zero to 1 ms.
  return std::chrono::milliseconds(std::llround(segundos * 1000.0));
}

Secuencia SecuenciaDe(const DocumentoJson& d, const std::string& ruta,
                      const Interrupcion& interrumpido) {
  Cabecera(d, kFormatoSecuencia);
  const json& raiz = d.Raiz();
  SoloClaves(d, raiz, "", {"formato", "version", "pasos"});
  if (!raiz.contains("pasos")) Fallar(d, "", "falta \"pasos\" (la lista de poses con su duración)");
  const json& pasos = raiz["pasos"];
  if (!pasos.is_array() || pasos.empty()) {
    Fallar(d, "/pasos", "\"pasos\" debe ser una lista de al menos un paso");
  }
  // Relative pose paths are taken from the sequence file's folder, not from the working directory.
  const std::filesystem::path carpeta = RutaDeUtf8(ruta).parent_path();
  // A pose named by many steps is read once; all of them together have a budget, so a sequence
  // cannot make the reader go through more than its own size in pose files. A step keeps only
  // the pose's positions (a step is played, never shown by its channels' names): what a sequence
  // holds is its steps, each a few dozen bytes and its own name, however large the pose files.
  std::unordered_map<std::string, std::array<std::uint8_t, kCanales>> leidas;
  // Starts at 16 MB and shrinks by the size of each pose file read for the first time; a repeated
  // file costs nothing.
  std::size_t presupuesto = kTamanoMaximoPosesDeSecuencia;
  Secuencia secuencia;
  secuencia.pasos.reserve(pasos.size());
  for (std::size_t i = 0; i < pasos.size(); ++i) {
    const json& paso = pasos[i];
    const std::string p = "/pasos/" + std::to_string(i);
    if (!paso.is_object()) {
      Fallar(d, p, "cada paso debe ser un objeto con \"pose\" o \"posiciones\" y \"duracion\"");
    }
    SoloClaves(d, paso, p, {"pose", "posiciones", "duracion", "nombre", "movimiento"});
    const bool porArchivo = paso.contains("pose");
    // True when both keys are present or when neither is; either case is refused.
    if (porArchivo == paso.contains("posiciones")) {
      Fallar(d, p, "cada paso lleva \"pose\" (un archivo) o \"posiciones\", uno de los dos");
    }
    PasoSecuencia leido;
    if (porArchivo) {
      const json& archivo = paso["pose"];
      if (!archivo.is_string() || archivo.get<std::string>().empty()) {
        Fallar(d, p + "/pose", "\"pose\" debe ser la ruta de un archivo de pose");
      }
      const std::filesystem::path nombre = RutaDeUtf8(archivo.get<std::string>());
      // The cache key is this joined path as text, with no normalizing. For "dir/sec.json",
      // "a.json" and "./a.json" give different keys, and the file is read once for each.
      const std::string rutaPose = Utf8DeRuta(nombre.is_absolute() ? nombre : carpeta / nombre);
      auto ya = leidas.find(rutaPose);
      if (ya == leidas.end()) {
        auto texto =
            LeerArchivoAcotado(rutaPose, std::min(kTamanoMaximoPose, presupuesto), interrumpido);
        if (!texto) {
          // A pose that cannot be read at all is a fault of the line that names it.
          const bool sinPresupuesto =
              presupuesto < kTamanoMaximoPose && texto.Falla().Que().rfind("ocupa más de", 0) == 0;
          Fallar(d, p + "/pose",
                 sinPresupuesto ? "los archivos de pose de esta secuencia suman más de " +
                                      TextoTamano(kTamanoMaximoPosesDeSecuencia)
                                : "no se puede leer el archivo de pose \"" + rutaPose +
                                      "\": " + texto.Falla().Que());
        }
        // Subtracts the bytes actually read; the limit for this read was at most the remaining
        // budget.
        presupuesto -= texto->size();
        // Parsed with rutaPose as the file name, so its faults name the pose file and its own
        // lines.
        auto pose = PoseDeTexto(std::move(texto.Valor()), rutaPose, interrumpido);
        // Rethrown unchanged, so Atrapando returns the pose file's failure rather than wrapping it
        // in the sequence's.
        if (!pose) throw Rechazo{pose.Falla()};
        // Only the positions are cached; the channel names of a pose file are dropped.
        ya = leidas.emplace(rutaPose, pose->posiciones).first;
      }
      leido.pose.posiciones = ya->second;
    } else {
      leido.pose.posiciones = Posiciones(d, paso["posiciones"], p + "/posiciones");
    }
    // Read after the pose, so a bad pose is reported before a bad duration in the same step.
    leido.duracion = Duracion(d, paso, p);
    if (const auto nombre = paso.find("nombre"); nombre != paso.end()) {
      if (!nombre->is_string()) Fallar(d, p + "/nombre", "\"nombre\" debe ser un texto");
      leido.nombre = nombre->get<std::string>();
    }
    if (const auto movimiento = paso.find("movimiento"); movimiento != paso.end()) {
      const auto es = [&](const char* valor) {
        // A non-string "movimiento" matches neither value and reaches the fault below.
        return movimiento->is_string() && movimiento->get<std::string>() == valor;
      };
      if (es(kMovimientoRecto)) {
        leido.movimiento = Movimiento::Recto;
      } else if (es(kMovimientoSuave)) {
        leido.movimiento = Movimiento::Suave;
      } else {
        Fallar(d, p + "/movimiento",
               std::string("\"movimiento\" debe ser \"") + kMovimientoRecto + "\" o \"" +
                   kMovimientoSuave + "\"");
      }
    }
    secuencia.pasos.push_back(std::move(leido));
  }
  return secuencia;
}

namespace fs = std::filesystem;

// The file a path names, through its symbolic links: a save writes there, and the links stay.
fs::path Destino(fs::path ruta) {
  // Follows at most 40 links. A relative target is taken from the link's own folder. Any error
  // returns the path reached so far.
  for (int saltos = 0; saltos < 40; ++saltos) {
    std::error_code e;
    if (!fs::is_symlink(fs::symlink_status(ruta, e))) return ruta;
    const fs::path enlazado = fs::read_symlink(ruta, e);
    if (e) return ruta;
    ruta = enlazado.is_absolute() ? enlazado : ruta.parent_path() / enlazado;
  }
  return ruta;
}

std::string RazonEscritura(int error) {
  // Error 0 yields no suffix, so the message ends at "no se puede escribir el archivo".
  return error == 0 ? std::string() : ": " + std::generic_category().message(error);
}

}  // namespace

ResultadoArchivo<Pose> PoseDeTexto(std::string texto, const std::string& archivo,
                                   const Interrupcion& interrumpido) {
  return Atrapando<Pose>(archivo, [&]() -> ResultadoArchivo<Pose> {
    // Same as LeerPose, but the text is already in memory, so no size limit is applied here.
    auto d = DocumentoJson::Leer(std::move(texto), archivo, interrumpido);
    if (!d) return d.Falla();
    return PoseDe(*d);
  });
}

ResultadoArchivo<Pose> LeerPose(const std::string& ruta, const Interrupcion& interrumpido) {
  return Atrapando<Pose>(ruta, [&]() -> ResultadoArchivo<Pose> {
    // A pose file is refused past kTamanoMaximoPose (1 MB).
    auto d = Documento(ruta, kTamanoMaximoPose, interrumpido);
    if (!d) return d.Falla();
    return PoseDe(*d);
  });
}

ResultadoArchivo<Secuencia> SecuenciaDeTexto(std::string texto, const std::string& ruta,
                                             const Interrupcion& interrumpido) {
  return Atrapando<Secuencia>(ruta, [&]() -> ResultadoArchivo<Secuencia> {
    auto d = DocumentoJson::Leer(std::move(texto), ruta, interrumpido);
    if (!d) return d.Falla();
    return SecuenciaDe(*d, ruta, interrumpido);
  });
}

ResultadoArchivo<Secuencia> LeerSecuencia(const std::string& ruta,
                                          const Interrupcion& interrumpido) {
  return Atrapando<Secuencia>(ruta, [&]() -> ResultadoArchivo<Secuencia> {
    // A sequence file itself may be up to 16 MB; its pose files draw on the separate budget in
    // SecuenciaDe.
    auto d = Documento(ruta, kTamanoMaximoSecuencia, interrumpido);
    if (!d) return d.Falla();
    return SecuenciaDe(*d, ruta, interrumpido);
  });
}

std::string TextoPose(const Pose& pose) {
  // ordered_json keeps insertion order, so "formato" and "version" are written first.
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  j["formato"] = kFormatoPose;
  j["version"] = kVersionArchivos;
  j["posiciones"] = pose.posiciones;
  if (!pose.nombres.empty()) {
    nlohmann::ordered_json nombres = nlohmann::ordered_json::object();
    // The std::map is ordered by number, so channel 2 is written before channel 10, with keys as
    // decimal text.
    for (const auto& [canal, nombre] : pose.nombres) nombres[std::to_string(canal)] = nombre;
    j["nombres"] = nombres;
  }
  // A name that is not UTF-8 is written with replacement characters rather than refused.
  return j.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

namespace {

// Writes `texto` atomically: the old file stays whole until the new one is complete.
ResultadoArchivo<void> GuardarTexto(const std::string& ruta, const std::string& texto) {
  const auto falla = [&](const std::string& que) {
    return FallaArchivo(ruta, 0, "no se puede escribir el archivo" + que);
  };
  try {
    // The links are resolved first, so the rename replaces the file they name and the links
    // themselves remain.
    const fs::path destino = Destino(RutaDeUtf8(ruta));
    std::error_code e;
    // A target that does not exist yet passes both checks and is created by the rename.
    const fs::file_status estado = fs::status(destino, e);
    if (fs::is_directory(estado)) return falla(": es una carpeta");
    if (fs::exists(estado) && !fs::is_regular_file(estado)) {
      return falla(": no es un archivo normal (un dispositivo, una tubería o un socket)");
    }
    fs::path temporal = destino;
    // The temporary file sits beside the target, e.g. "pose.json.tmp", so the rename stays within
    // one folder.
    temporal += ".tmp";
    // A leftover of an interrupted save, whatever it is, goes: it is never opened.
    if (!fs::is_directory(fs::symlink_status(temporal, e))) fs::remove(temporal, e);
    {
      // errno is cleared so that a failure which sets no errno reports no reason instead of a
      // stale one.
      errno = 0;
      std::ofstream f(temporal, std::ios::binary | std::ios::trunc);
      if (!f) return falla(RazonEscritura(errno));
      f << texto;
      // close() flushes the stream, so a write error can first show up here; the stream's state is
      // checked after closing.
      f.close();
      if (!f) {
        // errno is saved before remove() can change it.
        const int error = errno;
        fs::remove(temporal, e);
        return falla(RazonEscritura(error));
      }
    }
    fs::rename(temporal, destino, e);
    if (e) {
      std::error_code ignorado;
      // The remove uses its own error code so the rename's error `e` stays intact for the message.
      fs::remove(temporal, ignorado);
      return falla(": " + e.message());
    }
    return {};
  } catch (const std::exception& e) {
    return falla(std::string(": ") + e.what());
  }
}

}  // namespace

ResultadoArchivo<void> GuardarPose(const std::string& ruta, const Pose& pose) {
  return GuardarTexto(ruta, TextoPose(pose));
}

// Every step is written with inline "posiciones", never as a pose file reference. "movimiento" is
// written only for Suave, since Recto is the reader's default.
std::string TextoSecuencia(const Secuencia& secuencia) {
  using ojson = nlohmann::ordered_json;
  const auto valor = [](const ojson& j) {
    // A name that is not UTF-8 is written with replacement characters rather than refused.
    return j.dump(-1, ' ', false, ojson::error_handler_t::replace);
  };
  // One step to a line: a file of many steps reads as a table.
  std::string texto = std::string("{\n  \"formato\": \"") + kFormatoSecuencia +
                      "\",\n  \"version\": " + std::to_string(kVersionArchivos) +
                      ",\n  \"pasos\": [";
  for (std::size_t i = 0; i < secuencia.pasos.size(); ++i) {
    const PasoSecuencia& paso = secuencia.pasos[i];
    texto += i == 0 ? "\n    {" : ",\n    {";
    // Each name goes through the JSON library, so quotes and control characters in it are escaped.
    if (!paso.nombre.empty()) texto += "\"nombre\": " + valor(paso.nombre) + ", ";
    texto += "\"posiciones\": [";
    for (std::size_t k = 0; k < paso.pose.posiciones.size(); ++k) {
      if (k > 0) texto += ", ";
      texto += std::to_string(paso.pose.posiciones[k]);
    }
    // Milliseconds are written as seconds: 1500 ms becomes 1.5.
    texto += "], \"duracion\": " + valor(std::chrono::duration<double>(paso.duracion).count());
    if (paso.movimiento == Movimiento::Suave) {
      texto += std::string(", \"movimiento\": \"") + kMovimientoSuave + "\"";
    }
    texto += "}";
  }
  return texto + "\n  ]\n}\n";
}

ResultadoArchivo<void> GuardarSecuencia(const std::string& ruta, const Secuencia& secuencia) {
  return GuardarTexto(ruta, TextoSecuencia(secuencia));
}

}  // namespace ktz::poses
