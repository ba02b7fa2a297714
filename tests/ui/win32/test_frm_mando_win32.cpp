// The game controllers' window on Win32 controls.

#include <gtest/gtest.h>
#include <windows.h>

// After windows.h, which it needs.
#include <commctrl.h>

#include <string>
#include <vector>

#include "panel/textos.h"
#include "ui/win32/frm_mando_win32.h"

#include "ui/win32/banco_formularios_win32.h"

namespace {

using namespace ktz::prueba::formularios;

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

}  // namespace
