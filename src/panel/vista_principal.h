#pragma once

#include <string>

namespace ktz::panel {

class DialogoCanales;
class DialogoPuerto;
class VentanaSecuencia;
class VentanaMando;

// What the main window's behaviour (Principal) needs of its controls; each front end implements it
// over its own widgets, laid out from FormularioPrincipal(). Indices are those of the control
// arrays: a slider's index is its channel, 0 to 27; Option1(0) is "USB", Option1(1) "RS232".
//
// Notifications go the other way: the front end calls Principal's handlers when the user acts
// (VS1_Change, Option1_Click, Command1_Click..., Form_Unload). Before the window closes by its
// close box the front end asks Principal::QueryUnload, and keeps the window open when it says no.
// Every call runs on the user-interface thread; a handler may run inside another one's wait.
class VistaPrincipal {
 public:
  virtual ~VistaPrincipal() = default;

  // Slider VS1(indice): each its own range, the channel's limits. The minimum stands at the top;
  // arrows and trough move by 1.
  virtual void FijarRango(int indice, int minimo, int maximo) = 0;
  // Shows the value Principal decided (a refresh, a pose, a playback, a script's move), inside the
  // range. The front end raises no notification for it, nor for a range that moves the value:
  // Principal has done what the move calls for and knows the value already. Notifications report
  // only what the user does.
  virtual void FijarValor(int indice, int valor) = 0;
  // Where the thumb stands: during a drag, the position its last scroll notification reported;
  // otherwise the value. Principal reads it only in the slider's notification.
  virtual int Posicion(int indice) const = 0;

  // Lval(indice), the value label above the slider, and LNum(indice), the number label below it.
  virtual void FijarTextoValor(int indice, const std::string& texto) = 0;
  virtual void FijarTextoNumero(int indice, const std::string& texto) = 0;
  // The channel's name, as the tooltip of VS1(indice) and LNum(indice); empty: no tooltip.
  virtual void FijarNombreCanal(int indice, const std::string& nombre) = 0;

  // Check1, "No enviar la posicion con el fader".
  virtual bool Check1Marcado() const = 0;

  // Selects Option1(indice) by program, clearing the other. The front end need not raise the
  // click notification for it; if it does, Principal ignores it while loading.
  virtual void SeleccionarOpcion(int indice) = 0;
  virtual bool OpcionSeleccionada(int indice) const = 0;

  // Busy: the three buttons and both option buttons disabled and the busy pointer shown while
  // true; the sliders and the check box stay live. Called only on a change, never twice alike.
  virtual void MostrarOcupado(bool ocupado) = 0;
  // A paced move (a ramp) runs: its value labels change about 30 times a second until false. A
  // front end whose labels cost much to repaint may show them less often meanwhile, as long as it
  // shows each one's last text once false comes. Called only on a change.
  virtual void MostrarEnMarcha(bool) {}

  // Makes the window visible, centred on the screen the first time, without waiting.
  virtual void Mostrar() = 0;

  // Shows the serial settings dialog modally, bound to `dialogo`: the front end builds the
  // dialog's controls from FormularioPuerto(), runs dialogo.Form_Load(its view), forwards the
  // dialog's clicks and close box to `dialogo`, and returns when the dialog has closed.
  virtual void MostrarDialogoPuerto(DialogoPuerto& dialogo) = 0;

  // Shows the channels window, not modal, bound to `dialogo`: the front end builds it from
  // FormularioCanales(), runs dialogo.Form_Load(its view), shows it and returns at once. When its
  // window is already open it is raised instead, and nothing more. Once the window is gone (it
  // closed itself through VistaCanales::Cerrar) the front end calls Principal::CanalesCerrados.
  virtual void MostrarCanales(DialogoCanales& dialogo) = 0;

  // Shows the sequence window, not modal, bound to `ventana`, as MostrarCanales does: built from
  // FormularioSecuencia() (its list's columns from ColumnasPasos()), ventana.Form_Load(its view),
  // shown, and back at once; raised when already open. Once the window is gone (it closed itself
  // through VistaSecuencia::Cerrar) the front end calls Principal::SecuenciaCerrada.
  virtual void MostrarSecuencia(VentanaSecuencia& ventana) = 0;

  // Shows the game controllers' window, not modal, bound to `ventana`, as MostrarCanales does:
  // built from FormularioMando(), ventana.Form_Load(its view), shown, and back at once; raised
  // when already open. Once the window is gone the front end calls Principal::MandoCerrado. A
  // view with no windows (a panel served without a display) shows nothing.
  virtual void MostrarMando(VentanaMando&) {}
};

}  // namespace ktz::panel
