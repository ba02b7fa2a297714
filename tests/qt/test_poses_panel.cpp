// Pose files in the main window: "Guardar pose..." and "Cargar pose..." (the window's context menu,
// Ctrl+S and Ctrl+O). The file chooser is the front end's; these run the window logic's actions
// with the chosen path.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QAction>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>

#include "banco.h"
#include "poses/pose.h"

using namespace std::chrono_literals;
using ktz::pruebas::Banco;
using ktz::pruebas::PosicionesDistintas;
using ktz::sim::Enlace;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using Bytes = std::vector<std::uint8_t>;

namespace {

// Runs each test once over USB and once over serial; the configuration's Modo is 1 for USB and 0
// for serial.
class PosesEnLaVentana : public ::testing::TestWithParam<Enlace> {
 protected:
  void SetUp() override {
    b.EscribirConf(GetParam() == Enlace::Usb ? "[Settings]\nModo=1\n" : "[Settings]\nModo=0\n");
    b.FijarPosiciones(PosicionesDistintas(40));
    b.Cargar();
    // Counts the messages already received once loading finished; Nuevos drops that many from the
    // front of the link's list, leaving only what the test itself caused.
    inicio = b.CantidadRecibidos();
    // The test pose holds 200 down to 173, one distinct value per slider.
    for (int i = 0; i < 28; ++i) pose.posiciones[static_cast<std::size_t>(i)] = 200 - i;
    ruta = b.carpeta.Archivo("brazo.json");
  }
  std::vector<Bytes> Nuevos() const {
    const auto todos = b.Recibidos(GetParam());
    return {todos.begin() + static_cast<long>(inicio), todos.end()};
  }

  Banco b;
  std::size_t inicio = 0;
  ktz::poses::Pose pose;
  std::string ruta;
};

// A load must send one message: 'T' followed by all 28 positions, with no per-slider "S" while the
// sliders are set.
TEST_P(PosesEnLaVentana, LoadingSetsTheSlidersAndSendsOneTAndNoS) {
  ktz::poses::GuardarPose(ruta, pose);
  auto& v = b.Ventana();
  v.Logica().CargarPose(ruta);
  Bytes t{'T'};
  for (int i = 0; i < 28; ++i) t.push_back(static_cast<std::uint8_t>(200 - i));
  EXPECT_EQ(Nuevos(), std::vector<Bytes>{t});
  for (int i = 0; i < 28; ++i) {
    EXPECT_EQ(v.VS1(i)->value(), 200 - i);
    EXPECT_EQ(v.Lval(i)->text().toInt(), 200 - i);
    EXPECT_EQ(b.placa.Posicion(i), 200 - i);
  }
  EXPECT_TRUE(b.mensajes.vistos.empty());
  // The sliders are live again afterwards: a move sends its "S".
  v.VS1(3)->setValue(9);
  EXPECT_EQ(Nuevos().back(), (Bytes{'S', 3, 9}));
}

// Saving over a pose that already has names keeps those names and replaces only the positions.
TEST_P(PosesEnLaVentana, SavingWritesTheSlidersAndKeepsTheNamesOfThePoseSavedOver) {
  pose.nombres = {{1, "base"}};
  ktz::poses::GuardarPose(ruta, pose);
  auto& v = b.Ventana();
  v.VS1(27)->setValue(3);
  const auto antes = b.CantidadRecibidos();
  v.Logica().GuardarPose(ruta);
  const auto leida = ktz::poses::LeerPose(ruta);
  for (int i = 0; i < 28; ++i) {
    // Slider 27 was moved to 3; the rest keep their starting values of 40 + index.
    EXPECT_EQ(leida.posiciones[static_cast<std::size_t>(i)], i == 27 ? 3 : 40 + i);
  }
  EXPECT_EQ(leida.nombres, pose.nombres);
  EXPECT_EQ(b.CantidadRecibidos(), antes) << "saving sends nothing";
  EXPECT_TRUE(b.mensajes.vistos.empty());
}

// The file stops at two positions on its second line, so the warning is expected to carry the
// path, ":2:" and the value count.
TEST_P(PosesEnLaVentana, ABadFileIsOneWarningNamingItsLineAndSendsNothing) {
  ktz::prueba::GuardarBytes(ruta,
                            "{\"formato\": \"ktz-servo28-pose\", \"version\": 1,\n"
                            "\"posiciones\": [1, 2]}\n");
  b.Ventana().Logica().CargarPose(ruta);
  ASSERT_EQ(b.mensajes.vistos.size(), 1u);
  EXPECT_THAT(b.mensajes.vistos[0].texto,
              StartsWith("No se pudo cargar la pose: " + ruta + ":2: "));
  EXPECT_THAT(b.mensajes.vistos[0].texto, HasSubstr("tiene 2 valores"));
  EXPECT_EQ(b.mensajes.vistos[0].titulo, "Error");
  EXPECT_TRUE(Nuevos().empty());
  // A failed load leaves the sliders at their starting values.
  EXPECT_EQ(b.Ventana().VS1(0)->value(), 40);
}

TEST_P(PosesEnLaVentana, AFileThatCannotBeWrittenIsOneWarning) {
  // The folder does not exist, so writing fails.
  b.Ventana().Logica().GuardarPose(b.carpeta.Archivo("no-hay-carpeta/brazo.json"));
  ASSERT_EQ(b.mensajes.vistos.size(), 1u);
  EXPECT_THAT(b.mensajes.vistos[0].texto, StartsWith("No se pudo guardar la pose: "));
}

// The name generator gives the test names the suffixes Usb and Serie.
INSTANTIATE_TEST_SUITE_P(Enlaces, PosesEnLaVentana, testing::Values(Enlace::Usb, Enlace::Serie),
                         [](const auto& info) {
                           return std::string(info.param == Enlace::Usb ? "Usb" : "Serie");
                         });

TEST(PosesOcupada, WhileBusyTheActionsAreOffAndLoadingDoesNothing) {
  Banco b;
  b.EscribirConf("[Settings]\nModo=0\n");
  b.FijarPosiciones(PosicionesDistintas(40));
  b.Cargar();
  ktz::poses::Pose pose;
  pose.posiciones.fill(7);
  const auto ruta = b.carpeta.Archivo("p.json");
  ktz::poses::GuardarPose(ruta, pose);
  ktz::sim::Fallas lento;
  // Each exchange with the board takes 100 ms, so the 28-exchange store is still running at 150
  // ms.
  lento.retardo = 100ms;
  b.placa.FijarFallas(lento);

  auto& v = b.Ventana();
  bool apagadas = false;
  // Partway through the store, both actions must be off, and a load attempted then must be
  // ignored.
  b.eventos.Programar(150ms, [&] {
    apagadas = !v.GuardarPose()->isEnabled() && !v.CargarPose()->isEnabled();
    v.Logica().CargarPose(ruta);
  });
  v.Command2()->click();  // the store: 28 exchanges, about 3 s with this board
  EXPECT_TRUE(apagadas);
  EXPECT_TRUE(v.GuardarPose()->isEnabled());
  // No 'T' on the serial link proves the load sent nothing.
  for (const auto& m : b.Recibidos(Enlace::Serie)) EXPECT_NE(m[0], 'T');
  EXPECT_EQ(v.VS1(0)->value(), 40);
}

TEST(PosesMenu, TheWindowOffersBothAsItsContextMenuWithCtrlSAndCtrlO) {
  Banco b;
  b.Cargar();
  auto& v = b.Ventana();
  EXPECT_EQ(v.contextMenuPolicy(), Qt::ActionsContextMenu);
  // Exactly two actions, save first, then load.
  ASSERT_EQ(v.actions().size(), 2);
  EXPECT_EQ(v.actions()[0]->text(), QString::fromUtf8("Guardar pose..."));
  EXPECT_EQ(v.actions()[0]->shortcut(), QKeySequence(QStringLiteral("Ctrl+S")));
  EXPECT_EQ(v.actions()[1]->text(), QString::fromUtf8("Cargar pose..."));
  EXPECT_EQ(v.actions()[1]->shortcut(), QKeySequence(QStringLiteral("Ctrl+O")));
}

}  // namespace
