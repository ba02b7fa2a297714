#pragma once

#include <windows.h>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "panel/disposicion.h"

namespace ktz::win32 {

// A form's top-level window and its controls, built from its layout table: the caption, the
// border, the client size and every control's place and size scaled from twips to the system's
// dots per inch; fonts, alignment, background colours, pictures and the icon from the resources;
// the keyboard focus order (the controls are made in that order, so the dialog manager's Tab
// follows it), the default button and the control that holds the focus. What a control does is
// the owner's: every message the form does not handle itself goes to `procesar`, and whatever that
// does not handle to the system.
class FormularioWin32 {
 public:
  using Procesador = std::function<std::optional<LRESULT>(UINT, WPARAM, LPARAM)>;

  // Throws anfitrion::Falla when the window cannot be made. `propietario` owns a dialog (no
  // taskbar entry, always above it); null for a main window.
  FormularioWin32(const panel::Formulario& formulario, HWND propietario, const std::string& titulo,
                  Procesador procesar);
  ~FormularioWin32();
  FormularioWin32(const FormularioWin32&) = delete;
  FormularioWin32& operator=(const FormularioWin32&) = delete;

  HWND Ventana() const { return ventana_; }
  // The control `nombre` (member `indice` of an array); throws std::out_of_range for none.
  HWND Control(std::string_view nombre, int indice = -1) const;
  // The table entry of a control of this form; null for any other window.
  const panel::Control* De(HWND control) const;
  const panel::Formulario& Tabla() const { return formulario_; }

  // Twips to pixels at the system's dots per inch (96: 15 twips a pixel).
  int Pixeles(int twips) const;
  int Dpi() const { return dpi_; }

  // Shows the window, centred on its screen the first time (unless Colocar placed it), with the
  // focus on the form's first control.
  void Mostrar();
  // Puts the window's top left corner at `x`, `y` (screen coordinates).
  void Colocar(int x, int y);
  // Puts the window beside `principal` (a shown window), as panel::LugarJunto says: its sliders
  // are its scroll bar controls. Nothing when `principal` is not shown.
  void ColocarJunto(HWND principal);
  void Ocultar();

 private:
  static LRESULT CALLBACK Procedimiento(HWND ventana, UINT mensaje, WPARAM w, LPARAM l);
  LRESULT Atender(UINT mensaje, WPARAM w, LPARAM l);
  void CrearControles();
  HWND CrearControl(const panel::Control& c, bool iniciaGrupo, int id);
  HFONT Fuente(const panel::Fuente& fuente);
  void Centrar();

  const panel::Formulario& formulario_;
  Procesador procesar_;
  int dpi_ = 96;
  HWND ventana_ = nullptr;
  std::vector<std::pair<const panel::Control*, HWND>> controles_;
  std::map<std::pair<std::string_view, double>, HFONT> fuentes_;
  std::map<HWND, std::pair<COLORREF, HBRUSH>> fondos_;
  std::map<HWND, HBITMAP> imagenes_;
  HICON icono_ = nullptr;
  HICON iconoPequeno_ = nullptr;
  HWND foco_ = nullptr;  // the control that had the focus when the window was left
  bool mostrado_ = false;
  bool colocado_ = false;
};

// Keyboard navigation for the forms (Tab, Enter on the default button, arrows in a group) as
// dialogs have it: true when `mensaje` was for one of them and has been handled. For the event
// layer's message filter.
bool NavegarFormularios(MSG& mensaje);

// While true every form shows the busy pointer (the arrow with an hourglass: the program works
// and the sliders still answer).
void MostrarCursorOcupado(bool ocupado);

}  // namespace ktz::win32
