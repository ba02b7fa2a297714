#pragma once

#include <array>
#include <optional>
#include <string>

#include "links/canales.h"
#include "panel/vista_canales.h"
#include "protocol/comandos.h"

namespace ktz::panel {

class Principal;

// The channels window's behaviour: one row per channel with its name, its limits, the position
// its slider stands at and, over USB, the board's two PWM parameters.
//
// Load: the rows show the channels' settings in force; over USB the PWM cells are read from the
// board ("Q", "R"; a board that answers nothing costs three reads, not fifty-six, and one box);
// over RS-232 the PWM columns are disabled with a tooltip saying why.
//
// "Tomar posición" puts the slider position of the row of the current Minimo or Maximo cell in
// that cell, so a user finds a joint's limits by moving it with its slider.
//
// "Aceptar" checks every row first: a limit that is not a whole number in 1..255, a minimum above
// its maximum, a PWM value outside 0..255 or a name the tool could not tell apart (empty is fine)
// is one box naming the channel and the column, the cell is pointed at, and nothing is written
// anywhere. Otherwise it writes section "Canales" of the settings at once, sends "O"/"N" for the
// PWM values the user changed only, gives the main window the new limits (a slider past its new
// limit stops at it and sends nothing) and closes. "Cancelar" and the close box change nothing.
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
  void Cancelar_Click();  // "Cancelar" and the close box

  // From the main window: a slider's position changed; the link in use changed (the PWM cells
  // are read again, or disabled over RS-232).
  void PosicionCambiada(int canal, int posicion);
  void EnlaceCambiado();

 private:
  Principal& principal_;
  VistaCanales* vista_ = nullptr;
  bool aceptando_ = false;
  // The PWM values as read from the board; none where the read failed or over RS-232.
  std::array<std::optional<int>, protocol::kCanales> inicioLeido_{};
  std::array<std::optional<int>, protocol::kCanales> anchoLeido_{};
};

}  // namespace ktz::panel
