#pragma once

#include <windows.h>

#include <functional>
#include <utility>

#include "panel/disposicion.h"
#include "ui/win32/formulario_win32.h"

namespace ktz::win32 {

// What the main window's tool windows (channels, sequence, game controllers) share: their form,
// owned by the main window and not modal; the count of their handlers on the stack (a wait inside
// one processes events, so the window can be closed under it); and closing, which only hides the
// form: the owner destroys the window once no handler of it is running, when `alCerrar` has been
// called.
//
// The form is made here, so before any member of the window built on this; its messages reach the
// window's handler from Conectar on, which the window calls once its members are set.
class VentanaHijaWin32 {
 public:
  VentanaHijaWin32(const VentanaHijaWin32&) = delete;
  VentanaHijaWin32& operator=(const VentanaHijaWin32&) = delete;

  // Brings the open window to the front.
  void Levantar();
  bool Cerrada() const { return cerrada_; }
  // Whether a handler of this window is running (a wait inside it processes events).
  bool EnUso() const { return atendiendo_ > 0; }
  // Calls `alCerrar` once more when the running handlers return.
  void AvisarOtraVez() { avisada_ = false; }

  const FormularioWin32& Formulario() const { return formulario_; }
  HWND Ventana() const { return formulario_.Ventana(); }

 protected:
  // Builds the form from `tabla`, titled as it says; nothing reaches the window until Conectar.
  // `alCerrar` is called once, after CerrarVentana, when no handler of this window is on the stack
  // (at once when the close comes from elsewhere). It must not destroy the window then and there:
  // the call returns through it.
  VentanaHijaWin32(const panel::Formulario& tabla, HWND propietario,
                   std::function<void()> alCerrar);
  // The same, for an `alCerrar` that is handed the window (`ventana`, this part of it).
  template <typename Ventana>
  VentanaHijaWin32(const panel::Formulario& tabla, HWND propietario, Ventana& ventana,
                   std::function<void(Ventana&)> alCerrar)
      : VentanaHijaWin32(tabla, propietario, [&ventana, alCerrar = std::move(alCerrar)] {
          if (alCerrar) alCerrar(ventana);
        }) {}
  ~VentanaHijaWin32() = default;

  // From now on the form's messages that it does not handle itself go to `atender`, each call a
  // handler on the stack.
  void Conectar(FormularioWin32::Procesador atender);
  // Runs the window's load (`cargar`, a handler: it may wait on the board or show a box) and shows
  // the window beside the main one's sliders, unless it was closed meanwhile. Returns at once.
  void CargarYMostrar(const std::function<void()>& cargar);
  // Closes the window once: `alCerrarse` runs (already closed), the form hides, and the owner hears
  // of it when no handler is running.
  void CerrarVentana(const std::function<void()>& alCerrarse = {});
  // The button a click notification from `control` stands for: that button, but Enter (a click of
  // the default button) on another button means that one, as a dialog has it; a click gives the
  // clicked button the focus first. Null for a control of another window.
  const panel::Control* BotonPulsado(HWND control) const;

  // A handler of this window on the stack for its scope (a subclassed control's, a key the
  // program's filter hands over); the last one out tells the owner of a close.
  class Atendiendo {
   public:
    explicit Atendiendo(VentanaHijaWin32& ventana) : ventana_(ventana) { ++ventana_.atendiendo_; }
    ~Atendiendo() {
      --ventana_.atendiendo_;
      ventana_.AvisarSiCerrada();
    }
    Atendiendo(const Atendiendo&) = delete;
    Atendiendo& operator=(const Atendiendo&) = delete;

   private:
    VentanaHijaWin32& ventana_;
  };

 private:
  void AvisarSiCerrada();

  std::function<void()> alCerrar_;
  FormularioWin32::Procesador atender_;
  bool cerrada_ = false;
  bool avisada_ = false;
  int atendiendo_ = 0;  // handlers of this window on the stack
  // Last: its window's creation already sends it messages, which read the members above.
  FormularioWin32 formulario_;
};

}  // namespace ktz::win32
