#pragma once

#include <QString>
#include <map>
#include <string_view>

#include "panel/disposicion.h"

class QWidget;

namespace ktz::ui {

// The Qt name of a control: "Command1", or "VS1(4)" for a member of a control array.
QString NombreQt(std::string_view nombre, int indice = -1);

// A tooltip that shows `texto` (a name out of a file) as it is: Qt takes a tooltip that looks like
// HTML as HTML (an <img> it would load, from any path), so such a text goes escaped.
QString ConsejoPlano(std::string_view texto);

// The widgets of a form built on `ventana` from its layout table: the window's caption, fixed
// client size and font; every control with its place, size, caption, alignment, font and
// background; the default button; the keyboard focus order and the control that holds the focus.
// Pictures come from the resources under ":/ktz/". What a control does is left to the caller.
class FormularioQt {
 public:
  FormularioQt(QWidget& ventana, const panel::Formulario& formulario);

  template <typename T>
  T* Control(std::string_view nombre, int indice = -1) const {
    return static_cast<T*>(controles_.at(NombreQt(nombre, indice)));
  }

  // Sets the focus order and gives the focus to the form's first control; call once the caller
  // has finished its controls.
  void OrdenarFoco() const;

 private:
  const panel::Formulario& formulario_;
  std::map<QString, QWidget*> controles_;
};

}  // namespace ktz::ui
