#include "ui/win32/banco_formularios_win32.h"

#include <windows.h>

// After windows.h, which it needs.
#include <commctrl.h>

#include <ostream>

#include "plataforma/win32/texto_win32.h"

namespace ktz::prueba::formularios {

namespace {

struct Caja {
  int izquierda, arriba, ancho, alto;
  bool operator==(const Caja&) const = default;
};
std::ostream& operator<<(std::ostream& o, const Caja& c) {
  return o << "(" << c.izquierda << ", " << c.arriba << ", " << c.ancho << " x " << c.alto << ")";
}

// A control's place in its window's client area.
Caja EnCliente(HWND control) {
  RECT r;
  GetWindowRect(control, &r);
  MapWindowPoints(nullptr, GetParent(control), reinterpret_cast<POINT*>(&r), 2);
  return {r.left, r.top, r.right - r.left, r.bottom - r.top};
}

Caja Esperada(const FormularioWin32& f, const ktz::panel::Rectangulo& r) {
  return {f.Pixeles(r.izquierda), f.Pixeles(r.arriba), f.Pixeles(r.ancho), f.Pixeles(r.alto)};
}

LOGFONTW FuenteDe(HWND control) {
  LOGFONTW lf{};
  GetObjectW(reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0)), sizeof lf, &lf);
  return lf;
}

}  // namespace

std::string Texto(HWND ventana) {
  std::wstring texto(static_cast<std::size_t>(GetWindowTextLengthW(ventana)) + 1, L'\0');
  texto.resize(static_cast<std::size_t>(GetWindowTextW(ventana, texto.data(), texto.size())));
  return ktz::win32::Utf8(texto);
}

int PosicionDe(HWND deslizador) {
  return GetScrollPos(deslizador, SB_CTL);
}

bool Habilitado(HWND control) {
  return IsWindowEnabled(control) != FALSE;
}

void ComprobarDisposicion(const FormularioWin32& f, const Formulario& tabla) {
  RECT cliente;
  GetClientRect(f.Ventana(), &cliente);
  EXPECT_EQ(cliente.right, f.Pixeles(tabla.ancho)) << tabla.nombre;
  EXPECT_EQ(cliente.bottom, f.Pixeles(tabla.alto)) << tabla.nombre;
  EXPECT_EQ(Texto(f.Ventana()), tabla.titulo);
  const LONG estilo = GetWindowLongW(f.Ventana(), GWL_STYLE);
  EXPECT_TRUE(estilo & WS_CAPTION);
  EXPECT_TRUE(estilo & WS_SYSMENU) << "no close box";
  EXPECT_FALSE(estilo & (WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX))
      << tabla.nombre << " is resizable or has a minimise or maximise box";

  for (const Control& c : tabla.controles) {
    SCOPED_TRACE(std::string(c.nombre) + "(" + std::to_string(c.indice) + ")");
    HWND control = f.Control(c.nombre, c.indice);
    const Caja caja = EnCliente(control);
    const Caja esperada = Esperada(f, c.rect);
    if (c.tipo == Tipo::Lista) {
      // A drop-down list's field is as tall as its font needs, whatever it is asked: the table's
      // height give or take the system's frame.
      EXPECT_EQ(caja.izquierda, esperada.izquierda);
      EXPECT_EQ(caja.arriba, esperada.arriba);
      EXPECT_EQ(caja.ancho, esperada.ancho);
      EXPECT_NEAR(caja.alto, esperada.alto, 3);
    } else {
      EXPECT_EQ(caja, esperada);
    }
    if (c.tipo != Tipo::Imagen && c.tipo != Tipo::Lista && c.tipo != Tipo::Deslizador) {
      EXPECT_EQ(Texto(control), c.texto);
    }
    const ktz::panel::Fuente& fuente = c.fuente ? *c.fuente : tabla.fuente;
    const LOGFONTW lf = FuenteDe(control);
    if (c.tipo != Tipo::Deslizador) {  // a scroll bar shows no text and keeps no font
      EXPECT_EQ(ktz::win32::Utf8(lf.lfFaceName), fuente.nombre);
      EXPECT_EQ(lf.lfHeight, -std::lround(fuente.puntos * f.Dpi() / 72.0));
      EXPECT_EQ(lf.lfWeight, fuente.negrita ? FW_BOLD : FW_NORMAL);
    }
    if (c.fondo) {
      HDC dc = CreateCompatibleDC(nullptr);
      SendMessageW(f.Ventana(), WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc),
                   reinterpret_cast<LPARAM>(control));
      EXPECT_EQ(GetBkColor(dc), RGB(c.fondo->rojo, c.fondo->verde, c.fondo->azul));
      DeleteDC(dc);
    }
    if (c.tipo == Tipo::Etiqueta) {
      const LONG alineacion = GetWindowLongW(control, GWL_STYLE) & SS_TYPEMASK;
      EXPECT_EQ(alineacion, c.alineacion == ktz::panel::Alineacion::Centro    ? SS_CENTER
                            : c.alineacion == ktz::panel::Alineacion::Derecha ? SS_RIGHT
                                                                              : SS_LEFT);
    }
    if (c.tipo == Tipo::Boton) {
      const LONG tipoBoton = GetWindowLongW(control, GWL_STYLE) & BS_TYPEMASK;
      EXPECT_EQ(tipoBoton, c.porDefecto ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON);
    }
  }

  // Tab runs through the table's focus order, then round again.
  std::vector<const Control*> orden;
  for (const Control& c : tabla.controles) {
    if (c.ordenTab >= 0 && c.tipo != Tipo::Etiqueta && c.tipo != Tipo::Imagen) orden.push_back(&c);
  }
  std::sort(orden.begin(), orden.end(),
            [](const auto* a, const auto* b) { return a->ordenTab < b->ordenTab; });
  ASSERT_FALSE(orden.empty());
  HWND actual = f.Control(orden[0]->nombre, orden[0]->indice);
  for (std::size_t k = 1; k <= orden.size(); ++k) {
    const Control* siguiente = orden[k % orden.size()];
    actual = GetNextDlgTabItem(f.Ventana(), actual, FALSE);
    EXPECT_EQ(actual, f.Control(siguiente->nombre, siguiente->indice))
        << "after place " << k - 1 << " Tab should reach " << siguiente->nombre << "("
        << siguiente->indice << ")";
  }
}

namespace {

// The texts a control shows at its widest: its caption, a value label's largest value, a list's
// entries.
std::vector<std::wstring> TextosDe(const Control& c, HWND control) {
  std::vector<std::wstring> textos{ktz::win32::Utf16(std::string(c.texto))};
  if (c.nombre == "Lval" || c.nombre == "LNum") textos.push_back(L"255");
  if (c.tipo == Tipo::Lista) {
    const auto n = SendMessageW(control, CB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < n; ++i) {
      std::wstring entrada(
          static_cast<std::size_t>(SendMessageW(control, CB_GETLBTEXTLEN, i, 0)) + 1, L'\0');
      entrada.resize(static_cast<std::size_t>(
          SendMessageW(control, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(entrada.data()))));
      textos.push_back(entrada);
    }
  }
  return textos;
}

// The room a control leaves its text, in pixels: its client area less what the system draws
// around the text (a check box's square and the gap after it, a button's raised edge, default
// frame and focus rectangle, a list's sunken edge and arrow).
SIZE SitioDelTexto(const Control& c, HWND control, HDC dc) {
  RECT r;
  GetClientRect(control, &r);
  SIZE sitio{r.right - r.left, r.bottom - r.top};
  const int borde = GetSystemMetrics(SM_CXEDGE);
  switch (c.tipo) {
    case Tipo::Casilla:
    case Tipo::Opcion: {
      SIZE cero{};
      GetTextExtentPoint32W(dc, L"0", 1, &cero);
      sitio.cx -= GetSystemMetrics(SM_CXMENUCHECK) + cero.cx / 2;
      break;
    }
    case Tipo::Boton: {
      const int marco = borde + 1 + GetSystemMetrics(SM_CXFOCUSBORDER);
      sitio.cx -= 2 * marco;
      sitio.cy -= 2 * marco;
      break;
    }
    case Tipo::Lista:
      sitio.cx -= 2 * borde + GetSystemMetrics(SM_CXVSCROLL);
      sitio.cy -= 2 * borde;
      break;
    default:
      break;
  }
  return sitio;
}

// The columns a control's text is drawn on, in its own client coordinates; `hasta` < `desde` when
// it draws none.
struct Tinta {
  int desde, hasta;
};

// Where a control's drawing puts its text: the control painted as if it were `holgura` pixels
// wider on either side, so nothing of its text is clipped, and the ink found there brought back to
// the real box (a left-aligned text keeps its distance to the left edge, a centred one its place).
// A right-aligned text is painted left-aligned, and put where the control puts it: its measured
// width `medida` back from the right edge. `marco`: the frame the control draws at its edges, left
// out. A system may draw a run of glyphs wider than it measures it; this sees what is drawn.
Tinta TintaDelTexto(HWND control, ktz::panel::Alineacion alineacion, int marco, int medida) {
  constexpr int holgura = 60;
  const Caja caja = EnCliente(control);
  const LONG estilo = GetWindowLongW(control, GWL_STYLE);
  const bool derecha = alineacion == ktz::panel::Alineacion::Derecha;
  if (derecha) SetWindowLongW(control, GWL_STYLE, (estilo & ~SS_TYPEMASK) | SS_LEFT);
  const int ancho = caja.ancho + 2 * holgura;
  SetWindowPos(control, nullptr, caja.izquierda - holgura, caja.arriba, ancho, caja.alto,
               SWP_NOZORDER | SWP_NOACTIVATE);
  HDC pantalla = GetDC(control);
  HDC dc = CreateCompatibleDC(pantalla);
  HBITMAP mapa = CreateCompatibleBitmap(pantalla, ancho, caja.alto);
  const HGDIOBJ antes = SelectObject(dc, mapa);
  SendMessageW(control, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(dc), PRF_CLIENT | PRF_ERASEBKGND);
  Tinta tinta{ancho, -1};
  for (int x = marco; x < ancho - marco; ++x) {
    for (int y = marco; y < caja.alto - marco; ++y) {
      const COLORREF p = GetPixel(dc, x, y);
      if (GetRValue(p) < 96 && GetGValue(p) < 96 && GetBValue(p) < 96) {
        tinta.desde = std::min(tinta.desde, x);
        tinta.hasta = std::max(tinta.hasta, x);
      }
    }
  }
  SelectObject(dc, antes);
  DeleteObject(mapa);
  DeleteDC(dc);
  ReleaseDC(control, pantalla);
  if (derecha) SetWindowLongW(control, GWL_STYLE, estilo);
  SetWindowPos(control, nullptr, caja.izquierda, caja.arriba, caja.ancho, caja.alto,
               SWP_NOZORDER | SWP_NOACTIVATE);
  const int corrimiento = alineacion == ktz::panel::Alineacion::Izquierda ? 0
                          : alineacion == ktz::panel::Alineacion::Centro  ? holgura
                                                                          : medida - caja.ancho;
  return {tinta.desde - corrimiento, tinta.hasta - corrimiento};
}

}  // namespace

void ComprobarQueCaben(const FormularioWin32& f, const Formulario& tabla) {
  for (const Control& c : tabla.controles) {
    if (c.tipo == Tipo::Deslizador || c.tipo == Tipo::Imagen) continue;
    HWND control = f.Control(c.nombre, c.indice);
    HDC dc = GetDC(control);
    const HGDIOBJ antes =
        SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0)));
    wchar_t cara[LF_FACESIZE] = {};
    GetTextFaceW(dc, LF_FACESIZE, cara);
    const SIZE sitio = SitioDelTexto(c, control, dc);
    for (const std::wstring& texto : TextosDe(c, control)) {
      SIZE medida{};
      GetTextExtentPoint32W(dc, texto.c_str(), static_cast<int>(texto.size()), &medida);
      const std::string que = std::string(tabla.nombre) + " " + std::string(c.nombre) + "(" +
                              std::to_string(c.indice) + ") \"" + ktz::win32::Utf8(texto) +
                              "\" in " + ktz::win32::Utf8(cara) + ": ";
      EXPECT_LE(medida.cx, sitio.cx)
          << que << medida.cx << " px wide, its room " << sitio.cx << " px";
      EXPECT_LE(medida.cy, sitio.cy)
          << que << medida.cy << " px tall, its room " << sitio.cy << " px";
    }
    const std::wstring actual = ktz::win32::Utf16(Texto(control));
    SIZE medidaActual{};
    GetTextExtentPoint32W(dc, actual.c_str(), static_cast<int>(actual.size()), &medidaActual);
    SelectObject(dc, antes);
    ReleaseDC(control, dc);

    // The list draws its entries, measured above; an empty box draws nothing to look at.
    if (c.tipo == Tipo::Lista || actual.empty()) continue;
    const auto alineacion = c.tipo == Tipo::Boton      ? ktz::panel::Alineacion::Centro
                            : c.tipo == Tipo::Etiqueta ? c.alineacion
                                                       : ktz::panel::Alineacion::Izquierda;
    const int marco = c.tipo == Tipo::Boton
                          ? GetSystemMetrics(SM_CXEDGE) + 1 + GetSystemMetrics(SM_CXFOCUSBORDER)
                          : 0;
    const Tinta tinta = TintaDelTexto(control, alineacion, marco, medidaActual.cx);
    const std::string que = std::string(tabla.nombre) + " " + std::string(c.nombre) + "(" +
                            std::to_string(c.indice) + ") \"" + Texto(control) + "\" in " +
                            ktz::win32::Utf8(cara) + ": drawn on columns ";
    ASSERT_GE(tinta.hasta, tinta.desde) << que << "none";
    RECT r;
    GetClientRect(control, &r);
    EXPECT_TRUE(tinta.desde >= 0 && tinta.hasta < r.right)
        << que << tinta.desde << " to " << tinta.hasta << " of a box " << r.right << " px wide";
  }
}

bool BombearHasta(const std::function<bool()>& hecho) {
  const DWORD hasta = GetTickCount() + 5000;
  while (!hecho() && GetTickCount() < hasta) {
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
  }
  return hecho();
}

std::string Mensaje(std::initializer_list<int> bytes) {
  std::string s;
  for (int b : bytes) s += static_cast<char>(b);
  return s;
}

}  // namespace ktz::prueba::formularios
