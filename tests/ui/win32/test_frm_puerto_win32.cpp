// The serial port's dialog on Win32 controls.

#include <gtest/gtest.h>
#include <windows.h>

#include <functional>
#include <optional>
#include <string>

#include "ui/win32/frm_puerto_win32.h"

#include "ui/win32/banco_formularios_win32.h"

namespace {

using namespace ktz::prueba::formularios;

// The dialog runs its modal loop on the fake event layer; what the user does while it is open is
// staged as events.
class DialogoWin32 : public FormulariosWin32 {
 protected:
  // Pulsar on Command3 does not return until the dialog's modal loop ends, so the test's actions
  // are staged beforehand as an event 1ms ahead, which the loop runs while the dialog is open.
  // Each `mientras` must close the dialog, or the checks after the click fail.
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
    // The exact client size is only checked at 96 DPI, since at other DPIs the layout is scaled.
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
    // The low two bits of the style select the combo box kind; only CBS_DROPDOWNLIST leaves the
    // user no edit field to type into.
    EXPECT_EQ(GetWindowLongW(puertos, GWL_STYLE) & 3, CBS_DROPDOWNLIST) << "the user may type";
    ComprobarQueCaben(d.Formulario(), ktz::panel::FormularioPuerto());
    d.Cerrar(false);
  });
  EXPECT_TRUE(Escritos().empty());
}

TEST_F(DialogoWin32, AcceptingSendsTheSpeedReopensAndRefreshes) {
  Cargar();
  Abrir([&](FrmPuertoWin32& d) {
    // Index 2 is the third port and index 4 the fifth speed, which the checks below expect as
    // Puerto 3 and "115200".
    SendMessageW(d.Formulario().Control("Combo1"), CB_SETCURSEL, 2, 0);
    SendMessageW(d.Formulario().Control("Combo2"), CB_SETCURSEL, 4, 0);
    SendMessageW(d.Formulario().Control("Command1"), BM_CLICK, 0, 0);
  });
  const auto escritos = Escritos();
  ASSERT_EQ(escritos.size(), 29u);
  // The speed message carries the selected index, 4 here, before anything else is sent.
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
    // A dialog receives Escape as IDCANCEL; here it must leave the dialog open with no result.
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
  // The same 29 writes as a plain accept show that the close box changed nothing.
  EXPECT_EQ(Escritos().size(), 29u);
}

}  // namespace
