#pragma once

#include <windows.h>

#include <optional>
#include <string>

#include "anfitrion/eventos.h"
#include "panel/dialogo_puerto.h"
#include "panel/vista_puerto.h"
#include "ui/win32/formulario_win32.h"

namespace ktz::win32 {

// The serial settings dialog on Win32 controls: a tool window owned by the main window, modal (the
// owner is disabled while it is open), laid out from the core's table. Enter presses "Aceptar",
// the default button; Escape does nothing; the close box acts like "Cancelar" unless "Aceptar" is
// running. What the buttons do is panel::DialogoPuerto's.
class FrmPuertoWin32 : public panel::VistaPuerto {
 public:
  // Builds the controls and runs the dialog's load.
  FrmPuertoWin32(panel::DialogoPuerto& logica, HWND propietario, anfitrion::Eventos& eventos);
  ~FrmPuertoWin32() override;

  // Shows the dialog and processes events until it closes or the program is closing.
  void Ejecutar();

  const FormularioWin32& Formulario() const { return formulario_; }
  HWND Ventana() const { return formulario_.Ventana(); }
  // How it closed: accepted, cancelled, or not yet.
  std::optional<bool> Resultado() const { return resultado_; }

  // panel::VistaPuerto.
  void VaciarPuertos() override;
  void AgregarPuerto(const std::string& texto, const std::string& dispositivo) override;
  void VaciarVelocidades() override;
  void AgregarVelocidad(const std::string& texto) override;
  void SeleccionarPuerto(int posicion) override;
  int PuertoSeleccionado() const override;
  void SeleccionarVelocidad(int posicion) override;
  int VelocidadSeleccionada() const override;
  std::string TextoVelocidad() const override;
  void HabilitarBotones(bool habilitados) override;
  void Cerrar(bool aceptado) override;

 private:
  std::optional<LRESULT> Procesar(UINT mensaje, WPARAM w, LPARAM l);

  panel::DialogoPuerto& logica_;
  HWND propietario_;
  anfitrion::Eventos& eventos_;
  FormularioWin32 formulario_;
  HWND puertos_;
  HWND velocidades_;
  std::optional<bool> resultado_;
};

}  // namespace ktz::win32
