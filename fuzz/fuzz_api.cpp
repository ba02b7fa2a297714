// Any bytes as what clients of the panel's local API send. First the reader alone: lines cut by
// Renglones never pass the limit, and LeerPeticion turns each into a request or an error of a
// known code, never a throw. Then the panel itself, loaded on the virtual controller over USB with
// the recorded window, serving two in-memory clients: each line goes to one of them, whole or in
// two pieces; every answer is one JSON object, a client is answered once per request until it is
// closed, the window never shows a message box for a request, and a playback without end is
// stopped by a third client's "stop" that comes every few virtual seconds.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "api/protocolo.h"
#include "dobles/eventos_falsos.h"
#include "dobles/servidor_local_falso.h"
#include "dobles/vista_grabada.h"
#include "links/control_serie.h"
#include "panel/api_local.h"
#include "panel/principal.h"
#include "settings/funciones.h"
#include "settings/variables.h"
#include "sim/controlador.h"
#include "sim/hid_virtual.h"

namespace api = ktz::api;
using namespace std::chrono_literals;

namespace {

void Exigir(bool condicion, const char* que) {
  if (condicion) return;
  std::fprintf(stderr, "fuzz_api: %s\n", que);
  std::abort();
}

// A serial control that is never used: the panel runs over USB.
class SerieMuda : public ktz::links::ControlSerie {
 public:
  ktz::links::Resultado<void> CommPort(std::int16_t) override { return {}; }
  ktz::links::Resultado<void> Settings(const std::string&) override { return {}; }
  ktz::links::Resultado<void> InputLen(int) override { return {}; }
  bool PortOpen() const override { return false; }
  ktz::links::Resultado<void> PortOpen(bool) override { return {}; }
  ktz::links::Resultado<void> Output(const std::string&) override { return {}; }
  ktz::links::Resultado<std::string> Input() override { return std::string(); }
  ktz::links::Resultado<int> InBufferCount() const override { return 0; }
  ktz::links::Resultado<int> OutBufferCount() const override { return 0; }
};

// The settings folder, made once and removed when the run ends: USB, and named, limited channels.
struct CarpetaAjustes {
  CarpetaAjustes() {
    ruta =
        std::filesystem::temp_directory_path() /
        ("ktz-fuzz-api-" + std::to_string(std::time(nullptr)) + "-" + std::to_string(std::rand()));
    std::filesystem::create_directories(ruta);
    std::ofstream(ruta / "Conf.ini") << "[Settings]\nModo=1\n[Canales]\nNombre5=codo\nMinimo5=50\n"
                                        "Maximo5=210\nNombre7=pinza\nNombre8=pinza\n";
  }
  ~CarpetaAjustes() {
    std::error_code ignorado;
    std::filesystem::remove_all(ruta, ignorado);
  }
  std::filesystem::path ruta;
};

const std::string& Carpeta() {
  static const CarpetaAjustes carpeta;
  static const std::string texto = carpeta.ruta.string();
  return texto;
}

void ProbarLector(std::string_view texto) {
  api::Renglones renglones;
  std::vector<std::string> lineas;
  renglones.Agregar(texto, lineas);
  static const std::set<std::string> codigos = {"json", "peticion", "linea_larga"};
  for (const auto& linea : lineas) {
    Exigir(linea.size() <= api::kLineaMaxima, "a line longer than the limit was cut");
    const auto r = api::LeerPeticion(linea);
    const api::Identificador& id = r ? r->id : r.Falla().id;
    // The id's text as kept reads back as the id, and an answer carrying it is one JSON object.
    Exigir(api::Json::parse(id.texto, nullptr, false) == id.valor,
           "an id's text does not read as its value");
    Exigir(api::Json::accept(api::Respuesta(id, api::Json::object())),
           "an answer with the id as it came is not JSON");
    if (r) continue;
    Exigir(r.Falla().error.is_object(), "a refusal without its error object");
    Exigir(codigos.count(r.Falla().error.value("codigo", std::string())) == 1,
           "a refusal of an unknown code");
    Exigir(id.valor.is_null() || id.valor.is_number() || id.valor.is_string(),
           "a refusal carries an id no request may have");
  }
}

// Each answer and event one JSON object; counts the answers.
int Respuestas(ktz::dobles::ServidorLocalFalso& servidor, int conexion) {
  int n = 0;
  for (const auto& linea : servidor.TomarLineas(conexion)) {
    const auto objeto = api::Json::parse(linea, nullptr, false);
    Exigir(objeto.is_object(), "the panel sent a line that is no JSON object");
    if (objeto.contains("evento")) continue;
    Exigir(objeto.contains("id") && objeto.contains("ok"), "an answer without its id or ok");
    ++n;
  }
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* datos, std::size_t tam) {
  const std::string_view texto(reinterpret_cast<const char*>(datos), tam);
  ProbarLector(texto);

  // Requests that write files are left out: the fuzzer would scatter them over the disk.
  api::Renglones renglones;
  std::vector<std::string> lineas;
  const bool cabe = renglones.Agregar(texto, lineas);
  std::erase_if(lineas, [](const std::string& l) {
    const auto r = api::LeerPeticion(l);
    return l.find_first_not_of(" \t") == std::string::npos || (r && r->op == "pose_save");
  });

  ktz::dobles::EventosFalsos eventos;
  ktz::dobles::MensajesGrabados mensajes;
  SerieMuda serie;
  ktz::sim::Controlador placa;
  ktz::sim::PlataformaHidVirtual hid;
  hid.AgregarControlador(placa);
  ktz::settings::Variables variables;
  ktz::settings::Funciones funciones(Carpeta(), eventos);
  ktz::dobles::VistaGrabada vista;
  ktz::panel::Principal principal(variables, funciones, eventos, mensajes, serie, hid, vista);
  vista.Conectar(principal);
  principal.Form_Load();
  Exigir(principal.Cargado() && mensajes.vistos.empty(), "the panel did not load cleanly");

  ktz::dobles::ServidorLocalFalso servidor(eventos);
  ktz::panel::ApiLocal apiLocal(principal, servidor);
  const int clientes[2] = {servidor.Conectar(), servidor.Conectar()};
  const int detiene = servidor.Conectar();
  std::function<void()> detener = [&] {
    servidor.Alimentar(detiene, "{\"op\": \"stop\"}\n");
    eventos.Programar(3s, detener);
  };
  eventos.Programar(3s, detener);

  int pedidas[2] = {0, 0};
  int respondidas[2] = {0, 0};
  for (const auto& linea : lineas) {
    const int k = linea.size() % 2;
    const int c = clientes[k];
    if (!servidor.Abierta(c)) continue;
    ++pedidas[k];
    if (linea.size() % 3 == 0) {
      const std::size_t mitad = linea.size() / 2;
      servidor.Alimentar(c, linea.substr(0, mitad));
      servidor.Alimentar(c, linea.substr(mitad) + "\n");
    } else {
      servidor.Alimentar(c, linea + "\n");
    }
    respondidas[0] += Respuestas(servidor, clientes[0]);
    respondidas[1] += Respuestas(servidor, clientes[1]);
    Respuestas(servidor, detiene);
  }
  if (!cabe) servidor.Alimentar(clientes[0], std::string(api::kLineaMaxima + 1, 'x'));
  respondidas[0] += Respuestas(servidor, clientes[0]);
  for (int k = 0; k < 2; ++k) {
    if (servidor.Abierta(clientes[k])) {
      Exigir(respondidas[k] == pedidas[k], "a request of an open client went unanswered");
    }
  }
  Exigir(mensajes.vistos.empty(), "a request made the window show a box");
  return 0;
}
