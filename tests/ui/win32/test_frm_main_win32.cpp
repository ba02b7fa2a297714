// The main window's form as an adapter: each control stands where the core's layout table puts
// it, a control's notification reaches the window logic, and what the logic sets reaches the
// controls; the pose files and the backgrounds menu.

#include <gtest/gtest.h>
#include <windows.h>

// After windows.h, which it needs.
#include <commctrl.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "panel/textos.h"
#include "plataforma/win32/texto_win32.h"
#include "ui/win32/frm_main_win32.h"

#include "ui/win32/banco_formularios_win32.h"

namespace {

using namespace ktz::prueba::formularios;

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
    ventana.Logica().MoverDeslizadores({{5, valor}});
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
    ventana.Logica().MoverDeslizadores({{5, ++valor}});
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

}  // namespace
