#pragma once

#include <optional>
#include <string>

namespace ktz::panel {

class DialogoCanales;

// The editable columns of the channels window, one row per channel.
// Velocidad and Aceleracion come last so the earlier ones keep their numbers; empty is no limit.
enum class ColumnaCanal { Nombre, Minimo, Maximo, InicioPwm, AnchoPwm, Velocidad, Aceleracion };

struct Celda {
  int canal;  // 0..27
  ColumnaCanal columna;
  bool operator==(const Celda&) const = default;
};

// What the channels window's behaviour (DialogoCanales) needs of its controls; each front end
// implements it over its own widgets, laid out from FormularioCanales(). The window is not modal:
// the main window's sliders stay live beside it.
//
// The front end forwards "Tomar posición" to DialogoCanales::TomarPosicion, "Aceptar" to
// Aceptar_Click, "Cancelar" and the close box to Cancelar_Click.
class VistaCanales {
 public:
  virtual ~VistaCanales() = default;

  // The text of an edit box of row `celda.canal`.
  virtual void FijarCelda(const Celda& celda, const std::string& texto) = 0;
  virtual std::string TextoCelda(const Celda& celda) const = 0;
  // The row's position label: where the channel's servo stands as far as the panel knows; "?" when
  // it never knew (its first move goes at once, not paced).
  virtual void FijarPosicion(int canal, const std::string& texto) = 0;

  // Both PWM columns of every row enabled, or disabled with `motivo` as their tooltip.
  virtual void HabilitarPwm(bool habilitadas, const std::string& motivo) = 0;
  // One PWM cell disabled and empty (its read failed), or enabled again.
  virtual void HabilitarCelda(const Celda& celda, bool habilitada) = 0;

  // The edit box that last had the keyboard focus in this window, if any: "Tomar posición"
  // takes the focus from it when clicked.
  virtual std::optional<Celda> CeldaActual() const = 0;
  // Gives `celda` the keyboard focus with its text selected, so a refused value is in view.
  virtual void SenalarCelda(const Celda& celda) = 0;

  // The three buttons enabled or disabled (while "Aceptar" writes to the board).
  virtual void HabilitarBotones(bool habilitados) = 0;

  // Closes the window; the front end destroys it once control is back in its loop.
  virtual void Cerrar() = 0;
};

}  // namespace ktz::panel
