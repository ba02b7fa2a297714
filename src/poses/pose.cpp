#include "poses/pose.h"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <set>
#include <system_error>

#include "poses/documento_json.h"

namespace ktz::poses {

namespace {

using json = nlohmann::json;

std::string Concatenar(const std::set<std::string>& claves) {
  std::string s;
  for (const auto& c : claves) s += (s.empty() ? "\"" : ", \"") + c + "\"";
  return s;
}

void SoloClaves(const DocumentoJson& d, const json& objeto, const std::string& puntero,
                const std::set<std::string>& permitidas) {
  for (const auto& [clave, valor] : objeto.items()) {
    if (!permitidas.contains(clave)) {
      d.Fallar(puntero + "/" + clave,
               "clave desconocida \"" + clave + "\" (se admiten " + Concatenar(permitidas) + ")");
    }
  }
}

// "formato" and "version" of either kind of file.
void Cabecera(const DocumentoJson& d, const char* formato) {
  const json& raiz = d.Raiz();
  if (!raiz.is_object()) d.Fallar("", "se esperaba un objeto JSON { ... }");
  const auto f = raiz.find("formato");
  if (f == raiz.end()) d.Fallar("", std::string("falta \"formato\": \"") + formato + "\"");
  if (!f->is_string() || f->get<std::string>() != formato) {
    d.Fallar("/formato", std::string("\"formato\" debe ser \"") + formato + "\"");
  }
  const auto v = raiz.find("version");
  if (v == raiz.end()) d.Fallar("", "falta \"version\"");
  if (!v->is_number_integer()) d.Fallar("/version", "\"version\" debe ser un número entero");
  if (v->get<long long>() != kVersionArchivos) {
    d.Fallar("/version", "versión " + v->dump() +
                             " no admitida (esta versión del programa lee la " +
                             std::to_string(kVersionArchivos) + ")");
  }
}

std::array<std::uint8_t, kCanales> Posiciones(const DocumentoJson& d, const json& lista,
                                              const std::string& puntero) {
  if (!lista.is_array()) d.Fallar(puntero, "\"posiciones\" debe ser una lista de 28 números");
  if (lista.size() != static_cast<std::size_t>(kCanales)) {
    d.Fallar(puntero, "\"posiciones\" tiene " + std::to_string(lista.size()) +
                          " valores; deben ser 28, del canal 1 al 28");
  }
  std::array<std::uint8_t, kCanales> posiciones{};
  for (int i = 0; i < kCanales; ++i) {
    const json& v = lista[static_cast<std::size_t>(i)];
    const std::string p = puntero + "/" + std::to_string(i);
    const std::string canal = "canal " + std::to_string(i + 1);
    if (!v.is_number_integer()) d.Fallar(p, "la posición del " + canal + " debe ser un entero");
    const long long n = v.get<long long>();
    if (n < kPosicionMinima || n > kPosicionMaxima) {
      d.Fallar(p, "la posición del " + canal + " es " + std::to_string(n) +
                      "; debe estar entre 1 y 255");
    }
    posiciones[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(n);
  }
  return posiciones;
}

std::map<int, std::string> Nombres(const DocumentoJson& d, const json& objeto) {
  if (!objeto.is_object()) {
    d.Fallar("/nombres", "\"nombres\" debe ser un objeto, p. ej. {\"1\": \"base\"}");
  }
  std::map<int, std::string> nombres;
  for (const auto& [clave, valor] : objeto.items()) {
    const std::string p = "/nombres/" + clave;
    int canal = 0;
    bool numero = !clave.empty() && clave.size() <= 2;
    for (char c : clave) numero = numero && c >= '0' && c <= '9';
    if (numero) canal = std::stoi(clave);
    if (!numero || canal < 1 || canal > kCanales) {
      d.Fallar(p, "\"" + clave + "\" no es un canal; los nombres van por canal, de \"1\" a \"28\"");
    }
    if (!valor.is_string()) d.Fallar(p, "el nombre del canal " + clave + " debe ser un texto");
    nombres[canal] = valor.get<std::string>();
  }
  return nombres;
}

Pose PoseDe(const DocumentoJson& d) {
  Cabecera(d, kFormatoPose);
  const json& raiz = d.Raiz();
  SoloClaves(d, raiz, "", {"formato", "version", "posiciones", "nombres"});
  if (!raiz.contains("posiciones")) d.Fallar("", "falta \"posiciones\" (28 números de 1 a 255)");
  Pose pose;
  pose.posiciones = Posiciones(d, raiz["posiciones"], "/posiciones");
  if (raiz.contains("nombres")) pose.nombres = Nombres(d, raiz["nombres"]);
  return pose;
}

std::chrono::milliseconds Duracion(const DocumentoJson& d, const json& paso,
                                   const std::string& puntero) {
  const auto it = paso.find("duracion");
  if (it == paso.end()) d.Fallar(puntero, "falta \"duracion\" (en segundos) en este paso");
  if (!it->is_number())
    d.Fallar(puntero + "/duracion", "\"duracion\" debe ser un número de segundos");
  const double segundos = it->get<double>();
  const double maximo = std::chrono::duration<double>(kDuracionMaxima).count();
  if (!(segundos >= 0) || segundos > maximo) {
    d.Fallar(puntero + "/duracion",
             "\"duracion\" es " + it->dump() + "; debe estar entre 0 y 3600 segundos");
  }
  return std::chrono::milliseconds(std::llround(segundos * 1000.0));
}

}  // namespace

Pose LeerPose(const std::string& ruta) {
  return PoseDe(DocumentoJson::LeerArchivo(ruta));
}

std::string TextoPose(const Pose& pose) {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  j["formato"] = kFormatoPose;
  j["version"] = kVersionArchivos;
  j["posiciones"] = pose.posiciones;
  if (!pose.nombres.empty()) {
    nlohmann::ordered_json nombres = nlohmann::ordered_json::object();
    for (const auto& [canal, nombre] : pose.nombres) nombres[std::to_string(canal)] = nombre;
    j["nombres"] = nombres;
  }
  return j.dump(2) + "\n";
}

void GuardarPose(const std::string& ruta, const Pose& pose) {
  namespace fs = std::filesystem;
  const fs::path destino(ruta);
  fs::path temporal = destino;
  temporal += ".tmp";
  {
    std::ofstream f(temporal, std::ios::binary | std::ios::trunc);
    f << TextoPose(pose);
    f.flush();
    if (!f) {
      std::error_code ignorado;
      fs::remove(temporal, ignorado);
      throw FallaArchivo(ruta, 0, "no se puede escribir el archivo");
    }
  }
  std::error_code error;
  fs::rename(temporal, destino, error);
  if (error) {
    std::error_code ignorado;
    fs::remove(temporal, ignorado);
    throw FallaArchivo(ruta, 0, "no se puede escribir el archivo: " + error.message());
  }
}

Secuencia LeerSecuencia(const std::string& ruta) {
  const DocumentoJson d = DocumentoJson::LeerArchivo(ruta);
  Cabecera(d, kFormatoSecuencia);
  const json& raiz = d.Raiz();
  SoloClaves(d, raiz, "", {"formato", "version", "pasos"});
  if (!raiz.contains("pasos")) d.Fallar("", "falta \"pasos\" (la lista de poses con su duración)");
  const json& pasos = raiz["pasos"];
  if (!pasos.is_array() || pasos.empty()) {
    d.Fallar("/pasos", "\"pasos\" debe ser una lista de al menos un paso");
  }
  const std::filesystem::path carpeta = std::filesystem::path(ruta).parent_path();
  Secuencia secuencia;
  for (std::size_t i = 0; i < pasos.size(); ++i) {
    const json& paso = pasos[i];
    const std::string p = "/pasos/" + std::to_string(i);
    if (!paso.is_object()) {
      d.Fallar(p, "cada paso debe ser un objeto con \"pose\" o \"posiciones\" y \"duracion\"");
    }
    SoloClaves(d, paso, p, {"pose", "posiciones", "duracion"});
    const bool porArchivo = paso.contains("pose");
    if (porArchivo == paso.contains("posiciones")) {
      d.Fallar(p, "cada paso lleva \"pose\" (un archivo) o \"posiciones\", uno de los dos");
    }
    PasoSecuencia leido;
    if (porArchivo) {
      const json& archivo = paso["pose"];
      if (!archivo.is_string() || archivo.get<std::string>().empty()) {
        d.Fallar(p + "/pose", "\"pose\" debe ser la ruta de un archivo de pose");
      }
      const std::filesystem::path nombre(archivo.get<std::string>());
      const std::string rutaPose = (nombre.is_absolute() ? nombre : carpeta / nombre).string();
      try {
        leido.pose = LeerPose(rutaPose);
      } catch (const FallaArchivo& e) {
        // A pose that cannot be read at all is a fault of the line that names it.
        if (e.Linea() != 0) throw;
        d.Fallar(p + "/pose", "no se puede leer el archivo de pose \"" + rutaPose + "\"");
      }
    } else {
      leido.pose.posiciones = Posiciones(d, paso["posiciones"], p + "/posiciones");
    }
    leido.duracion = Duracion(d, paso, p);
    secuencia.pasos.push_back(std::move(leido));
  }
  return secuencia;
}

}  // namespace ktz::poses
