#pragma once

#include "panel/principal.h"
#include "panel/vista_puerto.h"

namespace ktz::panel {

// The serial settings dialog's behaviour: it shows the port and speed held in memory; "Aceptar"
// saves both, tells the controller its new speed, re-opens the link in use and has the main window
// read the sliders again, then closes the dialog. Made afresh for each opening.
//
// While "Aceptar" runs (its waits process events) both buttons are disabled, the main window is
// busy, and neither button nor the close box acts.
class DialogoPuerto {
 public:
  explicit DialogoPuerto(Principal& principal) : principal_(principal) {}
  DialogoPuerto(const DialogoPuerto&) = delete;
  DialogoPuerto& operator=(const DialogoPuerto&) = delete;

  // The load: binds the dialog to its controls and fills the lists.
  void Form_Load(VistaPuerto& vista);
  void Command1_Click();  // "Aceptar"
  void Command2_Click();  // "Cancelar"
  // Asked before the close box closes the dialog (which then acts like "Cancelar"): false while
  // "Aceptar" runs, and the dialog stays.
  bool QueryUnload() const { return !aceptando_; }

 private:
  Principal& principal_;
  VistaPuerto* vista_ = nullptr;
  bool aceptando_ = false;
};

}  // namespace ktz::panel
