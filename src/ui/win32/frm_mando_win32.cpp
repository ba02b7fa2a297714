/*
 * Win32 side of the controllers window: the constructor lays out the columns of its two list views
 * from the core's tables, Atender turns window messages into VentanaMando click calls, and the
 * VistaMando overrides push lines, channel names and texts into the named controls and read
 * selections back. Abrir runs the logic's Form_Load through CargarYMostrar. Closing is decided by
 * the logic: Escape, the close box and the close button all reach Cerrar_Click, and the logic
 * answers by calling Cerrar.
 */
#include "ui/win32/frm_mando_win32.h"

// After windows.h, which it needs.
#include <commctrl.h>

#include <utility>

#include "panel/disposicion.h"
#include "plataforma/win32/texto_win32.h"

namespace ktz::win32 {

namespace {
// Inserts one column per table entry, in table order, each as wide as its table width turned into
// pixels by the form; full-row select lets a click on any column select the whole row.
void Columnas(HWND lista, const FormularioWin32& formulario,
              std::span<const panel::ColumnaTabla> columnas) {
  SendMessageW(lista, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_FULLROWSELECT, LVS_EX_FULLROWSELECT);
  int indice = 0;
  for (const panel::ColumnaTabla& c : columnas) {
    std::wstring titulo = Utf16(std::string(c.titulo));
    LVCOLUMNW columna{};
    columna.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_SUBITEM;
    columna.cx = formulario.Pixeles(c.ancho);
    columna.pszText = titulo.data();
    columna.iSubItem = indice;
    SendMessageW(lista, LVM_INSERTCOLUMNW, static_cast<WPARAM>(indice),
                 reinterpret_cast<LPARAM>(&columna));
    ++indice;
  }
}
}  // namespace

FrmMandoWin32::FrmMandoWin32(panel::VentanaMando& logica, HWND propietario, AlCerrar alCerrar)
    : VentanaHijaWin32(panel::FormularioMando(), propietario, *this, std::move(alCerrar)),
      logica_(logica) {
  // Atender sees the window's messages from here on; its nullopt means a message is not handled
  // here.
  Conectar([this](UINT m, WPARAM w, LPARAM l) { return Atender(m, w, l); });
  Columnas(Formulario().Control("LstMandos"), Formulario(), panel::ColumnasMandos());
  Columnas(Formulario().Control("LstAsignaciones"), Formulario(), panel::ColumnasAsignaciones());
}

void FrmMandoWin32::Abrir() {
  CargarYMostrar([this] { logica_.Form_Load(*this); });
}

std::optional<LRESULT> FrmMandoWin32::Atender(UINT mensaje, WPARAM w, LPARAM l) {
  switch (mensaje) {
    case WM_COMMAND: {
      // Once the window is closed, no command reaches the logic.
      if (Cerrada()) return 0;
      if (LOWORD(w) == IDCANCEL) {  // Escape
        logica_.Cerrar_Click();
        return 0;
      }
      // Only button clicks go on; any other notification falls through to nullopt.
      if (HIWORD(w) != BN_CLICKED) break;
      const panel::Control* c = BotonPulsado(reinterpret_cast<HWND>(l));
      // A click from a control the form does not know is swallowed.
      if (c == nullptr) return 0;
      if (c->nombre == "CmdAprender") logica_.Aprender_Click();
      if (c->nombre == "CmdQuitar") logica_.Quitar_Click();
      if (c->nombre == "CmdCerrar") logica_.Cerrar_Click();
      return 0;
    }
    case WM_CLOSE:
      // Returning 0 without default handling keeps the window alive: only the logic closes it,
      // through Cerrar.
      if (!Cerrada()) logica_.Cerrar_Click();
      return 0;
    default:
      break;
  }
  return std::nullopt;
}

// Rebuilds the list and keeps the selection by position, not by text: row 3 selected before stays
// selected if the new list has at least 4 lines, and with 2 lines nothing is selected. Redraw is
// off during the rebuild and the list is repainted once at the end.
void FrmMandoWin32::Llenar(const char* nombre, const std::vector<std::string>& lineas) {
  HWND lista = Formulario().Control(nombre);
  const int elegida = static_cast<int>(
      SendMessageW(lista, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED));
  SendMessageW(lista, WM_SETREDRAW, FALSE, 0);
  SendMessageW(lista, LVM_DELETEALLITEMS, 0, 0);
  for (std::size_t i = 0; i < lineas.size(); ++i) {
    std::wstring texto = Utf16(lineas[i]);
    LVITEMW item{};
    item.mask = LVIF_TEXT;
    item.iItem = static_cast<int>(i);
    item.pszText = texto.data();
    SendMessageW(lista, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
  }
  if (elegida >= 0 && elegida < static_cast<int>(lineas.size())) {
    LVITEMW item{};
    item.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    item.state = LVIS_SELECTED | LVIS_FOCUSED;
    SendMessageW(lista, LVM_SETITEMSTATE, static_cast<WPARAM>(elegida),
                 reinterpret_cast<LPARAM>(&item));
  }
  SendMessageW(lista, WM_SETREDRAW, TRUE, 0);
  InvalidateRect(lista, nullptr, TRUE);
}

// Reads only the first column, into a 512-character buffer, so longer texts come back cut.
std::vector<std::string> FrmMandoWin32::Lineas(const char* nombre) const {
  HWND lista = Formulario().Control(nombre);
  std::vector<std::string> lineas;
  const int n = static_cast<int>(SendMessageW(lista, LVM_GETITEMCOUNT, 0, 0));
  for (int i = 0; i < n; ++i) {
    wchar_t texto[512] = {};
    LVITEMW item{};
    item.iSubItem = 0;
    item.pszText = texto;
    item.cchTextMax = 512;
    SendMessageW(lista, LVM_GETITEMTEXTW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&item));
    lineas.push_back(Utf8(texto));
  }
  return lineas;
}

void FrmMandoWin32::FijarMandos(const std::vector<std::string>& lineas) {
  Llenar("LstMandos", lineas);
}

void FrmMandoWin32::FijarAsignaciones(const std::vector<std::string>& lineas) {
  Llenar("LstAsignaciones", lineas);
}

// LVM_GETNEXTITEM gives -1 with no selected row, which becomes nullopt.
std::optional<int> FrmMandoWin32::AsignacionElegida() const {
  const int fila =
      static_cast<int>(SendMessageW(Formulario().Control("LstAsignaciones"), LVM_GETNEXTITEM,
                                    static_cast<WPARAM>(-1), LVNI_SELECTED));
  if (fila < 0) return std::nullopt;
  return fila;
}

void FrmMandoWin32::FijarCanales(const std::vector<std::string>& nombres) {
  HWND lista = Formulario().Control("CboCanal");
  SendMessageW(lista, CB_RESETCONTENT, 0, 0);
  for (const std::string& n : nombres) {
    // The temporary from Utf16 lives to the end of the statement, so the pointer is valid while
    // the message runs.
    SendMessageW(lista, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Utf16(n).c_str()));
  }
}

int FrmMandoWin32::CanalElegido() const {
  const auto i = SendMessageW(Formulario().Control("CboCanal"), CB_GETCURSEL, 0, 0);
  // With no channel selected this gives 0, the same as the first channel.
  return i == CB_ERR ? 0 : static_cast<int>(i);
}

void FrmMandoWin32::ElegirCanal(int canal) {
  SendMessageW(Formulario().Control("CboCanal"), CB_SETCURSEL, static_cast<WPARAM>(canal), 0);
}

bool FrmMandoWin32::InvertidoMarcado() const {
  return SendMessageW(Formulario().Control("ChkInvertido"), BM_GETCHECK, 0, 0) == BST_CHECKED;
}

void FrmMandoWin32::FijarEstado(const std::string& texto) {
  SetWindowTextW(Formulario().Control("LEstado"), Utf16(texto).c_str());
}

void FrmMandoWin32::FijarTextoAprender(const std::string& texto) {
  SetWindowTextW(Formulario().Control("CmdAprender"), Utf16(texto).c_str());
}

void FrmMandoWin32::Cerrar() {
  CerrarVentana();
}

}  // namespace ktz::win32
