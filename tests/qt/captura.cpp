// Shows the panel on a real display against the virtual controller (USB, in process), waits for
// the first refresh, grabs the window from the screen and saves it as PNG. Exits non-zero when the
// window never showed or the picture is blank.
#include <QApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QScrollBar>
#include <QTest>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "settings/funciones.h"
#include "settings/variables.h"
#include "sim/controlador.h"
#include "sim/hid_virtual.h"
#include "ui/fake/eventos_falsos.h"
#include "ui/qt/control_serie_qt.h"
#include "ui/qt/eventos_qt.h"
#include "ui/qt/frm_main.h"

int main(int argc, char** argv) {
  QApplication aplicacion(argc, argv);
  // QApplication is built before the argument check because it takes Qt's own options out of argc
  // and argv, so argc counts only what is left, and exactly one output path must remain.
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTPUT.png\n", argv[0]);
    return 2;
  }
  // mkdtemp replaces the trailing XXXXXX in place, so the template has to be a writable buffer,
  // which data() of a non-const string provides.
  std::string plantilla = (std::filesystem::temp_directory_path() / "ktz-captura-XXXXXX").string();
  const std::filesystem::path directorio = mkdtemp(plantilla.data());
  // Modo=1 makes the window start on the USB link, the one wired to the virtual controller below.
  std::ofstream(directorio / "Conf.ini") << "[Settings]\nModo=1\n";

  ktz::sim::Controlador placa;
  for (int i = 0; i < ktz::sim::kCanales; ++i) {
    // Positions cycle every 7 channels from 38 to 218 in steps of 30, so the thumbs sit at visibly
    // different heights: i=0 gives 128+90*(-3)/3=38, i=3 gives 128, and i=6 gives 128+90=218.
    placa.FijarPosicion(i, static_cast<std::uint8_t>(128 + 90 * ((i % 7) - 3) / 3));
  }
  ktz::sim::PlataformaHidVirtual hid;
  hid.AgregarControlador(placa);
  ktz::ui::EventosQt eventos;
  ktz::ui::MensajesGrabados mensajes;
  ktz::ui::ControlSerieQt puerto;
  ktz::settings::Variables variables;
  ktz::settings::Funciones funciones(directorio.string(), eventos);
  ktz::ui::frmMain ventana(variables, funciones, eventos, mensajes, puerto, hid);
  ventana.Form_Load();

  int resultado = 0;
  if (!QTest::qWaitForWindowExposed(&ventana, 5000)) {
    std::fprintf(stderr, "the window was never shown\n");
    resultado = 1;
  } else {
    // The extra 200 ms of real event processing lets the window finish painting after it is first
    // exposed, before the grab.
    QTest::qWait(200);
    const QImage imagen = ventana.screen()->grabWindow(ventana.winId()).toImage();
    // The grab counts as blank when it is missing, has the wrong size, or its top-left pixel
    // matches the centre of channel 1's slider, meaning the slider was not drawn.
    const bool enBlanco = imagen.isNull() || imagen.size() != ventana.size() ||
                          imagen.pixel(0, 0) == imagen.pixel(ventana.VS1(0)->geometry().center());
    if (enBlanco || !imagen.save(QString::fromLocal8Bit(argv[1]), "PNG")) {
      std::fprintf(stderr, "the window could not be grabbed\n");
      resultado = 1;
    } else {
      std::printf("saved %s (%dx%d)\n", argv[1], imagen.width(), imagen.height());
    }
  }
  // The temporary directory is removed whatever the outcome, once the window has been built and
  // used.
  std::filesystem::remove_all(directorio);
  return resultado;
}
