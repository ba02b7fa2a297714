// The Qt sequence window as an adapter: Ctrl+E and the context menu open it beside the main
// window, built from the table; its list shows and edits the steps in place, its buttons, Ctrl+Z,
// Escape and the close box reach the behaviour; its question and file choosers answer what the
// user chose; it goes with the main window. What the behaviour does with them is tested on the
// recorded views (tests/panel).
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QHeaderView>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <filesystem>
#include <functional>
#include <memory>

#include "banco.h"
#include "panel/disposicion.h"
#include "panel/textos.h"
#include "panel/ventana_secuencia.h"
#include "ui/qt/frm_secuencia.h"

using ktz::panel::BotonSecuencia;
using ktz::panel::FilaPaso;
using ktz::panel::Respuesta;
using ktz::pruebas::Banco;
using ktz::pruebas::PosicionesDistintas;
using ktz::ui::FrmSecuencia;

namespace {

// Fixture over one bench. pendiente_ is the polling timer that AlAbrirseModal leaves behind, and
// TearDown checks it.
class VentanaSecuencia : public testing::Test {
 protected:
  // The main window is made active so that the Ctrl+E key click sent by Abrir is matched as its
  // shortcut; Qt matches window shortcuts only for the active window.
  void Cargar() {
    b->EscribirConf("[Settings]\nModo=1\n");
    b->FijarPosiciones(PosicionesDistintas(40));
    b->Cargar();
    QApplication::setActiveWindow(&b->Ventana());
  }
  FrmSecuencia* Abrir() {
    QTest::keyClick(&b->Ventana(), Qt::Key_E, Qt::ControlModifier);
    FrmSecuencia* v = b->Ventana().Secuencia();
    // The new window is made active in turn so that its own keys, such as Ctrl+Z, reach it. A null
    // result is returned as is, for the caller's ASSERT.
    if (v != nullptr) QApplication::setActiveWindow(v);
    return v;
  }
  // Dereferences without a check, so it is only valid while the sequence window is open.
  ktz::panel::VentanaSecuencia& Logica() { return *b->Ventana().Logica().SecuenciaAbierta(); }
  // Runs the deletions posted with deleteLater, so windows closed earlier are gone and guards
  // pointing at them read null.
  static void Recoger() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }
  static void Pulsar(FrmSecuencia* v, BotonSecuencia boton) {
    QTest::mouseClick(v->Boton(boton), Qt::LeftButton);
  }
  // Runs `accion` on the modal window that the next call opens, once it is up; a window that never
  // comes up fails the test.
  void AlAbrirseModal(std::function<void(QWidget*)> accion) {
    // The call that opens the modal window blocks in that window's own event loop, so the action
    // cannot simply run after the call. Instead the timer, polling every 5 ms, fires inside that
    // loop. A new call replaces, and so destroys, any earlier timer.
    pendiente_ = std::make_unique<QTimer>();
    pendiente_->setInterval(5);
    QObject::connect(pendiente_.get(), &QTimer::timeout, [this, accion = std::move(accion)] {
      QWidget* modal = QApplication::activeModalWidget();
      // A modal window not yet shown is left for a later tick.
      if (modal == nullptr || !modal->isVisible()) return;
      // Stopped before the action so that it runs only once, and so that TearDown sees an inactive
      // timer.
      pendiente_->stop();
      accion(modal);
    });
    pendiente_->start();
  }
  void TearDown() override {
    // A timer still running means no modal window came up while the test ran.
    if (pendiente_ && pendiente_->isActive()) ADD_FAILURE() << "an awaited modal window never came";
  }
  static QRect Celda(FrmSecuencia* v, int fila, int columna) {
    QTreeWidget* lista = v->LstPasos();
    // The row's rectangle cut to the column's horizontal span; 1 << 20 is only a height tall
    // enough to cover any row. For a column at viewport x 120 and 80 wide, and a row from y 20 to
    // 39, the cell is x 120 to 199, y 20 to 39, and clicks land at its centre.
    return lista->visualItemRect(lista->topLevelItem(fila))
        .intersected(QRect(lista->header()->sectionViewportPosition(columna), 0,
                           lista->header()->sectionSize(columna), 1 << 20));
  }
  static void ClicEnCelda(FrmSecuencia* v, int fila, int columna) {
    QTest::mouseClick(v->LstPasos()->viewport(), Qt::LeftButton, {},
                      Celda(v, fila, columna).center());
  }
  static void DobleClicEnCelda(FrmSecuencia* v, int fila, int columna) {
    const QPoint p = Celda(v, fila, columna).center();
    // The single click first makes the cell current, then the double click opens its editor.
    QTest::mouseClick(v->LstPasos()->viewport(), Qt::LeftButton, {}, p);
    QTest::mouseDClick(v->LstPasos()->viewport(), Qt::LeftButton, {}, p);
  }
  // Lets the edits queued by the list reach the behaviour: the editor commits its text on the next
  // pass of the loop, the list hands it on in the one after.
  static void Procesar() {
    // Three passes, one more than the two steps named above.
    for (int pasada = 0; pasada < 3; ++pasada) QCoreApplication::processEvents();
  }

  std::unique_ptr<Banco> b = std::make_unique<Banco>();
  std::unique_ptr<QTimer> pendiente_;
};

// Rows in column order: name, duration, way of moving, summary. The middle row's "Suave" is the
// choice the editing test expects the pick to open on.
const std::vector<FilaPaso> kTresFilas{
    {"Paso 1", "1", "Recto", "punto de partida"},
    {"arriba", "0.5", "Suave", "3 canales: 5 +40, 6 −12, 12 +3"},
    {"Paso 3", "2", "Recto", "sin cambios"},
};

}  // namespace

TEST_F(VentanaSecuencia, CtrlEOpensOneWindowNotModalBuiltFromTheTable) {
  Cargar();
  QAction* accion = b->Ventana().AbrirSecuencia();
  EXPECT_EQ(accion->text(), "Secuencia...");
  EXPECT_EQ(accion->shortcut(), QKeySequence(QStringLiteral("Ctrl+E")));
  EXPECT_TRUE(b->Ventana().actions().contains(accion)) << "in the context menu";

  FrmSecuencia* v = Abrir();
  ASSERT_NE(v, nullptr);
  EXPECT_TRUE(v->isVisible());
  EXPECT_FALSE(v->isModal());
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  EXPECT_TRUE(v->windowTitle().startsWith("Secuencia"));
  const auto& formulario = ktz::panel::FormularioSecuencia();
  // Size and column widths come from the same table the recorded views use, turned into pixels by
  // Pixeles.
  EXPECT_EQ(v->width(), ktz::panel::Pixeles(formulario.ancho));
  EXPECT_EQ(v->height(), ktz::panel::Pixeles(formulario.alto));

  QTreeWidget* lista = v->LstPasos();
  const auto columnas = ktz::panel::ColumnasPasos();
  ASSERT_EQ(lista->columnCount(), static_cast<int>(columnas.size()));
  for (int c = 0; c < lista->columnCount(); ++c) {
    const auto& col = columnas[static_cast<std::size_t>(c)];
    EXPECT_EQ(lista->headerItem()->text(c).toStdString(), col.titulo);
    EXPECT_EQ(lista->columnWidth(c), ktz::panel::Pixeles(col.ancho)) << col.titulo;
  }
  EXPECT_FALSE(lista->rootIsDecorated()) << "a list, not a tree";
  EXPECT_EQ(lista->topLevelItemCount(), 0) << "it starts empty";
  const std::vector<std::pair<BotonSecuencia, const char*>> botones{
      {BotonSecuencia::Anadir, "Añadir"},
      {BotonSecuencia::Actualizar, "Actualizar"},
      {BotonSecuencia::Quitar, "Quitar"},
      {BotonSecuencia::Subir, "Subir"},
      {BotonSecuencia::Bajar, "Bajar"},
      {BotonSecuencia::Reproducir, "Reproducir"},
      {BotonSecuencia::Repetir, "Repetir"},
      {BotonSecuencia::Detener, "Detener"},
      {BotonSecuencia::Abrir, "Abrir..."},
      {BotonSecuencia::Guardar, "Guardar..."},
      {BotonSecuencia::GuardarComo, "Guardar como..."}};
  for (const auto& [boton, texto] : botones) {
    EXPECT_EQ(v->Boton(boton)->text(), QString::fromUtf8(texto));
    // With no default button, Enter in an edit ends the edit without pressing any button.
    EXPECT_FALSE(v->Boton(boton)->isDefault()) << texto << ": Enter presses no button";
  }

  // The sliders stay live beside it.
  b->Ventana().VS1(4)->setValue(90);
  EXPECT_EQ(b->Ventana().Valor(4), 90);

  accion->trigger();
  EXPECT_EQ(b->Ventana().Secuencia(), v) << "raised, not opened twice";
}

// It opens beside the sliders: right of the main window where the screen has room, left of it
// where only that side has, and where neither has, over as few sliders as the screen allows.
TEST_F(VentanaSecuencia, OpensBesideTheMainWindowOrOverTheFewestSliders) {
  Cargar();
  auto& principal = b->Ventana();
  const QRect pantalla = principal.screen()->availableGeometry();
  // Counts how many of the 28 sliders a frame overlaps, comparing by their global rectangles.
  const auto ocultos = [&](const QRect& marco) {
    int n = 0;
    for (int i = 0; i < 28; ++i) {
      const QScrollBar* d = principal.VS1(i);
      n += marco.intersects(QRect(d->mapToGlobal(QPoint(0, 0)), d->size())) ? 1 : 0;
    }
    return n;
  };
  enum class Donde { Derecha, Izquierda, Cualquiera };
  // Three placements of the main window at the top of the screen: flush left, flush right and
  // centred.
  const struct {
    const char* como;
    int x;  // of the main window
    Donde donde;
  } casos[] = {
      {"at the screen's left", pantalla.left(), Donde::Derecha},
      {"at the screen's right", pantalla.right() + 1 - principal.frameGeometry().width(),
       Donde::Izquierda},
      {"in the middle", pantalla.center().x() - principal.frameGeometry().width() / 2,
       Donde::Cualquiera},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.como);
    principal.move(c.x, pantalla.top());
    QCoreApplication::processEvents();
    QApplication::setActiveWindow(&principal);
    FrmSecuencia* v = Abrir();
    ASSERT_NE(v, nullptr);
    const QRect junto = principal.frameGeometry();
    const QRect marco = v->frameGeometry();
    EXPECT_TRUE(pantalla.contains(marco));
    // Whether a frame of this width fits on that side with an 8-pixel gap. For a main window
    // ending at x 700, a 600-wide frame and a screen ending at 1919, 700 + 8 + 600 = 1308, so it
    // fits on the right. The side is only asserted where that room exists, since the screen size
    // varies.
    const bool derecha = junto.right() + 8 + marco.width() <= pantalla.right();
    const bool izquierda = junto.left() - 8 - marco.width() >= pantalla.left();
    if (c.donde == Donde::Derecha && derecha) {
      EXPECT_GT(marco.left(), junto.right());
    }
    if (c.donde == Donde::Izquierda && izquierda) {
      EXPECT_LT(marco.right(), junto.left());
    }
    if (derecha || izquierda) {
      EXPECT_EQ(ocultos(marco), 0);
    } else {
      // At the screen's left or right edge, the nearer sliders are the only ones hidden.
      const int izq = ocultos(QRect(pantalla.topLeft(), marco.size()));
      const int der = ocultos(
          QRect(QPoint(pantalla.right() + 1 - marco.width(), pantalla.top()), marco.size()));
      EXPECT_LE(ocultos(marco), std::min(izq, der));
    }
    // Closed and collected so that the next case opens a fresh window at the new position.
    v->close();
    Recoger();
  }
}

TEST_F(VentanaSecuencia, RowsSelectionButtonsAndCaptionShowWhatTheBehaviourSets) {
  Cargar();
  FrmSecuencia* v = Abrir();
  ASSERT_NE(v, nullptr);
  // Baseline for the check that selecting by program sends nothing.
  const std::size_t antes = b->CantidadRecibidos();
  QTreeWidget* lista = v->LstPasos();

  // Fewer rows, then more, then fewer: each time exactly the rows given.
  for (const std::size_t n : {std::size_t{3}, std::size_t{1}, std::size_t{3}, std::size_t{0}}) {
    const std::vector<FilaPaso> filas(kTresFilas.begin(), kTresFilas.begin() + n);
    v->FijarPasos(filas);
    ASSERT_EQ(lista->topLevelItemCount(), static_cast<int>(n));
    for (int i = 0; i < static_cast<int>(n); ++i) {
      const FilaPaso& f = filas[static_cast<std::size_t>(i)];
      const QTreeWidgetItem* item = lista->topLevelItem(i);
      EXPECT_EQ(item->text(0).toStdString(), f.nombre);
      EXPECT_EQ(item->text(1).toStdString(), f.duracion);
      EXPECT_EQ(item->text(2).toStdString(), f.movimiento);
      EXPECT_EQ(item->text(3).toStdString(), f.resumen);
    }
  }
  v->FijarPasos(kTresFilas);
  // Masked because the alignment also carries vertical bits.
  EXPECT_EQ(lista->topLevelItem(1)->textAlignment(1) & Qt::AlignHorizontal_Mask, Qt::AlignRight)
      << "durations stand to the right, as the table says";

  // -1 leaves no row selected; each other value must select exactly that row and make it current.
  for (const int fila : {2, 0, -1, 1}) {
    v->SeleccionarPaso(fila);
    const auto elegidas = lista->selectedItems();
    if (fila < 0) {
      EXPECT_TRUE(elegidas.isEmpty());
    } else {
      ASSERT_EQ(elegidas.size(), 1);
      EXPECT_EQ(lista->indexOfTopLevelItem(elegidas[0]), fila);
      EXPECT_EQ(lista->currentItem(), elegidas[0]);
    }
  }
  Procesar();
  EXPECT_EQ(b->CantidadRecibidos(), antes) << "a selection by program previews nothing";

  // Each button alone, either way.
  for (const bool habilitado : {true, false}) {
    // Reproducir's state is read first, so the checks show that changing Detener leaves it as it
    // was.
    const bool otro = v->Boton(BotonSecuencia::Reproducir)->isEnabled();
    v->HabilitarBoton(BotonSecuencia::Detener, habilitado);
    EXPECT_EQ(v->Boton(BotonSecuencia::Detener)->isEnabled(), habilitado);
    EXPECT_EQ(v->Boton(BotonSecuencia::Reproducir)->isEnabled(), otro);
  }

  v->FijarTitulo("Secuencia - paseo.json *");
  EXPECT_EQ(v->windowTitle(), "Secuencia - paseo.json *");
}

TEST_F(VentanaSecuencia, OnlyNameDurationAndWayOfMovingAreEditedTheWayAPickOfTwo) {
  Cargar();
  FrmSecuencia* v = Abrir();
  ASSERT_NE(v, nullptr);
  v->FijarPasos(kTresFilas);
  v->SeleccionarPaso(0);
  QTreeWidget* lista = v->LstPasos();

  struct Caso {
    int columna;
    bool texto;     // a line edit opens
    bool eleccion;  // a pick of "Recto" and "Suave" opens
  };
  // Columns 0 and 1 open a line edit, column 2 a pick, and column 3, the summary, no editor at
  // all.
  for (const Caso& caso :
       {Caso{0, true, false}, Caso{1, true, false}, Caso{2, false, true}, Caso{3, false, false}}) {
    SCOPED_TRACE(caso.columna);
    lista->setCurrentItem(lista->topLevelItem(1), caso.columna);
    // F2 starts an edit on the current cell. indexWidget then gives the editor, or null where the
    // column cannot be edited.
    QTest::keyClick(lista, Qt::Key_F2);
    QWidget* editor = lista->indexWidget(lista->currentIndex());
    EXPECT_EQ(qobject_cast<QLineEdit*>(editor) != nullptr, caso.texto);
    auto* eleccion = qobject_cast<QComboBox*>(editor);
    EXPECT_EQ(eleccion != nullptr, caso.eleccion);
    if (eleccion != nullptr) {
      ASSERT_EQ(eleccion->count(), 2);
      EXPECT_EQ(eleccion->itemText(0), "Recto");
      EXPECT_EQ(eleccion->itemText(1), "Suave");
      EXPECT_EQ(eleccion->currentText(), "Suave") << "it opens on the cell's choice";
      EXPECT_FALSE(eleccion->isEditable()) << "nothing else can be typed";
    }
    // Escape is sent only where an editor opened; the check after it then asks that none remains.
    if (editor != nullptr) QTest::keyClick(editor, Qt::Key_Escape);
    Procesar();
    EXPECT_EQ(lista->indexWidget(lista->currentIndex()), nullptr) << "Escape ends the edit";
  }
  EXPECT_TRUE(v->isVisible()) << "Escape in an edit leaves the window";
  EXPECT_EQ(lista->topLevelItem(1)->text(2), "Suave") << "an edit given up changes nothing";
}

TEST_F(VentanaSecuencia, AnadirTakesTheSlidersAndEditsInPlaceReachTheStepUntilCtrlZ) {
  Cargar();
  FrmSecuencia* v = Abrir();
  ASSERT_NE(v, nullptr);
  b->Ventana().VS1(4)->setValue(90);
  // Each Anadir records the sliders as they stand: slider 4 at 90, then at 130.
  Pulsar(v, BotonSecuencia::Anadir);
  b->Ventana().VS1(4)->setValue(130);
  Pulsar(v, BotonSecuencia::Anadir);
  QTreeWidget* lista = v->LstPasos();
  ASSERT_EQ(lista->topLevelItemCount(), 2);
  EXPECT_EQ(lista->topLevelItem(0)->text(0), "Paso 1");
  EXPECT_EQ(lista->topLevelItem(1)->text(0), "Paso 2");
  // The second step's summary shows the 40 between 90 and 130 on slider 4, as channel 5.
  EXPECT_TRUE(lista->topLevelItem(1)->text(3).contains("5 +40"))
      << lista->topLevelItem(1)->text(3).toStdString();
  ASSERT_EQ(Logica().Secuencia().pasos.size(), 2u);
  EXPECT_EQ(Logica().Secuencia().pasos[1].pose.posiciones[4], 130);

  // The duration typed over in place, Enter.
  DobleClicEnCelda(v, 1, 1);
  auto* caja = qobject_cast<QLineEdit*>(lista->indexWidget(lista->currentIndex()));
  ASSERT_NE(caja, nullptr) << "a double click on the duration edits it";
  caja->selectAll();
  // Typed with a decimal comma, taken as 250 ms, and shown back with a point.
  QTest::keyClicks(caja, "0,25");
  QTest::keyClick(caja, Qt::Key_Return);
  Procesar();
  EXPECT_EQ(Logica().Secuencia().pasos[1].duracion, std::chrono::milliseconds(250));
  EXPECT_EQ(lista->topLevelItem(1)->text(1), "0.25");

  // The way of moving picked: the edit ends with the pick.
  lista->setCurrentItem(lista->topLevelItem(1), 2);
  QTest::keyClick(lista, Qt::Key_F2);
  auto* eleccion = qobject_cast<QComboBox*>(lista->indexWidget(lista->currentIndex()));
  ASSERT_NE(eleccion, nullptr);
  eleccion->setCurrentIndex(1);
  // setCurrentIndex does not emit activated, which Qt sends only for a user's pick, so the test
  // emits it to end the edit as a pick would.
  emit eleccion->activated(1);
  Procesar();
  EXPECT_EQ(Logica().Secuencia().pasos[1].movimiento, ktz::poses::Movimiento::Suave);
  EXPECT_EQ(lista->indexWidget(lista->currentIndex()), nullptr);

  // A name typed, the focus taken elsewhere: that ends the edit too.
  lista->setCurrentItem(lista->topLevelItem(0), 0);
  QTest::keyClick(lista, Qt::Key_F2);
  caja = qobject_cast<QLineEdit*>(lista->indexWidget(lista->currentIndex()));
  ASSERT_NE(caja, nullptr);
  caja->selectAll();
  QTest::keyClicks(caja, "saludo");
  // Moving the focus off the editor commits what was typed.
  v->Boton(BotonSecuencia::Anadir)->setFocus();
  Procesar();
  EXPECT_EQ(Logica().Secuencia().pasos[0].nombre, "saludo");

  // Ctrl+Z three times: the name, the way of moving, the duration, newest first.
  QTest::keyClick(v, Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(lista->topLevelItem(0)->text(0), "Paso 1");
  QTest::keyClick(v, Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(lista->topLevelItem(1)->text(2), "Recto");
  QTest::keyClick(v, Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(lista->topLevelItem(1)->text(1), "1");
  // The last undo restores the step itself, not only its cell: back to 1 s.
  EXPECT_EQ(Logica().Secuencia().pasos[1].duracion, std::chrono::seconds(1));
}

TEST_F(VentanaSecuencia, ABadDurationIsOneBoxAndTheCellShowsTheOldValue) {
  Cargar();
  FrmSecuencia* v = Abrir();
  ASSERT_NE(v, nullptr);
  Pulsar(v, BotonSecuencia::Anadir);
  QTreeWidget* lista = v->LstPasos();
  // Values below the accepted range, not a number, and above it. Each must give exactly one box
  // and leave the step's 1 s untouched.
  for (const char* malo : {"0.01", "abc", "4000"}) {
    SCOPED_TRACE(malo);
    // Cleared for each value so that each one is counted alone.
    b->mensajes.vistos.clear();
    lista->setCurrentItem(lista->topLevelItem(0), 1);
    QTest::keyClick(lista, Qt::Key_F2);
    auto* caja = qobject_cast<QLineEdit*>(lista->indexWidget(lista->currentIndex()));
    ASSERT_NE(caja, nullptr);
    caja->selectAll();
    QTest::keyClicks(caja, malo);
    QTest::keyClick(caja, Qt::Key_Return);
    Procesar();
    EXPECT_EQ(b->mensajes.vistos.size(), 1u);
    EXPECT_EQ(lista->topLevelItem(0)->text(1), "1");
    EXPECT_EQ(Logica().Secuencia().pasos[0].duracion, std::chrono::seconds(1));
  }
}

TEST_F(VentanaSecuencia, ClickingAnotherRowPreviewsItsStep) {
  Cargar();
  FrmSecuencia* v = Abrir();
  ASSERT_NE(v, nullptr);
  Pulsar(v, BotonSecuencia::Anadir);
  // The second step is taken with slider 0 at 200; the first was taken before, at the value the
  // bench gave it.
  b->Ventana().VS1(0)->setValue(200);
  Pulsar(v, BotonSecuencia::Anadir);
  struct Caso {
    int fila;
    bool otra;  // a row other than the one selected: its preview
  };
  // After the two Anadir clicks, row 0 is another row, clicking it again is not, and then row 1
  // and row 0 each differ from the row before.
  for (const Caso caso : {Caso{0, true}, Caso{0, false}, Caso{1, true}, Caso{0, true}}) {
    SCOPED_TRACE(caso.fila);
    // Slider 0 is set to 100 before each click, so a preview shows as a move away from 100.
    b->Ventana().VS1(0)->setValue(100);
    const std::size_t antes = b->CantidadRecibidos();
    // Clicked in the summary column, which opens no editor.
    ClicEnCelda(v, caso.fila, 3);
    Procesar();
    const auto mensajes = b->Recibidos(ktz::sim::Enlace::Usb, antes);
    EXPECT_EQ(Logica().Seleccion(), caso.fila);
    if (!caso.otra) {
      EXPECT_TRUE(mensajes.empty()) << "the row already selected moves nothing";
      EXPECT_EQ(b->Ventana().Valor(0), 100);
      continue;
    }
    ASSERT_EQ(mensajes.size(), 1u) << "one \"T\" per preview";
    EXPECT_EQ(mensajes[0][0], 'T');
    // The byte after the letter carries slider 0's position: 40 for row 0, 200 for row 1.
    EXPECT_EQ(mensajes[0][1], caso.fila == 0 ? 40 : 200);
    EXPECT_EQ(b->Ventana().Valor(0), caso.fila == 0 ? 40 : 200);
  }
}

TEST_F(VentanaSecuencia, EscapeLeavesTheWindowOpenAndTheCloseBoxAsksFirst) {
  Cargar();
  FrmSecuencia* v = Abrir();
  ASSERT_NE(v, nullptr);
  QTest::keyClick(v->LstPasos(), Qt::Key_Escape);
  EXPECT_TRUE(v->isVisible());
  // The added step leaves the sequence unsaved, so closing asks first.
  Pulsar(v, BotonSecuencia::Anadir);

  // Unsaved: Cancelar keeps it, No lets it go.
  AlAbrirseModal([](QWidget* caja) { QTest::keyClick(caja, Qt::Key_Escape); });
  EXPECT_FALSE(v->close());
  EXPECT_TRUE(v->isVisible());
  // Guard that turns null once the window is deleted.
  QPointer<FrmSecuencia> guardia = v;
  AlAbrirseModal([](QWidget* caja) {
    for (auto* boton : caja->findChildren<QPushButton*>()) {
      if (boton->text() == "No") QTest::mouseClick(boton, Qt::LeftButton);
    }
  });
  EXPECT_TRUE(v->close());
  Recoger();
  EXPECT_TRUE(guardia.isNull());
  EXPECT_EQ(b->Ventana().Secuencia(), nullptr);
  EXPECT_EQ(b->Ventana().Logica().SecuenciaAbierta(), nullptr);
}

TEST_F(VentanaSecuencia, TheQuestionAnswersTheButtonChosen) {
  Cargar();
  FrmSecuencia* v = Abrir();
  ASSERT_NE(v, nullptr);
  struct Caso {
    const char* boton;  // clicked; nullptr: Escape; "" the close box
    Respuesta esperada;
  };
  for (const Caso& caso :
       {Caso{"Sí", Respuesta::Si}, Caso{"No", Respuesta::No}, Caso{"Cancelar", Respuesta::Cancelar},
        Caso{nullptr, Respuesta::Cancelar}, Caso{"", Respuesta::Cancelar}}) {
    SCOPED_TRACE(caso.boton == nullptr ? "Escape" : caso.boton);
    QString titulo;
    QStringList botones;
    AlAbrirseModal([&](QWidget* caja) {
      titulo = caja->windowTitle();
      // This b is the loop's button and hides the fixture's bench inside the lambda.
      for (auto* b : caja->findChildren<QPushButton*>()) botones << b->text();
      if (caso.boton == nullptr) {
        QTest::keyClick(caja, Qt::Key_Escape);
      } else if (*caso.boton == '\0') {
        caja->close();
      } else {
        for (auto* b : caja->findChildren<QPushButton*>()) {
          if (b->text() == QString::fromUtf8(caso.boton)) QTest::mouseClick(b, Qt::LeftButton);
        }
      }
    });
    // Preguntar blocks until the box closes; the action registered above answers it from inside
    // that loop.
    EXPECT_EQ(v->Preguntar("¿Guardar?"), caso.esperada);
    // The question carries the sequence window's title.
    EXPECT_EQ(titulo, v->windowTitle());
    // Sorted, so that the order of the box's buttons is not checked.
    botones.sort();
    EXPECT_EQ(botones, (QStringList{"Cancelar", "No", "Sí"}));
  }
}

TEST_F(VentanaSecuencia, FileChoosersOpenOverTheWindowInTheFolderGivenAndAnswerThePath) {
  Cargar();
  FrmSecuencia* v = Abrir();
  ASSERT_NE(v, nullptr);
  const std::string carpeta = b->carpeta.Ruta().string();
  // A real file is written so that the chooser can select an existing path.
  const std::string existente = b->carpeta.Archivo("paseo.json");
  ktz::prueba::GuardarBytes(existente, "{}");

  QString titulo;
  QString directorio;
  QWidget* padre = nullptr;
  // Records the title, folder and parent of whichever chooser comes up, so opening and saving are
  // checked the same way.
  auto mirar = [&](QFileDialog* d) {
    titulo = d->windowTitle();
    directorio = d->directory().absolutePath();
    padre = d->parentWidget();
  };
  AlAbrirseModal([&](QWidget* w) {
    auto* d = qobject_cast<QFileDialog*>(w);
    ASSERT_NE(d, nullptr);
    mirar(d);
    d->selectFile(QString::fromStdString(existente));
    static_cast<QDialog*>(d)->accept();  // as the chooser's own button does
  });
  EXPECT_EQ(v->ElegirArchivoAbrir(carpeta), existente);
  EXPECT_EQ(titulo, "Abrir secuencia");
  // Compared against the canonical path, so a folder given through a link or relative segments
  // still matches.
  EXPECT_EQ(directorio.toStdString(), std::filesystem::canonical(carpeta).string());
  EXPECT_EQ(padre, v);

  // Rejecting the chooser yields no path.
  AlAbrirseModal([](QWidget* w) { qobject_cast<QDialog*>(w)->reject(); });
  EXPECT_EQ(v->ElegirArchivoAbrir(carpeta), std::nullopt) << "cancelled";

  // Saving: the name proposed, and the suffix added to a name typed without it.
  QString propuesto;
  AlAbrirseModal([&](QWidget* w) {
    auto* d = qobject_cast<QFileDialog*>(w);
    ASSERT_NE(d, nullptr);
    mirar(d);
    // The first selected file right after the chooser opens is the proposed name.
    propuesto = d->selectedFiles().value(0);
    d->selectFile(QString::fromStdString(carpeta + "/brazo"));
    static_cast<QDialog*>(d)->accept();  // as the chooser's own button does
  });
  // "brazo", typed without a suffix, comes back as brazo.json.
  EXPECT_EQ(v->ElegirArchivoGuardar(carpeta, "secuencia.json"), carpeta + "/brazo.json");
  EXPECT_EQ(titulo, "Guardar secuencia");
  EXPECT_TRUE(propuesto.endsWith("/secuencia.json")) << propuesto.toStdString();
  EXPECT_EQ(padre, v);
  AlAbrirseModal([](QWidget* w) { qobject_cast<QDialog*>(w)->reject(); });
  EXPECT_EQ(v->ElegirArchivoGuardar(carpeta, "secuencia.json"), std::nullopt);
}

TEST_F(VentanaSecuencia, ClosingTheMainWindowClosesItAfterAskingAboutUnsavedSteps) {
  Cargar();
  QPointer<FrmSecuencia> v = Abrir();
  ASSERT_FALSE(v.isNull());
  // An unsaved step makes closing the main window ask first.
  Pulsar(v, BotonSecuencia::Anadir);

  // Cancelar: both stay.
  AlAbrirseModal([](QWidget* caja) { QTest::keyClick(caja, Qt::Key_Escape); });
  // Cancelar refuses the main window's close, and the sequence window stays open too.
  EXPECT_FALSE(b->Ventana().close());
  EXPECT_TRUE(b->Ventana().isVisible());
  ASSERT_FALSE(v.isNull());
  EXPECT_TRUE(v->isVisible());

  // No: both go, nothing saved.
  AlAbrirseModal([](QWidget* caja) {
    for (auto* boton : caja->findChildren<QPushButton*>()) {
      if (boton->text() == "No") QTest::mouseClick(boton, Qt::LeftButton);
    }
  });
  EXPECT_TRUE(b->Ventana().close());
  // The window may already be deleted, or only hidden until the posted deletions run.
  EXPECT_TRUE(v.isNull() || !v->isVisible());
  Recoger();
  EXPECT_TRUE(v.isNull());
}
