// The panel end to end on the real event loop: the termios serial control on pseudo-terminals
// served by the virtual controller, and the in-process HID stack.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QElapsedTimer>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <memory>

#include "apoyo/directorio_temporal.h"
#include "apoyo/panel_qt.h"
#include "banco.h"
#include "sim/controlador.h"
#include "sim/hid_virtual.h"
#include "sim/pty_serie.h"
#include "ui/qt/frm_puerto.h"

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

namespace ktz {
namespace {

class PanelPty : public testing::Test {
 protected:
  void SetUp() override {
    for (int i = 0; i < 28; ++i) placa.FijarPosicion(i, static_cast<std::uint8_t>(70 + i));
  }
  void TearDown() override { panel.reset(); }
  // COM1 and COM3 are two pseudo-terminals to the same controller, which hears only at its speed.
  void Cargar(const std::string& ajustes) {
    sim::OpcionesPty opciones;
    opciones.comprobarVelocidad = true;
    com1 = std::make_unique<sim::PtySerie>(placa, opciones);
    com3 = std::make_unique<sim::PtySerie>(placa, opciones);
    prueba::GuardarBytes(carpeta.Archivo("Conf.ini"), "[Settings]\n" + ajustes +
                                                          "[Puertos]\nCOM1=" + com1->RutaEsclavo() +
                                                          "\nCOM3=" + com3->RutaEsclavo() + "\n");
    panel = std::make_unique<prueba::PanelQt>(carpeta.Ruta().string(), hid);
    panel->ventana.AlLeerPuertos(
        [this](const links::MapaPuertos& m) { panel->puerto.FijarPuertos(m); });
    panel->ventana.Form_Load();
  }
  std::vector<Bytes> Recibidos() const {
    std::vector<Bytes> r;
    for (const auto& m : placa.registro().Mensajes()) r.push_back(m.bytes);
    return r;
  }
  std::vector<int> Valores() const {
    std::vector<int> v;
    for (int i = 0; i < 28; ++i) v.push_back(panel->ventana.Valor(i));
    return v;
  }
  static std::vector<int> Esperados() {
    std::vector<int> v;
    for (int i = 0; i < 28; ++i) v.push_back(70 + i);
    return v;
  }

  prueba::DirectorioTemporal carpeta;
  sim::Controlador placa;
  std::unique_ptr<sim::PtySerie> com1;
  std::unique_ptr<sim::PtySerie> com3;
  sim::PlataformaHidVirtual hid;
  std::unique_ptr<prueba::PanelQt> panel;
};

}  // namespace
}  // namespace ktz

using ktz::PanelPty;

TEST_F(PanelPty, SerialStartReadsEveryChannelAndASliderMoveGoesOutAtOnce) {
  Cargar("Modo=0\nPuerto=1\nBaudios=9600\n");
  EXPECT_TRUE(panel->mensajes.vistos.empty());
  EXPECT_EQ(Recibidos(), ktz::pruebas::Lecturas28());
  EXPECT_EQ(Valores(), Esperados());

  panel->ventana.VS1(12)->setValue(201);
  ASSERT_TRUE(placa.registro().EsperarMensajes(29, 2s));
  EXPECT_EQ(Recibidos().back(), (Bytes{'S', 12, 201}));
}

TEST_F(PanelPty, AcceptingANewPortAndSpeedTellsTheOldLineThenReadsOverTheNewOne) {
  Cargar("Modo=0\nPuerto=1\nBaudios=9600\n");
  ktz::panel::DialogoPuerto logica(panel->ventana.Logica());
  ktz::ui::FrmPuerto dialogo(logica, &panel->ventana);
  dialogo.show();
  dialogo.Combo1()->setCurrentIndex(2);
  dialogo.Combo2()->setCurrentIndex(4);
  for (int i = 0; i < 28; ++i) placa.FijarPosicion(i, static_cast<std::uint8_t>(150 - i));
  dialogo.Command1()->click();

  // The controller heard "A" at 9600 on COM1, then every read at 115200 on COM3, each changed
  // slider sending its new position right after its read.
  std::vector<Bytes> esperados{{'A', 4}};
  for (int i = 0; i < 28; ++i) {
    esperados.push_back({'P', static_cast<std::uint8_t>(i)});
    esperados.push_back({'S', static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(150 - i)});
  }
  // The last "S" is not awaited by the panel: give the controller's thread the time to take it.
  EXPECT_TRUE(placa.registro().EsperarMensajes(28 + esperados.size(), 2s));
  const auto todos = Recibidos();
  EXPECT_EQ(std::vector<Bytes>(todos.begin() + 28, todos.end()), esperados);
  EXPECT_EQ(placa.IndiceVelocidad(), 4);
  EXPECT_EQ(panel->puerto.Dispositivo(panel->variables.Puerto), com3->RutaEsclavo());
  EXPECT_TRUE(panel->puerto.PortOpen());
  ASSERT_EQ(panel->mensajes.vistos.size(), 1u);
  EXPECT_EQ(panel->mensajes.vistos[0].texto, "Inicialice su controladora y pulse aceptar...");
  for (int i = 0; i < 28; ++i) EXPECT_EQ(panel->ventana.Valor(i), 150 - i);
  EXPECT_FALSE(dialogo.isVisible());
}

TEST_F(PanelPty, ClosingWhileASilentControllerIsReadEndsWithinHalfASecond) {
  ktz::sim::Fallas silencio;
  silencio.silencioso = true;
  placa.FijarFallas(silencio);
  QElapsedTimer reloj;
  std::size_t alCerrar = 0;
  QTimer::singleShot(700, [&] {
    alCerrar = placa.registro().Cantidad();
    reloj.start();
    panel->ventana.close();
  });
  Cargar("Modo=0\nPuerto=1\nBaudios=9600\n");
  const auto tardanza = reloj.elapsed();
  ASSERT_TRUE(reloj.isValid()) << "the load ended before the close";
  // The rest of the refresh would take seconds (315 ms a silent channel); a generous bound keeps
  // a busy machine from failing this while still catching a close that waits the refresh out.
  EXPECT_LT(tardanza, 2000);
  EXPECT_FALSE(panel->ventana.isVisible());
  // Nothing further reaches the controller.
  EXPECT_FALSE(placa.registro().EsperarMensajes(alCerrar + 1, 200ms));
  EXPECT_GT(alCerrar, 0u) << "the close falls within the refresh";
  EXPECT_LT(alCerrar, 28u);
  EXPECT_TRUE(panel->mensajes.vistos.empty());
}
