#include "ui/win32/formulario_win32.h"

// After windows.h, which it needs.
#include <commctrl.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

#include "anfitrion/falla.h"
#include "panel/colocacion.h"
#include "plataforma/win32/texto_win32.h"

namespace ktz::win32 {

namespace {

constexpr wchar_t kClase[] = L"KtzServo28Formulario";
// Control identifiers start above the dialog manager's IDOK and IDCANCEL.
constexpr int kPrimerId = 100;
// A drop-down list is made this many field heights tall: the field and its open list.
constexpr int kAltosDeLista = 10;

bool cursorOcupado = false;

HINSTANCE Instancia() {
  return GetModuleHandleW(nullptr);
}

// A picture's or an icon's resource is named as its file, without the extension, in capitals:
// "placa.gif" is the bitmap PLACA.
std::wstring NombreRecurso(std::string_view archivo) {
  std::wstring nombre;
  for (char c : archivo.substr(0, archivo.find('.'))) {
    nombre += static_cast<wchar_t>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  }
  return nombre;
}

bool TomaFoco(panel::Tipo tipo) {
  return tipo != panel::Tipo::Etiqueta && tipo != panel::Tipo::Imagen;
}

// A scroll bar's own context menu ("Scroll Here", "Top", "Bottom"...) would throw a servo to an
// end stop: a slider asks for no menu, and the request goes no further either.
LRESULT CALLBACK SinMenuPropio(HWND control, UINT mensaje, WPARAM w, LPARAM l, UINT_PTR,
                               DWORD_PTR) {
  if (mensaje == WM_CONTEXTMENU) return 0;
  if (mensaje == WM_NCDESTROY) RemoveWindowSubclass(control, &SinMenuPropio, 0);
  return DefSubclassProc(control, mensaje, w, l);
}

// A label's text at the advances the system measures it with. Wine draws a run of glyphs at
// advances of its own (Liberation Sans at 11 px: 121 pixels drawn for 118 measured), while the
// static control places the run by the measure: a right-aligned label lost its last letter. Placed
// and drawn by the one measure, the text stands where the control's alignment says, on Windows and
// under Wine. Background and colour come from the owner, as the static control has them.
void PintarEtiqueta(HWND control, HDC dc) {
  RECT r;
  GetClientRect(control, &r);
  auto* fondo = reinterpret_cast<HBRUSH>(SendMessageW(GetParent(control), WM_CTLCOLORSTATIC,
                                                      reinterpret_cast<WPARAM>(dc),
                                                      reinterpret_cast<LPARAM>(control)));
  FillRect(dc, &r, fondo != nullptr ? fondo : GetSysColorBrush(COLOR_BTNFACE));
  std::wstring texto(static_cast<std::size_t>(GetWindowTextLengthW(control)) + 1, L'\0');
  texto.resize(static_cast<std::size_t>(
      GetWindowTextW(control, texto.data(), static_cast<int>(texto.size()))));
  if (texto.empty()) return;
  const HGDIOBJ antes =
      SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0)));
  const int n = static_cast<int>(texto.size());
  std::vector<int> fines(texto.size());
  SIZE medida{};
  GetTextExtentExPointW(dc, texto.c_str(), n, 0, nullptr, fines.data(), &medida);
  std::vector<int> avances(texto.size());
  for (std::size_t k = 0; k < texto.size(); ++k) avances[k] = fines[k] - (k > 0 ? fines[k - 1] : 0);
  const LONG alineacion = GetWindowLongW(control, GWL_STYLE) & SS_TYPEMASK;
  const int x = alineacion == SS_RIGHT    ? r.right - medida.cx
                : alineacion == SS_CENTER ? (r.right - medida.cx) / 2
                                          : 0;
  SetBkMode(dc, TRANSPARENT);
  ExtTextOutW(dc, x, 0, ETO_CLIPPED, &r, texto.c_str(), static_cast<UINT>(n), avances.data());
  SelectObject(dc, antes);
}

LRESULT CALLBACK EtiquetaMedida(HWND control, UINT mensaje, WPARAM w, LPARAM l, UINT_PTR,
                                DWORD_PTR) {
  switch (mensaje) {
    case WM_PAINT: {
      PAINTSTRUCT pintura;
      HDC dc = BeginPaint(control, &pintura);
      PintarEtiqueta(control, dc);
      EndPaint(control, &pintura);
      return 0;
    }
    case WM_PRINTCLIENT:
      PintarEtiqueta(control, reinterpret_cast<HDC>(w));
      return 0;
    case WM_ERASEBKGND:
      return 1;  // painted whole in WM_PAINT
    case WM_NCDESTROY:
      RemoveWindowSubclass(control, &EtiquetaMedida, 0);
      break;
    default:
      break;
  }
  return DefSubclassProc(control, mensaje, w, l);
}

// A slider is drawn in the classic style, as a scroll bar without the visual styles: Wine draws
// the themed one with some thirty blits a paint, several milliseconds each time (sixteen times the
// classic one), and the sliders repaint with every position read. SetWindowTheme comes from
// uxtheme.dll, loaded when first needed: without it the slider keeps the theme and works on.
void SinTema(HWND control) {
  using SetWindowThemeW = HRESULT(WINAPI*)(HWND, LPCWSTR, LPCWSTR);
  static const auto fijarTema = [] {
    HMODULE uxtheme = LoadLibraryW(L"uxtheme.dll");
    return uxtheme == nullptr ? nullptr
                              : reinterpret_cast<SetWindowThemeW>(reinterpret_cast<void*>(
                                    GetProcAddress(uxtheme, "SetWindowTheme")));
  }();
  // A blank name matches no theme class (an empty one would leave the theme as it is under Wine).
  if (fijarTema != nullptr) fijarTema(control, L" ", L" ");
}

bool EsFormulario(HWND ventana) {
  wchar_t clase[64] = {};
  return ventana != nullptr && GetClassNameW(ventana, clase, 64) > 0 &&
         std::wstring_view(clase) == kClase;
}

}  // namespace

FormularioWin32::FormularioWin32(const panel::Formulario& formulario, HWND propietario,
                                 const std::string& titulo, Procesador procesar)
    : formulario_(formulario), procesar_(std::move(procesar)) {
  static const bool registrada = [] {
    WNDCLASSEXW clase{};
    clase.cbSize = sizeof clase;
    clase.lpfnWndProc = &FormularioWin32::Procedimiento;
    clase.hInstance = Instancia();
    clase.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    clase.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    clase.lpszClassName = kClase;
    return RegisterClassExW(&clase) != 0;
  }();
  if (!registrada) throw anfitrion::Falla(DescripcionError(GetLastError()));
  if (HDC pantalla = GetDC(nullptr)) {
    dpi_ = GetDeviceCaps(pantalla, LOGPIXELSY);
    ReleaseDC(nullptr, pantalla);
  }

  DWORD estilo = WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN;
  DWORD extendido = WS_EX_CONTROLPARENT;
  if (formulario.borde == panel::Borde::HerramientaFija) {
    estilo |= WS_POPUP;
    extendido |= WS_EX_TOOLWINDOW;
  } else {
    estilo |= WS_OVERLAPPED;
  }
  RECT marco{0, 0, Pixeles(formulario.ancho), Pixeles(formulario.alto)};
  AdjustWindowRectEx(&marco, estilo, FALSE, extendido);
  ventana_ = CreateWindowExW(extendido, kClase, Utf16(titulo).c_str(), estilo, CW_USEDEFAULT,
                             CW_USEDEFAULT, marco.right - marco.left, marco.bottom - marco.top,
                             propietario, nullptr, Instancia(), this);
  if (ventana_ == nullptr) throw anfitrion::Falla(DescripcionError(GetLastError()));

  if (!formulario.icono.empty()) {
    const std::wstring nombre = NombreRecurso(formulario.icono);
    icono_ =
        static_cast<HICON>(LoadImageW(Instancia(), nombre.c_str(), IMAGE_ICON,
                                      GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON), 0));
    iconoPequeno_ = static_cast<HICON>(LoadImageW(Instancia(), nombre.c_str(), IMAGE_ICON,
                                                  GetSystemMetrics(SM_CXSMICON),
                                                  GetSystemMetrics(SM_CYSMICON), 0));
    if (icono_) SendMessageW(ventana_, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icono_));
    if (iconoPequeno_) {
      SendMessageW(ventana_, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(iconoPequeno_));
    }
  }
  CrearControles();
}

FormularioWin32::~FormularioWin32() {
  if (ventana_ != nullptr) {
    SetWindowLongPtrW(ventana_, GWLP_USERDATA, 0);
    DestroyWindow(ventana_);
  }
  for (auto& [clave, fuente] : fuentes_) DeleteObject(fuente);
  for (auto& [control, fondo] : fondos_) DeleteObject(fondo.second);
  for (auto& [control, imagen] : imagenes_) DeleteObject(imagen);
  if (icono_) DestroyIcon(icono_);
  if (iconoPequeno_) DestroyIcon(iconoPequeno_);
}

int FormularioWin32::Pixeles(int twips) const {
  return MulDiv(twips, dpi_, 1440);
}

HFONT FormularioWin32::Fuente(const panel::Fuente& fuente) {
  const auto clave = std::make_pair(fuente.nombre, fuente.puntos + (fuente.negrita ? 1000 : 0));
  if (auto f = fuentes_.find(clave); f != fuentes_.end()) return f->second;
  LOGFONTW lf{};
  lf.lfHeight = -static_cast<LONG>(std::lround(fuente.puntos * dpi_ / 72.0));
  lf.lfWeight = fuente.negrita ? FW_BOLD : FW_NORMAL;
  lf.lfCharSet = DEFAULT_CHARSET;
  const std::wstring nombre = Utf16(std::string(fuente.nombre));
  nombre.copy(lf.lfFaceName, LF_FACESIZE - 1);
  HFONT f = CreateFontIndirectW(&lf);
  fuentes_.emplace(clave, f);
  return f;
}

void FormularioWin32::CrearControles() {
  // Made in focus order: the dialog manager's Tab goes through the controls in the order they
  // were made. Controls outside the order come last.
  std::vector<const panel::Control*> orden;
  for (const panel::Control& c : formulario_.controles) orden.push_back(&c);
  std::stable_sort(orden.begin(), orden.end(), [](const auto* a, const auto* b) {
    const int oa = a->ordenTab < 0 ? INT32_MAX : a->ordenTab;
    const int ob = b->ordenTab < 0 ? INT32_MAX : b->ordenTab;
    return oa < ob;
  });
  const HFONT fuenteFormulario = Fuente(formulario_.fuente);
  const panel::Control* anterior = nullptr;
  for (const panel::Control* c : orden) {
    // The option buttons of a form make one group; every other control is a group of its own,
    // so the arrow keys move only between option buttons.
    const bool iniciaGrupo = !(c->tipo == panel::Tipo::Opcion && anterior != nullptr &&
                               anterior->tipo == panel::Tipo::Opcion);
    const int id = kPrimerId + static_cast<int>(c - formulario_.controles.data());
    HWND control = CrearControl(*c, iniciaGrupo, id);
    if (control == nullptr) throw anfitrion::Falla(DescripcionError(GetLastError()));
    SendMessageW(control, WM_SETFONT,
                 reinterpret_cast<WPARAM>(c->fuente ? Fuente(*c->fuente) : fuenteFormulario),
                 FALSE);
    if (c->tipo == panel::Tipo::Lista) {
      // The closed list's field takes the table's height as far as the system lets it: it keeps
      // the field at least as tall as its font needs. The open list hangs below it.
      for (int intento = 0; intento < 4; ++intento) {
        RECT r;
        GetWindowRect(control, &r);
        const auto ajuste = Pixeles(c->rect.alto) - (r.bottom - r.top);
        if (ajuste == 0) break;
        const auto alto = SendMessageW(control, CB_GETITEMHEIGHT, static_cast<WPARAM>(-1), 0);
        SendMessageW(control, CB_SETITEMHEIGHT, static_cast<WPARAM>(-1), alto + ajuste);
      }
    }
    if (c->fondo) {
      const COLORREF color = RGB(c->fondo->rojo, c->fondo->verde, c->fondo->azul);
      fondos_.emplace(control, std::make_pair(color, CreateSolidBrush(color)));
    }
    controles_.emplace_back(c, control);
    anterior = c;
  }
}

HWND FormularioWin32::CrearControl(const panel::Control& c, bool iniciaGrupo, int id) {
  DWORD estilo = WS_CHILD | WS_VISIBLE;
  if (TomaFoco(c.tipo) && c.ordenTab >= 0) estilo |= WS_TABSTOP;
  if (iniciaGrupo) estilo |= WS_GROUP;
  const wchar_t* clase = L"STATIC";
  std::wstring texto = Utf16(std::string(c.texto));
  int alto = Pixeles(c.rect.alto);
  switch (c.tipo) {
    case panel::Tipo::Deslizador:
      clase = L"SCROLLBAR";
      estilo |= SBS_VERT;
      break;
    case panel::Tipo::Etiqueta:
      estilo |= SS_NOPREFIX | (c.alineacion == panel::Alineacion::Centro    ? SS_CENTER
                               : c.alineacion == panel::Alineacion::Derecha ? SS_RIGHT
                                                                            : SS_LEFT);
      break;
    case panel::Tipo::Imagen:
      // Drawn here at its own size from the top left corner, whatever the control's size.
      estilo |= SS_OWNERDRAW;
      texto.clear();
      break;
    case panel::Tipo::Opcion:
      clase = L"BUTTON";
      estilo |= BS_AUTORADIOBUTTON;
      break;
    case panel::Tipo::Casilla:
      clase = L"BUTTON";
      estilo |= BS_AUTOCHECKBOX;
      break;
    case panel::Tipo::Boton:
      clase = L"BUTTON";
      estilo |= c.porDefecto ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON;
      break;
    case panel::Tipo::Lista:
      clase = L"COMBOBOX";
      estilo |= CBS_DROPDOWNLIST | CBS_HASSTRINGS | WS_VSCROLL;
      alto *= kAltosDeLista;
      break;
    case panel::Tipo::Tabla:
      clase = WC_LISTVIEWW;
      estilo |= WS_BORDER | LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS;
      texto.clear();
      break;
    case panel::Tipo::Caja:
      clase = L"EDIT";
      estilo |= WS_BORDER | ES_AUTOHSCROLL |
                (c.alineacion == panel::Alineacion::Centro    ? ES_CENTER
                 : c.alineacion == panel::Alineacion::Derecha ? ES_RIGHT
                                                              : ES_LEFT);
      break;
  }
  HWND control =
      CreateWindowExW(0, clase, texto.c_str(), estilo, Pixeles(c.rect.izquierda),
                      Pixeles(c.rect.arriba), Pixeles(c.rect.ancho), alto, ventana_,
                      reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), Instancia(), nullptr);
  // A slider that cannot be subclassed keeps the scroll bar's menu and works on.
  if (control != nullptr && c.tipo == panel::Tipo::Deslizador) {
    SetWindowSubclass(control, &SinMenuPropio, 0, 0);
    SinTema(control);
  }
  // A label that cannot be subclassed draws its text as the system does.
  if (control != nullptr && c.tipo == panel::Tipo::Etiqueta) {
    SetWindowSubclass(control, &EtiquetaMedida, 0, 0);
  }
  if (control != nullptr && c.tipo == panel::Tipo::Imagen) {
    const std::wstring nombre = NombreRecurso(c.texto);
    if (auto* imagen = static_cast<HBITMAP>(
            LoadImageW(Instancia(), nombre.c_str(), IMAGE_BITMAP, 0, 0, LR_DEFAULTCOLOR))) {
      imagenes_.emplace(control, imagen);
    }
  }
  return control;
}

HWND FormularioWin32::Control(std::string_view nombre, int indice) const {
  for (const auto& [c, control] : controles_) {
    if (c->nombre == nombre && c->indice == indice) return control;
  }
  throw std::out_of_range(std::string(formulario_.nombre) + " has no control " +
                          std::string(nombre) + "(" + std::to_string(indice) + ")");
}

const panel::Control* FormularioWin32::De(HWND control) const {
  for (const auto& [c, h] : controles_) {
    if (h == control) return c;
  }
  return nullptr;
}

void FormularioWin32::Centrar() {
  RECT marco;
  GetWindowRect(ventana_, &marco);
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  if (!GetMonitorInfoW(MonitorFromWindow(ventana_, MONITOR_DEFAULTTOPRIMARY), &monitor)) return;
  const RECT& area = monitor.rcWork;
  const int ancho = marco.right - marco.left;
  const int alto = marco.bottom - marco.top;
  SetWindowPos(ventana_, nullptr, area.left + (area.right - area.left - ancho) / 2,
               area.top + (area.bottom - area.top - alto) / 2, 0, 0,
               SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void FormularioWin32::Mostrar() {
  const bool primera = !mostrado_;
  if (primera && !colocado_) Centrar();
  mostrado_ = true;
  ShowWindow(ventana_, SW_SHOWNORMAL);
  UpdateWindow(ventana_);
  if (primera) SetFocus(Control(formulario_.foco, formulario_.indiceFoco));
}

void FormularioWin32::Colocar(int x, int y) {
  colocado_ = true;
  SetWindowPos(ventana_, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

namespace {

panel::Zona ZonaDe(const RECT& r) {
  return {r.left, r.top, r.right - r.left, r.bottom - r.top};
}

BOOL CALLBACK AnotarDeslizador(HWND control, LPARAM l) {
  wchar_t clase[16] = {};
  GetClassNameW(control, clase, 16);
  if (lstrcmpiW(clase, L"ScrollBar") == 0 && IsWindowVisible(control)) {
    RECT r;
    GetWindowRect(control, &r);
    reinterpret_cast<std::vector<panel::Zona>*>(l)->push_back(ZonaDe(r));
  }
  return TRUE;
}

}  // namespace

void FormularioWin32::ColocarJunto(HWND principal) {
  constexpr int kSeparacion = 8;
  if (principal == nullptr || !IsWindowVisible(principal)) return;
  RECT junto;
  RECT propia;
  GetWindowRect(principal, &junto);
  GetWindowRect(ventana_, &propia);
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  if (!GetMonitorInfoW(MonitorFromWindow(principal, MONITOR_DEFAULTTONEAREST), &monitor)) return;
  std::vector<panel::Zona> deslizadores;
  EnumChildWindows(principal, &AnotarDeslizador, reinterpret_cast<LPARAM>(&deslizadores));
  const panel::Punto lugar =
      panel::LugarJunto(ZonaDe(junto), deslizadores, propia.right - propia.left,
                        propia.bottom - propia.top, ZonaDe(monitor.rcWork), kSeparacion);
  Colocar(lugar.x, lugar.y);
}

void FormularioWin32::Ocultar() {
  ShowWindow(ventana_, SW_HIDE);
}

LRESULT CALLBACK FormularioWin32::Procedimiento(HWND ventana, UINT mensaje, WPARAM w, LPARAM l) {
  if (mensaje == WM_NCCREATE) {
    const auto* creacion = reinterpret_cast<const CREATESTRUCTW*>(l);
    auto* formulario = static_cast<FormularioWin32*>(creacion->lpCreateParams);
    formulario->ventana_ = ventana;
    SetWindowLongPtrW(ventana, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(formulario));
  }
  auto* formulario = reinterpret_cast<FormularioWin32*>(GetWindowLongPtrW(ventana, GWLP_USERDATA));
  if (formulario == nullptr) return DefWindowProcW(ventana, mensaje, w, l);
  return formulario->Atender(mensaje, w, l);
}

LRESULT FormularioWin32::Atender(UINT mensaje, WPARAM w, LPARAM l) {
  switch (mensaje) {
    case WM_CTLCOLORSTATIC: {
      const auto fondo = fondos_.find(reinterpret_cast<HWND>(l));
      if (fondo == fondos_.end()) break;
      SetBkColor(reinterpret_cast<HDC>(w), fondo->second.first);
      return reinterpret_cast<LRESULT>(fondo->second.second);
    }
    case WM_DRAWITEM: {
      const auto* dibujo = reinterpret_cast<const DRAWITEMSTRUCT*>(l);
      FillRect(dibujo->hDC, &dibujo->rcItem, GetSysColorBrush(COLOR_BTNFACE));
      const auto imagen = imagenes_.find(dibujo->hwndItem);
      if (imagen == imagenes_.end()) return TRUE;
      BITMAP datos{};
      GetObjectW(imagen->second, sizeof datos, &datos);
      HDC memoria = CreateCompatibleDC(dibujo->hDC);
      HGDIOBJ antes = SelectObject(memoria, imagen->second);
      BitBlt(dibujo->hDC, dibujo->rcItem.left, dibujo->rcItem.top, datos.bmWidth, datos.bmHeight,
             memoria, 0, 0, SRCCOPY);
      SelectObject(memoria, antes);
      DeleteDC(memoria);
      return TRUE;
    }
    case DM_GETDEFID:
      for (const auto& [c, control] : controles_) {
        if (c->porDefecto) {
          return MAKELRESULT(GetDlgCtrlID(control), DC_HASDEFID);
        }
      }
      return 0;
    case WM_ACTIVATE:
      // The focus comes back to the control that had it when the user left the window.
      if (LOWORD(w) == WA_INACTIVE) {
        HWND foco = GetFocus();
        if (foco != nullptr && IsChild(ventana_, foco)) foco_ = foco;
      } else if (foco_ != nullptr && IsWindow(foco_) && IsWindowEnabled(foco_)) {
        SetFocus(foco_);
        return 0;
      }
      break;
    case WM_SETCURSOR:
      if (cursorOcupado && LOWORD(l) == HTCLIENT) {
        SetCursor(LoadCursorW(nullptr, IDC_APPSTARTING));
        return TRUE;
      }
      break;
    default:
      break;
  }
  if (procesar_) {
    if (const auto resultado = procesar_(mensaje, w, l)) return *resultado;
  }
  return DefWindowProcW(ventana_, mensaje, w, l);
}

bool NavegarFormularios(MSG& mensaje) {
  if (mensaje.hwnd == nullptr) return false;
  HWND raiz = GetAncestor(mensaje.hwnd, GA_ROOT);
  return EsFormulario(raiz) && IsDialogMessageW(raiz, &mensaje);
}

void MostrarCursorOcupado(bool ocupado) {
  cursorOcupado = ocupado;
  // The pointer changes now if it stands over a form, not at the next move.
  POINT punto;
  if (!GetCursorPos(&punto)) return;
  HWND debajo = WindowFromPoint(punto);
  if (debajo == nullptr || !EsFormulario(GetAncestor(debajo, GA_ROOT))) return;
  if (ocupado) {
    SetCursor(LoadCursorW(nullptr, IDC_APPSTARTING));
  } else {
    SendMessageW(debajo, WM_SETCURSOR, reinterpret_cast<WPARAM>(debajo),
                 MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
  }
}

}  // namespace ktz::win32
