// Both forms' widgets checked against the one layout table of the core, and what only Qt shows:
// the window frames, fonts, colours, pictures, the icon, the focus chain and the port tooltips.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QImage>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSet>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QTreeWidget>
#include <algorithm>
#include <memory>

#include "banco.h"
#include "dobles/mandos_falsos.h"
#include "panel/dialogo_puerto.h"
#include "panel/disposicion.h"
#include "ui/qt/frm_canales.h"
#include "ui/qt/frm_mando.h"
#include "ui/qt/frm_puerto.h"

using ktz::panel::Control;
using ktz::panel::Formulario;
using ktz::panel::Tipo;
using ktz::pruebas::Banco;

namespace {

// Builds the object name a widget is looked up by: the bare name when indice is negative,
// otherwise the name with its index in brackets, so nombre "VS1" with indice 3 gives "VS1(3)", the
// same shape as the "LCanal(%1)" names checked further down.
QString Nombre(const Control& c) {
  const auto nombre = QString::fromUtf8(c.nombre.data(), static_cast<qsizetype>(c.nombre.size()));
  return c.indice < 0 ? nombre : QStringLiteral("%1(%2)").arg(nombre).arg(c.indice);
}

// Passes the size explicitly, so the view needs no terminating NUL.
QString Texto(std::string_view texto) {
  return QString::fromUtf8(texto.data(), static_cast<qsizetype>(texto.size()));
}

// Twips to pixels at 15 twips a pixel.
QRect EnPixeles(const ktz::panel::Rectangulo& r) {
  // Integer division truncates, so 1000 twips becomes 66 px, not 66.67; the forms must be built
  // with the same rounding or their geometry checks fail.
  return QRect(r.izquierda / 15, r.arriba / 15, r.ancho / 15, r.alto / 15);
}

// Follows the keyboard focus chain from `desde`, keeping the widgets that Tab reaches.
std::vector<QString> OrdenDeFoco(QWidget* desde, int cuantos) {
  std::vector<QString> orden;
  QWidget* w = desde;
  // Stops after `cuantos` names or when the chain wraps round to `desde`, so a chain shorter than
  // the table yields a shorter list and fails the comparison instead of looping forever.
  while (static_cast<int>(orden.size()) < cuantos) {
    // Disabled widgets and those without Tab focus are passed over but still followed, since the
    // chain runs through every widget.
    if ((w->focusPolicy() & Qt::TabFocus) && w->isEnabled()) orden.push_back(w->objectName());
    w = w->nextInFocusChain();
    if (w == desde) break;
  }
  return orden;
}

// The controls of the table that take the focus, in their order.
std::vector<QString> OrdenDeLaTabla(const Formulario& f) {
  std::vector<const Control*> orden;
  for (const Control& c : f.controles) {
    // Labels and controls with a negative ordenTab take no focus, so they are left out; std::sort
    // is not stable, so two equal ordenTab values may come out in either order.
    if (c.ordenTab >= 0 && c.tipo != Tipo::Etiqueta) orden.push_back(&c);
  }
  std::sort(orden.begin(), orden.end(),
            [](const Control* a, const Control* b) { return a->ordenTab < b->ordenTab; });
  std::vector<QString> nombres;
  for (const Control* c : orden) nombres.push_back(Nombre(*c));
  return nombres;
}

// Every control of `f` on `ventana`: its kind, place, size, caption, alignment, font, colour and
// default button as the table gives them.
void ComprobarControles(QWidget& ventana, const Formulario& f) {
  EXPECT_EQ(ventana.windowTitle(), Texto(f.titulo));
  // The window size comes from the table in twips through the same 15-to-1 scale as the controls.
  EXPECT_EQ(ventana.size(), QSize(f.ancho / 15, f.alto / 15));
  EXPECT_EQ(ventana.minimumSize(), ventana.maximumSize()) << "fixed border";
  for (const Control& c : f.controles) {
    SCOPED_TRACE(Nombre(c).toStdString());
    auto* w = ventana.findChild<QWidget*>(Nombre(c));
    // ASSERT_NE returns from this function, so one missing widget skips every later control and
    // the focus checks at the end.
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->geometry(), EnPixeles(c.rect));

    const QFont fuente = w->font();
    // A control's own font overrides the form's font; without one, the form's font is expected.
    const auto& esperada = c.fuente ? *c.fuente : f.fuente;
    EXPECT_EQ(fuente.family(), Texto(esperada.nombre));
    EXPECT_DOUBLE_EQ(fuente.pointSizeF(), esperada.puntos);
    EXPECT_EQ(fuente.bold(), esperada.negrita);
    // The background is only checked when the table gives a colour; autoFillBackground must be on,
    // or the palette colour would never be painted.
    if (c.fondo) {
      EXPECT_TRUE(w->autoFillBackground());
      EXPECT_EQ(w->palette().color(QPalette::Window),
                QColor(c.fondo->rojo, c.fondo->verde, c.fondo->azul));
    }

    switch (c.tipo) {
      case Tipo::Deslizador: {
        auto* s = qobject_cast<QScrollBar*>(w);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->orientation(), Qt::Vertical);
        // Not inverted means the scroll bar's minimum sits at the top.
        EXPECT_FALSE(s->invertedAppearance()) << "minimum at the top";
        EXPECT_EQ(s->singleStep(), ktz::panel::kPasoDeslizador);
        EXPECT_EQ(s->pageStep(), ktz::panel::kPasoDeslizador);
        break;
      }
      case Tipo::Etiqueta: {
        auto* l = qobject_cast<QLabel*>(w);
        ASSERT_NE(l, nullptr);
        // Centre and right map to their Qt flags and any other alignment to left; only the
        // horizontal flag is tested, so a vertical alignment added by the form does not fail the
        // check.
        const Qt::Alignment alineacion =
            c.alineacion == ktz::panel::Alineacion::Centro    ? Qt::AlignHCenter
            : c.alineacion == ktz::panel::Alineacion::Derecha ? Qt::AlignRight
                                                              : Qt::AlignLeft;
        EXPECT_TRUE(l->alignment() & alineacion);
        break;
      }
      case Tipo::Imagen: {
        auto* l = qobject_cast<QLabel*>(w);
        ASSERT_NE(l, nullptr);
        // The picture at its own size, from the resource the table names.
        QImageReader lector(QStringLiteral(":/ktz/") + Texto(c.texto));
        EXPECT_EQ(lector.format(), "gif");
        EXPECT_EQ(l->pixmap().size(), lector.size());
        // Guards against a missing resource, where the reader's size and an empty pixmap's size
        // could both be invalid and so compare equal.
        EXPECT_FALSE(lector.size().isEmpty());
        break;
      }
      case Tipo::Opcion:
        EXPECT_NE(qobject_cast<QRadioButton*>(w), nullptr);
        break;
      case Tipo::Casilla:
        ASSERT_NE(qobject_cast<QCheckBox*>(w), nullptr);
        EXPECT_FALSE(qobject_cast<QCheckBox*>(w)->isChecked());
        break;
      case Tipo::Boton:
        ASSERT_NE(qobject_cast<QPushButton*>(w), nullptr);
        EXPECT_EQ(qobject_cast<QPushButton*>(w)->isDefault(), c.porDefecto);
        break;
      case Tipo::Lista:
        ASSERT_NE(qobject_cast<QComboBox*>(w), nullptr);
        EXPECT_FALSE(qobject_cast<QComboBox*>(w)->isEditable());
        break;
      case Tipo::Caja:
        ASSERT_NE(qobject_cast<QLineEdit*>(w), nullptr);
        EXPECT_FALSE(qobject_cast<QLineEdit*>(w)->isReadOnly());
        break;
      case Tipo::Tabla:
        EXPECT_NE(qobject_cast<QTreeWidget*>(w), nullptr);
        break;
    }
    // QAbstractButton also covers check boxes and radio buttons, so their captions are checked
    // here too, not just push buttons'.
    if (auto* boton = qobject_cast<QAbstractButton*>(w)) {
      EXPECT_EQ(boton->text(), Texto(c.texto));
    }
  }
  const auto orden = OrdenDeLaTabla(f);
  // The first control in table order must hold the focus when the window opens, and Tab from it
  // must reach the rest in the table's order.
  auto* primero = ventana.findChild<QWidget*>(orden.front());
  EXPECT_EQ(ventana.focusWidget(), primero);
  EXPECT_EQ(OrdenDeFoco(primero, static_cast<int>(orden.size())), orden);
}

// The widest text a control shows: its caption, a value label's largest value, a list's widest
// entry.
QStringList TextosDe(const Control& c, QWidget* w) {
  QStringList textos{Texto(c.texto)};
  // The value labels are measured with "255" as well as their caption, the largest value a slider
  // can reach (see the maximum checked in the main window test).
  if (c.nombre == "Lval" || c.nombre == "LNum") textos << QStringLiteral("255");
  if (auto* lista = qobject_cast<QComboBox*>(w)) {
    for (int i = 0; i < lista->count(); ++i) textos << lista->itemText(i);
  }
  return textos;
}

// The room a control leaves its text: its box less what the style draws around it (a check box's
// square, a button's frame and margin, a list's arrow).
QRect SitioDelTexto(QWidget* w) {
  QStyle* estilo = w->style();
  // For check boxes and radio buttons the style's contents rectangle already lies beyond the
  // indicator square.
  if (qobject_cast<QCheckBox*>(w) || qobject_cast<QRadioButton*>(w)) {
    QStyleOptionButton o;
    o.initFrom(w);
    o.text = qobject_cast<QAbstractButton*>(w)->text();
    return estilo->subElementRect(
        qobject_cast<QCheckBox*>(w) ? QStyle::SE_CheckBoxContents : QStyle::SE_RadioButtonContents,
        &o, w);
  }
  if (auto* boton = qobject_cast<QPushButton*>(w)) {
    QStyleOptionButton o;
    o.initFrom(w);
    o.text = boton->text();
    // The default flag is set because some styles draw a default button with a wider frame, which
    // narrows the room for its text.
    if (boton->isDefault()) o.features |= QStyleOptionButton::DefaultButton;
    const int margen = estilo->pixelMetric(QStyle::PM_ButtonMargin, &o, w);
    // PM_ButtonMargin is split between the two sides, half taken off the left and half off the
    // right.
    return estilo->subElementRect(QStyle::SE_PushButtonContents, &o, w)
        .adjusted(margen / 2, 0, -margen / 2, 0);
  }
  if (auto* lista = qobject_cast<QComboBox*>(w)) {
    QStyleOptionComboBox o;
    o.initFrom(w);
    o.editable = lista->isEditable();
    o.frame = lista->hasFrame();
    // The edit field excludes the drop-down arrow, so the widest entry must fit beside it.
    return estilo->subControlRect(QStyle::CC_ComboBox, &o, QStyle::SC_ComboBoxEditField, w);
  }
  if (auto* etiqueta = qobject_cast<QLabel*>(w)) {
    // A negative indent means the style chooses it; it is clamped to zero here, so such labels are
    // measured with no indent.
    const int sangria = std::max(etiqueta->indent(), 0);
    return etiqueta->contentsRect().adjusted(sangria, 0, -sangria, 0);
  }
  return w->rect();
}

// Every text of `f`'s controls on `ventana` fits the room its control leaves it, measured in the
// control's own font.
void ComprobarQueCaben(QWidget& ventana, const Formulario& f) {
  for (const Control& c : f.controles) {
    // Sliders and pictures show no text, so there is nothing to measure.
    if (c.tipo == Tipo::Deslizador || c.tipo == Tipo::Imagen) continue;
    auto* w = ventana.findChild<QWidget*>(Nombre(c));
    ASSERT_NE(w, nullptr) << Nombre(c).toStdString();
    const QFontMetrics medidas(w->font());
    const QRect sitio = SitioDelTexto(w);
    for (const QString& texto : TextosDe(c, w)) {
      const std::string que = std::string(f.nombre) + " " + Nombre(c).toStdString() + " \"" +
                              texto.toStdString() + "\" in " +
                              QFontInfo(w->font()).family().toStdString() + " " +
                              QString::number(w->font().pointSizeF()).toStdString() + " pt: ";
      // Width is the text's advance in the widget's own font, so a font swapped in by the platform
      // is what gets measured; the failure message names that font.
      const int ancho = medidas.horizontalAdvance(texto);
      EXPECT_LE(ancho, sitio.width())
          << que << ancho << " px wide, its room " << sitio.width() << " px";
      EXPECT_LE(medidas.height(), sitio.height())
          << que << medidas.height() << " px tall, its room " << sitio.height() << " px";
    }
  }
}

class Disposicion : public testing::Test {
 protected:
  void SetUp() override {
    // The settings file is written before Cargar so the window's start sequence reads it.
    b.EscribirConf("[Settings]\nModo=1\n");
    b.mandos = &mandos;
    b.Cargar();
  }
  // Declared before `b`, so it is destroyed after it; `b` keeps a pointer to it.
  ktz::dobles::MandosFalsos mandos;  // no controller: the game controllers' window still opens
  Banco b;
};

}  // namespace

TEST_F(Disposicion, MainWindowAsTheTableSays) {
  auto& v = b.Ventana();
  const Formulario& f = ktz::panel::FormularioPrincipal();
  ComprobarControles(v, f);
  EXPECT_EQ(v.objectName(), Texto(f.nombre));
  const auto banderas = v.windowFlags();
  // Only the close button is offered; minimise and maximise must be absent.
  EXPECT_TRUE(banderas & Qt::WindowCloseButtonHint);
  EXPECT_FALSE(banderas & Qt::WindowMinimizeButtonHint);
  EXPECT_FALSE(banderas & Qt::WindowMaximizeButtonHint);
  EXPECT_EQ(v.Lval(0)->text(), QString::number(v.VS1(0)->value()))
      << "the value label shows its slider";
  // Each of the 28 sliders reaches 255, the value the label width check assumes.
  for (int i = 0; i < 28; ++i) EXPECT_EQ(b.Ventana().VS1(i)->maximum(), 255);

  // A small picture of four faders in a few colours.
  const QImage icono = v.windowIcon().pixmap(16, 16).toImage();
  EXPECT_EQ(icono.size(), QSize(16, 16));
  QSet<QRgb> colores;
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) colores.insert(icono.pixel(x, y));
  EXPECT_LE(colores.size(), 16);
  // Between 3 and 16 distinct colours: more than a flat or two-tone square, fewer than a
  // photograph.
  EXPECT_GE(colores.size(), 3);

  auto* label2 = v.findChild<QLabel*>("Label2");
  EXPECT_EQ(label2->textFormat(), Qt::PlainText) << "the web address is plain text, no link";
}

TEST_F(Disposicion, TheCaptionsOfTheTableShowBeforeTheFirstRefresh) {
  // A second window, built but never loaded, shows whether the labels carry their table captions
  // from construction, before any refresh fills them.
  ktz::ui::frmMain nueva(b.variables, *b.funciones, b.eventos, b.mensajes, b.serie, b.hid);
  for (const Control& c : ktz::panel::FormularioPrincipal().controles) {
    if (c.tipo != Tipo::Etiqueta) continue;
    EXPECT_EQ(nueva.findChild<QLabel*>(Nombre(c))->text(), Texto(c.texto))
        << Nombre(c).toStdString();
  }
}

TEST_F(Disposicion, SerialDialogAsTheTableSays) {
  // Port and speed are set before the dialog is built, so it opens on known values.
  b.variables.Puerto = 1;
  b.variables.Baudios = "9600";
  ktz::panel::DialogoPuerto logica(b.Ventana().Logica());
  ktz::ui::FrmPuerto d(logica, &b.Ventana());
  d.show();
  ComprobarControles(d, ktz::panel::FormularioPuerto());
  // Masking with WindowType_Mask compares only the window type, ignoring the hint flags checked
  // below.
  EXPECT_EQ(d.windowFlags() & Qt::WindowType_Mask, Qt::Tool) << "tool window: no taskbar entry";
  EXPECT_FALSE(d.windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
  EXPECT_TRUE(d.windowFlags() & Qt::WindowCloseButtonHint);
  EXPECT_TRUE(d.isModal());

  QStringList puertos, velocidades;
  for (int i = 0; i < d.Combo1()->count(); ++i) puertos << d.Combo1()->itemText(i);
  for (int i = 0; i < d.Combo2()->count(); ++i) velocidades << d.Combo2()->itemText(i);
  QStringList esperados;
  // Ports are listed as COM1 to COM16, in that order.
  for (int n = 1; n <= 16; ++n) esperados << QStringLiteral("COM%1").arg(n);
  EXPECT_EQ(puertos, esperados);
  EXPECT_EQ(velocidades, (QStringList{"9600", "19200", "38400", "57600", "115200"}));
}

TEST_F(Disposicion, ChannelsWindowAsTheTableSaysWithEveryRowOnA768PixelScreen) {
  // The window is opened by triggering its action, as the menu would.
  b.Ventana().AbrirCanales()->trigger();
  ktz::ui::FrmCanales* v = b.Ventana().Canales();
  ASSERT_NE(v, nullptr);
  ComprobarControles(*v, ktz::panel::FormularioCanales());
  EXPECT_EQ(v->windowFlags() & Qt::WindowType_Mask, Qt::Tool);
  EXPECT_TRUE(v->windowFlags() & Qt::WindowCloseButtonHint);
  EXPECT_FALSE(v->isModal());
  EXPECT_TRUE(v->CmdAceptar()->isDefault());
  // The frame height includes the title bar, so the whole window must fit a 768-pixel screen.
  EXPECT_LE(v->frameGeometry().height(), 768);
  for (int i = 0; i < 28; ++i) {
    // Channel labels count from 1, so LCanal(0) shows "1" and LCanal(27) shows "28".
    EXPECT_EQ(v->findChild<QLabel*>(QStringLiteral("LCanal(%1)").arg(i))->text(),
              QString::number(i + 1));
  }
}

TEST_F(Disposicion, GameControllersWindowAsTheTableSays) {
  b.Ventana().AbrirMando()->trigger();
  ktz::ui::FrmMando* v = b.Ventana().Mando();
  ASSERT_NE(v, nullptr);
  ComprobarControles(*v, ktz::panel::FormularioMando());
  ComprobarQueCaben(*v, ktz::panel::FormularioMando());
  EXPECT_EQ(v->windowFlags() & Qt::WindowType_Mask, Qt::Tool);
  EXPECT_FALSE(v->isModal());
  EXPECT_TRUE(v->CmdAprender()->isDefault());
}

TEST_F(Disposicion, PortEntriesShowTheirDevice) {
  Banco c;
  // A separate bench whose settings map COM2 to a device of its own, leaving the other ports
  // unmapped.
  c.EscribirConf("[Settings]\nModo=1\n[Puertos]\nCOM2=/dev/ttyUSB0\n");
  c.Cargar();
  ktz::panel::DialogoPuerto logica(c.Ventana().Logica());
  ktz::ui::FrmPuerto d(logica);
  // Entry 0 is COM1, with no mapping, and shows /dev/ttyS0; entry 1 is COM2 and shows its mapped
  // device; entry 15 is COM16 and shows /dev/ttyS15.
  EXPECT_EQ(d.Combo1()->itemData(0, Qt::ToolTipRole).toString(), "/dev/ttyS0");
  EXPECT_EQ(d.Combo1()->itemData(1, Qt::ToolTipRole).toString(), "/dev/ttyUSB0");
  EXPECT_EQ(d.Combo1()->itemData(15, Qt::ToolTipRole).toString(), "/dev/ttyS15");
}

TEST_F(Disposicion, EveryTextFitsItsControlInTheFontItIsShownIn) {
  ComprobarQueCaben(b.Ventana(), ktz::panel::FormularioPrincipal());
  ktz::panel::DialogoPuerto logica(b.Ventana().Logica());
  ktz::ui::FrmPuerto d(logica, &b.Ventana());
  // The serial dialog is measured without being shown, using the fonts it was built with.
  ComprobarQueCaben(d, ktz::panel::FormularioPuerto());
  b.Ventana().AbrirCanales()->trigger();
  ASSERT_NE(b.Ventana().Canales(), nullptr);
  ComprobarQueCaben(*b.Ventana().Canales(), ktz::panel::FormularioCanales());
}
