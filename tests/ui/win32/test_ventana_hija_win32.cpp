// What the tool windows share: the form reaches the window only once it is connected, the owner
// hears of a close once and never while a handler of the window is on the stack, and Enter's
// button is the focused one.

#include <gtest/gtest.h>
#include <windows.h>

#include <functional>
#include <optional>

#include "panel/disposicion.h"
#include "ui/win32/ventana_hija_win32.h"

namespace {

using ktz::win32::VentanaHijaWin32;

constexpr UINT kAccion = WM_APP + 40;  // runs `accion` as a handler of the window

// A window over the channels' table (its default button is "Aceptar") that counts the owner's
// notices and runs `accion` for kAccion.
class Hija : public VentanaHijaWin32 {
 public:
  Hija() : VentanaHijaWin32(ktz::panel::FormularioCanales(), nullptr, [this] { ++avisos; }) {}
  ~Hija() = default;

  using VentanaHijaWin32::BotonPulsado;
  using VentanaHijaWin32::CargarYMostrar;
  using VentanaHijaWin32::CerrarVentana;

  void Conectar() {
    VentanaHijaWin32::Conectar([this](UINT m, WPARAM, LPARAM) -> std::optional<LRESULT> {
      if (m != kAccion) return std::nullopt;
      ++atendidos;
      enUsoAlAtender = EnUso();
      if (accion) accion();
      return 7;
    });
  }
  LRESULT Accion() { return SendMessageW(Ventana(), kAccion, 0, 0); }
  HWND Control(const char* nombre) const { return Formulario().Control(nombre); }

  int avisos = 0;
  int atendidos = 0;
  bool enUsoAlAtender = false;
  std::function<void()> accion;
};

TEST(VentanaHijaWin32, TheFormReachesTheWindowOnlyOnceConnectedEachCallAHandler) {
  Hija v;
  EXPECT_EQ(v.Accion(), 0) << "the system's answer before Conectar";
  EXPECT_EQ(v.atendidos, 0);
  v.Conectar();
  EXPECT_EQ(v.Accion(), 7);
  EXPECT_EQ(v.atendidos, 1);
  EXPECT_TRUE(v.enUsoAlAtender);
  EXPECT_FALSE(v.EnUso());
}

TEST(VentanaHijaWin32, ClosingTellsTheOwnerOnceAndOnlyWhenNoHandlerRuns) {
  {
    SCOPED_TRACE("from outside: at once");
    Hija v;
    v.Conectar();
    v.CargarYMostrar([] {});
    ASSERT_TRUE(IsWindowVisible(v.Ventana()));
    int dentro = -1;
    v.CerrarVentana([&] { dentro = v.avisos; });
    EXPECT_EQ(dentro, 0) << "the window's own tidying comes before the notice";
    EXPECT_TRUE(v.Cerrada());
    EXPECT_FALSE(IsWindowVisible(v.Ventana()));
    EXPECT_EQ(v.avisos, 1);
    v.CerrarVentana();
    v.Levantar();
    EXPECT_EQ(v.avisos, 1);
    EXPECT_FALSE(IsWindowVisible(v.Ventana())) << "a closed window came back";
    // The window is still in use when the owner hears: it asks again, and hears once more when the
    // handler returns.
    int durante = -1;
    v.accion = [&] {
      v.AvisarOtraVez();
      durante = v.avisos;
    };
    v.Accion();
    EXPECT_EQ(durante, 1);
    EXPECT_EQ(v.avisos, 2);
  }
  {
    SCOPED_TRACE("from its own handler, nested in another: when the outer one returns");
    Hija v;
    v.Conectar();
    int durante = -1;
    int nivel = 0;
    v.accion = [&] {
      if (++nivel == 2) {
        v.CerrarVentana();
        return;
      }
      v.Accion();
      durante = v.avisos;
    };
    v.Accion();
    EXPECT_EQ(durante, 0);
    EXPECT_EQ(v.avisos, 1);
  }
  {
    SCOPED_TRACE("during its load: not shown, told after the load");
    Hija v;
    v.Conectar();
    int durante = -1;
    bool enUso = false;
    v.CargarYMostrar([&] {
      enUso = v.EnUso();
      v.CerrarVentana();
      durante = v.avisos;
    });
    EXPECT_TRUE(enUso) << "the load is not a handler";
    EXPECT_EQ(durante, 0);
    EXPECT_EQ(v.avisos, 1);
    EXPECT_FALSE(IsWindowVisible(v.Ventana()));
  }
}

TEST(VentanaHijaWin32, EnterOnAnotherButtonMeansThatButton) {
  Hija v;
  v.Conectar();
  v.CargarYMostrar([] {});
  HWND aceptar = v.Control("CmdAceptar");
  HWND tomar = v.Control("CmdTomar");
  ASSERT_NE(v.BotonPulsado(aceptar), nullptr);
  SetFocus(tomar);
  EXPECT_EQ(v.BotonPulsado(aceptar)->nombre, "CmdTomar");
  EXPECT_EQ(v.BotonPulsado(v.Control("CmdCancelar"))->nombre, "CmdCancelar");
  SetFocus(v.Formulario().Control("TNombre", 3));
  EXPECT_EQ(v.BotonPulsado(aceptar)->nombre, "CmdAceptar");
  EXPECT_EQ(v.BotonPulsado(v.Ventana()), nullptr);
}

}  // namespace
