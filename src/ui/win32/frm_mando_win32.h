#pragma once

#include <windows.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "panel/ventana_mando.h"
#include "panel/vista_mando.h"
#include "ui/win32/formulario_win32.h"
#include "ui/win32/ventana_hija_win32.h"

namespace ktz::win32 {

// The game controllers' window on Win32 controls, laid out from the core's table: a tool window
// owned by the main window and not modal. Two list views, a drop-down list of channels, a check
// box and three buttons; Escape and the close box act as "Cerrar". What they do is
// panel::VentanaMando's. Closing (Cerrar) as VentanaHijaWin32 says.
class FrmMandoWin32 : public panel::VistaMando, public VentanaHijaWin32 {
 public:
  using AlCerrar = std::function<void(FrmMandoWin32&)>;
  FrmMandoWin32(panel::VentanaMando& logica, HWND propietario, AlCerrar alCerrar);
  FrmMandoWin32(const FrmMandoWin32&) = delete;
  FrmMandoWin32& operator=(const FrmMandoWin32&) = delete;

  // Runs the window's load and shows it. Returns at once.
  void Abrir();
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
  std::optional<LRESULT> Atender(UINT mensaje, WPARAM w, LPARAM l);
  void Llenar(const char* lista, const std::vector<std::string>& lineas);

  panel::VentanaMando& logica_;
};

}  // namespace ktz::win32
