/*
 * Win32 view of the sequence editor: a list view of steps whose cells can be edited in place,
 * buttons routed by name to VentanaSecuencia, and Ctrl+G and Ctrl+Z shortcuts. Atender turns
 * commands and list notifications into logic calls; a double click or F2 to F4 opens either an
 * edit box over the cell or a popup menu of its options, and TerminarEdicion sends a changed text
 * back through LstPasos_Editado. editor_ is the one open edit box, and paths that rebuild rows,
 * scroll or close end it first. programando_ counts list changes made by code, so the selection
 * notifications they cause are not taken as the user's clicks.
 */
#include "ui/win32/frm_secuencia_win32.h"

// After windows.h, which it needs.
#include <commctrl.h>

#include <algorithm>
#include <array>
#include <string_view>
#include <utility>

#include "panel/disposicion.h"
#include "panel/textos.h"
#include "plataforma/win32/texto_win32.h"
#include "ui/win32/elegir_archivo_win32.h"

namespace ktz::win32 {

namespace {

// A button's position in this array is its BotonSecuencia value, used that way both in Pulsar and
// in HabilitarBoton.
constexpr const auto& kBotones = panel::kNombresBotonesSecuencia;

// Posted to the window after the user's click left the list with no row selected.
constexpr UINT kComprobarSeleccion = WM_APP + 1;
// The list and the edit box both use this id; their subclass procedures differ, so the two
// subclasses are told apart.
constexpr UINT_PTR kIdSubclase = 1;
constexpr int kIdEditor = 1;

// The buffer has room for the terminator, then is cut to the count copied: for "abc" it is 4 long,
// GetWindowTextW returns 3, and the result is 3 characters.
std::wstring TextoVentana(HWND ventana) {
  std::wstring texto(static_cast<std::size_t>(GetWindowTextLengthW(ventana)) + 1, L'\0');
  texto.resize(static_cast<std::size_t>(
      GetWindowTextW(ventana, texto.data(), static_cast<int>(texto.size()))));
  return texto;
}

// The extension as the chooser takes it, without its dot.
std::string SinPunto(std::string_view extension) {
  // ".txt" gives "txt"; "txt" stays as it is.
  return std::string(extension.substr(extension.starts_with('.') ? 1 : 0));
}

}  // namespace

FrmSecuenciaWin32::FrmSecuenciaWin32(panel::VentanaSecuencia& logica, HWND propietario,
                                     AlCerrar alCerrar)
    : VentanaHijaWin32(panel::FormularioSecuencia(), propietario, *this, std::move(alCerrar)),
      logica_(logica) {
  Conectar([this](UINT m, WPARAM w, LPARAM l) { return Atender(m, w, l); });
  lista_ = Formulario().Control("LstPasos");
  SendMessageW(lista_, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES,
               LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES);
  int indice = 0;
  for (const panel::ColumnaTabla& c : panel::ColumnasPasos()) {
    std::wstring titulo = Utf16(std::string(c.titulo));
    LVCOLUMNW columna{};
    columna.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_FMT | LVCF_SUBITEM;
    // The core's alignment picks the list view's column format; any other value is left.
    columna.fmt = c.alineacion == panel::Alineacion::Derecha  ? LVCFMT_RIGHT
                  : c.alineacion == panel::Alineacion::Centro ? LVCFMT_CENTER
                                                              : LVCFMT_LEFT;
    columna.cx = Formulario().Pixeles(c.ancho);
    columna.pszText = titulo.data();
    columna.iSubItem = indice;
    SendMessageW(lista_, LVM_INSERTCOLUMNW, static_cast<WPARAM>(indice),
                 reinterpret_cast<LPARAM>(&columna));
    ++indice;
  }
  // Scrolling the list moves the rows from under an open edit box: the edit ends first.
  SetWindowSubclass(lista_, &FrmSecuenciaWin32::ProcLista, kIdSubclase,
                    reinterpret_cast<DWORD_PTR>(this));
  // The chooser captures nothing; the two ElegirArchivo methods return nullopt while it is empty.
  selector_ = [](HWND dueno, bool guardar, const std::string& carpeta, const std::string& nombre) {
    PedidoArchivo pedido;
    pedido.guardar = guardar;
    pedido.titulo = guardar ? panel::kTituloGuardarSecuencia : panel::kTituloAbrirSecuencia;
    pedido.filtro = panel::kFiltroSecuencias;
    pedido.extension = SinPunto(panel::kExtensionSecuencia);
    pedido.carpeta = carpeta;
    pedido.nombre = nombre;
    return ElegirArchivo(dueno, pedido);
  };
}

FrmSecuenciaWin32::~FrmSecuenciaWin32() {
  if (editor_ != nullptr) {
    // editor_ is cleared before the box is destroyed, so the box's kill-focus handler finds it no
    // longer current and reports no edit.
    HWND editor = std::exchange(editor_, nullptr);
    DestroyWindow(editor);
  }
  if (lista_ != nullptr) RemoveWindowSubclass(lista_, &FrmSecuenciaWin32::ProcLista, kIdSubclase);
}

void FrmSecuenciaWin32::Abrir() {
  CargarYMostrar([this] { logica_.Form_Load(*this); });
}

bool FrmSecuenciaWin32::TraducirAtajo(const MSG& mensaje) {
  // Only a key press of G or Z in a window under this one's root is a shortcut.
  if (mensaje.message != WM_KEYDOWN || (mensaje.wParam != 'Z' && mensaje.wParam != 'G') ||
      mensaje.hwnd == nullptr || GetAncestor(mensaje.hwnd, GA_ROOT) != Ventana()) {
    return false;
  }
  // GetKeyState is negative while a key is down: Control must be held, and Alt or Shift held makes
  // it no shortcut.
  if (GetKeyState(VK_CONTROL) >= 0 || GetKeyState(VK_MENU) < 0 || GetKeyState(VK_SHIFT) < 0) {
    return false;
  }
  // An edit box takes its own typing back.
  if (editor_ != nullptr || Cerrada()) return false;
  Atendiendo uso(*this);
  if (mensaje.wParam == 'G') {
    logica_.CmdGrabar_Click();
  } else {
    logica_.Deshacer();
  }
  // true tells the caller the key was used here.
  return true;
}

std::optional<LRESULT> FrmSecuenciaWin32::Atender(UINT mensaje, WPARAM w, LPARAM l) {
  switch (mensaje) {
    case WM_COMMAND: {
      if (Cerrada()) return 0;
      // lParam 0 marks Escape from the dialog keys, not a click on a button whose id is IDCANCEL.
      if (LOWORD(w) == IDCANCEL && l == 0) {
        // Escape, through the dialog keys: it drops an open edit, else it stops a playback.
        if (editor_ != nullptr) {
          TerminarEdicion(false);
        } else {
          logica_.Escape();
        }
        return 0;
      }
      if (HIWORD(w) != BN_CLICKED) break;
      const panel::Control* c = Formulario().De(reinterpret_cast<HWND>(l));
      if (c == nullptr) return 0;  // Enter with no default button: nothing
      Pulsar(*c);
      return 0;
    }
    case WM_NOTIFY: {
      const auto* aviso = reinterpret_cast<const NMHDR*>(l);
      if (aviso->hwndFrom != lista_ || Cerrada()) break;
      if (aviso->code == LVN_ITEMCHANGED) {
        const auto* cambio = reinterpret_cast<const NMLISTVIEW*>(l);
        // Changes made by this code and changes to anything but the state are ignored.
        if (programando_ > 0 || !(cambio->uChanged & LVIF_STATE)) return 0;
        const bool antes = cambio->uOldState & LVIS_SELECTED;
        const bool ahora = cambio->uNewState & LVIS_SELECTED;
        if (ahora && !antes) {
          logica_.LstPasos_Click(cambio->iItem);
        } else if (antes && !ahora) {
          // When the selection moves, the old row's deselection arrives before the new row's
          // selection; checking later, after a posted message, sees the final state instead.
          PostMessageW(Ventana(), kComprobarSeleccion, 0, 0);
        }
        return 0;
      }
      if (aviso->code == NM_DBLCLK) {
        // The cell under the click, from where the click was.
        LVHITTESTINFO punto{};
        punto.pt = reinterpret_cast<const NMITEMACTIVATE*>(l)->ptAction;
        SendMessageW(lista_, LVM_SUBITEMHITTEST, 0, reinterpret_cast<LPARAM>(&punto));
        // iItem is negative on blank space below the rows; iSubItem is the column under the click.
        if (punto.iItem >= 0) EditarCelda(punto.iItem, punto.iSubItem);
        return 0;
      }
      if (aviso->code == LVN_KEYDOWN) {
        const auto* tecla = reinterpret_cast<const NMLVKEYDOWN*>(l);
        const int fila = static_cast<int>(
            SendMessageW(lista_, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED));
        // F2 the name, F3 the way of moving, F4 the duration of the selected row.
        constexpr std::array<std::pair<WORD, panel::CampoPaso>, 3> kTeclas{
            {{VK_F2, panel::CampoPaso::Nombre},
             {VK_F3, panel::CampoPaso::Movimiento},
             {VK_F4, panel::CampoPaso::Duracion}}};
        for (const auto& [codigo, campo] : kTeclas) {
          // The field's value is used as the column index; nothing happens with no row selected.
          if (tecla->wVKey == codigo && fila >= 0) EditarCelda(fila, static_cast<int>(campo));
        }
        return 0;
      }
      break;
    }
    case kComprobarSeleccion: {
      // A click below the last row clears the list's selection, not the behaviour's: its row
      // shows again.
      if (Cerrada() || SendMessageW(lista_, LVM_GETSELECTEDCOUNT, 0, 0) > 0) return 0;
      const int fila = logica_.Seleccion();
      // The behaviour's row is selected again only if it still exists in the list.
      if (fila >= 0 && fila < SendMessageW(lista_, LVM_GETITEMCOUNT, 0, 0)) SeleccionarPaso(fila);
      return 0;
    }
    case WM_CLOSE:
      // The behaviour asks about unsaved changes, and closes the window itself when it goes.
      if (!Cerrada()) {
        // An open edit is accepted first, so its change counts when unsaved changes are asked
        // about; accepting it may already close the window, hence the second check.
        TerminarEdicion(true);
        if (!Cerrada()) logica_.QueryUnload();
      }
      return 0;
    default:
      break;
  }
  return std::nullopt;
}

// A name found in kBotones is passed on by its position; any other name does nothing.
void FrmSecuenciaWin32::Pulsar(const panel::Control& boton) {
  for (std::size_t k = 0; k < kBotones.size(); ++k) {
    if (boton.nombre == kBotones[k]) logica_.Pulsar(static_cast<panel::BotonSecuencia>(k));
  }
}

// Assumes columns show in their index order. With the row starting at -30 when scrolled and
// columns 100 and 80 wide, column 2 starts at -30 + 100 + 80 = 150 and is as wide as column 2.
RECT FrmSecuenciaWin32::RectanguloCelda(int fila, int columna) const {
  // The row's bounds start where the first column starts, scrolled as the list is; the cell is
  // its column's width after the columns before it.
  RECT fila_{};
  // LVM_GETITEMRECT takes which rectangle to return in left.
  fila_.left = LVIR_BOUNDS;
  SendMessageW(lista_, LVM_GETITEMRECT, static_cast<WPARAM>(fila),
               reinterpret_cast<LPARAM>(&fila_));
  int izquierda = fila_.left;
  for (int c = 0; c < columna; ++c) {
    izquierda +=
        static_cast<int>(SendMessageW(lista_, LVM_GETCOLUMNWIDTH, static_cast<WPARAM>(c), 0));
  }
  const int ancho =
      static_cast<int>(SendMessageW(lista_, LVM_GETCOLUMNWIDTH, static_cast<WPARAM>(columna), 0));
  return {izquierda, fila_.top, izquierda + ancho, fila_.bottom};
}

void FrmSecuenciaWin32::EditarCelda(int fila, int columna) {
  const auto columnas = panel::ColumnasPasos();
  if (Cerrada() || columna < 0 || columna >= static_cast<int>(columnas.size()) ||
      !columnas[static_cast<std::size_t>(columna)].editable) {
    return;
  }
  // Ending the previous edit can call the logic, which may change the rows or close the window, so
  // both are checked again after it.
  TerminarEdicion(true);
  if (Cerrada() || fila >= SendMessageW(lista_, LVM_GETITEMCOUNT, 0, 0)) return;
  SendMessageW(lista_, LVM_ENSUREVISIBLE, static_cast<WPARAM>(fila), FALSE);
  if (!columnas[static_cast<std::size_t>(columna)].opciones.empty()) {
    ElegirOpcion(fila, columna);
    return;
  }
  // The cell text is read into 256 characters, so longer texts are cut.
  wchar_t texto[256] = {};
  LVITEMW item{};
  item.iSubItem = columna;
  item.pszText = texto;
  item.cchTextMax = 256;
  SendMessageW(lista_, LVM_GETITEMTEXTW, static_cast<WPARAM>(fila),
               reinterpret_cast<LPARAM>(&item));
  const RECT celda = RectanguloCelda(fila, columna);
  const bool derecha =
      columnas[static_cast<std::size_t>(columna)].alineacion == panel::Alineacion::Derecha;
  // The box is a child of the list, placed over the cell in the list's coordinates, and
  // right-aligned when the column is.
  HWND editor = CreateWindowExW(
      0, L"EDIT", texto,
      WS_CHILD | WS_VISIBLE | WS_BORDER | ES_AUTOHSCROLL | (derecha ? ES_RIGHT : 0), celda.left,
      celda.top, celda.right - celda.left, celda.bottom - celda.top, lista_,
      reinterpret_cast<HMENU>(static_cast<INT_PTR>(kIdEditor)), GetModuleHandleW(nullptr), nullptr);
  if (editor == nullptr) return;
  SendMessageW(editor, WM_SETFONT, SendMessageW(lista_, WM_GETFONT, 0, 0), FALSE);
  SetWindowSubclass(editor, &FrmSecuenciaWin32::ProcEditor, kIdSubclase,
                    reinterpret_cast<DWORD_PTR>(this));
  editor_ = editor;
  filaEditada_ = fila;
  columnaEditada_ = columna;
  // All the text is selected, so typing replaces it.
  SendMessageW(editor, EM_SETSEL, 0, -1);
  SetFocus(editor);
}

void FrmSecuenciaWin32::ElegirOpcion(int fila, int columna) {
  const auto opciones = panel::ColumnasPasos()[static_cast<std::size_t>(columna)].opciones;
  wchar_t texto[64] = {};
  LVITEMW item{};
  item.iSubItem = columna;
  item.pszText = texto;
  item.cchTextMax = 64;
  SendMessageW(lista_, LVM_GETITEMTEXTW, static_cast<WPARAM>(fila),
               reinterpret_cast<LPARAM>(&item));
  const std::string actual = Utf8(texto);
  HMENU menu = CreatePopupMenu();
  if (menu == nullptr) return;
  // Ids start at 1 because TrackPopupMenu with TPM_RETURNCMD returns 0 when the menu is dismissed.
  UINT id = 1;
  for (std::string_view opcion : opciones) {
    const bool marcada = opcion == actual;
    AppendMenuW(menu, MF_STRING | (marcada ? MF_CHECKED : MF_UNCHECKED), id++,
                Utf16(std::string(opcion)).c_str());
  }
  // The menu opens on the cell, its entry for the current choice highlighted by the keyboard's
  // first arrow.
  const RECT celda = RectanguloCelda(fila, columna);
  POINT punto{celda.left, celda.bottom};
  ClientToScreen(lista_, &punto);
  // TPM_NONOTIFY sends no WM_COMMAND; the choice comes only as the return value.
  const auto elegida =
      static_cast<UINT>(TrackPopupMenu(menu, TPM_RETURNCMD | TPM_LEFTBUTTON | TPM_NONOTIFY, punto.x,
                                       punto.y, 0, Ventana(), nullptr));
  DestroyMenu(menu);
  if (elegida == 0 || Cerrada()) return;
  // Ids are positions plus one: with three options, choosing the second returns 2 and takes
  // opciones[1].
  const std::string opcion(opciones[elegida - 1]);
  // Choosing the current option changes nothing.
  if (opcion == actual) return;
  logica_.LstPasos_Editado(fila, static_cast<panel::CampoPaso>(columna), opcion);
}

void FrmSecuenciaWin32::TerminarEdicion(bool aceptar) {
  if (editor_ == nullptr) return;
  // editor_ is cleared before the focus moves, so the box's kill-focus handler does not end the
  // edit a second time.
  HWND editor = std::exchange(editor_, nullptr);
  const std::wstring texto = TextoVentana(editor);
  // The list keeps the focus the box had.
  if (GetFocus() == editor) SetFocus(lista_);
  DestroyWindow(editor);
  // Escape, or a window already closed, drops the text.
  if (!aceptar || Cerrada()) return;
  // The cell's text is compared within 256 characters, the same limit as when the edit opened.
  wchar_t antes[256] = {};
  LVITEMW item{};
  item.iSubItem = columnaEditada_;
  item.pszText = antes;
  item.cchTextMax = 256;
  SendMessageW(lista_, LVM_GETITEMTEXTW, static_cast<WPARAM>(filaEditada_),
               reinterpret_cast<LPARAM>(&item));
  // The box closed as it opened: no edit.
  if (texto == antes) return;
  logica_.LstPasos_Editado(filaEditada_, static_cast<panel::CampoPaso>(columnaEditada_),
                           Utf8(texto));
}

LRESULT CALLBACK FrmSecuenciaWin32::ProcEditor(HWND control, UINT mensaje, WPARAM w, LPARAM l,
                                               UINT_PTR, DWORD_PTR datos) {
  auto* yo = reinterpret_cast<FrmSecuenciaWin32*>(datos);
  switch (mensaje) {
    case WM_GETDLGCODE:
      // Enter, Escape and Tab are the box's: the window's dialog keys leave them alone.
      return DefSubclassProc(control, mensaje, w, l) | DLGC_WANTALLKEYS;
    case WM_KEYDOWN:
      if (w == VK_RETURN || w == VK_ESCAPE || w == VK_TAB) {
        Atendiendo uso(*yo);
        // Enter and Tab accept, Escape drops.
        yo->TerminarEdicion(w != VK_ESCAPE);
        return 0;
      }
      break;
    case WM_CHAR:
      // Their characters would only beep.
      if (w == L'\r' || w == L'\x1b' || w == L'\t') return 0;
      break;
    case WM_KILLFOCUS: {
      // Default handling runs first; the edit is then accepted only if this box is still the open
      // one, which is not so when TerminarEdicion itself moved the focus away.
      const LRESULT r = DefSubclassProc(control, mensaje, w, l);
      if (yo->editor_ == control) {
        Atendiendo uso(*yo);
        yo->TerminarEdicion(true);
      }
      return r;
    }
    case WM_NCDESTROY:
      // The last message the box receives: the subclass goes with it.
      RemoveWindowSubclass(control, &FrmSecuenciaWin32::ProcEditor, kIdSubclase);
      break;
    default:
      break;
  }
  return DefSubclassProc(control, mensaje, w, l);
}

LRESULT CALLBACK FrmSecuenciaWin32::ProcLista(HWND control, UINT mensaje, WPARAM w, LPARAM l,
                                              UINT_PTR, DWORD_PTR datos) {
  auto* yo = reinterpret_cast<FrmSecuenciaWin32*>(datos);
  // The edit ends before the scroll is passed on, while the rows are still where the box was
  // placed.
  if ((mensaje == WM_VSCROLL || mensaje == WM_HSCROLL || mensaje == WM_MOUSEWHEEL) &&
      yo->editor_ != nullptr) {
    Atendiendo uso(*yo);
    yo->TerminarEdicion(true);
  }
  return DefSubclassProc(control, mensaje, w, l);
}

void FrmSecuenciaWin32::FijarPasos(const std::vector<panel::FilaPaso>& filas) {
  // Rows may change under an open box, so its text is dropped, not reported.
  TerminarEdicion(false);
  ++programando_;
  SendMessageW(lista_, WM_SETREDRAW, FALSE, 0);
  const int nuevas = static_cast<int>(filas.size());
  int hay = static_cast<int>(SendMessageW(lista_, LVM_GETITEMCOUNT, 0, 0));
  // Existing rows are reused: with 5 rows and 3 new ones, rows 4 and 3 are deleted, then the text
  // of rows 0 to 2 is set; surviving rows keep their selection.
  for (; hay > nuevas; --hay) SendMessageW(lista_, LVM_DELETEITEM, static_cast<WPARAM>(hay - 1), 0);
  for (; hay < nuevas; ++hay) {
    LVITEMW item{};
    item.mask = LVIF_TEXT;
    item.iItem = hay;
    item.pszText = const_cast<wchar_t*>(L"");
    SendMessageW(lista_, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
  }
  for (int fila = 0; fila < nuevas; ++fila) {
    const panel::FilaPaso& f = filas[static_cast<std::size_t>(fila)];
    const std::string* celdas[] = {&f.nombre, &f.duracion, &f.movimiento, &f.resumen};
    // Four columns, in the order name, duration, way of moving, summary.
    for (int columna = 0; columna < 4; ++columna) {
      std::wstring texto = Utf16(*celdas[columna]);
      LVITEMW item{};
      item.iSubItem = columna;
      item.pszText = texto.data();
      SendMessageW(lista_, LVM_SETITEMTEXTW, static_cast<WPARAM>(fila),
                   reinterpret_cast<LPARAM>(&item));
    }
  }
  SendMessageW(lista_, WM_SETREDRAW, TRUE, 0);
  InvalidateRect(lista_, nullptr, TRUE);
  --programando_;
}

// A playback selects each step as it starts. The list holds one selection, which moves by itself
// when another row is selected: only the rows whose state changes are touched (and repainted),
// not every row, and a row already selected and focused costs nothing.
void FrmSecuenciaWin32::SeleccionarPaso(int fila) {
  const auto siguiente = [&](int desde, UINT cual) {
    return static_cast<int>(
        SendMessageW(lista_, LVM_GETNEXTITEM, static_cast<WPARAM>(desde), MAKELPARAM(cual, 0)));
  };
  const int seleccionada = siguiente(-1, LVNI_SELECTED);
  const int enfocada = siguiente(-1, LVNI_FOCUSED);
  // The state changes below are made by code and must not come back to the logic as clicks.
  ++programando_;
  LVITEMW estado{};
  estado.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
  if (fila >= 0 && fila < SendMessageW(lista_, LVM_GETITEMCOUNT, 0, 0)) {
    if (seleccionada != fila || enfocada != fila) {
      estado.state = LVIS_SELECTED | LVIS_FOCUSED;
      SendMessageW(lista_, LVM_SETITEMSTATE, static_cast<WPARAM>(fila),
                   reinterpret_cast<LPARAM>(&estado));
    }
    SendMessageW(lista_, LVM_ENSUREVISIBLE, static_cast<WPARAM>(fila), FALSE);
  } else {
    // A row out of range, such as -1, clears both the selected and the focused row: the state left
    // at zero under the mask removes both marks.
    for (const int otra : {seleccionada, enfocada}) {
      if (otra < 0) continue;
      SendMessageW(lista_, LVM_SETITEMSTATE, static_cast<WPARAM>(otra),
                   reinterpret_cast<LPARAM>(&estado));
    }
  }
  --programando_;
}

void FrmSecuenciaWin32::HabilitarBoton(panel::BotonSecuencia boton, bool habilitado) {
  // The enum's value is the button's index in kBotones.
  HWND control = Formulario().Control(kBotones[static_cast<std::size_t>(boton)]);
  // A disabled button keeps no keyboard: the list takes it, so Escape still stops a playback.
  if (!habilitado && GetFocus() == control) SetFocus(lista_);
  // Each step of a playback sets all the buttons again: under Wine even an unchanged state costs
  // calls to the server.
  if ((IsWindowEnabled(control) != FALSE) == habilitado) return;
  EnableWindow(control, habilitado);
}

void FrmSecuenciaWin32::FijarTitulo(const std::string& titulo) {
  SetWindowTextW(Ventana(), Utf16(titulo).c_str());
}

std::optional<std::string> FrmSecuenciaWin32::ElegirArchivoAbrir(const std::string& carpeta) {
  if (!selector_) return std::nullopt;
  // A button or a thumb held down lets go before the chooser comes up.
  ReleaseCapture();
  return selector_(Ventana(), false, carpeta, "");
}

std::optional<std::string> FrmSecuenciaWin32::ElegirArchivoGuardar(const std::string& carpeta,
                                                                   const std::string& nombre) {
  if (!selector_) return std::nullopt;
  ReleaseCapture();
  return selector_(Ventana(), true, carpeta, nombre);
}

panel::Respuesta FrmSecuenciaWin32::Preguntar(const std::string& texto) {
  ReleaseCapture();
  const std::wstring titulo = TextoVentana(Ventana());
  // MB_YESNOCANCEL makes the close box return IDCANCEL, so it, like any other answer, becomes
  // Cancelar.
  switch (MessageBoxW(Ventana(), Utf16(texto).c_str(), titulo.c_str(),
                      MB_YESNOCANCEL | MB_ICONWARNING)) {
    case IDYES:
      return panel::Respuesta::Si;
    case IDNO:
      return panel::Respuesta::No;
    default:
      return panel::Respuesta::Cancelar;
  }
}

void FrmSecuenciaWin32::Cerrar() {
  // An open edit is dropped without reaching the logic.
  CerrarVentana([this] { TerminarEdicion(false); });
}

}  // namespace ktz::win32
