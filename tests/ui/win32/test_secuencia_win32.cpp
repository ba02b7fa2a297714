// The sequence window on Win32 controls: built from the layout table, opened beside the main
// window, its list of steps showing what the behaviour holds, the user's clicks, in-place edits and
// keys reaching the behaviour, files chosen and questions answered through the system's dialogs.
// The main window runs on the fake event layer and a scripted serial control, so a playback runs
// on the virtual clock; it needs a display (run through wine-x11.sh).
#include <gtest/gtest.h>
#include <windows.h>
// After windows.h, which it needs.
#include <commctrl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "apoyo/directorio_temporal.h"
#include "dobles/control_serie_falso.h"
#include "dobles/eventos_falsos.h"
#include "panel/disposicion.h"
#include "panel/textos.h"
#include "panel/ventana_secuencia.h"
#include "plataforma/win32/texto_win32.h"
#include "poses/pose.h"
#include "settings/funciones.h"
#include "settings/variables.h"
#include "sim/hid_virtual.h"
#include "ui/win32/formulario_win32.h"
#include "ui/win32/frm_main_win32.h"
#include "ui/win32/frm_secuencia_win32.h"

namespace {

using namespace std::chrono_literals;
using ktz::panel::CampoPaso;
using ktz::win32::FrmMainWin32;
using ktz::win32::FrmSecuenciaWin32;

std::string Texto(HWND ventana) {
  std::wstring texto(static_cast<std::size_t>(GetWindowTextLengthW(ventana)) + 1, L'\0');
  texto.resize(static_cast<std::size_t>(
      GetWindowTextW(ventana, texto.data(), static_cast<int>(texto.size()))));
  return ktz::win32::Utf8(texto);
}

bool Habilitado(HWND control) {
  return IsWindowEnabled(control) != FALSE;
}

// Another thread, as the user: waits for a visible window of class `clase` titled `titulo` (any
// title when empty), then acts on it.
std::thread Usuario(const wchar_t* clase, std::string titulo, std::function<void(HWND)> accion,
                    std::atomic<bool>& visto) {
  return std::thread([=, &visto] {
    const std::wstring t = ktz::win32::Utf16(titulo);
    for (int intento = 0; intento < 1000 && !visto; ++intento) {
      HWND w = FindWindowW(clase, t.empty() ? nullptr : t.c_str());
      if (w != nullptr && IsWindowVisible(w)) {
        std::this_thread::sleep_for(100ms);
        accion(w);
        visto = true;
        return;
      }
      std::this_thread::sleep_for(10ms);
    }
  });
}

// Channel 5 is named "codo"; the board behind the scripted port has channel c at 100 + c.
class SecuenciaWin32 : public ::testing::Test {
 protected:
  SecuenciaWin32() {
    ktz::prueba::GuardarBytes(carpeta.Archivo("Conf.ini"),
                              "[Settings]\nModo=0\nPuerto=2\nBaudios=115200\n"
                              "[Canales]\nNombre5=codo\n");
    puerto.alEscribir = [this](const std::string& e) {
      if (e[0] == 'P') puerto.Recibir(200us, std::string{static_cast<char>(100 + e[1]), '\r'});
      if (e[0] == 'T') tiempos.push_back(ev.Ahora());
    };
    ventana.Logica().Form_Load();
    EXPECT_TRUE(ventana.Logica().Cargado());
    Escritos();
  }

  HWND Control(std::string_view nombre, int indice = -1) {
    return ventana.Formulario().Control(nombre, indice);
  }
  HWND Boton(FrmSecuenciaWin32& s, const char* nombre) { return s.Formulario().Control(nombre); }
  void Pulsar(HWND boton) { SendMessageW(boton, BM_CLICK, 0, 0); }
  void Desplazar(int indice, int codigo) {
    SendMessageW(ventana.Ventana(), WM_VSCROLL, MAKEWPARAM(codigo, 0),
                 reinterpret_cast<LPARAM>(Control("VS1", indice)));
  }
  // A key pressed on `destino` (which gets the focus first) with Ctrl held or not, as the
  // program's loop hands it on: its filter first, then the window.
  void Tecla(HWND destino, WPARAM tecla, bool control = false) {
    SetFocus(destino);
    BYTE estado[256];
    GetKeyboardState(estado);
    estado[VK_CONTROL] = control ? 0x80 : 0;
    SetKeyboardState(estado);
    MSG m{};
    m.hwnd = destino;
    m.message = WM_KEYDOWN;
    m.wParam = tecla;
    m.lParam = 1;
    if (!ventana.TraducirAtajo(m) && !ktz::win32::NavegarFormularios(m)) {
      TranslateMessage(&m);
      DispatchMessageW(&m);
    }
    estado[VK_CONTROL] = 0;
    SetKeyboardState(estado);
  }
  // What control coming back to the main loop does: the messages posted meanwhile.
  void Bombear() {
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
  }
  FrmSecuenciaWin32* Abrir() {
    Tecla(Control("VS1", 0), 'E', true);
    return ventana.Secuencia();
  }
  // What was written to the port since the last look.
  std::vector<std::string> Escritos() {
    std::vector<std::string> nuevos(puerto.escritos.begin() + static_cast<long>(vistos_),
                                    puerto.escritos.end());
    vistos_ = puerto.escritos.size();
    return nuevos;
  }
  std::string T(const ktz::links::Posiciones& p) {
    std::string t = "T";
    for (auto v : p) t += static_cast<char>(v);
    return t;
  }

  // The list's rows as shown, cell by cell.
  static std::string Celda(HWND lista, int fila, int columna) {
    wchar_t texto[256] = {};
    LVITEMW item{};
    item.iSubItem = columna;
    item.pszText = texto;
    item.cchTextMax = 256;
    SendMessageW(lista, LVM_GETITEMTEXTW, static_cast<WPARAM>(fila),
                 reinterpret_cast<LPARAM>(&item));
    return ktz::win32::Utf8(texto);
  }
  static std::vector<ktz::panel::FilaPaso> Filas(HWND lista) {
    std::vector<ktz::panel::FilaPaso> filas;
    const auto n = static_cast<int>(SendMessageW(lista, LVM_GETITEMCOUNT, 0, 0));
    for (int f = 0; f < n; ++f) {
      filas.push_back(
          {Celda(lista, f, 0), Celda(lista, f, 1), Celda(lista, f, 2), Celda(lista, f, 3)});
    }
    return filas;
  }
  static int Seleccionada(HWND lista) {
    return static_cast<int>(
        SendMessageW(lista, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED));
  }
  // The middle of a cell, in the list's client coordinates.
  static POINT CentroCelda(HWND lista, int fila, int columna) {
    RECT r{};
    r.top = columna;
    r.left = LVIR_BOUNDS;
    SendMessageW(lista, LVM_GETSUBITEMRECT, static_cast<WPARAM>(fila),
                 reinterpret_cast<LPARAM>(&r));
    if (columna == 0) {
      r.right = r.left + static_cast<int>(SendMessageW(lista, LVM_GETCOLUMNWIDTH, 0, 0));
    }
    return {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
  }
  // The mouse's messages of a click, or of a double click, on a cell.
  static void Clic(HWND lista, int fila, int columna) {
    const POINT p = CentroCelda(lista, fila, columna);
    SendMessageW(lista, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(p.x, p.y));
    SendMessageW(lista, WM_LBUTTONUP, 0, MAKELPARAM(p.x, p.y));
  }
  static void DobleClic(HWND lista, int fila, int columna) {
    Clic(lista, fila, columna);
    const POINT p = CentroCelda(lista, fila, columna);
    SendMessageW(lista, WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(p.x, p.y));
    SendMessageW(lista, WM_LBUTTONUP, 0, MAKELPARAM(p.x, p.y));
  }

  // Three steps built as a user builds them: slider 1 down 3, "Añadir"; slider 5 up 2 and slider 2
  // down 1, "Añadir"; slider 5 down 4, "Añadir".
  void TresPasos(FrmSecuenciaWin32& s) {
    const std::vector<std::vector<std::pair<int, int>>> movimientos = {
        {{0, SB_LINEDOWN}, {0, SB_LINEDOWN}, {0, SB_LINEDOWN}},
        {{4, SB_LINEUP}, {4, SB_LINEUP}, {1, SB_LINEDOWN}},
        {{4, SB_LINEDOWN}, {4, SB_LINEDOWN}, {4, SB_LINEDOWN}, {4, SB_LINEDOWN}}};
    for (const auto& paso : movimientos) {
      for (const auto& [indice, codigo] : paso) Desplazar(indice, codigo);
      Pulsar(Boton(s, "CmdAnadir"));
    }
    Escritos();
  }

  ktz::prueba::DirectorioTemporal carpeta;
  ktz::dobles::EventosFalsos ev;
  ktz::dobles::ControlSerieFalso puerto{ev};
  ktz::dobles::MensajesGrabados mensajes;
  ktz::sim::PlataformaHidVirtual hid;
  ktz::settings::Variables vars;
  ktz::settings::Funciones funciones{carpeta.Ruta().string(), ev};
  FrmMainWin32 ventana{vars,
                       funciones,
                       ev,
                       mensajes,
                       puerto,
                       hid,
                       std::string(ktz::panel::FormularioPrincipal().titulo)};
  std::vector<ktz::anfitrion::Instante> tiempos;  // when each "T" was written

 private:
  std::size_t vistos_ = 0;
};

TEST_F(SecuenciaWin32, IsAToolWindowBesideTheMainOneLaidOutFromTheTable) {
  ventana.Mostrar();
  FrmSecuenciaWin32* s = Abrir();
  ASSERT_NE(s, nullptr) << "Ctrl+E opened no window";
  const auto& tabla = ktz::panel::FormularioSecuencia();
  const auto& f = s->Formulario();
  EXPECT_TRUE(IsWindowVisible(s->Ventana()));
  EXPECT_TRUE(Habilitado(ventana.Ventana())) << "the main window is disabled beside it";
  EXPECT_TRUE(GetWindowLongW(s->Ventana(), GWL_EXSTYLE) & WS_EX_TOOLWINDOW);
  EXPECT_EQ(GetWindow(s->Ventana(), GW_OWNER), ventana.Ventana());
  EXPECT_EQ(Texto(s->Ventana()), tabla.titulo);
  RECT cliente;
  GetClientRect(s->Ventana(), &cliente);
  EXPECT_EQ(cliente.right, f.Pixeles(tabla.ancho));
  EXPECT_EQ(cliente.bottom, f.Pixeles(tabla.alto));
  for (const ktz::panel::Control& c : tabla.controles) {
    SCOPED_TRACE(std::string(c.nombre));
    HWND control = f.Control(c.nombre, c.indice);
    RECT r;
    GetWindowRect(control, &r);
    MapWindowPoints(nullptr, s->Ventana(), reinterpret_cast<POINT*>(&r), 2);
    EXPECT_EQ(r.left, f.Pixeles(c.rect.izquierda));
    EXPECT_EQ(r.top, f.Pixeles(c.rect.arriba));
    EXPECT_EQ(r.right - r.left, f.Pixeles(c.rect.ancho));
    EXPECT_EQ(r.bottom - r.top, f.Pixeles(c.rect.alto));
    if (c.tipo == ktz::panel::Tipo::Boton) {
      EXPECT_EQ(Texto(control), c.texto);
    }
  }
  // The list: a list-view control in report mode, one row selected at a time, its columns as the
  // table has them.
  HWND lista = s->Lista();
  wchar_t clase[32] = {};
  GetClassNameW(lista, clase, 32);
  EXPECT_EQ(std::wstring(clase), WC_LISTVIEWW);
  const LONG estilo = GetWindowLongW(lista, GWL_STYLE);
  EXPECT_EQ(estilo & LVS_TYPEMASK, LVS_REPORT);
  EXPECT_TRUE(estilo & LVS_SINGLESEL);
  EXPECT_TRUE(estilo & LVS_SHOWSELALWAYS);
  const auto columnas = ktz::panel::ColumnasPasos();
  HWND cabecera = reinterpret_cast<HWND>(SendMessageW(lista, LVM_GETHEADER, 0, 0));
  ASSERT_EQ(SendMessageW(cabecera, HDM_GETITEMCOUNT, 0, 0), static_cast<LRESULT>(columnas.size()));
  for (std::size_t k = 0; k < columnas.size(); ++k) {
    SCOPED_TRACE(columnas[k].titulo);
    wchar_t titulo[64] = {};
    LVCOLUMNW columna{};
    columna.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_FMT;
    columna.pszText = titulo;
    columna.cchTextMax = 64;
    ASSERT_TRUE(SendMessageW(lista, LVM_GETCOLUMNW, k, reinterpret_cast<LPARAM>(&columna)));
    EXPECT_EQ(ktz::win32::Utf8(titulo), columnas[k].titulo);
    EXPECT_EQ(columna.cx, f.Pixeles(columnas[k].ancho));
    if (k > 0) {  // the first column of a list view is always left-aligned
      EXPECT_EQ(
          columna.fmt & LVCFMT_JUSTIFYMASK,
          columnas[k].alineacion == ktz::panel::Alineacion::Derecha ? LVCFMT_RIGHT : LVCFMT_LEFT);
    }
  }
  EXPECT_EQ(GetFocus(), lista);
  EXPECT_EQ(SendMessageW(lista, LVM_GETITEMCOUNT, 0, 0), 0) << "the list starts empty";
  // No default button: Enter in the list presses nothing.
  EXPECT_EQ(HIWORD(SendMessageW(s->Ventana(), DM_GETDEFID, 0, 0)), 0);
  EXPECT_TRUE(Escritos().empty());
}

// It opens beside the sliders, not over them: right of the main window where the screen has room,
// else left of it, else below; where no side has room, over as few sliders as the screen allows;
// never off the screen.
TEST_F(SecuenciaWin32, OpensBesideTheMainWindow) {
  ventana.Mostrar();
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  ASSERT_TRUE(
      GetMonitorInfoW(MonitorFromWindow(ventana.Ventana(), MONITOR_DEFAULTTONEAREST), &monitor));
  const RECT area = monitor.rcWork;
  RECT principal;
  GetWindowRect(ventana.Ventana(), &principal);
  const int ancho = principal.right - principal.left;
  const int alto = principal.bottom - principal.top;
  // The sliders the window's rectangle would hide.
  const auto ocultos = [&](const RECT& r) {
    int n = 0;
    for (int i = 0; i < 28; ++i) {
      RECT d;
      RECT comun;
      GetWindowRect(ventana.Formulario().Control("VS1", i), &d);
      n += IntersectRect(&comun, &d, &r) ? 1 : 0;
    }
    return n;
  };
  constexpr int kSeparacion = 8;
  const struct {
    const char* como;
    POINT esquina;  // the main window's
  } casos[] = {
      {"top left", {area.left, area.top}},
      {"bottom right", {area.right - ancho, area.bottom - alto}},
      {"top right", {area.right - ancho, area.top}},
      {"middle", {area.left + (area.right - area.left - ancho) / 2, area.top}},
  };
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.como);
    SetWindowPos(ventana.Ventana(), nullptr, caso.esquina.x, caso.esquina.y, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER);
    GetWindowRect(ventana.Ventana(), &principal);
    FrmSecuenciaWin32* s = Abrir();
    ASSERT_NE(s, nullptr);
    RECT propia;
    GetWindowRect(s->Ventana(), &propia);
    const int w = propia.right - propia.left;
    const int h = propia.bottom - propia.top;
    EXPECT_GE(propia.left, area.left);
    EXPECT_GE(propia.top, area.top);
    EXPECT_LE(propia.right, area.right);
    EXPECT_LE(propia.bottom, area.bottom);
    if (principal.right + kSeparacion + w <= area.right) {
      EXPECT_EQ(propia.left, principal.right + kSeparacion);
    } else if (principal.left - kSeparacion - w >= area.left) {
      EXPECT_EQ(propia.right, principal.left - kSeparacion);
    } else if (principal.bottom + kSeparacion + h <= area.bottom) {
      EXPECT_EQ(propia.top, principal.bottom + kSeparacion);
    } else {
      const RECT izquierda{area.left, propia.top, area.left + w, propia.bottom};
      const RECT derecha{area.right - w, propia.top, area.right, propia.bottom};
      EXPECT_LE(ocultos(propia), std::min(ocultos(izquierda), ocultos(derecha)));
    }
    if (propia.left >= principal.right || propia.right <= principal.left ||
        propia.top >= principal.bottom) {
      EXPECT_EQ(ocultos(propia), 0);
    }
    SendMessageW(s->Ventana(), WM_CLOSE, 0, 0);
    Bombear();
    ASSERT_EQ(ventana.Secuencia(), nullptr);
  }
}

TEST_F(SecuenciaWin32, CtrlEAndTheMenuOpenItOnceRaiseItAndNothingOpensBeforeTheStart) {
  EXPECT_NE(Abrir(), nullptr);
  FrmSecuenciaWin32* s = ventana.Secuencia();
  TresPasos(*s);
  // Again, by key or by the menu's command, and while the main window is busy: the same window,
  // its steps kept.
  EXPECT_EQ(Abrir(), s);
  {
    ktz::panel::Principal::Ocupado ocupado(ventana.Logica());
    SendMessageW(ventana.Ventana(), WM_COMMAND, MAKEWPARAM(FrmMainWin32::kIdSecuencia, 0), 0);
  }
  EXPECT_EQ(ventana.Secuencia(), s);
  EXPECT_EQ(Filas(s->Lista()).size(), 3u);
  EXPECT_TRUE(Escritos().empty());
}

TEST_F(SecuenciaWin32, AnadirCapturesTheSlidersAndTheListShowsWhatTheBehaviourHolds) {
  FrmSecuenciaWin32* s = Abrir();
  ASSERT_NE(s, nullptr);
  TresPasos(*s);
  auto& logica = *ventana.Logica().SecuenciaAbierta();
  const auto& pasos = logica.Secuencia().pasos;
  ASSERT_EQ(pasos.size(), 3u);
  const auto filas = Filas(s->Lista());
  ASSERT_EQ(filas.size(), 3u);
  for (std::size_t k = 0; k < filas.size(); ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(filas[k].nombre, "Paso " + std::to_string(k + 1));
    EXPECT_EQ(filas[k].duracion, ktz::panel::TextoDuracion(pasos[k].duracion));
    EXPECT_EQ(filas[k].movimiento, ktz::panel::kTextoRecto);
  }
  EXPECT_EQ(filas[0].resumen, ktz::panel::kResumenPrimero);
  // The summary names channel 5 by its name, and says the others by number.
  EXPECT_NE(filas[1].resumen.find("codo"), std::string::npos) << filas[1].resumen;
  EXPECT_NE(filas[1].resumen.find("2 +1"), std::string::npos) << filas[1].resumen;
  EXPECT_EQ(pasos[0].pose.posiciones[0], 103);
  EXPECT_EQ(pasos[2].pose.posiciones[4], 106);
  EXPECT_EQ(Seleccionada(s->Lista()), 2) << "the step added is the one selected";
  EXPECT_EQ(logica.Seleccion(), 2);
  // The buttons as the behaviour sets them: nothing below the last row.
  EXPECT_FALSE(Habilitado(Boton(*s, "CmdBajar")));
  EXPECT_TRUE(Habilitado(Boton(*s, "CmdSubir")));
  EXPECT_FALSE(Habilitado(Boton(*s, "CmdDetener")));
  EXPECT_TRUE(Habilitado(Boton(*s, "CmdReproducir")));
  EXPECT_EQ(Texto(s->Ventana()).find(ktz::panel::kTituloSecuencia), 0u);
  EXPECT_NE(Texto(s->Ventana()).find(ktz::panel::kMarcaSinGuardar), std::string::npos)
      << "no mark of unsaved changes in " << Texto(s->Ventana());

  // "Subir" moves the selected step up, and the selection with it.
  Pulsar(Boton(*s, "CmdSubir"));
  EXPECT_EQ(Celda(s->Lista(), 1, 0), "Paso 3");
  EXPECT_EQ(Seleccionada(s->Lista()), 1);
  EXPECT_TRUE(Habilitado(Boton(*s, "CmdBajar")));
  EXPECT_TRUE(Escritos().empty()) << "an edit sent something";
}

// A row clicked: the sliders go to its step and its pose leaves in one "T"; a row selected by
// program says nothing to the behaviour, and a click below the rows leaves the step selected.
TEST_F(SecuenciaWin32, ARowClickedPreviewsItsStep) {
  FrmSecuenciaWin32* s = Abrir();
  ASSERT_NE(s, nullptr);
  TresPasos(*s);
  const auto& logica = *ventana.Logica().SecuenciaAbierta();
  const auto primero = logica.Secuencia().pasos[0].pose.posiciones;
  Clic(s->Lista(), 0, 3);
  EXPECT_EQ(logica.Seleccion(), 0);
  EXPECT_EQ(Seleccionada(s->Lista()), 0);
  EXPECT_EQ(Escritos(), std::vector<std::string>{T(primero)});
  for (int c : {0, 1, 4}) {
    EXPECT_EQ(GetScrollPos(Control("VS1", c), SB_CTL), primero[static_cast<std::size_t>(c)]) << c;
  }
  // The arrow keys select as clicks do.
  Tecla(s->Lista(), VK_DOWN);
  EXPECT_EQ(logica.Seleccion(), 1);
  EXPECT_EQ(Escritos(), std::vector<std::string>{T(logica.Secuencia().pasos[1].pose.posiciones)});

  s->SeleccionarPaso(2);
  EXPECT_EQ(Seleccionada(s->Lista()), 2);
  EXPECT_EQ(logica.Seleccion(), 1) << "a selection by program reached the behaviour";
  s->SeleccionarPaso(1);

  // Below the last row: the list lets go of its selection, the window shows the step again.
  RECT r;
  GetClientRect(s->Lista(), &r);
  SendMessageW(s->Lista(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(20, r.bottom - 4));
  SendMessageW(s->Lista(), WM_LBUTTONUP, 0, MAKELPARAM(20, r.bottom - 4));
  Bombear();
  EXPECT_EQ(Seleccionada(s->Lista()), 1);
  EXPECT_EQ(logica.Seleccion(), 1);
  EXPECT_TRUE(Escritos().empty());
  EXPECT_TRUE(mensajes.vistos.empty());
}

// A step selected by program (the playback's each step) ends selected and focused, whatever row
// the user had selected or focused; -1 leaves none.
TEST_F(SecuenciaWin32, ARowSelectedByProgramIsTheOnlyOneSelectedAndFocused) {
  FrmSecuenciaWin32* s = Abrir();
  ASSERT_NE(s, nullptr);
  TresPasos(*s);
  HWND lista = s->Lista();
  const auto poner = [&](int fila, UINT estado) {
    LVITEMW item{};
    item.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    item.state = estado;
    SendMessageW(lista, LVM_SETITEMSTATE, static_cast<WPARAM>(fila),
                 reinterpret_cast<LPARAM>(&item));
  };
  const auto siguiente = [&](int desde, UINT cual) {
    return static_cast<int>(
        SendMessageW(lista, LVM_GETNEXTITEM, static_cast<WPARAM>(desde), MAKELPARAM(cual, 0)));
  };
  struct Caso {
    const char* antes;
    std::vector<std::pair<int, UINT>> estados;  // set in turn, after clearing every row
    int fila;
  };
  const Caso casos[] = {
      {"another row", {{0, LVIS_SELECTED | LVIS_FOCUSED}}, 2},
      {"another row selected, the focus on a third", {{0, LVIS_SELECTED}, {1, LVIS_FOCUSED}}, 2},
      {"the row itself", {{1, LVIS_SELECTED | LVIS_FOCUSED}}, 1},
      {"the row selected, the focus elsewhere", {{1, LVIS_SELECTED}, {0, LVIS_FOCUSED}}, 1},
      {"the focus on the row, another selected", {{2, LVIS_SELECTED}, {1, LVIS_FOCUSED}}, 1},
      {"nothing", {}, 0},
      {"a row selected, the focus elsewhere, none wanted",
       {{0, LVIS_SELECTED}, {2, LVIS_FOCUSED}},
       -1},
  };
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.antes);
    poner(-1, 0);
    for (const auto& [fila, estado] : caso.estados) poner(fila, estado);
    s->SeleccionarPaso(caso.fila);
    if (caso.fila < 0) {
      EXPECT_EQ(SendMessageW(lista, LVM_GETSELECTEDCOUNT, 0, 0), 0);
      EXPECT_EQ(siguiente(-1, LVNI_FOCUSED), -1);
      continue;
    }
    EXPECT_EQ(SendMessageW(lista, LVM_GETSELECTEDCOUNT, 0, 0), 1);
    EXPECT_EQ(siguiente(-1, LVNI_SELECTED), caso.fila);
    EXPECT_EQ(siguiente(-1, LVNI_FOCUSED), caso.fila);
  }
}

// A double click on a cell opens its edit box over it: Enter or a click elsewhere hands the text
// to the behaviour, Escape drops it and leaves the window and any playback alone; a text the
// behaviour refuses is one box and the cell shows what it held. The way of moving is a pick of two
// entries in a menu over the cell.
TEST_F(SecuenciaWin32, CellsAreEditedInPlace) {
  FrmSecuenciaWin32* s = Abrir();
  ASSERT_NE(s, nullptr);
  TresPasos(*s);
  const auto& logica = *ventana.Logica().SecuenciaAbierta();
  HWND lista = s->Lista();
  struct Caso {
    const char* como;
    int fila;
    CampoPaso campo;
    std::wstring escrito;
    WPARAM tecla;  // 0: the focus goes to the list instead
    std::string visto;
    std::size_t cajas;
  };
  const Caso casos[] = {
      {"duration, Enter", 1, CampoPaso::Duracion, L"2,5", VK_RETURN, "2.5", 0},
      {"name, Tab", 0, CampoPaso::Nombre, L"saludo ñ", VK_TAB, "saludo ñ", 0},
      {"name, focus lost", 2, CampoPaso::Nombre, L"final", 0, "final", 0},
      {"duration, Escape", 2, CampoPaso::Duracion, L"9", VK_ESCAPE, "1", 0},
      {"duration refused", 0, CampoPaso::Duracion, L"0.001", VK_RETURN, "1", 1},
  };
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.como);
    const std::size_t antes = mensajes.vistos.size();
    const int columna = static_cast<int>(caso.campo);
    DobleClic(lista, caso.fila, columna);
    HWND editor = s->Editor();
    ASSERT_NE(editor, nullptr) << "no edit box";
    EXPECT_EQ(GetFocus(), editor);
    EXPECT_EQ(Texto(editor), Celda(lista, caso.fila, columna)) << "the box opened empty";
    // Over the cell.
    RECT caja;
    GetWindowRect(editor, &caja);
    POINT centro = CentroCelda(lista, caso.fila, columna);
    ClientToScreen(lista, &centro);
    EXPECT_TRUE(PtInRect(&caja, centro));
    SetWindowTextW(editor, caso.escrito.c_str());
    if (caso.tecla != 0) {
      Tecla(editor, caso.tecla);
    } else {
      SetFocus(lista);
    }
    EXPECT_EQ(s->Editor(), nullptr) << "the box stayed";
    EXPECT_FALSE(IsWindow(editor));
    EXPECT_EQ(Celda(lista, caso.fila, columna), caso.visto);
    EXPECT_EQ(mensajes.vistos.size() - antes, caso.cajas);
    EXPECT_TRUE(IsWindowVisible(s->Ventana())) << "the window closed";
  }
  EXPECT_EQ(logica.Secuencia().pasos[1].duracion, 2500ms);
  EXPECT_EQ(logica.Secuencia().pasos[0].nombre, "saludo ñ");

  // The way of moving: the menu of both choices over the cell, the current one checked.
  std::vector<std::string> entradas;
  std::vector<bool> marcadas;
  std::atomic<bool> visto = false;
  std::thread usuario = Usuario(
      L"#32768", "",
      [&](HWND m) {
        HMENU menu = reinterpret_cast<HMENU>(SendMessageW(m, MN_GETHMENU, 0, 0));
        for (int i = 0; i < GetMenuItemCount(menu); ++i) {
          wchar_t texto[64] = {};
          GetMenuStringW(menu, static_cast<UINT>(i), texto, 64, MF_BYPOSITION);
          entradas.push_back(ktz::win32::Utf8(texto));
          marcadas.push_back(
              (GetMenuState(menu, static_cast<UINT>(i), MF_BYPOSITION) & MF_CHECKED) != 0);
        }
        PostMessageW(m, WM_KEYDOWN, VK_DOWN, 0);
        PostMessageW(m, WM_KEYDOWN, VK_DOWN, 0);
        PostMessageW(m, WM_KEYDOWN, VK_RETURN, 0);
      },
      visto);
  DobleClic(lista, 2, static_cast<int>(CampoPaso::Movimiento));
  usuario.join();
  ASSERT_TRUE(visto) << "no menu";
  EXPECT_EQ(entradas, (std::vector<std::string>{ktz::panel::kTextoRecto, ktz::panel::kTextoSuave}));
  EXPECT_EQ(marcadas, (std::vector<bool>{true, false}));
  EXPECT_EQ(Celda(lista, 2, 2), ktz::panel::kTextoSuave);
  EXPECT_EQ(logica.Secuencia().pasos[2].movimiento, ktz::poses::Movimiento::Suave);

  // The summary is not the user's to edit.
  DobleClic(lista, 1, 3);
  EXPECT_EQ(s->Editor(), nullptr);
  // F2 edits the selected row's name.
  Tecla(lista, VK_F2);
  ASSERT_NE(s->Editor(), nullptr);
  EXPECT_EQ(Texto(s->Editor()), Celda(lista, Seleccionada(lista), 0));
  Tecla(s->Editor(), VK_ESCAPE);
  EXPECT_EQ(s->Editor(), nullptr);
  std::vector<std::string> rechazos;
  for (std::size_t k = 0; k < mensajes.vistos.size(); ++k) rechazos.push_back(mensajes.Textos()[k]);
  EXPECT_EQ(rechazos, std::vector<std::string>{ktz::panel::kRechazoDuracion});
}

// Ctrl+Z takes the edits back one by one, newest first; inside an edit box it is the box's own.
TEST_F(SecuenciaWin32, CtrlZTakesTheLastEditBack) {
  FrmSecuenciaWin32* s = Abrir();
  ASSERT_NE(s, nullptr);
  TresPasos(*s);
  const auto& logica = *ventana.Logica().SecuenciaAbierta();
  Pulsar(Boton(*s, "CmdQuitar"));
  ASSERT_EQ(Filas(s->Lista()).size(), 2u);
  DobleClic(s->Lista(), 0, 0);
  ASSERT_NE(s->Editor(), nullptr);
  Escritos();  // the click's preview
  BYTE estado[256];
  GetKeyboardState(estado);
  estado[VK_CONTROL] = 0x80;
  SetKeyboardState(estado);
  MSG m{};
  m.hwnd = s->Editor();
  m.message = WM_KEYDOWN;
  m.wParam = 'Z';
  EXPECT_FALSE(ventana.TraducirAtajo(m)) << "Ctrl+Z in the edit box went to the list";
  estado[VK_CONTROL] = 0;
  SetKeyboardState(estado);
  Tecla(s->Editor(), VK_ESCAPE);
  EXPECT_EQ(Filas(s->Lista()).size(), 2u);

  Tecla(s->Lista(), 'Z', true);
  EXPECT_EQ(Filas(s->Lista()).size(), 3u);
  EXPECT_EQ(Celda(s->Lista(), 2, 0), "Paso 3");
  Tecla(Boton(*s, "CmdAnadir"), 'Z', true);
  EXPECT_EQ(Filas(s->Lista()).size(), 2u);
  EXPECT_EQ(logica.Secuencia().pasos.size(), 2u);
  // Plain Z is a letter, not an undo.
  Tecla(s->Lista(), 'Z');
  EXPECT_EQ(Filas(s->Lista()).size(), 2u);
  EXPECT_TRUE(Escritos().empty());
}

// Played on the virtual clock: "T" messages go out until the end, the main window busy meanwhile;
// "Detener" or Escape, staged within the second step, stop them at once and the window stays.
TEST_F(SecuenciaWin32, DetenerAndEscapeStopAPlayback) {
  FrmSecuenciaWin32* s = Abrir();
  ASSERT_NE(s, nullptr);
  TresPasos(*s);
  const auto& logica = *ventana.Logica().SecuenciaAbierta();
  const auto ultimo = logica.Secuencia().pasos[2].pose.posiciones;
  Clic(s->Lista(), 0, 0);
  Escritos();
  // To the end: the last message carries the last step's pose exactly.
  bool ocupada = false;
  bool detenerHabilitado = false;
  ev.Programar(1500ms, [&] {
    ocupada = !Habilitado(Control("Command1"));
    detenerHabilitado = Habilitado(Boton(*s, "CmdDetener"));
  });
  tiempos.clear();
  const auto inicio = ev.Ahora();
  Pulsar(Boton(*s, "CmdReproducir"));
  EXPECT_TRUE(ocupada) << "the main window was not busy during the playback";
  EXPECT_TRUE(detenerHabilitado);
  auto escritos = Escritos();
  ASSERT_GT(escritos.size(), 3u);
  EXPECT_EQ(escritos.back(), T(ultimo));
  EXPECT_GE(tiempos.back() - inicio, 2900ms);
  EXPECT_FALSE(logica.Reproduciendo());
  EXPECT_TRUE(Habilitado(Control("Command1")));

  struct Caso {
    const char* como;
    std::function<void()> detener;
  };
  const Caso casos[] = {
      {"Detener", [&] { Pulsar(Boton(*s, "CmdDetener")); }},
      {"Escape", [&] { Tecla(s->Lista(), VK_ESCAPE); }},
      {"Escape on a button", [&] { Tecla(Boton(*s, "CmdAnadir"), VK_ESCAPE); }},
  };
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.como);
    Clic(s->Lista(), 1, 0);
    Clic(s->Lista(), 0, 0);
    Escritos();
    tiempos.clear();
    const auto desde = ev.Ahora();
    ktz::anfitrion::Instante cuando{};
    ev.Programar(1500ms, [&] {
      cuando = ev.Ahora();
      caso.detener();
    });
    Pulsar(Boton(*s, "CmdReproducir"));
    ASSERT_FALSE(tiempos.empty());
    EXPECT_LE(tiempos.back(), cuando) << "a T left after the stop";
    EXPECT_GE(tiempos.back() - desde, 1400ms) << "stopped early";
    EXPECT_FALSE(logica.Reproduciendo());
    EXPECT_TRUE(IsWindowVisible(s->Ventana())) << "Escape closed the window";
    EXPECT_TRUE(Habilitado(Control("Command1")));
    EXPECT_TRUE(Habilitado(Boton(*s, "CmdReproducir")));
  }
  EXPECT_TRUE(mensajes.vistos.empty());
}

// "Guardar como..." asks for a file in the folder last used, proposing a name; the file holds the
// steps and the caption names it; "Abrir..." reads one back.
TEST_F(SecuenciaWin32, FilesAreChosenSavedAndOpened) {
  FrmSecuenciaWin32* s = Abrir();
  ASSERT_NE(s, nullptr);
  TresPasos(*s);
  const auto& logica = *ventana.Logica().SecuenciaAbierta();
  const ktz::poses::Secuencia hecha = logica.Secuencia();
  const std::u8string u8 = (carpeta.Ruta() / std::u8string(u8"paseo ñ.json")).u8string();
  const std::string ruta(u8.begin(), u8.end());
  struct Pedido {
    HWND dueno;
    bool guardar;
    std::string carpeta, nombre;
  };
  std::vector<Pedido> pedidos;
  std::optional<std::string> respuesta = ruta;
  s->FijarSelectorArchivo(
      [&](HWND dueno, bool guardar, const std::string& c, const std::string& nombre) {
        pedidos.push_back({dueno, guardar, c, nombre});
        return respuesta;
      });
  Pulsar(Boton(*s, "CmdGuardarComo"));
  ASSERT_EQ(pedidos.size(), 1u);
  EXPECT_EQ(pedidos[0].dueno, s->Ventana());
  EXPECT_TRUE(pedidos[0].guardar);
  EXPECT_EQ(pedidos[0].nombre, ktz::panel::kNombreSecuenciaNueva);
  const auto leida = ktz::poses::LeerSecuencia(ruta);
  ASSERT_TRUE(leida) << leida.Falla().Texto();
  EXPECT_EQ(*leida, hecha);
  EXPECT_NE(Texto(s->Ventana()).find("paseo ñ.json"), std::string::npos) << Texto(s->Ventana());
  EXPECT_EQ(Texto(s->Ventana()).find(ktz::panel::kMarcaSinGuardar), std::string::npos);

  // Cancelled: nothing changes.
  Pulsar(Boton(*s, "CmdQuitar"));
  respuesta.reset();
  pedidos.clear();
  Pulsar(Boton(*s, "CmdGuardarComo"));
  EXPECT_EQ(pedidos.size(), 1u);
  EXPECT_EQ(logica.Secuencia().pasos.size(), 2u);
  EXPECT_EQ(*ktz::poses::LeerSecuencia(ruta), hecha);

  // Opened after the question about the unsaved change ("No"), in the folder of the last file.
  respuesta = ruta;
  pedidos.clear();
  std::atomic<bool> visto = false;
  std::thread usuario = Usuario(
      L"#32770", Texto(s->Ventana()), [](HWND caja) { PostMessageW(caja, WM_COMMAND, IDNO, 0); },
      visto);
  Pulsar(Boton(*s, "CmdAbrir"));
  usuario.join();
  EXPECT_TRUE(visto) << "no question about the unsaved change";
  ASSERT_EQ(pedidos.size(), 1u);
  EXPECT_FALSE(pedidos[0].guardar);
  EXPECT_EQ(
      std::filesystem::path(std::u8string(pedidos[0].carpeta.begin(), pedidos[0].carpeta.end())),
      carpeta.Ruta());
  EXPECT_EQ(logica.Secuencia(), hecha);
  EXPECT_EQ(Filas(s->Lista()).size(), 3u);
  EXPECT_TRUE(mensajes.vistos.empty());
  EXPECT_TRUE(Escritos().empty());
}

// The system's chooser: its title, the sequence filter, the proposed name in its name box, and
// the typed name coming back in UTF-8 with its extension added.
TEST_F(SecuenciaWin32, TheSystemChooserProposesTheNameAndHandsBackTheTypedFile) {
  FrmSecuenciaWin32* s = Abrir();
  ASSERT_NE(s, nullptr);
  TresPasos(*s);
  const std::u8string u8 = (carpeta.Ruta() / std::u8string(u8"nueva ñ")).u8string();
  const std::string sinExtension(u8.begin(), u8.end());
  std::atomic<bool> visto = false;
  std::string propuesto;
  std::string tipos;
  std::thread usuario = Usuario(
      L"#32770", ktz::panel::kTituloGuardarSecuencia,
      [&](HWND d) {
        HWND nombre = GetDlgItem(d, 0x47c) != nullptr ? GetDlgItem(d, 0x47c) : GetDlgItem(d, 0x480);
        propuesto = Texto(nombre);
        HWND lista = GetDlgItem(d, 0x470);
        wchar_t primero[128] = {};
        SendMessageW(lista, CB_GETLBTEXT, 0, reinterpret_cast<LPARAM>(primero));
        tipos = ktz::win32::Utf8(primero);
        SetWindowTextW(nombre, ktz::win32::Utf16(sinExtension).c_str());
        PostMessageW(d, WM_COMMAND, IDOK, 0);
      },
      visto);
  Pulsar(Boton(*s, "CmdGuardarComo"));
  usuario.join();
  ASSERT_TRUE(visto) << "no chooser";
  EXPECT_EQ(propuesto, ktz::panel::kNombreSecuenciaNueva);
  EXPECT_EQ(tipos, "Secuencias (*.json)");
  const auto leida = ktz::poses::LeerSecuencia(sinExtension + ".json");
  ASSERT_TRUE(leida) << leida.Falla().Texto();
  EXPECT_EQ(leida->pasos.size(), 3u);
}

// The close box with unsaved steps: the question is a system box with Yes, No and Cancel, titled
// as the window; Cancel (or Escape) keeps it open, No lets it go. The main window's close box asks
// the same, and Cancel keeps the program running.
TEST_F(SecuenciaWin32, ClosingWithUnsavedStepsAsks) {
  FrmSecuenciaWin32* s = Abrir();
  ASSERT_NE(s, nullptr);
  TresPasos(*s);
  struct Caso {
    const char* como;
    HWND cerrar;
    UINT respuesta;
    bool sigue;
  };
  const Caso casos[] = {
      {"Cancelar", s->Ventana(), IDCANCEL, true},
      {"main window, Cancelar", ventana.Ventana(), IDCANCEL, true},
      {"No", s->Ventana(), IDNO, false},
  };
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.como);
    std::atomic<bool> visto = false;
    std::string texto;
    bool botones = false;
    LONG_PTR dueno = 0;
    std::thread usuario = Usuario(
        L"#32770", Texto(s->Ventana()),
        [&](HWND caja) {
          std::wstring t(512, L'\0');
          t.resize(static_cast<std::size_t>(GetDlgItemTextW(caja, 0xFFFF, t.data(), 512)));
          texto = ktz::win32::Utf8(t);
          botones = GetDlgItem(caja, IDYES) && GetDlgItem(caja, IDNO) && GetDlgItem(caja, IDCANCEL);
          dueno = reinterpret_cast<LONG_PTR>(GetWindow(caja, GW_OWNER));
          PostMessageW(caja, WM_COMMAND, caso.respuesta, 0);
        },
        visto);
    SendMessageW(caso.cerrar, WM_CLOSE, 0, 0);
    usuario.join();
    ASSERT_TRUE(visto) << "no question";
    EXPECT_EQ(texto.rfind(ktz::panel::kPreguntaGuardarAntes, 0), 0u) << texto;
    EXPECT_TRUE(botones) << "not Sí, No and Cancelar";
    EXPECT_EQ(dueno, reinterpret_cast<LONG_PTR>(s->Ventana()));
    EXPECT_FALSE(ev.Terminando());
    EXPECT_EQ(ventana.Secuencia() != nullptr, caso.sigue);
    if (!caso.sigue) {
      EXPECT_FALSE(IsWindowVisible(s->Ventana()));
      Bombear();
      EXPECT_EQ(ventana.Logica().SecuenciaAbierta(), nullptr);
    }
  }
  EXPECT_TRUE(Escritos().empty());
}

TEST_F(SecuenciaWin32, ClosingTheMainWindowClosesIt) {
  FrmSecuenciaWin32* s = Abrir();
  ASSERT_NE(s, nullptr);
  HWND secuencia = s->Ventana();
  SendMessageW(ventana.Ventana(), WM_CLOSE, 0, 0);
  EXPECT_TRUE(ev.Terminando());
  EXPECT_FALSE(IsWindowVisible(secuencia));
  EXPECT_EQ(ventana.Secuencia(), nullptr);
  Bombear();
  EXPECT_FALSE(IsWindow(secuencia)) << "the closed window was not destroyed";
}

}  // namespace
