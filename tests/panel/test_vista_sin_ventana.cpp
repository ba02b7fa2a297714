// The main window's behaviour over the view of no window (`serve`): the view keeps the sliders'
// values and raises VS1_Change for each change, as a front end does, so the panel's rules hold
// with nobody at a screen.
#include <gtest/gtest.h>

#include <memory>

#include "anfitrion/falla.h"
#include "apoyo/banco_placa.h"
#include "panel/principal.h"
#include "panel/vista_sin_ventana.h"

using ktz::pruebas::BancoPlaca;
using ktz::pruebas::PosicionesDistintas;
using ktz::sim::Enlace;
using Bytes = std::vector<std::uint8_t>;

namespace {

// A panel over the view of no window, loaded from a board on USB that reports 10, 11, ... 37, and
// channel 5 (index 4) limited to 20..30.
class SinVentana : public testing::Test {
 protected:
  void SetUp() override {
    b.EscribirConf("[Settings]\nModo=1\n[Canales]\nNombre5=codo\nMinimo5=20\nMaximo5=30\n");
    b.FijarPosiciones(PosicionesDistintas(10));
    panel = std::make_unique<ktz::panel::Principal>(b.variables, *b.funciones, b.eventos,
                                                    b.mensajes, b.serie, b.hid, vista);
    panel->Form_Load();
    desde = b.CantidadRecibidos();
  }
  void TearDown() override { panel.reset(); }

  std::vector<Bytes> Enviados() const { return b.Recibidos(Enlace::Usb, desde); }

  BancoPlaca b;
  ktz::panel::VistaSinVentana vista;
  std::unique_ptr<ktz::panel::Principal> panel;
  std::size_t desde = 0;
};

TEST_F(SinVentana, TheStartReadsEverySliderAndSendsNothingBack) {
  EXPECT_EQ(desde, 28u) << "the 28 reads only";
  EXPECT_TRUE(b.mensajes.vistos.empty());
  for (int i = 0; i < 28; ++i) {
    // Channel 5's servo stands below its limits: the slider stops at the limit, the label says
    // where the servo is.
    const int esperado = i == 4 ? 20 : 10 + i;
    EXPECT_EQ(panel->Valor(i), esperado) << "channel " << i + 1;
    EXPECT_EQ(vista.TextoValor(i), std::to_string(10 + i)) << "channel " << i + 1;
    EXPECT_EQ(panel->PosicionMostrada(i), 10 + i);
  }
  EXPECT_TRUE(panel->Disponible());
}

TEST_F(SinVentana, AMoveByProgramSendsOnceEachAlsoWhereTheSliderAlreadyStands) {
  panel->MoverDeslizadores({{6, 200}, {7, 17}, {6, 200}});
  EXPECT_EQ(Enviados(), (std::vector<Bytes>{{'S', 6, 200}, {'S', 7, 17}, {'S', 6, 200}}));
  EXPECT_EQ(vista.TextoValor(6), "200");
  EXPECT_EQ(panel->PosicionMostrada(6), 200);
}

TEST_F(SinVentana, APoseSetByProgramSendsNothingUntilItIsSentWhole) {
  ktz::links::Posiciones pose{};
  pose.fill(25);
  panel->FijarPose(pose);
  EXPECT_TRUE(Enviados().empty());
  for (int i = 0; i < 28; ++i) EXPECT_EQ(vista.TextoValor(i), "25");
  panel->EnviarPosiciones();
  Bytes t{'T'};
  t.insert(t.end(), 28, 25);
  EXPECT_EQ(Enviados(), std::vector<Bytes>{t});
}

TEST_F(SinVentana, ANarrowedRangeHoldsTheSliderAtItsLimitAndSendsNothing) {
  panel->MoverDeslizadores({{9, 100}});
  const auto antes = b.CantidadRecibidos();
  ktz::links::AjustesCanales canales = panel->Canales();
  canales.canales[9].maximo = 60;
  panel->AplicarCanales(canales);
  EXPECT_EQ(b.CantidadRecibidos(), antes);
  EXPECT_EQ(panel->Valor(9), 60);
  EXPECT_EQ(vista.TextoValor(9), "100") << "the label keeps where the servo stands";
  // And a later move past it is clamped by the view, as a front end's slider does.
  vista.FijarValor(9, 200);
  EXPECT_EQ(panel->Valor(9), 60);
  EXPECT_EQ(b.CantidadRecibidos(), antes);
}

TEST_F(SinVentana, NobodyIsAtItToOpenWindowsOrTickTheCheckBox) {
  panel->AbrirCanales();
  panel->AbrirSecuencia();
  EXPECT_FALSE(panel->SinEnviarConFader());
  EXPECT_TRUE(panel->Disponible());
  EXPECT_TRUE(vista.OpcionSeleccionada(0)) << "USB, as the settings say";
  EXPECT_THROW(vista.FijarValor(28, 1), ktz::anfitrion::Falla);
  EXPECT_THROW(panel->Valor(-1), ktz::anfitrion::Falla);
}

}  // namespace
