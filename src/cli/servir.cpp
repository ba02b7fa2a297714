#include "cli/servir.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "anfitrion/texto_visible.h"
#include "cli/mensajes_consola.h"
#include "links/reglas_canales.h"
#include "panel/api_local.h"
#include "panel/principal.h"
#include "panel/vista_sin_ventana.h"
#include "poses/pose.h"
#include "poses/reproductor.h"
#include "settings/funciones.h"
#include "settings/variables.h"

namespace ktz::cli {

namespace {

using std::chrono::seconds;

// How often a missing board is looked for.
constexpr seconds kReintento{1};

// The event layer the panel's behaviour runs on: the console's, where SIGINT or SIGTERM ends the
// program, so every wait, however nested (a link's exchange, a playback, a paced move), ends at
// once instead of at its own deadline.
class EventosConSenal : public anfitrion::Eventos {
 public:
  EventosConSenal(anfitrion::Eventos& eventos, std::function<int()> senal)
      : e_(eventos), senal_(std::move(senal)) {}

  void ProcesarEventos() override {
    e_.ProcesarEventos();
    Mirar();
  }
  void EsperarEvento(anfitrion::Instante limite) override {
    Mirar();
    e_.EsperarEvento(limite);
    Mirar();
  }
  void Despertar() override { e_.Despertar(); }
  void EmpiezaTrabajoAparte() override { e_.EmpiezaTrabajoAparte(); }
  void TerminaTrabajoAparte() override { e_.TerminaTrabajoAparte(); }
  anfitrion::Instante Ahora() const override { return e_.Ahora(); }
  bool IniciarTemporizador(std::chrono::milliseconds intervalo,
                           std::function<void()> alFinal) override {
    return e_.IniciarTemporizador(intervalo, std::move(alFinal));
  }
  void DetenerTemporizador() override { e_.DetenerTemporizador(); }
  bool IniciarTemporizadorRampas(std::chrono::milliseconds intervalo,
                                 std::function<void()> alFinal) override {
    return e_.IniciarTemporizadorRampas(intervalo, std::move(alFinal));
  }
  void DetenerTemporizadorRampas() override { e_.DetenerTemporizadorRampas(); }
  void Terminar() override { e_.Terminar(); }
  bool Terminando() const override { return e_.Terminando(); }

  int Senal() const { return senal_ ? senal_() : 0; }

 private:
  void Mirar() {
    if (!e_.Terminando() && Senal() != 0) e_.Terminar();
  }

  anfitrion::Eventos& e_;
  std::function<int()> senal_;
};

// Message boxes with nobody at the screen: one line each on standard error (a service's journal).
class MensajesEnErrores : public anfitrion::Mensajes {
 public:
  explicit MensajesEnErrores(std::ostream& errores) : errores_(errores) {}
  void Mostrar(const std::string& texto, const std::string& titulo, anfitrion::Icono) override {
    std::string linea = titulo.empty() ? texto : titulo + ": " + texto;
    for (char& c : linea) {
      if (c == '\n' || c == '\r') c = ' ';
    }
    // A box may quote what a file or the board said: shown, never obeyed by the terminal.
    errores_ << kPrograma << ": " << anfitrion::TextoVisible(linea) << std::endl;
  }

 private:
  std::ostream& errores_;
};

// A sequence played by the service itself, as a client's "play" is: the panel busy meanwhile, and
// stopped by the API's "stop", by the end of the program or by a slider moved. A board that is not
// there, or is lost half way, is waited for, looking again every second, and the show goes on at
// the step where it stopped, with the turns it had left.
class Funcion {
 public:
  Funcion(panel::Principal& principal, EventosConSenal& eventos, std::ostream& errores,
          std::string archivo, poses::Secuencia secuencia, int vueltas)
      : principal_(principal),
        eventos_(eventos),
        errores_(errores),
        archivo_(std::move(archivo)),
        secuencia_(std::move(secuencia)),
        vueltas_(vueltas),
        reproductor_(principal.Placa(), eventos, [&eventos] { return eventos.Senal(); }) {
    // Set up as the window's and the API's playbacks are: the panel's rules, its sliders, its
    // steps.
    principal_.PrepararReproductor(
        reproductor_, secuencia_,
        [this](const links::Posiciones&, std::size_t paso) { paso_ = paso; });
  }

  void Correr() {
    const panel::Principal::Ocupado ocupado(principal_);
    const panel::Principal::ReproduccionAjena ajena(principal_, reproductor_);
    int hechas = 0;  // whole turns done before the current attempt
    bool perdida = false;
    for (;;) {
      links::Posiciones desde{};
      if (!EsperarPlaca(perdida, desde)) return Acabar("detenida antes de empezar");
      Decir(perdida ? "la placa responde de nuevo: la secuencia sigue en el paso " +
                          std::to_string(paso_ + 1)
                    : "la placa responde: empieza " + archivo_);
      const int quedan = vueltas_ == 0 ? 0 : vueltas_ - hechas;
      const poses::ResultadoReproduccion r =
          reproductor_.Reproducir(secuencia_, quedan, desde, paso_);
      if (!eventos_.Terminando()) principal_.MostrarPoseEspaciada();
      if (r.fueraDeLimites) return Acabar("un paso queda fuera de los límites; no se envió nada");
      if (!r.falla) {
        return Acabar(r.detenida || r.senal != 0 || eventos_.Terminando() ? "secuencia detenida"
                                                                          : "secuencia terminada");
      }
      hechas += reproductor_.Vuelta();
      principal_.EnlaceCambiado();
      Decir("se perdió la placa a mitad de la secuencia (" + Detalle(*r.falla) +
            "); se espera a que vuelva");
      perdida = true;
    }
  }

 private:
  // Paths and device names come from the settings and the command line: kept in view.
  void Decir(const std::string& frase) {
    errores_ << kPrograma << ": " << anfitrion::TextoVisible(frase) << std::endl;
  }

  void Acabar(const std::string& como) {
    if (!eventos_.Terminando()) Decir(como);
  }

  bool Parar() const { return eventos_.Terminando() || reproductor_.Detenido(); }

  // Until the board answers: every channel read, the sliders taking what it says, without
  // sending (the servos are where they are). False when the show was stopped meanwhile. Says once
  // that it waits, unless the loss was just told.
  bool EsperarPlaca(bool perdida, links::Posiciones& desde) {
    links::Placa& placa = principal_.Placa();
    bool dicho = perdida;
    while (!Parar()) {
      const auto falla = Probar(placa, desde);
      if (!falla) {
        principal_.EnlaceCambiado();
        principal_.FijarPose(desde);
        return true;
      }
      placa.Cerrar();
      principal_.EnlaceCambiado();
      if (Parar()) break;
      if (!dicho) {
        Decir("esperando a la placa en " + placa.Nombre() + " (" + Detalle(*falla) +
              "); se prueba cada segundo");
        dicho = true;
      }
      anfitrion::EsperarHasta(
          eventos_, [this] { return Parar(); }, eventos_.Ahora() + kReintento);
    }
    return false;
  }

  std::optional<links::FallaEnlace> Probar(links::Placa& placa, links::Posiciones& desde) {
    if (!placa.Conectada()) {
      if (auto abierta = placa.Abrir(); !abierta) return abierta.Falla();
    }
    for (int i = 0; i < protocol::kCanales; ++i) {
      if (Parar()) return links::FallaEnlace{};
      const auto leida = placa.LeerPosicion(i);
      if (!leida) return leida.Falla();
      desde[static_cast<std::size_t>(i)] = std::max<std::uint8_t>(*leida, 1);
    }
    return std::nullopt;
  }

  panel::Principal& principal_;
  EventosConSenal& eventos_;
  std::ostream& errores_;
  std::string archivo_;
  poses::Secuencia secuencia_;
  int vueltas_;
  poses::Reproductor reproductor_;
  std::size_t paso_ = 0;  // the step of the message last handed over
};

}  // namespace

int Servir(Contexto& c) {
  const Orden& orden = c.orden;
  Recursos& recursos = c.recursos;
  const auto decir = [&](const std::string& frase) { c.salida.Avisar(frase); };
  // The panel's settings are one file named Conf.ini in a folder: --config names it.
  std::string directorio = recursos.directorioConfiguracion;
  if (!orden.config.empty()) {
    const std::filesystem::path ruta(orden.config);
    if (ruta.filename() != settings::kArchivoConfiguracion) {
      return c.salida.Error(2, "serve lee la configuración como el panel, de un archivo llamado " +
                                   std::string(settings::kArchivoConfiguracion) + "; --config " +
                                   orden.config + " no lo es");
    }
    directorio = ruta.has_parent_path() ? ruta.parent_path().string() : ".";
  }
  std::optional<poses::Secuencia> secuencia;
  if (!orden.archivo.empty()) {
    auto leida = poses::LeerSecuencia(orden.archivo, c.Interrupcion());
    if (!leida) return c.FallaDeArchivo(leida.Falla());
    if (leida->pasos.empty())
      return c.salida.Error(2, orden.archivo + ": la secuencia no tiene pasos");
    secuencia = std::move(leida.Valor());
  }
  if (!recursos.servirPanel) return c.salida.Error(1, "este sistema no puede servir la API local");

  EventosConSenal eventos(recursos.eventos, recursos.senal);
  settings::Variables variables;
  settings::Funciones funciones(directorio, eventos);
  MensajesEnErrores mensajes(recursos.errores);
  panel::VistaSinVentana vista;
  panel::Principal principal(variables, funciones, eventos, mensajes, recursos.puertoSerie,
                             recursos.hid, vista);
  principal.AlLeerPuertos(recursos.fijarPuertos);

  // Served before the board is opened, as the panel does: requests meanwhile are refused as busy.
  auto servido = recursos.servirPanel();
  if (!servido) {
    const auto& falla = servido.Falla();
    return c.salida.Error(1, (falla.motivo == anfitrion::FallaCanal::Motivo::YaServido
                                  ? "otro panel ya sirve la API local; no se sirve dos veces ("
                                  : "no se puede servir la API local (") +
                                 falla.descripcion + ")");
  }
  const std::unique_ptr<anfitrion::ServidorLocal> servidor = servido.Tomar();
  panel::ApiLocal api(principal, *servidor, recursos.demo);
  decir("sirve la API local en " + servidor->Direccion() +
        (recursos.demo ? " (controladora virtual)" : "") + "; termina con SIGINT o SIGTERM");

  principal.Form_Load();
  if (secuencia && !eventos.Terminando()) {
    if (auto fuera = poses::PrimerPasoFueraDeLimites(*secuencia, principal.Canales())) {
      principal.Form_Unload();
      return c.salida.Error(2, orden.archivo + ": el paso " + std::to_string(fuera->paso) +
                                   " queda fuera de los límites del canal " +
                                   std::to_string(fuera->fuera.canal) +
                                   " en la configuración; no se reproduce nada");
    }
    Funcion(principal, eventos, recursos.errores, orden.archivo, std::move(*secuencia),
            orden.vueltas)
        .Correr();
  }
  while (!eventos.Terminando()) eventos.EsperarEvento(eventos.Ahora() + std::chrono::hours(1));
  principal.Form_Unload();
  decir("deja de servir (" + std::string(eventos.Senal() == SIGINT ? "SIGINT" : "SIGTERM") + ")");
  return 0;
}

}  // namespace ktz::cli
