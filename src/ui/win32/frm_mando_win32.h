#pragma once

#include <windows.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "panel/ventana_mando.h"
#include "panel/vista_mando.h"
#include "ui/win32/formulario_win32.h"

namespace ktz::win32 {

// The game controllers' window on Win32 controls, laid out from the core's table: a tool window
// owned by the main window and not modal. Two list views, a drop-down list of channels, a check
// box and three buttons; Escape and the close box act as "Cerrar". What they do is
// panel::VentanaMando's.
//
// Closing (Cerrar) only hides the window: its owner destroys it once no handler of it is running,
// when `alCerrar` has been called (as the channels window).
class FrmMandoWin32 : public panel::VistaMando {
 public:
  using AlCerrar = std::function<void(FrmMandoWin32&)>;
  FrmMandoWin32(panel::VentanaMando& logica, HWND propietario, AlCerrar alCerrar);
  FrmMandoWin32(const FrmMandoWin32&) = delete;
  FrmMandoWin32& operator=(const FrmMandoWin32&) = delete;

  // Runs the window's load and shows it. Returns at once.
  void Abrir();
  void Levantar();
  bool Cerrada() const { return cerrada_; }
  bool EnUso() const { return atendiendo_ > 0; }
  void AvisarOtraVez() { avisada_ = false; }

  const FormularioWin32& Formulario() const { return formulario_; }
  HWND Ventana() const { return formulario_.Ventana(); }
  // The lines a list view shows now.
  std::vector<std::string> Lineas(const char* lista) const;

  // panel::VistaMando.
  void FijarMandos(const std::vector<std::string>& lineas) override;
  void FijarAsignaciones(const std::vector<std::string>& lineas) override;
  std::optional<int> AsignacionElegida() const override;
  void FijarCanales(const std::vector<std::string>& nombres) override;
  int CanalElegido() const override;
  void ElegirCanal(int canal) override;
  bool InvertidoMarcado() const override;
  void FijarEstado(const std::string& texto) override;
  void FijarTextoAprender(const std::string& texto) override;
  void Cerrar() override;

 private:
  std::optional<LRESULT> Procesar(UINT mensaje, WPARAM w, LPARAM l);
  std::optional<LRESULT> Atender(UINT mensaje, WPARAM w, LPARAM l);
  void Llenar(const char* lista, const std::vector<std::string>& lineas);
  void AvisarSiCerrada();

  panel::VentanaMando& logica_;
  AlCerrar alCerrar_;
  bool cerrada_ = false;
  bool avisada_ = false;
  int atendiendo_ = 0;
  // Last: its window's creation already runs the handlers, which read the members above.
  FormularioWin32 formulario_;
};

}  // namespace ktz::win32
