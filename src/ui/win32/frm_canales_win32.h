#pragma once

#include <windows.h>

#include <functional>
#include <optional>
#include <string>

#include "panel/dialogo_canales.h"
#include "panel/vista_canales.h"
#include "ui/win32/formulario_win32.h"
#include "ui/win32/ventana_hija_win32.h"

namespace ktz::win32 {

// The channels window on Win32 controls, laid out from the core's table: a tool window owned by
// the main window and not modal, so the sliders stay live beside it. An edit box per cell; Tab
// runs through the table's order, Enter presses the focused button or else "Aceptar", Escape and
// the close box act as "Cancelar" (the event layer's filter gives it the dialogs' keys). What the
// buttons do is panel::DialogoCanales's. Closing (Cerrar) as VentanaHijaWin32 says.
class FrmCanalesWin32 : public panel::VistaCanales, public VentanaHijaWin32 {
 public:
  using AlCerrar = std::function<void(FrmCanalesWin32&)>;
  // Builds the controls; nothing runs until Abrir. `alCerrar` as VentanaHijaWin32 has it.
  FrmCanalesWin32(panel::DialogoCanales& logica, HWND propietario, AlCerrar alCerrar);
  ~FrmCanalesWin32() override;
  FrmCanalesWin32(const FrmCanalesWin32&) = delete;
  FrmCanalesWin32& operator=(const FrmCanalesWin32&) = delete;

  // Runs the window's load and shows it, unless it was closed meanwhile. Returns at once.
  void Abrir();

  // The edit box of `celda`.
  HWND Caja(const panel::Celda& celda) const;
  // The tooltip window of the disabled PWM cells (why each is off); none until one was.
  HWND Consejos() const { return consejos_; }

  // panel::VistaCanales.
  void FijarCelda(const panel::Celda& celda, const std::string& texto) override;
  std::string TextoCelda(const panel::Celda& celda) const override;
  void FijarPosicion(int canal, const std::string& texto) override;
  void HabilitarPwm(bool habilitadas, const std::string& motivo) override;
  void HabilitarCelda(const panel::Celda& celda, bool habilitada) override;
  std::optional<panel::Celda> CeldaActual() const override;
  void SenalarCelda(const panel::Celda& celda) override;
  void HabilitarBotones(bool habilitados) override;
  void Cerrar() override;

 private:
  std::optional<LRESULT> Atender(UINT mensaje, WPARAM w, LPARAM l);
  // The cell of an edit box of this window; none for any other window.
  std::optional<panel::Celda> CeldaDe(HWND control) const;
  void Pulsar(const panel::Control& boton);
  // The tip of a PWM cell, saying why it is disabled; none when `texto` is empty.
  void FijarConsejo(const panel::Celda& celda, const std::string& texto);

  panel::DialogoCanales& logica_;
  std::optional<panel::Celda> celdaActual_;
  HWND consejos_ = nullptr;
  HWND focoBoton_ = nullptr;  // the button that had the focus when the buttons were disabled
};

}  // namespace ktz::win32
