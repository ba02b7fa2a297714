// Shows the panel on a real display against the virtual controller (USB, in process), waits for
// the first refresh, grabs the window from the screen and saves it as PNG; then the same for the
// serial settings dialog, saved beside it as FrmPuerto.png, and for the sequence window holding a
// three-step motion built from the sliders, saved as FrmSecuencia.png. Exits non-zero when a window
// never showed or its picture is blank.
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTest>
#include <QTreeWidget>
#include <array>
#include <cstdio>

#include "apoyo/directorio_temporal.h"
#include "apoyo/panel_qt.h"
#include "panel/textos.h"
#include "panel/ventana_secuencia.h"
#include "sim/controlador.h"
#include "sim/hid_virtual.h"
#include "ui/qt/frm_puerto.h"
#include "ui/qt/frm_secuencia.h"

namespace {

// Waits until `ventana` is on the screen, grabs it and saves it; false when that fails.
bool Capturar(QWidget& ventana, const QWidget& interior, const QString& ruta) {
  if (!QTest::qWaitForWindowExposed(&ventana, 5000)) {
    std::fprintf(stderr, "%s was never shown\n", qPrintable(ventana.windowTitle()));
    return false;
  }
  QTest::qWait(200);
  const QImage imagen = ventana.screen()->grabWindow(ventana.winId()).toImage();
  const bool enBlanco = imagen.isNull() || imagen.size() != ventana.size() ||
                        imagen.pixel(0, 0) == imagen.pixel(interior.geometry().center());
  if (enBlanco || !imagen.save(ruta, "PNG")) {
    std::fprintf(stderr, "%s could not be grabbed\n", qPrintable(ventana.windowTitle()));
    return false;
  }
  std::printf("saved %s (%dx%d)\n", qPrintable(ruta), imagen.width(), imagen.height());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication aplicacion(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTPUT.png\n", argv[0]);
    return 2;
  }
  const ktz::prueba::DirectorioTemporal carpeta;
  ktz::prueba::GuardarBytes(carpeta.Archivo("Conf.ini"), "[Settings]\nModo=1\n");

  ktz::sim::Controlador placa;
  for (int i = 0; i < ktz::sim::kCanales; ++i) {
    placa.FijarPosicion(i, static_cast<std::uint8_t>(128 + 90 * ((i % 7) - 3) / 3));
  }
  ktz::sim::PlataformaHidVirtual hid;
  hid.AgregarControlador(placa);
  ktz::prueba::PanelQt panel(carpeta.Ruta().string(), hid);
  ktz::ui::frmMain& ventana = panel.ventana;
  ventana.Form_Load();

  bool bien = Capturar(ventana, *ventana.VS1(0), QString::fromLocal8Bit(argv[1]));
  ktz::panel::DialogoPuerto logica(ventana.Logica());
  ktz::ui::FrmPuerto dialogo(logica, &ventana);
  dialogo.show();
  const QString rutaDialogo =
      QFileInfo(QString::fromLocal8Bit(argv[1])).absoluteDir().filePath("FrmPuerto.png");
  bien = Capturar(dialogo, *dialogo.Command1(), rutaDialogo) && bien;
  dialogo.hide();

  // A wave of the arm: three steps taken from the sliders, one eased and quicker.
  ventana.Logica().AbrirSecuencia();
  ktz::panel::VentanaSecuencia* secuencia = ventana.Logica().SecuenciaAbierta();
  ktz::ui::FrmSecuencia* formulario = ventana.Secuencia();
  if (secuencia == nullptr || formulario == nullptr) {
    std::fprintf(stderr, "the sequence window did not open\n");
    return 1;
  }
  const std::array<std::array<int, 3>, 3> brazo{{{60, 200, 128}, {180, 90, 140}, {128, 128, 60}}};
  for (const auto& pose : brazo) {
    for (std::size_t c = 0; c < pose.size(); ++c) ventana.VS1(int(c) + 4)->setValue(pose[c]);
    secuencia->CmdAnadir_Click();
  }
  secuencia->LstPasos_Editado(1, ktz::panel::CampoPaso::Nombre, "saludo");
  secuencia->LstPasos_Editado(1, ktz::panel::CampoPaso::Duracion, "0.6");
  secuencia->LstPasos_Editado(1, ktz::panel::CampoPaso::Movimiento, ktz::panel::kTextoSuave);
  formulario->SeleccionarPaso(1);
  const QString rutaSecuencia =
      QFileInfo(QString::fromLocal8Bit(argv[1])).absoluteDir().filePath("FrmSecuencia.png");
  bien = Capturar(*formulario, *formulario->LstPasos(), rutaSecuencia) && bien;
  return bien ? 0 : 1;
}
