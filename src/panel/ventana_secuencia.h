#pragma once

#include <chrono>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "links/canales.h"
#include "links/placa.h"
#include "panel/vista_secuencia.h"
#include "poses/pose.h"
#include "poses/tiempo_de_paso.h"

namespace ktz::poses {
class Reproductor;
}

namespace ktz::panel {

class Principal;

// A step's duration as the window takes it: from 0.02 s (one servo frame) to an hour.
inline constexpr std::chrono::milliseconds kDuracionMinimaPaso{20};
inline constexpr std::chrono::milliseconds kDuracionMaximaPaso{3'600'000};
inline constexpr std::chrono::milliseconds kDuracionPasoNuevo{1000};
// The longest summary of a step, in characters.
inline constexpr int kLargoMaximoResumen = 60;
// The settings key (section "Settings") of the folder of the last sequence opened or saved.
inline constexpr const char* kClaveCarpetaSecuencias = "CarpetaSecuencias";
// Edits that Ctrl+Z can take back, newest first, and the bytes they may hold: past either, the
// oldest are forgotten (the list itself loses nothing). An edit keeps what it changed, never a
// copy of the list, so a long sequence costs no more to edit than a short one.
inline constexpr std::size_t kDeshacerMaximo = 100;
inline constexpr std::size_t kDeshacerBytesMaximo = 4 * 1024 * 1024;

// "1.5", "0.02", "3600": a duration in seconds, to the millisecond, with no trailing zeros.
std::string TextoDuracion(std::chrono::milliseconds duracion);
// The duration a user typed ("1.5", "1,5", " 2 "), rounded to the millisecond; nothing when it is
// not a number of seconds from 0.02 to 3600.
std::optional<std::chrono::milliseconds> DuracionDeTexto(std::string_view texto);
// What a step changes from `antes`: "3 canales: 5 +40, codo −12, 12 +3" (a channel by its name
// where it has one; "sin cambios" when nothing changes), cut with "…" after the last channel
// that fits within kLargoMaximoResumen characters.
std::string ResumenPaso(const links::Posiciones& antes, const links::Posiciones& despues,
                        const links::AjustesCanales& canales);
// "1 s → 1.4 s (codo)": a step that a channel's speed or acceleration makes longer than its file
// says, the channel by its name or as "canal 5".
std::string TextoEstirado(const poses::PasoEstirado& estirado);
// The cell text of a way of moving, and the way of moving of a cell text.
const char* TextoMovimiento(poses::Movimiento movimiento);
std::optional<poses::Movimiento> MovimientoDeTexto(std::string_view texto);

// The sequence window's behaviour: a list of steps, each a pose of the 28 sliders with a name, a
// duration and a way of moving, built from the sliders, previewed on the board, played, saved and
// opened in the sequence format the command-line tool plays.
//
// Edits: "Añadir" captures the sliders as a new step after the selected one (named "Paso N");
// "Actualizar" gives the selected step the sliders' positions; "Quitar", "Subir", "Bajar"; a
// name, a duration (0.02 s to 1 h; anything else is one box and the cell shows the old value) or
// a way of moving edited in place. Ctrl+Z takes the last edit back, then the one before, up to
// kDeshacerMaximo edits within kDeshacerBytesMaximo (only the oldest are forgotten). Each
// row's summary says what it changes from the step before; the first step's is kResumenPrimero.
// A step that a channel's speed or acceleration makes longer than its duration starts its summary
// with the time it will take (TextoEstirado, then " · "): the first step reckoned from where the
// sliders stand, every other from the step before, by the channels' rules. It is worked out again
// on each edit and when the channels' rules change (CanalesCambiados).
//
// Selecting a step by hand moves the sliders to it and sends its pose in one "T" (nothing is sent
// while "No enviar la posicion con el fader" is set). A step past a channel's limits is one box,
// and nothing moves.
//
// "Reproducir" plays from the selected step to the end; "Repetir" from it to the end and then the
// whole list, again and again. The player (poses::Reproductor) paces the "T" messages at what the
// line carries and gives each its step's pose exactly; meanwhile the sliders follow the motion
// without sending, the selected row follows the step, the main window is busy, and the handler
// waits in the event loop. "Detener", Escape, any edit of the list (Ctrl+Z too), a row selected by
// the user, a slider moved by the user, closing either window and a link failure (one box) stop
// it at once: the message in flight leaves whole and nothing follows it. "Abrir..." and the saves
// wait until it has stopped. A sequence with a step past a channel's limits is refused whole (one
// box naming the channel, its limit and the step) and nothing is sent.
//
// Files: "Abrir...", "Guardar..." and "Guardar como..." read and write the sequence format with
// every pose inside the file (one file carries the motion); a file with a step past a channel's
// limits is refused on opening. Unsaved changes are asked about (Sí / No / Cancelar) before
// opening another file and before either window closes. The folder of the last file opened or
// saved is kept in the settings (key kClaveCarpetaSecuencias), for the next chooser.
//
// "Grabar" (Ctrl+G) starts a take (Principal::IniciarToma): from then on every move of the servos,
// whatever makes it, is recorded until "Detener" or Escape ends it, and the take's steps ("Toma
// N · k") go after the selected step, taken back whole by one Ctrl+Z. While it records, the
// title says so, and the window neither plays nor edits: "Reproducir", "Repetir", "Abrir...",
// every edit of the list and Ctrl+Z are refused (their buttons disabled); selecting a row still
// previews it, and that move is recorded like any other. "Grabar" is refused while a playback
// runs. Closing the window ends the take first (its steps then count as unsaved changes).
//
// Principal owns it while it is open (one at a time) and tells it of slider moves and the end of
// the program.
class VentanaSecuencia {
 public:
  explicit VentanaSecuencia(Principal& principal);
  ~VentanaSecuencia();
  VentanaSecuencia(const VentanaSecuencia&) = delete;
  VentanaSecuencia& operator=(const VentanaSecuencia&) = delete;

  // The load: binds the window to its controls; the list starts empty and saved.
  void Form_Load(VistaSecuencia& vista);

  void LstPasos_Click(int fila);  // the user selected row `fila`
  // The user ended an in-place edit of a cell of row `fila` with `texto`.
  void LstPasos_Editado(int fila, CampoPaso campo, const std::string& texto);
  void CmdAnadir_Click();
  void CmdActualizar_Click();
  void CmdQuitar_Click();
  void CmdSubir_Click();
  void CmdBajar_Click();
  void CmdReproducir_Click();
  void CmdRepetir_Click();
  void CmdDetener_Click();
  void CmdAbrir_Click();
  void CmdGuardar_Click();
  void CmdGuardarComo_Click();
  void CmdGrabar_Click();  // also Ctrl+G
  // The button `boton`, as its handler above: what both front ends call on a click.
  void Pulsar(BotonSecuencia boton);
  void Deshacer();  // Ctrl+Z
  void Escape();    // stops a playback; the window stays
  // The close box: stops a playback, asks about unsaved changes; when the user does not cancel,
  // the window closes (VistaSecuencia::Cerrar) and true comes back.
  bool QueryUnload();

  // From the main window: the user moved a slider; the main window is about to close (asks about
  // unsaved changes: false when the user cancelled); the program is closing (the window goes,
  // whatever it was doing, asking nothing).
  void DeslizadorMovido();
  // The channels' names or limits changed: the rows say again what each step takes.
  void CanalesCambiados();
  // From the main window: a take began or ended (whoever started it); TomaTerminada inserts the
  // take's steps, if any, after the selected step as one edit.
  void TomaCambiada();
  void TomaTerminada(const poses::Secuencia& toma);
  // Stops a playback, not a take (a request from outside to stop playing).
  void DetenerReproduccion() { Detener(); }
  bool AntesDeCerrarPrincipal();
  void Cerrar();

  // Whether one of its handlers is still running (in a wait that processes events).
  bool EnUso() const { return enUso_ > 0; }
  bool Abierta() const { return vista_ != nullptr; }
  bool Reproduciendo() const { return reproductor_ != nullptr; }
  const poses::Secuencia& Secuencia() const { return secuencia_; }
  int Seleccion() const { return seleccion_; }
  // The file the list was last opened from or saved to (UTF-8); empty: none yet.
  const std::string& Archivo() const { return archivo_; }
  bool Cambiada() const { return cambiada_; }

 private:
  class Uso;
  // An edit as Ctrl+Z takes it back: what it changed, with the part of the step it replaced
  // (moved out of the list, never copied).
  enum class Cambio {
    Anadido,
    Quitado,
    Intercambiado,
    Posiciones,
    Nombre,
    Duracion,
    Movimiento,
    Toma
  };
  struct Deshecho {
    Cambio cambio = Cambio::Anadido;
    std::size_t paso = 0;   // the step it touched; Intercambiado: the first of the two
    std::size_t pasos = 1;  // Toma: the steps added from `paso` on
    poses::PasoSecuencia antes{};
    int seleccion = -1;
    bool cambiada = false;
    std::size_t Bytes() const;
  };

  // Every edit goes through here: it stops a playback, changes the list (`cambio` fills in what
  // takes it back, false when nothing changed), keeps that for Ctrl+Z and shows the list.
  template <typename F>
  void Editar(F&& cambio);
  void Detener();
  void Reproducir(bool repetir);
  // Sliders to step `fila`, and its "T" unless Check1 is set.
  void Previsualizar(int fila);
  // The 28 thumbs, as a step takes them.
  links::Posiciones Deslizadores() const;
  void MostrarLista();
  void MostrarBotones();
  void MostrarTitulo();
  // Sí saves (false when that did not happen), No drops, Cancelar: false.
  bool ConfirmarPerder();
  bool GuardarEn(const std::string& ruta);
  std::string Carpeta() const;
  void RecordarCarpeta(const std::string& ruta);
  void CerrarVista();

  Principal& principal_;
  VistaSecuencia* vista_ = nullptr;
  poses::Secuencia secuencia_;
  int seleccion_ = -1;
  std::string archivo_;
  bool cambiada_ = false;
  std::deque<Deshecho> deshacer_;
  std::size_t bytesDeshacer_ = 0;
  // The player while it plays, and whether it was told to stop.
  poses::Reproductor* reproductor_ = nullptr;
  bool detenida_ = false;
  int enUso_ = 0;
};

}  // namespace ktz::panel
