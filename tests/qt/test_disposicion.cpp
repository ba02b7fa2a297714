// The two windows' layout, checked against the tables in twips (15 twips to a pixel).
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QImage>
#include <QImageReader>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSet>
#include <memory>

#include "banco.h"
#include "ui/qt/frm_puerto.h"

using ktz::pruebas::Banco;

namespace {

// One row of a layout table: the widget's objectName and its rectangle in twips, as left, top,
// width, height.
struct Control {
  const char* nombre;
  int izquierda, arriba, ancho, alto;  // twips
};

// Plain integer division, so any remainder is dropped; every value in these tables divides evenly,
// e.g. Image1's 3000 x 2700 twips is 200 x 180 px.
QRect EnPixeles(const Control& c) {
  return QRect(c.izquierda / 15, c.arriba / 15, c.ancho / 15, c.alto / 15);
}

// Follows the keyboard focus chain from `desde`, keeping the widgets that Tab reaches.
std::vector<QString> OrdenDeFoco(QWidget* desde, int cuantos) {
  // Collects at most `cuantos` names; a widget that is disabled or lacks Tab focus is stepped over
  // without counting, and `desde` itself is recorded first if it qualifies.
  std::vector<QString> orden;
  QWidget* w = desde;
  while (static_cast<int>(orden.size()) < cuantos) {
    if ((w->focusPolicy() & Qt::TabFocus) && w->isEnabled()) orden.push_back(w->objectName());
    w = w->nextInFocusChain();
    // The check comes after stepping, so a chain shorter than `cuantos` ends the loop after one
    // full turn instead of cycling forever; the result is then shorter than asked.
    if (w == desde) break;
  }
  return orden;
}

// Each test gets a fresh Banco whose configuration sets Modo=1, written before Cargar is called.
class Disposicion : public testing::Test {
 protected:
  void SetUp() override {
    b.EscribirConf("[Settings]\nModo=1\n");
    b.Cargar();
  }
  template <typename T>
  T* Buscar(const char* nombre) {
    // EXPECT_NE logs a miss but does not stop the test, so the null pointer is still returned; a
    // caller that goes on to use it needs its own ASSERT, as the table loops do.
    auto* w = b.Ventana().findChild<T*>(QString::fromLatin1(nombre));
    EXPECT_NE(w, nullptr) << nombre;
    return w;
  }
  Banco b;
};

}  // namespace

// Main window frame: exact title, fixed 662 x 514 size, close button but no minimize or maximize,
// first slider focused, and a small-palette icon.
TEST_F(Disposicion, MainWindowFrame) {
  auto& v = b.Ventana();
  EXPECT_EQ(v.windowTitle(), "Demostracion controladora KTZ-Servo 28 USB-RS232");
  EXPECT_EQ(v.size(), QSize(662, 514));
  // Equal minimum and maximum sizes leave the user no way to resize.
  EXPECT_EQ(v.minimumSize(), v.maximumSize()) << "fixed border";
  const auto banderas = v.windowFlags();
  EXPECT_TRUE(banderas & Qt::WindowCloseButtonHint);
  EXPECT_FALSE(banderas & Qt::WindowMinimizeButtonHint);
  EXPECT_FALSE(banderas & Qt::WindowMaximizeButtonHint);
  EXPECT_EQ(v.focusWidget(), v.VS1(0));

  // The icon is drawn at 16 x 16 and its distinct pixel colours are counted: at least 3 rules out
  // a blank or two-tone image, at most 16 keeps it to a 16-colour palette.
  const QImage icono = v.windowIcon().pixmap(16, 16).toImage();
  EXPECT_EQ(icono.size(), QSize(16, 16));
  QSet<QRgb> colores;
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) colores.insert(icono.pixel(x, y));
  EXPECT_LE(colores.size(), 16);
  EXPECT_GE(colores.size(), 3);
}

TEST_F(Disposicion, FixedControls) {
  // Right-hand column of the main window, in twips.
  const Control tabla[] = {
      {"Label1", 6840, 300, 2415, 195},      {"Image1", 6720, 720, 3000, 2700},
      {"Label2", 7200, 3720, 2115, 195},     {"Option1(0)", 6960, 4320, 975, 255},
      {"Option1(1)", 8220, 4320, 1155, 255}, {"Check1", 6960, 5160, 2895, 255},
      {"Command1", 6960, 5520, 2745, 615},   {"Command2", 6960, 6240, 2745, 615},
      {"Command3", 6960, 6960, 2745, 615},
  };
  for (const Control& c : tabla) {
    auto* w = Buscar<QWidget>(c.nombre);
    // ASSERT ends the test at the first missing widget, before its geometry is read.
    ASSERT_NE(w, nullptr) << c.nombre;
    EXPECT_EQ(w->geometry(), EnPixeles(c)) << c.nombre;
  }
  EXPECT_EQ(Buscar<QLabel>("Label1")->text(), "KTZ-SERVO 28 USB/RS232");
  EXPECT_TRUE(Buscar<QLabel>("Label1")->alignment() & Qt::AlignLeft);
  EXPECT_TRUE(Buscar<QLabel>("Label2")->alignment() & Qt::AlignRight);
  EXPECT_FALSE(Buscar<QLabel>("Label2")->text().isEmpty());
  EXPECT_EQ(Buscar<QRadioButton>("Option1(0)")->text(), "USB");
  EXPECT_EQ(Buscar<QRadioButton>("Option1(1)")->text(), "RS232");
  EXPECT_EQ(Buscar<QCheckBox>("Check1")->text(), "No enviar la posicion con el fader");
  EXPECT_FALSE(Buscar<QCheckBox>("Check1")->isChecked());
  EXPECT_EQ(Buscar<QPushButton>("Command1")->text(), "Enviar la posición a todos");
  EXPECT_EQ(Buscar<QPushButton>("Command2")->text(), "Establecer como inicio");
  EXPECT_EQ(Buscar<QPushButton>("Command3")->text(), "Propiedades RS232");

  // The picture: a 200 x 180 GIF, shown at its own size.
  QImageReader lector(QStringLiteral(":/ktz/placa.gif"));
  // The resource's header must read as a 200 x 180 GIF, and Image1 must hold a pixmap of that same
  // size, so it is shown unscaled.
  EXPECT_EQ(lector.format(), "gif");
  EXPECT_EQ(lector.size(), QSize(200, 180));
  EXPECT_EQ(Buscar<QLabel>("Image1")->pixmap().size(), QSize(200, 180));
}

TEST_F(Disposicion, SliderFamiliesFollowTheRowRule) {
  // One row of sliders: first and last index, and the top, in twips, of its sliders, value labels
  // and number labels.
  struct Fila {
    int primero, ultimo, arribaVS1, arribaLval, arribaLNum;
  };
  // Three rows: 0–9 and 10–19 hold ten sliders each, 20–27 holds eight.
  const Fila filas[] = {
      {0, 9, 360, 120, 2340}, {10, 19, 2910, 2700, 4860}, {20, 27, 5430, 5220, 7380}};
  auto& v = b.Ventana();
  for (const Fila& f : filas) {
    for (int i = f.primero; i <= f.ultimo; ++i) {
      // Columns are 660 twips apart starting at 120, so slider 9 sits at 120 + 660 * 9 = 6060
      // twips, 404 px, which is checked again below.
      const int izquierda = 120 + 660 * (i - f.primero);
      // Value labels 5 to 9 sit at top 90 rather than their row's 120; every other label uses the
      // row value.
      const int arribaLval = (i >= 5 && i <= 9) ? 90 : f.arribaLval;
      // Every slider is 495 x 1935 twips, 33 x 129 px; both labels share its left edge and width.
      EXPECT_EQ(v.VS1(i)->geometry(), EnPixeles({"", izquierda, f.arribaVS1, 495, 1935})) << i;
      EXPECT_EQ(v.Lval(i)->geometry(), EnPixeles({"", izquierda, arribaLval, 495, 195})) << i;
      EXPECT_EQ(v.LNum(i)->geometry(), EnPixeles({"", izquierda, f.arribaLNum, 495, 195})) << i;
      EXPECT_EQ(v.VS1(i)->objectName(), QStringLiteral("VS1(%1)").arg(i));
    }
  }
  EXPECT_EQ(v.VS1(9)->geometry().left(), 6060 / 15);

  for (int i = 0; i < 28; ++i) {
    QScrollBar* s = v.VS1(i);
    EXPECT_EQ(s->orientation(), Qt::Vertical);
    EXPECT_FALSE(s->invertedAppearance()) << "minimum at the top";
    // Range 1 to 255 with single and page steps of 1, so each click or page move changes the value
    // by exactly one.
    EXPECT_EQ(s->minimum(), 1);
    EXPECT_EQ(s->maximum(), 255);
    EXPECT_EQ(s->singleStep(), 1);
    EXPECT_EQ(s->pageStep(), 1);
    for (QLabel* etiqueta : {v.Lval(i), v.LNum(i)}) {
      EXPECT_EQ(etiqueta->font().family(), "Arial");
      // 6.75 points must come through exactly, hence a double comparison rather than an integer
      // point size.
      EXPECT_DOUBLE_EQ(etiqueta->font().pointSizeF(), 6.75);
      EXPECT_FALSE(etiqueta->font().bold());
      EXPECT_TRUE(etiqueta->alignment() & Qt::AlignHCenter);
    }
    EXPECT_TRUE(v.LNum(i)->autoFillBackground());
    // The grey fill only paints because autoFillBackground is on; without it the palette's Window
    // colour is ignored.
    EXPECT_EQ(v.LNum(i)->palette().color(QPalette::Window), QColor(192, 192, 192));
  }
}

// Tab runs through the 28 sliders in index order and then the six right-column controls in the
// listed order, 34 names in all.
TEST_F(Disposicion, MainWindowFocusOrder) {
  auto& v = b.Ventana();
  std::vector<QString> esperado;
  for (int i = 0; i < 28; ++i) esperado.push_back(QStringLiteral("VS1(%1)").arg(i));
  for (const char* n : {"Command1", "Check1", "Command2", "Command3", "Option1(0)", "Option1(1)"}) {
    esperado.push_back(QString::fromLatin1(n));
  }
  EXPECT_EQ(OrdenDeFoco(v.VS1(0), 34), esperado);
}

TEST_F(Disposicion, SerialDialog) {
  // Port and speed are set before the dialog is built, which it reads when constructed.
  b.variables.Puerto = 1;
  b.variables.Baudios = "9600";
  ktz::panel::DialogoPuerto logica(b.Ventana().Logica());
  ktz::ui::FrmPuerto d(logica, &b.Ventana());
  d.show();
  EXPECT_EQ(d.windowTitle(), "Configuración RS232");
  EXPECT_EQ(d.size(), QSize(335, 112));
  EXPECT_EQ(d.minimumSize(), d.maximumSize());
  // WindowType_Mask strips the hint bits, so the comparison checks only the window type.
  EXPECT_EQ(d.windowFlags() & Qt::WindowType_Mask, Qt::Tool) << "tool window: no taskbar entry";
  EXPECT_FALSE(d.windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
  EXPECT_TRUE(d.windowFlags() & Qt::WindowCloseButtonHint);
  EXPECT_TRUE(d.isModal());

  const Control tabla[] = {
      {"Label1", 180, 240, 915, 255},     {"Combo1", 1200, 180, 1515, 315},
      {"Label2", 180, 900, 915, 255},     {"Combo2", 1200, 840, 1515, 315},
      {"Command1", 3420, 180, 1395, 615}, {"Command2", 3420, 1080, 1395, 435},
  };
  for (const Control& c : tabla) {
    auto* w = d.findChild<QWidget*>(QString::fromLatin1(c.nombre));
    ASSERT_NE(w, nullptr) << c.nombre;
    EXPECT_EQ(w->geometry(), EnPixeles(c)) << c.nombre;
  }
  // Both labels were found by the asserted loop above.
  auto* l1 = d.findChild<QLabel*>("Label1");
  auto* l2 = d.findChild<QLabel*>("Label2");
  EXPECT_EQ(l1->text(), "Puerto");
  EXPECT_EQ(l2->text(), "Velocidad");
  EXPECT_TRUE(l1->alignment() & Qt::AlignRight);
  EXPECT_TRUE(l2->alignment() & Qt::AlignRight);
  EXPECT_EQ(d.Command1()->text(), "Aceptar");
  EXPECT_EQ(d.Command2()->text(), "Cancelar");
  EXPECT_TRUE(d.Command1()->isDefault());
  EXPECT_FALSE(d.Command2()->isDefault());
  EXPECT_FALSE(d.Combo1()->isEditable());
  EXPECT_FALSE(d.Combo2()->isEditable());

  QStringList puertos, velocidades;
  for (int i = 0; i < d.Combo1()->count(); ++i) puertos << d.Combo1()->itemText(i);
  for (int i = 0; i < d.Combo2()->count(); ++i) velocidades << d.Combo2()->itemText(i);
  QStringList esperados;
  // Port entries are exactly COM1 to COM16, in order; speeds are the five listed, lowest first.
  for (int n = 1; n <= 16; ++n) esperados << QStringLiteral("COM%1").arg(n);
  EXPECT_EQ(puertos, esperados);
  EXPECT_EQ(velocidades, (QStringList{"9600", "19200", "38400", "57600", "115200"}));

  EXPECT_EQ(d.focusWidget(), d.Command1());
  // From the default button, Tab reaches Cancelar and then the two combos.
  EXPECT_EQ(OrdenDeFoco(d.Command1(), 4),
            (std::vector<QString>{"Command1", "Command2", "Combo1", "Combo2"}));
}

// A separate bench whose [Puertos] section maps COM2 to a device; the other entries are expected
// to show /dev/ttyS followed by index, e.g. item 0 (COM1) is ttyS0 and item 15 (COM16) is ttyS15.
TEST_F(Disposicion, PortEntriesShowTheirDevice) {
  Banco c;
  c.EscribirConf("[Settings]\nModo=1\n[Puertos]\nCOM2=/dev/ttyUSB0\n");
  c.Cargar();
  ktz::panel::DialogoPuerto logica(c.Ventana().Logica());
  ktz::ui::FrmPuerto d(logica);
  EXPECT_EQ(d.Combo1()->itemData(0, Qt::ToolTipRole).toString(), "/dev/ttyS0");
  EXPECT_EQ(d.Combo1()->itemData(1, Qt::ToolTipRole).toString(), "/dev/ttyUSB0");
  EXPECT_EQ(d.Combo1()->itemData(15, Qt::ToolTipRole).toString(), "/dev/ttyS15");
}
