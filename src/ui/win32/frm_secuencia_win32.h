#pragma once

#include <windows.h>

#include <functional>
#include <optional>
#include <string>

#include "panel/ventana_secuencia.h"
#include "panel/vista_secuencia.h"
#include "ui/win32/formulario_win32.h"
#include "ui/win32/ventana_hija_win32.h"

namespace ktz::win32 {

// The sequence window on Win32 controls, laid out from the core's table: a tool window owned by
// the main window and not modal, so the sliders stay live beside it; it opens right of the main
// window (below it, or at the screen's right edge, when there is no room). The steps are a
// list-view control in report mode, its columns from the table. A double click on a name or a
// duration (or F2 on the selected row, for its name) opens an edit box over the cell: Enter or
// leaving it ends the edit, Escape drops it. A double click on the way of moving (or F3) opens a
// menu of its two choices at the cell. Ctrl+Z takes the last edit back (outside an edit box, which
// keeps its own); Escape outside an edit box stops a playback. What the buttons do is
// panel::VentanaSecuencia's. Closing (Cerrar) as VentanaHijaWin32 says.
class FrmSecuenciaWin32 : public panel::VistaSecuencia, public VentanaHijaWin32 {
 public:
  using AlCerrar = std::function<void(FrmSecuenciaWin32&)>;
  // Builds the controls; nothing runs until Abrir. `alCerrar` as VentanaHijaWin32 has it.
  FrmSecuenciaWin32(panel::VentanaSecuencia& logica, HWND propietario, AlCerrar alCerrar);
  ~FrmSecuenciaWin32() override;
  FrmSecuenciaWin32(const FrmSecuenciaWin32&) = delete;
  FrmSecuenciaWin32& operator=(const FrmSecuenciaWin32&) = delete;

  // Runs the window's load and shows it, unless it was closed meanwhile. Returns at once.
  void Abrir();

  HWND Lista() const { return lista_; }
  // The edit box over a cell while the user edits one; null otherwise.
  HWND Editor() const { return editor_; }

  // Ctrl+Z for a message to this window or its controls: true when `mensaje` was it and the edit
  // has been taken back. For the event layer's message filter, before the forms' navigation.
  bool TraducirAtajo(const MSG& mensaje);

  // Asks for a sequence file: its path in UTF-8, or nothing when the user cancels. The system's
  // file chooser unless a test puts another in its place.
  using SelectorArchivo = std::function<std::optional<std::string>(
      HWND propietario, bool guardar, const std::string& carpeta, const std::string& nombre)>;
  void FijarSelectorArchivo(SelectorArchivo selector) { selector_ = std::move(selector); }

  // panel::VistaSecuencia.
  void FijarPasos(const std::vector<panel::FilaPaso>& filas) override;
  void SeleccionarPaso(int fila) override;
  void HabilitarBoton(panel::BotonSecuencia boton, bool habilitado) override;
  void FijarTitulo(const std::string& titulo) override;
  std::optional<std::string> ElegirArchivoAbrir(const std::string& carpeta) override;
  std::optional<std::string> ElegirArchivoGuardar(const std::string& carpeta,
                                                  const std::string& nombre) override;
  panel::Respuesta Preguntar(const std::string& texto) override;
  void Cerrar() override;

 private:
  std::optional<LRESULT> Atender(UINT mensaje, WPARAM w, LPARAM l);
  void Pulsar(const panel::Control& boton);
  // The user's own selection: row `fila` to the behaviour; none selected: the behaviour's row
  // shown again.
  void SeleccionCambiada();
  // The cell's in-place edit: an edit box for text, a menu for a pick.
  void EditarCelda(int fila, int columna);
  void ElegirOpcion(int fila, int columna);
  // The edit box's text goes to the behaviour (`aceptar`) or is dropped; the box goes either way.
  void TerminarEdicion(bool aceptar);
  RECT RectanguloCelda(int fila, int columna) const;
  static LRESULT CALLBACK ProcEditor(HWND control, UINT mensaje, WPARAM w, LPARAM l, UINT_PTR id,
                                     DWORD_PTR datos);
  static LRESULT CALLBACK ProcLista(HWND control, UINT mensaje, WPARAM w, LPARAM l, UINT_PTR id,
                                    DWORD_PTR datos);

  panel::VentanaSecuencia& logica_;
  HWND lista_ = nullptr;
  HWND editor_ = nullptr;
  int filaEditada_ = -1;
  int columnaEditada_ = -1;
  SelectorArchivo selector_;
  // The list's selection is being set by program: its notifications are not the user's.
  int programando_ = 0;
};

}  // namespace ktz::win32
