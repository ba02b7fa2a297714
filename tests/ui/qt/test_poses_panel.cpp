// Pose files in the Qt window: its context menu and Ctrl+S / Ctrl+O, off while it is busy. What
// the actions do is the window logic's, tested on the recorded view.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QAction>
#include <QPushButton>

#include "apoyo/ventana_cargada.h"
#include "banco.h"

using namespace std::chrono_literals;
using ktz::pruebas::Banco;

namespace {

TEST(PosesMenu, TheWindowOffersBothAsItsContextMenuWithCtrlSAndCtrlO) {
  Banco b;
  b.Cargar();
  auto& v = b.Ventana();
  EXPECT_EQ(v.contextMenuPolicy(), Qt::ActionsContextMenu);
  // The poses, then "Secuencia...", "Canales..." and "Mando...".
  ASSERT_EQ(v.actions().size(), 5);
  EXPECT_EQ(v.actions()[2], v.AbrirSecuencia());
  EXPECT_EQ(v.actions()[3], v.AbrirCanales());
  EXPECT_EQ(v.actions()[4], v.AbrirMando());
  EXPECT_EQ(v.actions()[0], v.GuardarPose());
  EXPECT_EQ(v.GuardarPose()->text(), QString::fromUtf8("Guardar pose..."));
  EXPECT_EQ(v.GuardarPose()->shortcut(), QKeySequence(QStringLiteral("Ctrl+S")));
  EXPECT_EQ(v.actions()[1], v.CargarPose());
  EXPECT_EQ(v.CargarPose()->text(), QString::fromUtf8("Cargar pose..."));
  EXPECT_EQ(v.CargarPose()->shortcut(), QKeySequence(QStringLiteral("Ctrl+O")));
}

using PosesOcupada = ktz::pruebas::VentanaLentaEn<Banco>;

TEST_F(PosesOcupada, WhileBusyBothActionsAreOff) {
  auto& v = b.Ventana();
  bool apagadas = false;
  b.eventos.Programar(
      150ms, [&] { apagadas = !v.GuardarPose()->isEnabled() && !v.CargarPose()->isEnabled(); });
  v.Command2()->click();
  EXPECT_TRUE(apagadas);
  EXPECT_TRUE(v.GuardarPose()->isEnabled());
  EXPECT_TRUE(v.CargarPose()->isEnabled());
}

}  // namespace
