#pragma once

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "anfitrion/eventos.h"
#include "anfitrion/mensajes.h"
#include "anfitrion/mensajes_sin_tormenta.h"
#include "links/canales.h"
#include "links/control_serie.h"
#include "links/hid/plataforma.h"
#include "links/modulo_rs232.h"
#include "links/modulo_usb.h"
#include "links/nombre_puerto.h"
#include "links/placa.h"
#include "links/reglas_canales.h"
#include "panel/dialogo_canales.h"
#include "panel/disposicion.h"
#include "panel/mandos.h"
#include "panel/placa_muda.h"
#include "panel/refresco_espaciado.h"
#include "panel/textos.h"
#include "panel/textos_falla.h"
#include "panel/ventana_mando.h"
#include "panel/ventana_secuencia.h"
#include "panel/vista_principal.h"
#include "sesion/grabadora.h"
#include "sesion/rampas.h"
#include "settings/funciones.h"
#include "settings/variables.h"

namespace ktz::poses {
class Reproductor;
}

namespace ktz::panel {

// What others (the local API) hear of the main window, as it happens; every call on the
// user-interface thread, from inside the window's handlers.
class ObservadorPrincipal {
 public:
  virtual ~ObservadorPrincipal() = default;
  // The value label of channel `indice` (0..27) now shows another position.
  virtual void PosicionMostrada(int indice, int posicion) = 0;
  // The link in use, where it reaches the board or whether it is connected changed.
  virtual void EnlaceCambiado() = 0;
  // The window became busy, or free (Principal::Ocupada).
  virtual void OcupadoCambiado(bool ocupado) = 0;
  // A failure in the words of its box: shown at the window, or met by a request from outside
  // (PeticionAjena), which shows none.
  virtual void FallaMostrada(const std::string& texto) = 0;
  // A playback (the sequence window's or another's) reached step `paso` (0-based).
  virtual void PasoReproducido(int paso, const std::string& nombre) = 0;
  // The channels' names or limits changed.
  virtual void CanalesCambiados() = 0;
  // A take began; a take ended, with its steps (none when nothing moved).
  virtual void TomaIniciada() {}
  virtual void TomaTerminada(const poses::Secuencia& /*toma*/) {}
};

// The main window's behaviour, whatever toolkit shows it: the start sequence, the refresh, the
// slider handler, the three buttons, the link switch and the busy state. It talks to its controls
// only through `vista`, and to the controller only through the board that Modo chooses.
//
// Message boxes: the failures the boards return are turned into their texts in one place
// (textos_falla.h) and shown through one MensajesSinTormenta, so no box opens while another is
// open, and a refresh, a store of start positions, a link switch or an acceptance of the dialog
// shows each failure text once however many channels meet it.
//
// A refresh over a board that answers nothing stops after three channels in a row got no byte at
// all: the sliders keep what they show and one box says so; one where some channels answered and
// some did not says how many did not.
//
// Re-entry: the links' waits process events, so a handler can run inside another's wait. While a
// refresh, a store, a link switch or an acceptance of the dialog runs, the window is busy: the
// view disables the buttons and the link choice, and the handlers of the store, the switch and the
// dialog's button refuse to start meanwhile; the sliders stay live. Once the program is closing
// (Form_Unload) every wait ends at once and no handler sends anything more.
class Principal {
 public:
  // The program's panel: it builds both boards, over `puertoSerie` and `plataforma`.
  Principal(settings::Variables& variables, settings::Funciones& funciones,
            anfitrion::Eventos& eventos, anfitrion::Mensajes& mensajes,
            links::ControlSerie& puertoSerie, links::hid::Plataforma& plataforma,
            VistaPrincipal& vista);
  // The panel over boards of the caller's.
  Principal(settings::Variables& variables, settings::Funciones& funciones,
            anfitrion::Eventos& eventos, anfitrion::Mensajes& mensajes, links::Placa& serie,
            links::Placa& usb, VistaPrincipal& vista);
  Principal(const Principal&) = delete;
  Principal& operator=(const Principal&) = delete;

  // Receives the "Puertos" map of the settings once the start sequence has read it (for the
  // serial control's device names).
  void AlLeerPuertos(std::function<void(const links::MapaPuertos&)> receptor);

  // Notifications of the window and its controls.
  // The start sequence: reads the settings, selects and opens the link, shows the window, reads
  // every slider's position; the window is loaded from then on.
  void Form_Load();
  // A slider's change (a click, a key, a drag's end) or scroll (the thumb dragged) notification:
  // the user's acts only, never a value Principal set.
  void VS1_Change(int indice);
  // A click on either option button (also raised when the program selects one).
  void Option1_Click();
  void Command1_Click();  // "Enviar la posición a todos"
  void Command2_Click();  // "Establecer como inicio"
  void Command3_Click();  // "Propiedades RS232"
  // Asked before the close box closes the window: false when the user chose to keep it (unsaved
  // changes of the sequence window, "Cancelar").
  bool QueryUnload();
  // The user closed the window: the program ends once control is back in its main loop.
  void Form_Unload();
  // "Guardar pose...": the 28 thumb positions to the pose file `ruta`, with the channel names of
  // the settings, and for a channel they leave unnamed the name a pose saved over gave it. A file
  // that cannot be written is one warning box.
  void GuardarPose(const std::string& ruta);
  // "Cargar pose...": the sliders take the pose of the file `ruta` without sending one "S" each,
  // then all 28 go in one "T". A bad file is one warning box naming its line, a position outside a
  // channel's limits one naming the channel and its limit; either sends nothing. A pose that names
  // channels otherwise than the settings still loads, and one information box says so, the first
  // time that file differs so.
  // Both do nothing before the window is loaded or while it is busy.
  void CargarPose(const std::string& ruta);

  // "Canales..." (the context menu, Ctrl+L): opens the channels window, or raises the one open.
  // Nothing before the window is loaded, nor while it is busy with no channels window open.
  void AbrirCanales();
  // From the front end, once the channels window is gone.
  void CanalesCerrados();
  // The open channels window's behaviour, if any.
  DialogoCanales* DialogoCanalesAbierto() { return dialogoCanales_.get(); }
  // New names and limits, in force at once: each slider takes its channel's range and name. A
  // slider past its new limit stops at it and sends nothing; its label keeps the position the
  // servo stands at.
  void AplicarCanales(const links::AjustesCanales& canales);
  // What the value label of the channel shows: where its servo stands as far as the panel knows
  // (a refresh past a limit shows the position read, not the slider's).
  int PosicionMostrada(int indice) const {
    return posicionesMostradas_.at(static_cast<std::size_t>(indice));
  }
  // The channels window's position label: PosicionMostrada, or "?" while the panel has never
  // known where that servo stands (its first move then goes at once, not paced).
  std::string TextoPosicion(int indice) const;
  // The paced moves of the channels with a speed or an acceleration, and where each servo stands.
  sesion::Rampas& Rampas() { return rampas_; }
  const sesion::Rampas& Rampas() const { return rampas_; }
  // The link in use changed (a switch, the serial dialog accepted): the channels window reads
  // the board's PWM parameters again.
  void EnlaceCambiado();

  // "Secuencia..." (the context menu, Ctrl+E): opens the sequence window, or raises the one open.
  // Nothing before the window is loaded.
  void AbrirSecuencia();
  // From the front end, once the sequence window is gone.
  void SecuenciaCerrada();
  // The open sequence window's behaviour, if any.
  VentanaSecuencia* SecuenciaAbierta() { return ventanaSecuencia_.get(); }

  // The game controllers move channels through `plataforma` (which outlives the panel): from the
  // end of the start sequence on, or at once when the window is loaded already.
  void UsarMandos(links::PlataformaMandos& plataforma);
  Mandos* MandosEnUso() { return mandos_.get(); }
  // "Mando..." (the context menu, Ctrl+M): opens the game controllers' window, or raises the one
  // open. Nothing before the window is loaded or without controllers to use.
  void AbrirMando();
  // From the front end, once the game controllers' window is gone.
  void MandoCerrado();
  VentanaMando* MandoAbierto() { return ventanaMando_.get(); }
  // The sliders and their value labels take `posiciones` without sending anything.
  void FijarPose(const links::Posiciones& posiciones);
  // A playback (PrepararReproductor) sends far more often than a screen needs: the view takes its
  // latest positions at most once per RefrescoEspaciado::kIntervalo, and this, at its end, shows
  // the last ones exactly. A slider the user takes meanwhile keeps the user's value.
  void MostrarPoseEspaciada() { refresco_.Mostrar(); }
  // "T" with the 28 thumb positions, each held inside its channel's limits. A channel with a speed
  // or an acceleration whose position is known goes there paced (sesion::Rampas): the "T" then
  // carries where it stands, or no "T" goes when every channel is paced. Returns the board's
  // failure.
  std::optional<FallaDeOperacion> EnviarPosiciones();
  // Check1: moving a slider, or selecting a step, sends nothing.
  bool SinEnviarConFader() const { return vista_.Check1Marcado(); }
  bool EstaOcupado() const { return ocupado_ > 0; }
  // Busy as others see it: busy, or the serial settings dialog open.
  bool Ocupada() const { return ocupado_ > 0 || dialogoPuerto_; }
  // Whether a request from outside the window may use the board now: loaded, not busy, no serial
  // settings dialog open, not closing.
  bool Disponible() const { return cargado_ && !Ocupada() && !eventos_.Terminando(); }

  // The one who hears of the window's changes; null: nobody.
  void Observar(ObservadorPrincipal* observador) { observador_ = observador; }

  // The sliders move as the user's hand moves them: each to its position (held inside its limits),
  // sending "S" as VS1_Change does, also one that already stands there, so every channel given is
  // sent once (none while Check1 is set); the view is then told what to show.
  // Returns the first failure of the board met.
  std::optional<FallaDeOperacion> MoverDeslizadores(
      const std::vector<std::pair<int, int>>& posiciones);
  // "I" for each channel: with `posiciones`, those (index, position) pairs; without, every
  // slider's limited position in turn, as "Establecer como inicio". Busy meanwhile. Returns the
  // first failure of the board met.
  std::optional<FallaDeOperacion> EnviarInicio(
      const std::optional<std::vector<std::pair<int, int>>>& posiciones);
  // What accepting the serial settings dialog does: port `puerto` (1..16) and, unless
  // `indiceVelocidad` is -1, the speed `velocidad` saved, the speed sent to the board, the link
  // re-opened and the sliders refreshed. With `recordarInicializar` the reminder to initialise
  // the board shows when the speed changed. False when the program began to close meanwhile.
  bool AplicarPuerto(int puerto, int indiceVelocidad, const std::string& velocidad,
                     bool recordarInicializar);

  // Pose files without message boxes: what went wrong comes back instead. Saving: the failure's
  // text, nothing when it was written.
  std::optional<std::string> GuardarPoseEn(const std::string& ruta);
  struct PoseCargada {
    std::optional<std::string> fallaArchivo;     // the file cannot be read: why
    std::optional<links::FueraDeLimites> fuera;  // a position past its limits: nothing sent
    std::vector<links::NombreDistinto> nombresDistintos;  // loaded, but named otherwise
    std::optional<FallaDeOperacion> fallaPlaca;           // the "T" failed
    bool Bien() const { return !fallaArchivo && !fuera && !fallaPlaca; }
  };
  // The sliders take the pose and one "T" goes, as CargarPose, telling rather than showing.
  PoseCargada CargarPoseDe(const std::string& ruta);

  // A playback runs (the sequence window's, or one registered by ReproduccionAjena).
  bool Reproduciendo() const;
  // Stops whichever playback runs; false when none did.
  bool DetenerReproduccion();
  // A playback step was reached: the observer hears of it.
  void PasoReproducido(int paso, const std::string& nombre);
  // Sets `reproductor` up as every playback of the panel is, whoever asked for it: it follows the
  // channels' limits as they stand at each message; at each message it sends, the servos stand
  // where it left them (a ramp afterwards starts from there, and no ramp runs meanwhile), the
  // sliders show it at a screen's pace (MostrarPoseEspaciada once it ends) and a step of
  // `secuencia` reached anew is told to the observer; then `ademas`, if given, hears it too.
  // `secuencia` outlives the player.
  void PrepararReproductor(
      poses::Reproductor& reproductor, const poses::Secuencia& secuencia,
      std::function<void(const links::Posiciones&, std::size_t paso)> ademas = {});

  // Takes ("Grabar"): from IniciarToma to TerminarToma the session keeps where every servo stands
  // each 20 ms frame (sesion::Grabadora), from every position sent, whatever sent it (a slider, a
  // ramp, Command1, a pose, a step previewed, the local API): it hears them where they all pass,
  // the ramps' AlSituar. One take at a time, whoever started it; none starts while a playback
  // runs, and no playback starts while one records (the refusals below). A take reaching
  // Grabadora::kDuracionMaxima ends by itself (at the first position sent past it, or whenever it
  // is ended) with the box kTomaAgotada.
  enum class RechazoToma { NoCargada, Grabando, Reproduciendo };
  std::optional<RechazoToma> IniciarToma();
  bool Grabando() const { return grabadora_.Grabando(); }
  // Ends the take: its frames made into the fewest straight steps within ToleranciaToma
  // (poses::PasosDeToma), named "Toma N · k". The sequence window, when open, inserts them after
  // its selected step (one Ctrl+Z takes them back); the observer hears of them. A take in which
  // nothing moved adds nothing, and the box kTomaVacia says so. Nothing when no take ran.
  std::optional<poses::Secuencia> TerminarToma();
  // The last take, when its cap ended it and no take began since: once, for whoever asks to end it
  // after the fact (a script's record_stop).
  std::optional<poses::Secuencia> TomarTomaAgotada() { return std::exchange(tomaAgotada_, {}); }
  // The refusal's text, for a box or an answer.
  static const char* TextoRechazo(RechazoToma rechazo);
  // Conf.ini's ToleranciaGrabacion as the start read it: 0..kToleranciaGrabacionMaxima, else 1
  // with one warning.
  int ToleranciaToma() const { return toleranciaToma_; }
  const sesion::Grabadora& Grabadora() const { return grabadora_; }

  // While one lives, `reproductor` plays for someone other than the sequence window: a slider
  // the user moves, DetenerReproduccion and the window's closing stop it.
  class ReproduccionAjena {
   public:
    ReproduccionAjena(Principal& principal, poses::Reproductor& reproductor);
    ~ReproduccionAjena();
    ReproduccionAjena(const ReproduccionAjena&) = delete;
    ReproduccionAjena& operator=(const ReproduccionAjena&) = delete;

   private:
    Principal& principal_;
    poses::Reproductor* anterior_;
  };

  // While one lives, the operations run for a request from outside the window: nobody there
  // asked, so no message box shows; the observer still hears of each failure, in the box's words.
  class PeticionAjena {
   public:
    explicit PeticionAjena(Principal& principal);
    ~PeticionAjena();
    PeticionAjena(const PeticionAjena&) = delete;
    PeticionAjena& operator=(const PeticionAjena&) = delete;

   private:
    Principal& principal_;
  };

  // While one lives, Falla() is the first failure of the board met by whatever runs meanwhile
  // (an operation made of others, as accepting the serial settings). Nests: each keeps its own.
  class PrimeraFalla {
   public:
    explicit PrimeraFalla(Principal& principal);
    ~PrimeraFalla();
    PrimeraFalla(const PrimeraFalla&) = delete;
    PrimeraFalla& operator=(const PrimeraFalla&) = delete;

    std::optional<FallaDeOperacion> Falla() const;

   private:
    Principal& principal_;
    std::size_t nivel_;
  };

  // Sets every slider and both label rows from the positions the controller reports. A position
  // outside its channel's limits shows on the label; the slider stops at the limit and nothing is
  // sent.
  void Leer_Posiciones();

  // The thumb's position. Throws anfitrion::Falla for an index outside 0..27.
  int Valor(int indice) const;
  // What "T" and "I" carry for the channel: the thumb's position held inside the channel's limits.
  int ValorLimitado(int indice) const;
  // Where a playback starts each servo from: where it stands as far as the panel knows (a ramp
  // under way, a slider moved without sending), else its thumb; inside the channel's limits.
  links::Posiciones PosicionesDeSalida() const;
  // The channels' names and limits, as the start sequence read them.
  const links::AjustesCanales& Canales() const { return canales_; }

  bool Cargado() const { return cargado_; }
  const links::MapaPuertos& Puertos() const { return puertos_; }

  // What the serial settings dialog shares with the window.
  settings::Variables& Variables() { return variables_; }
  settings::Funciones& Funciones() { return funciones_; }
  anfitrion::Eventos& Eventos() { return eventos_; }
  // The window's message boxes: never one while another is open, and within one user operation
  // (MensajesSinTormenta::Operacion) each text once.
  anfitrion::MensajesSinTormenta& Mensajes() { return mensajes_; }
  // The board that Modo chooses, at each call.
  links::Placa& Placa();
  // Shows the box, if any, that `resultado` of `operacion` on `placa` calls for. True when it
  // went well.
  template <typename T>
  bool Avisar(const links::Placa& placa, Operacion operacion,
              const links::Resultado<T>& resultado) {
    if (resultado) return true;
    Fallo(placa, operacion, resultado.Falla());
    return false;
  }
  // Opens the board that Modo chooses, saying why when it cannot.
  void AbrirPlaca();

  // While one lives the window is busy. Nests.
  class Ocupado {
   public:
    explicit Ocupado(Principal& principal);
    ~Ocupado();
    Ocupado(const Ocupado&) = delete;
    Ocupado& operator=(const Ocupado&) = delete;

   private:
    Principal& principal_;
  };

 private:
  // What the window shows the user goes through here, to the front end's boxes (none during a
  // PeticionAjena): the observer hears of each failure.
  class MensajesObservados : public anfitrion::Mensajes {
   public:
    MensajesObservados(Principal& principal, anfitrion::Mensajes& destino)
        : principal_(principal), destino_(destino) {}
    void Mostrar(const std::string& texto, const std::string& titulo,
                 anfitrion::Icono icono) override;

   private:
    Principal& principal_;
    anfitrion::Mensajes& destino_;
  };

  void Fallo(const links::Placa& placa, Operacion operacion, const links::FallaEnlace& falla);
  // A slider moved, by the user or as the user's hand would: the slider handler's steps (a
  // playback gives way, the channel is sent its position unless Check1 is set, the label follows).
  void MoverCanal(int indice, int valor);
  // The slider takes `valor`, held inside the channel's limits, and the view shows it; nothing is
  // sent.
  void MostrarValor(int indice, int valor);
  // The slider takes its channel's limits as its range, its value held inside them.
  void FijarRango(int indice);
  // Tells the observer when the link, where it reaches or its connection differ from last time.
  void RevisarEnlace();
  void OcupadoCambio();
  void LeerPuertos();
  // The value label of the channel now shows `posicion`: the channels window hears of it.
  void MostradaEnEtiqueta(int indice, int posicion);
  // Hears the ramps: their messages, and when they wait.
  void SeguirRampas();
  // A ramp's message went: the value labels follow what it carried.
  void RampaEnviada(const std::vector<std::pair<int, int>>& movidos, bool todas,
                    const links::Resultado<void>& resultado);

  settings::Variables& variables_;
  settings::Funciones& funciones_;
  anfitrion::Eventos& eventos_;
  MensajesObservados observados_;
  anfitrion::MensajesSinTormenta mensajes_;  // over the front end's; the links show theirs here
  VistaPrincipal& vista_;
  // The program's boards, when it built them.
  std::unique_ptr<links::ModuloRs232> seriePropia_;
  std::unique_ptr<links::ModuloUSB> usbPropia_;
  links::Placa& serie_;
  links::Placa& usb_;

  bool cargado_ = false;
  int ocupado_ = 0;
  // Where each slider stands: the panel's, not read back from the view, which only shows them.
  std::array<int, protocol::kCanales> valores_ = [] {
    std::array<int, protocol::kCanales> v{};
    v.fill(kMinimoDeslizador);
    return v;
  }();
  links::AjustesCanales canales_;
  // Over canales_, which AplicarCanales changes in place.
  sesion::Rampas rampas_;
  links::MapaPuertos puertos_;
  // The pose files, with their differences, whose names the user has been told about.
  std::set<std::string> nombresAvisados_;
  std::function<void(const links::MapaPuertos&)> alLeerPuertos_;
  std::array<int, protocol::kCanales> posicionesMostradas_{};
  // The sliders and labels of a paced motion, shown without sending.
  void MostrarPendientes(const RefrescoEspaciado::Pendientes& pendientes);
  RefrescoEspaciado refresco_{eventos_,
                              [this](const auto& pendientes) { MostrarPendientes(pendientes); }};
  // The view was told a ramp runs (MostrarEnMarcha).
  bool enMarcha_ = false;
  // The value labels of the ramps' messages, likewise spaced; exact once the ramps stand.
  void MostrarEtiquetasDeRampa(const RefrescoEspaciado::Pendientes& pendientes);
  RefrescoEspaciado etiquetasRampa_{
      eventos_, [this](const auto& pendientes) { MostrarEtiquetasDeRampa(pendientes); }};
  // The channels window open, and closed ones whose handlers were still running when their window
  // went: freed once they return.
  std::unique_ptr<DialogoCanales> dialogoCanales_;
  std::vector<std::unique_ptr<DialogoCanales>> canalesCerrados_;
  // Likewise the sequence window.
  std::unique_ptr<VentanaSecuencia> ventanaSecuencia_;
  std::vector<std::unique_ptr<VentanaSecuencia>> secuenciasCerradas_;
  // The game controllers, and their window.
  std::unique_ptr<Mandos> mandos_;
  std::unique_ptr<VentanaMando> ventanaMando_;

  // Each sent position into the take, if one runs; the take at its cap ends here.
  void AnotarToma(int indice, int posicion);
  sesion::Grabadora grabadora_{eventos_};
  int tomas_ = 0;  // takes ended with steps, for their names
  std::optional<poses::Secuencia> tomaAgotada_;
  int toleranciaToma_ = kToleranciaGrabacion;

  ObservadorPrincipal* observador_ = nullptr;
  int peticionesAjenas_ = 0;
  // What each PrimeraFalla alive has kept, the outermost first.
  std::vector<std::optional<FallaDeOperacion>> primerasFallas_;
  poses::Reproductor* reproductorAjeno_ = nullptr;
  bool dialogoPuerto_ = false;
  bool ocupadaVista_ = false;  // what the observer was last told
  struct EnlaceVisto {
    links::TipoEnlace tipo;
    std::string nombre;
    bool conectada;
    bool operator==(const EnlaceVisto&) const = default;
  };
  std::optional<EnlaceVisto> enlaceVisto_;
};

}  // namespace ktz::panel
