// The Win32 forms as adapters: each control stands where the core's layout table puts it, a
// control's notification reaches the window logic, and what the logic sets reaches the controls.
// The window runs on the fake event layer and a scripted serial control, so every exchange is
// deterministic; it needs a display (run through wine-x11.sh).
#include <gtest/gtest.h>
#include <windows.h>
// After windows.h, which it needs.
#include <commctrl.h>

#include <atomic>
#include <cmath>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "apoyo/directorio_temporal.h"
#include "dobles/control_serie_falso.h"
#include "dobles/eventos_falsos.h"
#include "dobles/mandos_falsos.h"
#include "panel/disposicion.h"
#include "panel/textos.h"
#include "plataforma/win32/texto_win32.h"
#include "poses/pose.h"
#include "settings/funciones.h"
#include "settings/variables.h"
#include "sim/controlador.h"
#include "sim/hid_virtual.h"
#include "ui/win32/elegir_archivo_win32.h"
#include "ui/win32/frm_canales_win32.h"
#include "ui/win32/frm_main_win32.h"
#include "ui/win32/frm_mando_win32.h"
#include "ui/win32/frm_puerto_win32.h"
#include "ui/win32/mensajes_win32.h"

namespace {

using namespace std::chrono_literals;
using ktz::panel::Celda;
using ktz::panel::ColumnaCanal;
using ktz::panel::Control;
using ktz::panel::Formulario;
using ktz::panel::Tipo;
using ktz::win32::FormularioWin32;
using ktz::win32::FrmCanalesWin32;
using ktz::win32::FrmMainWin32;
using ktz::win32::FrmPuertoWin32;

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

std::string Texto(HWND ventana) {
  std::wstring texto(static_cast<std::size_t>(GetWindowTextLengthW(ventana)) + 1, L'\0');
  texto.resize(static_cast<std::size_t>(GetWindowTextW(ventana, texto.data(), texto.size())));
  return ktz::win32::Utf8(texto);
}

LOGFONTW FuenteDe(HWND control) {
  LOGFONTW lf{};
  GetObjectW(reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0)), sizeof lf, &lf);
  return lf;
}

int PosicionDe(HWND deslizador) {
  return GetScrollPos(deslizador, SB_CTL);
}

bool Habilitado(HWND control) {
  return IsWindowEnabled(control) != FALSE;
}

// Every form laid out from its table, checked against that table.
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

// Every text of a form's controls fits the room its control leaves it, measured with the control's
// own font, and is drawn inside its box.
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

// The event loop, timers included, until `hecho` or 5 s of real time: the batches' timer is real.
bool BombearHasta(const std::function<bool()>& hecho) {
  const DWORD hasta = GetTickCount() + 5000;
  while (!hecho() && GetTickCount() < hasta) {
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
  }
  return hecho();
}

class FormulariosWin32 : public ::testing::Test {
 protected:
  FormulariosWin32() {
    ktz::prueba::GuardarBytes(carpeta.Archivo("Conf.ini"),
                              "[Settings]\nModo=0\nPuerto=2\nBaudios=19200\n");
    // The board behind the scripted port: channel c stands at 100 + c; "I" and "A" are
    // acknowledged.
    puerto.alEscribir = [this](const std::string& e) {
      if (e[0] == 'P') puerto.Recibir(200us, std::string{static_cast<char>(100 + e[1]), '\r'});
      if (e[0] == 'I' || e[0] == 'A') puerto.Recibir(200us, "OK\r");
    };
    hid.AgregarControlador(placa);
  }

  HWND Control(std::string_view nombre, int indice = -1) {
    return ventana.Formulario().Control(nombre, indice);
  }
  void Desplazar(int indice, int codigo, int posicion = 0) {
    SendMessageW(ventana.Ventana(), WM_VSCROLL, MAKEWPARAM(codigo, posicion),
                 reinterpret_cast<LPARAM>(Control("VS1", indice)));
  }
  void Pulsar(HWND boton) { SendMessageW(boton, BM_CLICK, 0, 0); }
  // What was written to the port since the last look.
  std::vector<std::string> Escritos() {
    std::vector<std::string> nuevos(puerto.escritos.begin() + static_cast<long>(vistos_),
                                    puerto.escritos.end());
    vistos_ = puerto.escritos.size();
    return nuevos;
  }
  void Cargar() {
    ventana.Logica().UsarMandos(mandos);
    ventana.Logica().Form_Load();
    ASSERT_TRUE(ventana.Logica().Cargado());
    Mostrado();
    Escritos();
  }
  // The event loop, until the sliders and labels set in a busy spell are all shown.
  void Mostrado() {
    ASSERT_TRUE(BombearHasta([&] { return !ventana.PorMostrar(); })) << "still waiting after 5 s";
  }

  ktz::prueba::DirectorioTemporal carpeta;
  ktz::dobles::EventosFalsos ev;
  ktz::dobles::ControlSerieFalso puerto{ev};
  ktz::dobles::MensajesGrabados mensajes;
  ktz::sim::Controlador placa;
  ktz::sim::PlataformaHidVirtual hid;
  ktz::settings::Variables vars;
  ktz::settings::Funciones funciones{carpeta.Ruta().string(), ev};
  ktz::dobles::MandosFalsos mandos;  // outlives the window that listens to it
  FrmMainWin32 ventana{vars,
                       funciones,
                       ev,
                       mensajes,
                       puerto,
                       hid,
                       std::string(ktz::panel::FormularioPrincipal().titulo)};

 private:
  std::size_t vistos_ = 0;
};

std::string Mensaje(std::initializer_list<int> bytes) {
  std::string s;
  for (int b : bytes) s += static_cast<char>(b);
  return s;
}

TEST_F(FormulariosWin32, TheMainWindowIsLaidOutFromTheTable) {
  ventana.Mostrar();
  ComprobarDisposicion(ventana.Formulario(), ktz::panel::FormularioPrincipal());
  // At 96 dots per inch the client area is 662 x 514.
  if (ventana.Formulario().Dpi() == 96) {
    RECT cliente;
    GetClientRect(ventana.Ventana(), &cliente);
    EXPECT_EQ(cliente.right, 662);
    EXPECT_EQ(cliente.bottom, 514);
  }
  EXPECT_EQ(GetWindowLongW(ventana.Ventana(), GWL_EXSTYLE) & WS_EX_TOOLWINDOW, 0);
  EXPECT_NE(SendMessageW(ventana.Ventana(), WM_GETICON, ICON_SMALL, 0), 0) << "no icon";
  EXPECT_NE(FindResourceW(nullptr, L"PLACA", MAKEINTRESOURCEW(2)), nullptr) << "no board picture";
  EXPECT_EQ(GetFocus(), Control("VS1", 0)) << "the window opens with the focus on VS1(0)";
  // The option buttons make one group: the arrow keys move between them.
  EXPECT_EQ(GetNextDlgGroupItem(ventana.Ventana(), Control("Option1", 0), FALSE),
            Control("Option1", 1));
  EXPECT_EQ(GetNextDlgGroupItem(ventana.Ventana(), Control("Command1"), FALSE),
            Control("Command1"));
}

TEST_F(FormulariosWin32, EveryTextFitsItsControlInTheFontItIsShownIn) {
  ventana.Mostrar();
  ComprobarQueCaben(ventana.Formulario(), ktz::panel::FormularioPrincipal());
}

TEST_F(FormulariosWin32, TheStartSetsEverySliderFromTheBoardAndSendsNothing) {
  EXPECT_EQ(Texto(Control("Lval", 3)), "0") << "until the first refresh";
  Cargar();
  EXPECT_TRUE(IsWindowVisible(ventana.Ventana()));
  EXPECT_TRUE(ventana.OpcionSeleccionada(1)) << "Modo 0 is RS232";
  for (int i = 0; i < 28; ++i) {
    EXPECT_EQ(PosicionDe(Control("VS1", i)), 100 + i);
    EXPECT_EQ(Texto(Control("Lval", i)), std::to_string(100 + i));
    EXPECT_EQ(Texto(Control("LNum", i)), std::to_string(i + 1));
  }
  for (const std::string& e : puerto.escritos) EXPECT_EQ(e[0], 'P') << "the start sent " << e;
  EXPECT_EQ(puerto.escritos.size(), 28u);
}

TEST_F(FormulariosWin32, ArrowsTroughAndKeysMoveASliderByOneAndSendIt) {
  Cargar();
  Desplazar(4, SB_LINEDOWN);
  EXPECT_EQ(Escritos(), std::vector<std::string>{Mensaje({'S', 4, 105})});
  EXPECT_EQ(Texto(Control("Lval", 4)), "105");
  EXPECT_EQ(PosicionDe(Control("VS1", 4)), 105);
  Desplazar(4, SB_PAGEUP);
  Desplazar(4, SB_LINEUP);
  EXPECT_EQ(Escritos(), (std::vector<std::string>{Mensaje({'S', 4, 104}), Mensaje({'S', 4, 103})}));
  Desplazar(9, SB_TOP);
  Desplazar(9, SB_LINEUP);  // already at the top: nothing moves, nothing is sent
  Desplazar(27, SB_BOTTOM);
  Desplazar(27, SB_LINEDOWN);
  EXPECT_EQ(Escritos(), (std::vector<std::string>{Mensaje({'S', 9, 1}), Mensaje({'S', 27, 255})}));
}

TEST_F(FormulariosWin32, EachSliderKeepsToItsChannelsLimitsAndShowsItsName) {
  ktz::prueba::GuardarBytes(carpeta.Archivo("Conf.ini"),
                            "[Settings]\nModo=0\nPuerto=2\nBaudios=19200\n"
                            "[Canales]\nNombre5=codo\nMinimo5=60\nMaximo5=110\n");
  Cargar();
  int minimo = 0;
  int maximo = 0;
  GetScrollRange(Control("VS1", 4), SB_CTL, &minimo, &maximo);
  EXPECT_EQ(minimo, 60);
  EXPECT_EQ(maximo, 110);
  GetScrollRange(Control("VS1", 5), SB_CTL, &minimo, &maximo);
  EXPECT_EQ(minimo, 1);
  EXPECT_EQ(maximo, 255);
  EXPECT_EQ(PosicionDe(Control("VS1", 4)), 104);

  // The ends, the arrows and the trough past them.
  Desplazar(4, SB_BOTTOM);
  Desplazar(4, SB_LINEDOWN);
  Desplazar(4, SB_PAGEDOWN);
  Desplazar(4, SB_TOP);
  Desplazar(4, SB_LINEUP);
  EXPECT_EQ(Escritos(), (std::vector<std::string>{Mensaje({'S', 4, 110}), Mensaje({'S', 4, 60})}));
  // A thumb reported past the maximum sends nothing while held, and "T" meanwhile carries the
  // limit; let go, it stops at the limit.
  Desplazar(4, SB_THUMBTRACK, 250);
  EXPECT_TRUE(Escritos().empty());
  Pulsar(Control("Command1"));
  const auto t = Escritos();
  ASSERT_EQ(t.size(), 1u);
  ASSERT_EQ(t[0].size(), 29u);
  EXPECT_EQ(static_cast<unsigned char>(t[0][5]), 110);
  Desplazar(4, SB_THUMBPOSITION, 250);
  EXPECT_EQ(Escritos(), std::vector<std::string>{Mensaje({'S', 4, 110})});

  // Only the named channel has tips: its slider and its number.
  ASSERT_NE(ventana.Consejos(), nullptr);
  EXPECT_EQ(SendMessageW(ventana.Consejos(), TTM_GETTOOLCOUNT, 0, 0), 2);
  wchar_t texto[80] = {};
  TTTOOLINFOW h{};
  h.cbSize = sizeof h;
  h.hwnd = ventana.Ventana();
  h.uId = reinterpret_cast<UINT_PTR>(Control("VS1", 4));
  h.lpszText = texto;
  SendMessageW(ventana.Consejos(), TTM_GETTEXTW, 80, reinterpret_cast<LPARAM>(&h));
  EXPECT_EQ(std::wstring(texto), L"codo");
}

TEST_F(FormulariosWin32, ADragSendsEachNewThumbPositionThenTheFinalOnceMore) {
  Cargar();
  Desplazar(2, SB_THUMBTRACK, 110);
  EXPECT_EQ(ventana.Posicion(2), 110);
  EXPECT_EQ(ventana.Logica().Valor(2), 110) << "T and I carry the held thumb's position";
  Desplazar(2, SB_THUMBTRACK, 110);
  Desplazar(2, SB_THUMBTRACK, 115);
  Desplazar(2, SB_THUMBPOSITION, 115);
  Desplazar(2, SB_ENDSCROLL);
  EXPECT_EQ(Escritos(), (std::vector<std::string>{Mensaje({'S', 2, 110}), Mensaje({'S', 2, 115}),
                                                  Mensaje({'S', 2, 115})}));
  EXPECT_EQ(PosicionDe(Control("VS1", 2)), 115);
  EXPECT_EQ(Texto(Control("Lval", 2)), "115");
}

// What a control shows on the screen, pixel by pixel.
std::vector<std::uint32_t> Pixeles(HWND control) {
  RECT r;
  GetClientRect(control, &r);
  BITMAPINFO info{};
  info.bmiHeader = {sizeof info.bmiHeader, r.right, -r.bottom, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  void* bits = nullptr;
  HDC pantalla = GetDC(control);
  HDC memoria = CreateCompatibleDC(pantalla);
  HBITMAP imagen = CreateDIBSection(memoria, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ antes = SelectObject(memoria, imagen);
  BitBlt(memoria, 0, 0, r.right, r.bottom, pantalla, 0, 0, SRCCOPY);
  GdiFlush();
  const auto* p = static_cast<const std::uint32_t*>(bits);
  std::vector<std::uint32_t> pixeles(p, p + static_cast<std::size_t>(r.right) * r.bottom);
  SelectObject(memoria, antes);
  DeleteObject(imagen);
  DeleteDC(memoria);
  ReleaseDC(control, pantalla);
  return pixeles;
}

// The painting that the event loop does when it next runs.
void Pintar(HWND ventana) {
  RedrawWindow(ventana, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
}

TEST_F(FormulariosWin32, ASliderSetByTheLogicIsDrawnAsOneRedrawnAtOnce) {
  Cargar();
  Pulsar(Control("Check1"));  // nothing to send: only the drawing is looked at
  Pintar(ventana.Ventana());
  HWND puesto = Control("VS1", 5);
  HWND referencia = Control("VS1", 6);
  const auto antes = Pixeles(puesto);
  for (const int valor : {200, 1, 255, 105}) {
    SCOPED_TRACE(valor);
    ventana.FijarValor(5, valor);
    // The system's own drawing of a scroll bar at that position, for comparison.
    SetScrollPos(referencia, SB_CTL, valor, TRUE);
    Pintar(ventana.Ventana());
    const auto pixeles = Pixeles(puesto);
    EXPECT_TRUE(pixeles == Pixeles(referencia)) << "not drawn as the system draws that value";
    EXPECT_EQ(pixeles == antes, valor == 105) << "the picture follows the value";
    EXPECT_EQ(PosicionDe(puesto), valor);
    EXPECT_EQ(Texto(Control("Lval", 5)), std::to_string(valor));
  }
}

// Runs what the event loop would, for the window's own posted messages.
void Despachar(HWND ventana) {
  MSG m;
  while (PeekMessageW(&m, ventana, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
}

TEST_F(FormulariosWin32, WhileBusyTheLogicSeesAValueAtOnceAndTheControlsShowItSoonAfter) {
  Cargar();
  HWND deslizador = Control("VS1", 5);
  HWND etiqueta = Control("Lval", 5);
  struct Caso {
    const char* como;
    std::function<void()> mostrar;
  };
  const Caso casos[] = {
      {"the event loop runs", [&] { Despachar(ventana.Ventana()); }},
      {"the busy spell ends, then the loop runs",
       [&] {
         ventana.MostrarOcupado(false);
         BombearHasta([&] { return PosicionDe(deslizador) == ventana.Posicion(5); });
       }},
  };
  int valor = 150;
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.como);
    ventana.MostrarOcupado(true);
    ventana.FijarValor(5, ++valor);
    EXPECT_EQ(ventana.Posicion(5), valor);
    EXPECT_EQ(ventana.Logica().Valor(5), valor) << "T and I carry the value just set";
    EXPECT_EQ(Escritos(), std::vector<std::string>{Mensaje({'S', 5, valor})});
    caso.mostrar();
    EXPECT_EQ(PosicionDe(deslizador), valor);
    EXPECT_EQ(Texto(etiqueta), std::to_string(valor));
    ventana.MostrarOcupado(false);
  }
  // A playback's last "T" sets all 28 just before the busy spell ends: they are shown in batches
  // after it, each at its last value, without more writes to the board.
  Pulsar(Control("Check1"));
  ventana.MostrarOcupado(true);
  for (int i = 0; i < 28; ++i) {
    ventana.FijarValor(i, 30 + 5 * i);
    ventana.FijarTextoValor(i, std::to_string(30 + 5 * i));
  }
  Escritos();
  ventana.MostrarOcupado(false);
  const auto todos = [&] {
    for (int i = 0; i < 28; ++i) {
      if (PosicionDe(Control("VS1", i)) != 30 + 5 * i ||
          Texto(Control("Lval", i)) != std::to_string(30 + 5 * i)) {
        return false;
      }
    }
    return true;
  };
  EXPECT_TRUE(BombearHasta(todos)) << "a slider set at the end of the busy spell is never shown";
  EXPECT_TRUE(Escritos().empty());
  // A value set after the busy spell, before its slider's batch, is the one shown.
  ventana.MostrarOcupado(true);
  for (int i = 0; i < 28; ++i) ventana.FijarValor(i, 200 - i);
  ventana.MostrarOcupado(false);
  ventana.FijarValor(27, 90);
  EXPECT_EQ(PosicionDe(Control("VS1", 27)), 90) << "set after the busy spell: shown at once";
  EXPECT_TRUE(BombearHasta([&] {
    for (int i = 0; i < 27; ++i) {
      if (PosicionDe(Control("VS1", i)) != 200 - i) return false;
    }
    return true;
  }));
  EXPECT_EQ(PosicionDe(Control("VS1", 27)), 90) << "an older waiting value came after it";
  Pulsar(Control("Check1"));
  Escritos();
  // A user's move during the busy spell starts from the value set, shown or not yet.
  ventana.MostrarOcupado(true);
  ventana.FijarValor(5, 40);
  Escritos();
  Desplazar(5, SB_LINEDOWN);
  EXPECT_EQ(Escritos(), std::vector<std::string>{Mensaje({'S', 5, 41})});
  EXPECT_EQ(PosicionDe(deslizador), 41);
  ventana.MostrarOcupado(false);
  EXPECT_EQ(PosicionDe(deslizador), 41);
  Mostrado();
  EXPECT_EQ(Texto(etiqueta), "41");
}

// A playback sets every slider at each message: where painting is slow (Wine) they are shown a
// batch at a time, the rest on a timer, but all of them while the busy spell goes on.
TEST_F(FormulariosWin32, WhileBusyEverySliderSetIsShownAsTheLoopRunsNotOnlyAtTheEnd) {
  Cargar();
  Pulsar(Control("Check1"));
  Escritos();
  ventana.MostrarOcupado(true);
  for (int vuelta = 0; vuelta < 3; ++vuelta) {
    SCOPED_TRACE(vuelta);
    for (int i = 0; i < 28; ++i) {
      ventana.FijarValor(i, 20 + 7 * i + vuelta);
      ventana.FijarTextoValor(i, std::to_string(20 + 7 * i + vuelta));
    }
    const auto mostrados = [&] {
      for (int i = 0; i < 28; ++i) {
        if (PosicionDe(Control("VS1", i)) != 20 + 7 * i + vuelta ||
            Texto(Control("Lval", i)) != std::to_string(20 + 7 * i + vuelta)) {
          return false;
        }
      }
      return true;
    };
    // The event loop, for up to 5 s of real time: its timer is a real one.
    const DWORD hasta = GetTickCount() + 5000;
    while (!mostrados() && GetTickCount() < hasta) {
      MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
      MSG m;
      while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
    }
    EXPECT_TRUE(mostrados()) << "a slider set while busy waits for the end of the busy spell";
  }
  ventana.MostrarOcupado(false);
  EXPECT_TRUE(Escritos().empty());
}

TEST_F(FormulariosWin32, TheCheckBoxStopsSlidersSendingButNotTheirLabels) {
  Cargar();
  Pulsar(Control("Check1"));
  EXPECT_TRUE(ventana.Check1Marcado());
  Desplazar(0, SB_LINEDOWN);
  EXPECT_TRUE(Escritos().empty());
  EXPECT_EQ(Texto(Control("Lval", 0)), "101");
}

TEST_F(FormulariosWin32, TheButtonsReachTheLogic) {
  Cargar();
  Desplazar(1, SB_LINEDOWN);
  Escritos();
  Pulsar(Control("Command1"));
  std::string t = "T";
  for (int i = 0; i < 28; ++i) t += static_cast<char>(i == 1 ? 102 : 100 + i);
  EXPECT_EQ(Escritos(), std::vector<std::string>{t});

  // While the start positions are stored the window is busy: buttons and link choice disabled,
  // sliders live.
  std::vector<bool> habilitados;
  puerto.alEscribir = [&, previo = puerto.alEscribir](const std::string& e) {
    if (e == Mensaje({'I', 0, 100})) {
      for (const char* boton : {"Command1", "Command2", "Command3"}) {
        habilitados.push_back(Habilitado(Control(boton)));
      }
      habilitados.push_back(Habilitado(Control("Option1", 0)));
      habilitados.push_back(Habilitado(Control("Option1", 1)));
      habilitados.push_back(Habilitado(Control("VS1", 0)));
      habilitados.push_back(Habilitado(Control("Check1")));
    }
    previo(e);
  };
  Pulsar(Control("Command2"));
  const auto escritos = Escritos();
  ASSERT_EQ(escritos.size(), 28u);
  for (int i = 0; i < 28; ++i) {
    EXPECT_EQ(escritos[static_cast<std::size_t>(i)], Mensaje({'I', i, i == 1 ? 102 : 100 + i}));
  }
  EXPECT_EQ(habilitados, (std::vector<bool>{false, false, false, false, false, true, true}));
  for (const char* boton : {"Command1", "Command2", "Command3"}) {
    EXPECT_TRUE(Habilitado(Control(boton))) << boton << " stayed disabled";
  }
  EXPECT_TRUE(mensajes.vistos.empty());
}

TEST_F(FormulariosWin32, TheFocusComesBackToTheButtonAfterABusySpell) {
  Cargar();
  ventana.Mostrar();
  SetFocus(Control("Command2"));
  Pulsar(Control("Command2"));
  EXPECT_EQ(GetFocus(), Control("Command2"));
}

TEST_F(FormulariosWin32, AnOptionButtonSwitchesTheLink) {
  Cargar();
  Pulsar(Control("Option1", 0));
  Mostrado();
  ASSERT_EQ(mensajes.Textos(), std::vector<std::string>{ktz::panel::kTextoInicialice});
  EXPECT_EQ(vars.Modo, 1);
  EXPECT_TRUE(ventana.OpcionSeleccionada(0));
  EXPECT_FALSE(ventana.OpcionSeleccionada(1));
  // The refresh read the board over USB (all at 128) and sent what changed.
  EXPECT_EQ(PosicionDe(Control("VS1", 5)), 128);
  EXPECT_EQ(placa.registro().Cantidad(), 28u * 2) << "28 P, and an S for each slider, none at 128";
}

TEST_F(FormulariosWin32, ClosingTheWindowEndsTheProgram) {
  Cargar();
  SendMessageW(ventana.Ventana(), WM_CLOSE, 0, 0);
  EXPECT_TRUE(ev.Terminando());
  EXPECT_FALSE(IsWindowVisible(ventana.Ventana()));
  Desplazar(0, SB_LINEDOWN);
  EXPECT_TRUE(Escritos().empty()) << "a slider sent after the close";
}

// Pose files. The pose puts channel c at 10 + 3c; its name has an "ñ", so a path that does not go
// through as UTF-8 is not found.
class PosesWin32 : public FormulariosWin32 {
 protected:
  PosesWin32() {
    for (int c = 0; c < 28; ++c) pose.posiciones[static_cast<std::size_t>(c)] = 10 + 3 * c;
    std::ofstream(carpeta.Ruta() / std::u8string(u8"pose ñ.json"), std::ios::binary)
        << ktz::poses::TextoPose(pose);
    const std::u8string u8 = (carpeta.Ruta() / std::u8string(u8"pose ñ.json")).u8string();
    rutaPose = std::string(u8.begin(), u8.end());
  }
  // The chooser answers `respuesta`; counts how often it was asked and for what.
  void Elegir(std::optional<std::string> respuesta) {
    ventana.FijarSelectorArchivo([this, respuesta](HWND propietario, bool guardar) {
      EXPECT_EQ(propietario, ventana.Ventana());
      pedidos.push_back(guardar);
      return respuesta;
    });
  }
  // The key `tecla` pressed with Ctrl held or not, on `destino`, through the program's filter.
  bool Atajo(HWND destino, WPARAM tecla, bool control) {
    BYTE estado[256];
    GetKeyboardState(estado);
    estado[VK_CONTROL] = control ? 0x80 : 0;
    SetKeyboardState(estado);
    MSG m{};
    m.hwnd = destino;
    m.message = WM_KEYDOWN;
    m.wParam = tecla;
    m.lParam = 1;
    const bool traducido = ventana.TraducirAtajo(m);
    estado[VK_CONTROL] = 0;
    SetKeyboardState(estado);
    return traducido;
  }
  void Comando(WORD id) { SendMessageW(ventana.Ventana(), WM_COMMAND, MAKEWPARAM(id, 0), 0); }
  std::string T(const ktz::poses::Pose& p) {
    std::string t = "T";
    for (auto v : p.posiciones) t += static_cast<char>(v);
    return t;
  }

  ktz::poses::Pose pose;
  std::string rutaPose;
  std::vector<bool> pedidos;
};

TEST_F(PosesWin32, CtrlOLoadsAPoseIntoTheSlidersAndSendsOneT) {
  Cargar();
  Elegir(rutaPose);
  EXPECT_TRUE(Atajo(Control("VS1", 3), 'O', true));
  EXPECT_EQ(pedidos, std::vector<bool>{false});
  for (int c = 0; c < 28; ++c) {
    EXPECT_EQ(PosicionDe(Control("VS1", c)), 10 + 3 * c);
    EXPECT_EQ(Texto(Control("Lval", c)), std::to_string(10 + 3 * c));
  }
  EXPECT_EQ(Escritos(), std::vector<std::string>{T(pose)}) << "one T, no S";
  EXPECT_TRUE(mensajes.vistos.empty());
  // O without Ctrl is a key like any other, and Ctrl+O on another window is not ours.
  EXPECT_FALSE(Atajo(Control("VS1", 3), 'O', false));
  HWND otra = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr,
                              nullptr);
  EXPECT_FALSE(Atajo(otra, 'O', true));
  DestroyWindow(otra);
  EXPECT_EQ(pedidos.size(), 1u);
}

TEST_F(PosesWin32, CtrlSSavesTheThumbPositionsAndTheMenuCommandsDoTheSame) {
  Cargar();
  Desplazar(5, SB_LINEDOWN);
  Escritos();
  const std::u8string u8 = (carpeta.Ruta() / std::u8string(u8"guardada ñ.json")).u8string();
  const std::string ruta(u8.begin(), u8.end());
  Elegir(ruta);
  EXPECT_TRUE(Atajo(ventana.Ventana(), 'S', true));
  ktz::poses::Pose esperada;
  for (int c = 0; c < 28; ++c) esperada.posiciones[static_cast<std::size_t>(c)] = 100 + c;
  esperada.posiciones[5] = 106;
  EXPECT_EQ(ktz::poses::LeerPose(ruta), esperada);
  EXPECT_TRUE(Escritos().empty()) << "saving sends nothing";

  // The menu's commands, as the context menu sends them.
  Elegir(rutaPose);
  Comando(FrmMainWin32::kIdCargarPose);
  EXPECT_EQ(Escritos(), std::vector<std::string>{T(pose)});
  Desplazar(0, SB_LINEDOWN);
  Escritos();
  Elegir(ruta);
  Comando(FrmMainWin32::kIdGuardarPose);
  esperada = pose;
  esperada.posiciones[0] = 11;
  EXPECT_EQ(ktz::poses::LeerPose(ruta), esperada);
  EXPECT_EQ(pedidos, (std::vector<bool>{true, false, true}));
}

TEST_F(PosesWin32, NothingHappensWhileBusyBeforeTheStartOrWhenTheChooserIsCancelled) {
  Elegir(rutaPose);
  EXPECT_TRUE(Atajo(Control("VS1", 0), 'O', true)) << "the key is ours even when it does nothing";
  Comando(FrmMainWin32::kIdCargarPose);
  EXPECT_TRUE(pedidos.empty()) << "the chooser opened before the start";

  Cargar();
  {
    ktz::panel::Principal::Ocupado ocupado(ventana.Logica());
    Atajo(Control("VS1", 0), 'O', true);
    Atajo(Control("VS1", 0), 'S', true);
    Comando(FrmMainWin32::kIdCargarPose);
    Comando(FrmMainWin32::kIdGuardarPose);
  }
  EXPECT_TRUE(pedidos.empty()) << "the chooser opened while busy";
  EXPECT_TRUE(Escritos().empty());
  EXPECT_EQ(PosicionDe(Control("VS1", 0)), 100);

  Elegir(std::nullopt);
  Atajo(Control("VS1", 0), 'O', true);
  EXPECT_EQ(pedidos.size(), 1u);
  EXPECT_TRUE(Escritos().empty());
  EXPECT_TRUE(mensajes.vistos.empty());

  // A bad file: one warning naming it, nothing sent.
  const std::string mala = carpeta.Archivo("mala.json");
  ktz::prueba::GuardarBytes(mala, "{\"formato\": \"ktz-servo28-pose\",\n \"version\": 1,\n}");
  Elegir(mala);
  Atajo(Control("VS1", 0), 'O', true);
  ASSERT_EQ(mensajes.vistos.size(), 1u);
  EXPECT_EQ(mensajes.Textos()[0].rfind(ktz::panel::kFallaCargarPose, 0), 0u)
      << mensajes.Textos()[0];
  EXPECT_NE(mensajes.Textos()[0].find("mala.json"), std::string::npos) << mensajes.Textos()[0];
  EXPECT_TRUE(Escritos().empty());
}

// Another thread, as the user: waits for a window of class `clase` titled `titulo` (any title when
// empty), then acts on it.
std::thread Usuario(const wchar_t* clase, std::string titulo, std::function<void(HWND)> accion,
                    std::atomic<bool>& visto) {
  return std::thread([=, &visto] {
    const std::wstring t = ktz::win32::Utf16(titulo);
    for (int intento = 0; intento < 1000 && !visto; ++intento) {
      HWND w = FindWindowW(clase, t.empty() ? nullptr : t.c_str());
      if (w != nullptr && IsWindowVisible(w)) {
        // Let the window finish coming up before it is driven.
        std::this_thread::sleep_for(100ms);
        accion(w);
        visto = true;
        return;
      }
      std::this_thread::sleep_for(10ms);
    }
  });
}

std::vector<std::string> Elementos(HWND lista) {
  std::vector<std::string> elementos;
  const auto n = SendMessageW(lista, CB_GETCOUNT, 0, 0);
  for (LRESULT i = 0; i < n; ++i) {
    std::wstring texto(static_cast<std::size_t>(SendMessageW(lista, CB_GETLBTEXTLEN, i, 0)) + 1,
                       L'\0');
    SendMessageW(lista, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(texto.data()));
    elementos.push_back(ktz::win32::Utf8(texto.c_str()));
  }
  return elementos;
}

// The system's chooser itself: its title, its JSON filter, a typed name coming back in UTF-8.
TEST_F(PosesWin32, TheSystemChooserHandsTheTypedFileToTheLogic) {
  Cargar();
  const std::u8string u8 = (carpeta.Ruta() / std::u8string(u8"nueva ñ")).u8string();
  const std::string sinExtension(u8.begin(), u8.end());
  struct Caso {
    WORD comando;
    std::string titulo, escrito;
  };
  for (const Caso& caso :
       {Caso{FrmMainWin32::kIdGuardarPose, ktz::panel::kTituloGuardarPose, sinExtension},
        Caso{FrmMainWin32::kIdCargarPose, ktz::panel::kTituloCargarPose, rutaPose}}) {
    SCOPED_TRACE(caso.titulo);
    std::atomic<bool> visto = false;
    std::vector<std::string> filtro;
    std::thread usuario = Usuario(
        L"#32770", caso.titulo,
        [&](HWND d) {
          filtro = Elementos(GetDlgItem(d, 0x470));  // the file type list
          // The file name: an edit box, or a combo box holding one.
          HWND nombre =
              GetDlgItem(d, 0x47c) != nullptr ? GetDlgItem(d, 0x47c) : GetDlgItem(d, 0x480);
          SetWindowTextW(nombre, ktz::win32::Utf16(caso.escrito).c_str());
          PostMessageW(d, WM_COMMAND, IDOK, 0);
        },
        visto);
    Comando(caso.comando);
    usuario.join();
    ASSERT_TRUE(visto) << "no chooser titled " << caso.titulo;
    EXPECT_EQ(filtro, (std::vector<std::string>{"Poses (*.json)", "Todos los archivos (*)"}));
  }
  ktz::poses::Pose guardada;
  for (int c = 0; c < 28; ++c) guardada.posiciones[static_cast<std::size_t>(c)] = 100 + c;
  EXPECT_EQ(ktz::poses::LeerPose(sinExtension + ".json"), guardada) << "the .json was not added";
  EXPECT_EQ(Escritos(), std::vector<std::string>{T(pose)});
  EXPECT_EQ(PosicionDe(Control("VS1", 27)), 10 + 3 * 27);
  EXPECT_TRUE(mensajes.vistos.empty());
}

// The background's menu: its entries, greyed while busy but for the sequence window's, and a
// right click on a control does not open it. A slider press ends before it opens.
TEST_F(PosesWin32, TheBackgroundsMenuOffersBothEntriesGreyedWhileBusy) {
  Cargar();
  struct Visto {
    std::vector<std::string> textos;
    std::vector<bool> grises;
  };
  auto abrir = [&](HWND sobre) {
    Visto visto;
    std::atomic<bool> hay = false;
    std::thread usuario = Usuario(
        L"#32768", "",
        [&](HWND m) {
          HMENU menu = reinterpret_cast<HMENU>(SendMessageW(m, MN_GETHMENU, 0, 0));
          for (int i = 0; i < GetMenuItemCount(menu); ++i) {
            wchar_t texto[128] = {};
            GetMenuStringW(menu, static_cast<UINT>(i), texto, 128, MF_BYPOSITION);
            visto.textos.push_back(ktz::win32::Utf8(texto));
            visto.grises.push_back(
                (GetMenuState(menu, static_cast<UINT>(i), MF_BYPOSITION) & MF_GRAYED) != 0);
          }
          PostMessageW(m, WM_KEYDOWN, VK_ESCAPE, 0);
        },
        hay);
    RECT r;
    GetWindowRect(ventana.Ventana(), &r);
    SetCapture(Control("VS1", 0));
    SendMessageW(ventana.Ventana(), WM_CONTEXTMENU, reinterpret_cast<WPARAM>(sobre),
                 MAKELPARAM(r.left + 10, r.top + 40));
    if (!hay) {
      hay = true;  // ends the search: the menu would have opened within the call
      usuario.join();
      EXPECT_EQ(GetCapture(), Control("VS1", 0)) << "a capture ended with no menu";
      ReleaseCapture();
      return std::optional<Visto>();
    }
    usuario.join();
    EXPECT_EQ(GetCapture(), nullptr) << "the slider press did not end";
    return std::optional<Visto>(visto);
  };
  const auto libre = abrir(ventana.Ventana());
  ASSERT_TRUE(libre);
  EXPECT_EQ(libre->textos,
            (std::vector<std::string>{std::string(ktz::panel::kTextoGuardarPose) + "\tCtrl+S",
                                      std::string(ktz::panel::kTextoCargarPose) + "\tCtrl+O",
                                      std::string(ktz::panel::kTextoCanales) + "\tCtrl+L",
                                      std::string(ktz::panel::kTextoSecuencia) + "\tCtrl+E",
                                      std::string(ktz::panel::kTextoMando) + "\tCtrl+M"}));
  EXPECT_EQ(libre->grises, (std::vector<bool>{false, false, false, false, false}));
  {
    ktz::panel::Principal::Ocupado ocupado(ventana.Logica());
    const auto ocupada = abrir(ventana.Ventana());
    ASSERT_TRUE(ocupada);
    // The sequence and game controllers' windows read nothing when they open: a busy spell
    // leaves them free.
    EXPECT_EQ(ocupada->grises, (std::vector<bool>{true, true, true, false, false}));
  }
  EXPECT_FALSE(abrir(Control("Command1"))) << "a button opened the window's menu";
  EXPECT_TRUE(Escritos().empty());
}

// The game controllers' window: laid out from the table, opened by Ctrl+M, its lists showing the
// behaviour's lines, its buttons reaching it, Escape closing it. What the buttons do is tested on
// the recorded views (tests/panel/test_mandos.cpp).
class MandoWin32 : public PosesWin32 {
 protected:
  static constexpr const char* kPad = "045e:028e Pad de prueba";
  MandoWin32() {
    ktz::prueba::GuardarBytes(carpeta.Archivo("Conf.ini"),
                              std::string("[Settings]\nModo=0\nPuerto=2\nBaudios=19200\n"
                                          "[Canales]\nNombre5=codo\n[Mando]\nCanal5=0,normal,") +
                                  kPad + "\n");
    mandos.presentes.push_back(ktz::dobles::PadDePrueba(kPad));
  }
  void Bombear() {
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
  }
};

TEST_F(MandoWin32, CtrlMOpensAToolWindowLaidOutFromTheTableThatReachesTheBehaviour) {
  Cargar();
  ventana.Mostrar();
  Atajo(Control("VS1", 0), 'M', true);
  ktz::win32::FrmMandoWin32* v = ventana.Mando();
  ASSERT_NE(v, nullptr) << "Ctrl+M opened no window";
  EXPECT_TRUE(IsWindowVisible(v->Ventana()));
  ComprobarDisposicion(v->Formulario(), ktz::panel::FormularioMando());
  ComprobarQueCaben(v->Formulario(), ktz::panel::FormularioMando());
  EXPECT_TRUE(GetWindowLongW(v->Ventana(), GWL_EXSTYLE) & WS_EX_TOOLWINDOW);
  EXPECT_EQ(GetWindow(v->Ventana(), GW_OWNER), ventana.Ventana());
  EXPECT_EQ(v->Lineas("LstMandos"), std::vector<std::string>{"Pad de prueba (4 ejes)"});
  EXPECT_EQ(v->Lineas("LstAsignaciones"),
            std::vector<std::string>{"Canal 5 (codo): Pad de prueba, eje X, normal"});
  EXPECT_EQ(SendMessageW(v->Formulario().Control("CboCanal"), CB_GETCOUNT, 0, 0), 28);

  // Channel 2, inverted, learnt from the next control moved far enough.
  SendMessageW(v->Formulario().Control("CboCanal"), CB_SETCURSEL, 1, 0);
  Pulsar(v->Formulario().Control("ChkInvertido"));
  Pulsar(v->Formulario().Control("CmdAprender"));
  EXPECT_EQ(Texto(v->Formulario().Control("CmdAprender")), ktz::panel::kCancelarAprender);
  mandos.Mover(kPad, 1, 32767);
  EXPECT_EQ(Texto(v->Formulario().Control("CmdAprender")), ktz::panel::kAprender);
  EXPECT_EQ(v->Lineas("LstAsignaciones").at(0), "Canal 2: Pad de prueba, eje Y, invertido");

  // The first row selected and removed.
  LVITEMW item{};
  item.stateMask = LVIS_SELECTED;
  item.state = LVIS_SELECTED;
  SendMessageW(v->Formulario().Control("LstAsignaciones"), LVM_SETITEMSTATE, 0,
               reinterpret_cast<LPARAM>(&item));
  Pulsar(v->Formulario().Control("CmdQuitar"));
  EXPECT_EQ(v->Lineas("LstAsignaciones"),
            std::vector<std::string>{"Canal 5 (codo): Pad de prueba, eje X, normal"});

  // Unplugged: the list follows; Escape closes it, and it goes once back in the loop.
  mandos.Desconectar(kPad);
  EXPECT_EQ(v->Lineas("LstMandos"), std::vector<std::string>{ktz::panel::kSinMandos});
  SendMessageW(v->Ventana(), WM_COMMAND, IDCANCEL, 0);
  EXPECT_FALSE(IsWindowVisible(v->Ventana()));
  Bombear();
  EXPECT_EQ(ventana.Mando(), nullptr);
  EXPECT_EQ(ventana.Logica().MandoAbierto(), nullptr);
}

// The channels window beside the main one. Channel 5 is named "codo" and held to 60..110; the
// board behind the scripted port has channel c at 100 + c.
class CanalesWin32 : public PosesWin32 {
 protected:
  static constexpr const char* kConf =
      "[Settings]\nModo=0\nPuerto=2\nBaudios=19200\n"
      "[Canales]\nNombre5=codo\nMinimo5=60\nMaximo5=110\n";
  CanalesWin32() { ktz::prueba::GuardarBytes(carpeta.Archivo("Conf.ini"), kConf); }

  // Ctrl+L on the main window's slider, as the program's filter sees it.
  FrmCanalesWin32* Abrir() {
    Atajo(Control("VS1", 0), 'L', true);
    return ventana.Canales();
  }
  // A key pressed on `destino` (which gets the focus first), through the program's filter.
  void Tecla(HWND destino, WPARAM tecla) {
    SetFocus(destino);
    MSG m{};
    m.hwnd = destino;
    m.message = WM_KEYDOWN;
    m.wParam = tecla;
    m.lParam = 1;
    if (!ventana.TraducirAtajo(m) && !ktz::win32::NavegarFormularios(m)) {
      TranslateMessage(&m);
      DispatchMessageW(&m);
    }
  }
  // What control coming back to the main loop does: the messages posted meanwhile.
  void Bombear() {
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
  }
  std::string Conf() { return ktz::prueba::LeerBytes(carpeta.Archivo("Conf.ini")).value_or(""); }
  HWND Caja(FrmCanalesWin32& c, int canal, ColumnaCanal columna) {
    return c.Caja(Celda{canal, columna});
  }
};

TEST_F(CanalesWin32, TheWindowIsAToolWindowLaidOutFromTheTable) {
  Cargar();
  ktz::panel::DialogoCanales logica(ventana.Logica());
  FrmCanalesWin32 canales(logica, ventana.Ventana(), {});
  // Before its load: every cell as the table has it.
  ShowWindow(canales.Ventana(), SW_SHOWNOACTIVATE);
  ComprobarDisposicion(canales.Formulario(), ktz::panel::FormularioCanales());
  ComprobarQueCaben(canales.Formulario(), ktz::panel::FormularioCanales());
  EXPECT_TRUE(GetWindowLongW(canales.Ventana(), GWL_EXSTYLE) & WS_EX_TOOLWINDOW);
  EXPECT_EQ(GetWindow(canales.Ventana(), GW_OWNER), ventana.Ventana()) << "no taskbar entry";
  const auto defecto = SendMessageW(canales.Ventana(), DM_GETDEFID, 0, 0);
  EXPECT_EQ(HIWORD(defecto), DC_HASDEFID);
  EXPECT_EQ(LOWORD(defecto), GetDlgCtrlID(canales.Formulario().Control("CmdAceptar")));
  // Its 28 rows fit a 1024-pixel-high screen, frame included.
  RECT marco;
  GetWindowRect(canales.Ventana(), &marco);
  EXPECT_LT(marco.bottom - marco.top, 1024 * canales.Formulario().Dpi() / 96 - 40);
  wchar_t clase[32] = {};
  GetClassNameW(Caja(canales, 4, ColumnaCanal::Minimo), clase, 32);
  EXPECT_EQ(std::wstring(clase), L"Edit");
  EXPECT_TRUE(GetWindowLongW(Caja(canales, 4, ColumnaCanal::Minimo), GWL_STYLE) & ES_AUTOHSCROLL);
}

TEST_F(CanalesWin32, CtrlLOpensTheWindowBesideTheSlidersAndRaisesItWhenOpen) {
  Cargar();
  ventana.Mostrar();
  FrmCanalesWin32* canales = Abrir();
  ASSERT_NE(canales, nullptr) << "Ctrl+L opened no window";
  EXPECT_TRUE(IsWindowVisible(canales->Ventana()));
  {
    // Beside the sliders where the screen has room for it on a side: none hidden.
    RECT principal;
    RECT propia;
    GetWindowRect(ventana.Ventana(), &principal);
    GetWindowRect(canales->Ventana(), &propia);
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    ASSERT_TRUE(
        GetMonitorInfoW(MonitorFromWindow(ventana.Ventana(), MONITOR_DEFAULTTONEAREST), &monitor));
    const RECT& area = monitor.rcWork;
    const int ancho = propia.right - propia.left;
    if (principal.right + 8 + ancho <= area.right || principal.left - 8 - ancho >= area.left) {
      for (int i = 0; i < 28; ++i) {
        RECT d;
        RECT comun;
        GetWindowRect(ventana.Formulario().Control("VS1", i), &d);
        EXPECT_FALSE(IntersectRect(&comun, &d, &propia)) << "slider " << i + 1 << " hidden";
      }
    }
  }
  EXPECT_TRUE(Habilitado(ventana.Ventana())) << "the main window is disabled beside it";
  EXPECT_EQ(GetFocus(), Caja(*canales, 0, ColumnaCanal::Nombre));
  struct Fila {
    int canal;
    std::string nombre, minimo, maximo, posicion;
  };
  for (const Fila& f : {Fila{4, "codo", "60", "110", "104"}, Fila{0, "", "1", "255", "100"},
                        Fila{27, "", "1", "255", "127"}}) {
    SCOPED_TRACE(f.canal);
    EXPECT_EQ(Texto(Caja(*canales, f.canal, ColumnaCanal::Nombre)), f.nombre);
    EXPECT_EQ(Texto(Caja(*canales, f.canal, ColumnaCanal::Minimo)), f.minimo);
    EXPECT_EQ(Texto(Caja(*canales, f.canal, ColumnaCanal::Maximo)), f.maximo);
    EXPECT_EQ(Texto(canales->Formulario().Control("LPosicion", f.canal)), f.posicion);
    EXPECT_EQ(Texto(canales->Formulario().Control("LCanal", f.canal)), std::to_string(f.canal + 1));
  }
  // The sliders stay live, and the row follows its slider.
  Desplazar(4, SB_LINEDOWN);
  EXPECT_EQ(Escritos(), std::vector<std::string>{Mensaje({'S', 4, 105})});
  EXPECT_EQ(Texto(canales->Formulario().Control("LPosicion", 4)), "105");

  // Again, by key or by the menu's command: the same window, nothing read or sent.
  SetWindowTextW(Caja(*canales, 4, ColumnaCanal::Nombre), L"pinza");
  EXPECT_EQ(Abrir(), canales);
  Comando(FrmMainWin32::kIdCanales);
  EXPECT_EQ(ventana.Canales(), canales);
  EXPECT_EQ(Texto(Caja(*canales, 4, ColumnaCanal::Nombre)), "pinza")
      << "the window was filled anew";
  EXPECT_TRUE(Escritos().empty());
  EXPECT_TRUE(mensajes.vistos.empty());
}

TEST_F(CanalesWin32, NothingOpensBeforeTheStartOrWhileBusy) {
  EXPECT_EQ(Abrir(), nullptr) << "opened before the start";
  Cargar();
  {
    ktz::panel::Principal::Ocupado ocupado(ventana.Logica());
    EXPECT_EQ(Abrir(), nullptr) << "opened while busy";
    Comando(FrmMainWin32::kIdCanales);
    EXPECT_EQ(ventana.Canales(), nullptr) << "opened while busy";
  }
  EXPECT_NE(Abrir(), nullptr);
  EXPECT_TRUE(Escritos().empty());
}

// Over RS-232 the board's PWM parameters cannot be reached: both columns disabled, each cell with
// the reason as its tip; over USB they come back, read from the board.
TEST_F(CanalesWin32, OverRs232ThePwmCellsAreOffAndSayWhy) {
  Cargar();
  FrmCanalesWin32* canales = Abrir();
  ASSERT_NE(canales, nullptr);
  for (int c : {0, 13, 27}) {
    for (ColumnaCanal col : {ColumnaCanal::InicioPwm, ColumnaCanal::AnchoPwm}) {
      EXPECT_FALSE(Habilitado(Caja(*canales, c, col))) << c;
    }
    EXPECT_TRUE(Habilitado(Caja(*canales, c, ColumnaCanal::Minimo))) << c;
  }
  // Tab skips them: from a row's maximum through its speed and acceleration to the next row's name.
  EXPECT_EQ(GetNextDlgTabItem(canales->Ventana(), Caja(*canales, 3, ColumnaCanal::Maximo), FALSE),
            Caja(*canales, 3, ColumnaCanal::Velocidad));
  EXPECT_EQ(
      GetNextDlgTabItem(canales->Ventana(), Caja(*canales, 3, ColumnaCanal::Aceleracion), FALSE),
      Caja(*canales, 4, ColumnaCanal::Nombre));
  ASSERT_NE(canales->Consejos(), nullptr);
  EXPECT_EQ(SendMessageW(canales->Consejos(), TTM_GETTOOLCOUNT, 0, 0), 56);
  // The tip of a cell covers the cell, on the window (a disabled control gets no mouse).
  HWND celda = Caja(*canales, 6, ColumnaCanal::AnchoPwm);
  POINT centro{};
  {
    RECT r;
    GetWindowRect(celda, &r);
    centro = {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    ScreenToClient(canales->Ventana(), &centro);
  }
  int cubren = 0;
  for (int k = 0; k < 56; ++k) {
    wchar_t texto[160] = {};
    TTTOOLINFOW h{};
    h.cbSize = sizeof h;
    h.lpszText = texto;
    ASSERT_TRUE(SendMessageW(canales->Consejos(), TTM_ENUMTOOLSW, k, reinterpret_cast<LPARAM>(&h)));
    EXPECT_EQ(h.hwnd, canales->Ventana());
    EXPECT_EQ(ktz::win32::Utf8(texto), ktz::panel::kMotivoPwmSerie);
    if (PtInRect(&h.rect, centro)) ++cubren;
  }
  EXPECT_EQ(cubren, 1) << "the cell has no tip of its own";

  // The link switched to USB: the board's values, enabled, no tips.
  Pulsar(Control("Option1", 0));
  EXPECT_EQ(Texto(Caja(*canales, 6, ColumnaCanal::AnchoPwm)), "0");
  EXPECT_TRUE(Habilitado(Caja(*canales, 6, ColumnaCanal::AnchoPwm)));
  EXPECT_EQ(SendMessageW(canales->Consejos(), TTM_GETTOOLCOUNT, 0, 0), 0);
}

// Typing the limits, Enter: the settings file holds them, the slider keeps inside them, the window
// goes once control is back in the loop.
TEST_F(CanalesWin32, EnterAcceptsWritesTheLimitsAndTheSliderKeepsInsideThem) {
  Cargar();
  FrmCanalesWin32* canales = Abrir();
  ASSERT_NE(canales, nullptr);
  SetWindowTextW(Caja(*canales, 4, ColumnaCanal::Minimo), L"100");
  SetWindowTextW(Caja(*canales, 4, ColumnaCanal::Maximo), L"150");
  SetWindowTextW(Caja(*canales, 2, ColumnaCanal::Nombre), L"hombro");
  Tecla(Caja(*canales, 4, ColumnaCanal::Maximo), VK_RETURN);
  EXPECT_FALSE(IsWindowVisible(canales->Ventana()));
  EXPECT_EQ(ventana.Canales(), nullptr);
  Bombear();
  const std::string conf = Conf();
  for (const char* clave : {"Minimo5=100", "Maximo5=150", "Nombre3=hombro", "Nombre5=codo"}) {
    EXPECT_NE(conf.find(clave), std::string::npos) << clave << " not in\n" << conf;
  }
  int minimo = 0;
  int maximo = 0;
  GetScrollRange(Control("VS1", 4), SB_CTL, &minimo, &maximo);
  EXPECT_EQ(std::make_pair(minimo, maximo), std::make_pair(100, 150));
  EXPECT_TRUE(Escritos().empty()) << "the slider stood inside its new limits";
  Desplazar(4, SB_TOP);
  Desplazar(4, SB_LINEUP);
  Desplazar(4, SB_BOTTOM);
  Desplazar(4, SB_PAGEDOWN);
  EXPECT_EQ(Escritos(), (std::vector<std::string>{Mensaje({'S', 4, 100}), Mensaje({'S', 4, 150})}));
  EXPECT_TRUE(mensajes.vistos.empty());
  // Opened again: a new window, showing what is in force.
  canales = Abrir();
  ASSERT_NE(canales, nullptr);
  EXPECT_EQ(Texto(Caja(*canales, 4, ColumnaCanal::Minimo)), "100");
  EXPECT_EQ(Texto(Caja(*canales, 2, ColumnaCanal::Nombre)), "hombro");
}

// Escape, the close box and "Cancelar" change nothing: not the file, not the sliders, not the
// board.
TEST_F(CanalesWin32, EscapeTheCloseBoxAndCancelarChangeNothing) {
  Cargar();
  struct Caso {
    const char* como;
    std::function<void(FrmCanalesWin32&)> cerrar;
  };
  const Caso casos[] = {
      {"Escape", [&](FrmCanalesWin32& c) { Tecla(Caja(c, 4, ColumnaCanal::Minimo), VK_ESCAPE); }},
      {"close box", [](FrmCanalesWin32& c) { SendMessageW(c.Ventana(), WM_CLOSE, 0, 0); }},
      {"Cancelar", [&](FrmCanalesWin32& c) { Pulsar(c.Formulario().Control("CmdCancelar")); }},
      {"Enter on Cancelar",
       [&](FrmCanalesWin32& c) { Tecla(c.Formulario().Control("CmdCancelar"), VK_RETURN); }},
  };
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.como);
    FrmCanalesWin32* canales = Abrir();
    ASSERT_NE(canales, nullptr);
    SetWindowTextW(Caja(*canales, 4, ColumnaCanal::Minimo), L"100");
    SetWindowTextW(Caja(*canales, 4, ColumnaCanal::Nombre), L"pinza");
    caso.cerrar(*canales);
    EXPECT_EQ(ventana.Canales(), nullptr) << "still open";
    Bombear();
    EXPECT_EQ(Conf(), kConf);
    int minimo = 0;
    int maximo = 0;
    GetScrollRange(Control("VS1", 4), SB_CTL, &minimo, &maximo);
    EXPECT_EQ(std::make_pair(minimo, maximo), std::make_pair(60, 110));
  }
  EXPECT_TRUE(Escritos().empty());
  EXPECT_TRUE(mensajes.vistos.empty());
}

// "Tomar posición" fills the limit cell the user was last in, though the click moved the focus to
// the button; a refused value is one box and the cell pointed at, with its text selected.
TEST_F(CanalesWin32, TomarFillsTheLastCellAndARefusedValueIsPointedAt) {
  Cargar();
  FrmCanalesWin32* canales = Abrir();
  ASSERT_NE(canales, nullptr);
  HWND minimo2 = Caja(*canales, 2, ColumnaCanal::Minimo);
  SetFocus(minimo2);
  EXPECT_EQ(canales->CeldaActual(), (Celda{2, ColumnaCanal::Minimo}));
  Desplazar(2, SB_LINEDOWN);
  Escritos();
  Pulsar(canales->Formulario().Control("CmdTomar"));
  EXPECT_EQ(canales->CeldaActual(), (Celda{2, ColumnaCanal::Minimo}));
  EXPECT_EQ(Texto(minimo2), "103");
  // Enter on "Tomar posición" presses it, not the default button.
  SetFocus(Caja(*canales, 2, ColumnaCanal::Maximo));
  Desplazar(2, SB_LINEDOWN);
  Escritos();
  Tecla(canales->Formulario().Control("CmdTomar"), VK_RETURN);
  EXPECT_EQ(Texto(Caja(*canales, 2, ColumnaCanal::Maximo)), "104");
  EXPECT_EQ(ventana.Canales(), canales) << "Enter on Tomar posición accepted";

  HWND maximo9 = Caja(*canales, 9, ColumnaCanal::Maximo);
  SetWindowTextW(maximo9, L"300");
  Pulsar(canales->Formulario().Control("CmdAceptar"));
  ASSERT_EQ(mensajes.vistos.size(), 1u);
  EXPECT_EQ(mensajes.Textos()[0].rfind("Canal 10, Máximo", 0), 0u) << mensajes.Textos()[0];
  EXPECT_EQ(ventana.Canales(), canales) << "a refused value closed the window";
  EXPECT_EQ(GetFocus(), maximo9);
  DWORD desde = 1;
  DWORD hasta = 0;
  SendMessageW(maximo9, EM_GETSEL, reinterpret_cast<WPARAM>(&desde),
               reinterpret_cast<LPARAM>(&hasta));
  EXPECT_EQ(std::make_pair(desde, hasta), std::make_pair(DWORD{0}, DWORD{3}));
  EXPECT_EQ(Conf(), kConf);
  for (const char* boton : {"CmdTomar", "CmdAceptar", "CmdCancelar"}) {
    EXPECT_TRUE(Habilitado(canales->Formulario().Control(boton))) << boton;
  }
  EXPECT_TRUE(Escritos().empty());
}

TEST_F(CanalesWin32, ClosingTheMainWindowClosesIt) {
  Cargar();
  FrmCanalesWin32* canales = Abrir();
  ASSERT_NE(canales, nullptr);
  HWND ventanaCanales = canales->Ventana();
  SendMessageW(ventana.Ventana(), WM_CLOSE, 0, 0);
  EXPECT_TRUE(ev.Terminando());
  EXPECT_FALSE(IsWindowVisible(ventanaCanales));
  EXPECT_EQ(ventana.Canales(), nullptr);
  EXPECT_EQ(Conf(), kConf);
}

// Over USB, against the virtual board in the process: the PWM cells show what the board holds;
// "Aceptar" writes only the value the user changed.
TEST_F(CanalesWin32, OverUsbThePwmCellsRoundTripThroughTheBoard) {
  ktz::prueba::GuardarBytes(carpeta.Archivo("Conf.ini"),
                            "[Settings]\nModo=1\nPuerto=2\nBaudios=19200\n");
  for (int c = 0; c < 28; ++c) {
    const auto canal = static_cast<std::uint8_t>(c);
    const std::uint8_t inicio[] = {'O', canal, static_cast<std::uint8_t>(c * 2)};
    const std::uint8_t ancho[] = {'N', canal, static_cast<std::uint8_t>(200 - c)};
    placa.AtenderUsb(inicio, 2);
    placa.AtenderUsb(ancho, 2);
  }
  Cargar();
  const std::size_t antes = placa.registro().Cantidad();
  FrmCanalesWin32* canales = Abrir();
  ASSERT_NE(canales, nullptr);
  EXPECT_EQ(placa.registro().Cantidad() - antes, 56u) << "28 Q and 28 R";
  for (int c : {0, 6, 27}) {
    EXPECT_EQ(Texto(Caja(*canales, c, ColumnaCanal::InicioPwm)), std::to_string(c * 2)) << c;
    EXPECT_EQ(Texto(Caja(*canales, c, ColumnaCanal::AnchoPwm)), std::to_string(200 - c)) << c;
    EXPECT_TRUE(Habilitado(Caja(*canales, c, ColumnaCanal::AnchoPwm))) << c;
  }
  EXPECT_EQ(SendMessageW(canales->Consejos(), TTM_GETTOOLCOUNT, 0, 0), 0);

  SetWindowTextW(Caja(*canales, 6, ColumnaCanal::AnchoPwm), L"90");
  Tecla(Caja(*canales, 6, ColumnaCanal::AnchoPwm), VK_RETURN);
  Bombear();
  EXPECT_EQ(ventana.Canales(), nullptr);
  EXPECT_EQ(placa.AnchoPwm(6), 90);
  EXPECT_EQ(placa.InicioPwm(6), 12);
  const auto recibidos = placa.registro().Mensajes();
  ASSERT_EQ(recibidos.size() - antes, 57u) << "one message for one value changed";
  EXPECT_EQ(recibidos.back().bytes, (std::vector<std::uint8_t>{'N', 6, 90}));
  EXPECT_TRUE(mensajes.vistos.empty());
}

// A board that answers no PWM read: every cell empty and off, each saying why, and one box.
TEST_F(CanalesWin32, PwmCellsTheBoardDidNotAnswerAreOffAndSayWhy) {
  ktz::prueba::GuardarBytes(carpeta.Archivo("Conf.ini"),
                            "[Settings]\nModo=1\nPuerto=2\nBaudios=19200\n");
  Cargar();
  ktz::sim::Fallas fallas;
  fallas.silencioso = true;
  placa.FijarFallas(fallas);
  FrmCanalesWin32* canales = Abrir();
  ASSERT_NE(canales, nullptr);
  EXPECT_EQ(mensajes.vistos.size(), 1u) << "one box for a silent board";
  for (int c : {0, 13, 27}) {
    for (ColumnaCanal col : {ColumnaCanal::InicioPwm, ColumnaCanal::AnchoPwm}) {
      EXPECT_FALSE(Habilitado(Caja(*canales, c, col))) << c;
      EXPECT_EQ(Texto(Caja(*canales, c, col)), "") << c;
    }
  }
  ASSERT_NE(canales->Consejos(), nullptr);
  ASSERT_EQ(SendMessageW(canales->Consejos(), TTM_GETTOOLCOUNT, 0, 0), 56);
  wchar_t texto[160] = {};
  TTTOOLINFOW h{};
  h.cbSize = sizeof h;
  h.lpszText = texto;
  SendMessageW(canales->Consejos(), TTM_ENUMTOOLSW, 55, reinterpret_cast<LPARAM>(&h));
  EXPECT_EQ(ktz::win32::Utf8(texto), ktz::panel::kMotivoPwmSinLeer);
  EXPECT_TRUE(Habilitado(canales->Formulario().Control("CmdAceptar")));
}

// The messages this thread's windows were sent, as the hook saw them before their window
// procedures did.
std::vector<CWPSTRUCT> enviados;
LRESULT CALLBACK AnotarEnviado(int codigo, WPARAM w, LPARAM l) {
  if (codigo == HC_ACTION) enviados.push_back(*reinterpret_cast<const CWPSTRUCT*>(l));
  return CallNextHookEx(nullptr, codigo, w, l);
}

// A scroll bar's own menu ("Scroll Here", "Top", "Bottom"...) would throw the servo to an end
// stop: a right click on a slider, or the menu key while it has the focus, opens no menu at all,
// and the request stops at the slider (its own handling is what shows that menu, and past it the
// window's handling would).
TEST_F(PosesWin32, ARightClickOnASliderOpensNoMenuAndMovesNothing) {
  Cargar();
  HWND deslizador = Control("VS1", 5);
  const int antes = PosicionDe(deslizador);
  const std::string etiqueta = Texto(Control("Lval", 5));
  RECT r;
  GetClientRect(deslizador, &r);
  const LPARAM centro = MAKELPARAM(r.right / 2, r.bottom / 2);
  POINT enPantalla{r.right / 2, r.bottom / 2};
  ClientToScreen(deslizador, &enPantalla);
  SetFocus(deslizador);

  std::atomic<bool> buscar = false;
  std::atomic<bool> abierto = false;
  std::thread usuario = Usuario(
      L"#32768", "",
      [&](HWND m) {
        abierto = true;
        PostMessageW(m, WM_KEYDOWN, VK_ESCAPE, 0);
      },
      buscar);
  enviados.clear();
  HHOOK gancho = SetWindowsHookExW(WH_CALLWNDPROC, &AnotarEnviado, nullptr, GetCurrentThreadId());
  ASSERT_NE(gancho, nullptr);
  SendMessageW(deslizador, WM_RBUTTONDOWN, MK_RBUTTON, centro);
  SendMessageW(deslizador, WM_RBUTTONUP, 0, centro);
  SendMessageW(deslizador, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(deslizador),
               MAKELPARAM(enPantalla.x, enPantalla.y));
  SendMessageW(deslizador, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(deslizador), -1);
  UnhookWindowsHookEx(gancho);
  // A menu opened within those calls has been seen by now; give a late one the searcher's time.
  std::this_thread::sleep_for(300ms);
  buscar = true;
  usuario.join();

  EXPECT_FALSE(abierto) << "a menu opened";
  int pedidos = 0;
  for (const CWPSTRUCT& m : enviados) {
    if (m.message == WM_CONTEXTMENU) {
      ++pedidos;
      EXPECT_EQ(m.hwnd, deslizador) << "the menu request went on past the slider";
    }
    EXPECT_NE(m.message, WM_VSCROLL) << "the slider scrolled";
  }
  EXPECT_GE(pedidos, 3) << "the right click asked for no menu: nothing was tried";
  EXPECT_EQ(PosicionDe(deslizador), antes);
  EXPECT_EQ(Texto(Control("Lval", 5)), etiqueta);
  EXPECT_TRUE(Escritos().empty());
  EXPECT_TRUE(mensajes.vistos.empty());
}

// The dialog runs its modal loop on the fake event layer; what the user does while it is open is
// staged as events.
class DialogoWin32 : public FormulariosWin32 {
 protected:
  void Abrir(std::function<void(FrmPuertoWin32&)> mientras) {
    ev.Programar(1ms, [this, mientras] {
      FrmPuertoWin32* dialogo = ventana.Dialogo();
      ASSERT_NE(dialogo, nullptr) << "the dialog did not open";
      mientras(*dialogo);
    });
    Pulsar(Control("Command3"));
    EXPECT_EQ(ventana.Dialogo(), nullptr) << "the dialog stayed open";
    EXPECT_TRUE(Habilitado(ventana.Ventana())) << "the main window stayed disabled";
  }
};

TEST_F(DialogoWin32, IsAModalToolWindowLaidOutFromTheTable) {
  Cargar();
  Abrir([&](FrmPuertoWin32& d) {
    ComprobarDisposicion(d.Formulario(), ktz::panel::FormularioPuerto());
    if (d.Formulario().Dpi() == 96) {
      RECT cliente;
      GetClientRect(d.Ventana(), &cliente);
      EXPECT_EQ(cliente.right, 335);
      EXPECT_EQ(cliente.bottom, 112);
    }
    EXPECT_TRUE(GetWindowLongW(d.Ventana(), GWL_EXSTYLE) & WS_EX_TOOLWINDOW);
    EXPECT_EQ(GetWindow(d.Ventana(), GW_OWNER), ventana.Ventana()) << "no taskbar entry";
    EXPECT_FALSE(Habilitado(ventana.Ventana())) << "the owner is live under a modal dialog";
    EXPECT_EQ(GetFocus(), d.Formulario().Control("Command1"));
    const auto defecto = SendMessageW(d.Ventana(), DM_GETDEFID, 0, 0);
    EXPECT_EQ(HIWORD(defecto), DC_HASDEFID);
    EXPECT_EQ(LOWORD(defecto), GetDlgCtrlID(d.Formulario().Control("Command1")));
    // The lists: 16 ports and 5 speeds, showing what is in force.
    HWND puertos = d.Formulario().Control("Combo1");
    HWND velocidades = d.Formulario().Control("Combo2");
    EXPECT_EQ(SendMessageW(puertos, CB_GETCOUNT, 0, 0), 16);
    EXPECT_EQ(SendMessageW(velocidades, CB_GETCOUNT, 0, 0), 5);
    EXPECT_EQ(d.PuertoSeleccionado(), 1);
    EXPECT_EQ(d.TextoVelocidad(), "19200");
    EXPECT_EQ(GetWindowLongW(puertos, GWL_STYLE) & 3, CBS_DROPDOWNLIST) << "the user may type";
    ComprobarQueCaben(d.Formulario(), ktz::panel::FormularioPuerto());
    d.Cerrar(false);
  });
  EXPECT_TRUE(Escritos().empty());
}

TEST_F(DialogoWin32, AcceptingSendsTheSpeedReopensAndRefreshes) {
  Cargar();
  Abrir([&](FrmPuertoWin32& d) {
    SendMessageW(d.Formulario().Control("Combo1"), CB_SETCURSEL, 2, 0);
    SendMessageW(d.Formulario().Control("Combo2"), CB_SETCURSEL, 4, 0);
    SendMessageW(d.Formulario().Control("Command1"), BM_CLICK, 0, 0);
  });
  const auto escritos = Escritos();
  ASSERT_EQ(escritos.size(), 29u);
  EXPECT_EQ(escritos[0], Mensaje({'A', 4}));
  EXPECT_EQ(escritos[1], Mensaje({'P', 0}));
  EXPECT_EQ(vars.Puerto, 3);
  EXPECT_EQ(vars.Baudios, "115200");
  EXPECT_EQ(mensajes.Textos(), std::vector<std::string>{ktz::panel::kTextoInicialice});
}

TEST_F(DialogoWin32, EscapeDoesNothingAndTheCloseBoxCancels) {
  Cargar();
  Abrir([&](FrmPuertoWin32& d) {
    SendMessageW(d.Formulario().Control("Combo2"), CB_SETCURSEL, 4, 0);
    SendMessageW(d.Ventana(), WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
    EXPECT_FALSE(d.Resultado()) << "Escape closed the dialog";
    SendMessageW(d.Ventana(), WM_CLOSE, 0, 0);
    EXPECT_EQ(d.Resultado(), std::optional<bool>(false));
  });
  EXPECT_TRUE(Escritos().empty());
  EXPECT_EQ(vars.Baudios, "19200");
}

TEST_F(DialogoWin32, TheCloseBoxDoesNothingWhileAcceptRuns) {
  Cargar();
  Abrir([&](FrmPuertoWin32& d) {
    // The close box is pressed while "Aceptar" waits for the speed's acknowledgement.
    puerto.alEscribir = [&, previo = puerto.alEscribir](const std::string& e) {
      if (e[0] == 'A') {
        SendMessageW(d.Ventana(), WM_CLOSE, 0, 0);
        EXPECT_FALSE(d.Resultado());
        EXPECT_FALSE(Habilitado(d.Formulario().Control("Command2")));
      }
      previo(e);
    };
    SendMessageW(d.Formulario().Control("Command1"), BM_CLICK, 0, 0);
    EXPECT_EQ(d.Resultado(), std::optional<bool>(true));
  });
  EXPECT_EQ(Escritos().size(), 29u);
}

// A message box as the user sees it: found on the screen by another thread, read, and closed.
TEST(MensajesWin32, ShowTheTextsInUtf16WithTheirTitleAndIconAndEndASliderPress) {
  struct Caso {
    std::string texto, titulo;
    ktz::anfitrion::Icono icono;
    LPCWSTR iconoSistema;
    std::string tituloVisto;
  };
  const Caso casos[] = {
      {"Inicialice su controladora y pulse aceptar...", "Inicialización...",
       ktz::anfitrion::Icono::Informacion, IDI_INFORMATION, "Inicialización..."},
      {"Configuración de puerto no válida... Abrir puerto", "", ktz::anfitrion::Icono::Critico,
       IDI_ERROR, "Aplicación ñ"},
  };
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.texto);
    std::atomic<bool> visto = false;
    std::string textoVisto;
    bool iconoBien = false;
    std::thread usuario([&] {
      const std::wstring titulo = ktz::win32::Utf16(caso.tituloVisto);
      for (int intento = 0; intento < 500 && !visto; ++intento) {
        if (HWND caja = FindWindowW(L"#32770", titulo.c_str())) {
          std::wstring texto(512, L'\0');
          texto.resize(static_cast<std::size_t>(GetDlgItemTextW(caja, 0xFFFF, texto.data(), 512)));
          textoVisto = ktz::win32::Utf8(texto);
          const auto icono = SendDlgItemMessageW(caja, 0x440, STM_GETICON, 0, 0);
          iconoBien = icono == reinterpret_cast<LRESULT>(LoadIconW(nullptr, caso.iconoSistema));
          visto = true;
          PostMessageW(caja, WM_COMMAND, IDOK, 0);
        }
        std::this_thread::sleep_for(10ms);
      }
    });
    // A slider held down: its capture ends before the box comes up.
    HWND dueno = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                 nullptr, nullptr);
    SetCapture(dueno);
    ktz::win32::MensajesWin32("Aplicación ñ").Mostrar(caso.texto, caso.titulo, caso.icono);
    EXPECT_EQ(GetCapture(), nullptr);
    usuario.join();
    DestroyWindow(dueno);
    ASSERT_TRUE(visto) << "no box titled " << caso.tituloVisto;
    EXPECT_EQ(textoVisto, caso.texto);
    EXPECT_TRUE(iconoBien);
  }
}

}  // namespace
