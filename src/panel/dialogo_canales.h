#pragma once

#include <array>
#include <optional>
#include <string>

#include "links/canales.h"
#include "panel/vista_canales.h"
#include "protocol/comandos.h"

namespace ktz::panel {

class Principal;

// The longest channel name, in characters.
inline constexpr int kLargoMaximoNombre = 32;

// The channels window's behaviour: one row per channel with its name, its limits, its speed and
// acceleration (empty: none), the position its servo stands at ("?" until the panel knows it) and,
// over USB, the board's two PWM parameters.
//
// Load: the rows show the channels' settings in force; over USB the PWM cells are read from the
// board ("Q", "R"; a board that answers nothing costs three reads, not fifty-six, and one box);
// over RS-232 the PWM columns are disabled with a tooltip saying why. While the reads run the
// main window is busy and the window's buttons are off.
//
// "Tomar posición" puts the slider position of the row of the current Minimo or Maximo cell in
// that cell, so a user finds a joint's limits by moving it with its slider.
//
// "Aceptar" checks every row first: a limit that is not a whole number in 1..255, a minimum above
// its maximum, a speed not empty nor a whole number in 1..2550, an acceleration not empty nor one
// in 1..65535, a PWM value outside 0..255 or a name the tool could not tell apart (empty is fine)
// is one box naming the channel and the column, the cell is pointed at, and nothing is written
// anywhere. Otherwise it writes section "Canales" of the settings at once (the keys whose values
// changed, in one write: all or none), sends "O"/"N" for the PWM values the user changed only,
// gives the main window the new limits (a slider past its new limit stops at it and sends
// nothing) and closes. "Cancelar" and the close box change nothing.
//
// Principal owns it while it is open (one at a time) and tells it when a slider moves and when
// the link changes.
class DialogoCanales {
 public:
  explicit DialogoCanales(Principal& principal) : principal_(principal) {}
  DialogoCanales(const DialogoCanales&) = delete;
  DialogoCanales& operator=(const DialogoCanales&) = delete;

  // The load: binds the window to its controls and fills the rows.
  void Form_Load(VistaCanales& vista);
  void TomarPosicion();   // "Tomar posición"
  void Aceptar_Click();   // "Aceptar"
  void Cancelar_Click();  // "Cancelar", Escape and the close box; nothing while "Aceptar" runs
  // Asked before the close box closes the window: false while "Aceptar" runs.
  bool QueryUnload() const { return !aceptando_; }

  // From the main window: a slider's position changed; the link in use changed (the PWM cells
  // are read again, or disabled over RS-232); the program is closing (the window goes, whatever
  // it was doing).
  void PosicionCambiada(int canal);
  void EnlaceCambiado();
  void Cerrar();

  // Whether one of its handlers is still running (in a wait that processes events).
  bool EnUso() const { return enUso_ > 0; }
  bool Abierto() const { return vista_ != nullptr; }

 private:
  class Uso;
  // What the cells hold once every one passed: the channels' settings and the PWM values of the
  // cells that were read.
  struct Valores;
  // Reads or disables the PWM cells for the link in use.
  void LeerPwm();
  // Checks every cell; a refused one is shown and pointed at.
  std::optional<Valores> Comprobar();
  // Writes the settings keys that changed; false when the file could not be written.
  bool GuardarAjustes(const links::AjustesCanales& nuevos);
  // "O"/"N" for the values that differ from those read.
  void EnviarPwm(const Valores& valores);
  void CerrarVista();

  Principal& principal_;
  VistaCanales* vista_ = nullptr;
  bool aceptando_ = false;
  bool leyendo_ = false;
  int enUso_ = 0;
  // The PWM values as read from the board; none where the read failed or over RS-232.
  std::array<std::optional<int>, protocol::kCanales> inicioLeido_{};
  std::array<std::optional<int>, protocol::kCanales> anchoLeido_{};
};

}  // namespace ktz::panel
