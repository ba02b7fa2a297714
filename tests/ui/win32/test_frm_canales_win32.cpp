// The channels window on Win32 controls.

#include <gtest/gtest.h>
#include <windows.h>

// After windows.h, which it needs.
#include <commctrl.h>

#include <string>
#include <vector>

#include "panel/textos.h"
#include "plataforma/win32/texto_win32.h"
#include "ui/win32/frm_canales_win32.h"

#include "ui/win32/banco_formularios_win32.h"

namespace {

using namespace ktz::prueba::formularios;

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

}  // namespace
