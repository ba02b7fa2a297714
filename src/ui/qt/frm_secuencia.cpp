/*
 * Builds the sequence window's Qt widgets from the core's layout table and forwards each user act
 * to panel::VentanaSecuencia, which answers through the view methods here. Button clicks go to
 * Pulsar with the button's position in the name table, and the two shortcuts go to Deshacer and
 * CmdGrabar_Click. Row picks go to LstPasos_Click and finished cell edits to LstPasos_Editado. The
 * fijando_ flag is raised while FijarPasos and SeleccionarPaso change the list, so changes made by
 * program never return to the logic as clicks or edits.
 */
#include "ui/qt/frm_secuencia.h"

#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QHeaderView>
#include <QKeySequence>
#include <QMessageBox>
#include <QPushButton>
#include <QShortcut>
#include <QStyledItemDelegate>
#include <QTreeWidget>

#include "panel/disposicion.h"
#include "panel/textos.h"
#include "panel/ventana_secuencia.h"
#include "ui/qt/formulario_qt.h"
#include "ui/qt/geometria.h"

namespace ktz::ui {

namespace {

// Button names in BotonSecuencia order: position k in this table is the enumerator whose value is
// k.
constexpr const auto& kBotones = panel::kNombresBotonesSecuencia;

// Built from a pointer and a size, so the view need not end in a null character.
QString Qs(std::string_view texto) {
  return QString::fromUtf8(texto.data(), static_cast<qsizetype>(texto.size()));
}

// Izquierda, and any value the switch does not name, fall through to left alignment; every case is
// centred vertically.
Qt::Alignment AlineacionCelda(panel::Alineacion a) {
  switch (a) {
    case panel::Alineacion::Centro:
      return Qt::AlignHCenter | Qt::AlignVCenter;
    case panel::Alineacion::Derecha:
      return Qt::AlignRight | Qt::AlignVCenter;
    case panel::Alineacion::Izquierda:
      break;
  }
  return Qt::AlignLeft | Qt::AlignVCenter;
}

// Edits in place only the columns the table marks editable: as text, or as a pick among the
// column's choices, which ends the edit as soon as one is picked.
class DelegadoPasos : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  // Returns nullptr, so no editor opens, for a column past the table or one not marked editable; a
  // column with no choices gets the default text editor.
  QWidget* createEditor(QWidget* padre, const QStyleOptionViewItem& opcion,
                        const QModelIndex& indice) const override {
    const auto columnas = panel::ColumnasPasos();
    const auto c = static_cast<std::size_t>(indice.column());
    if (c >= columnas.size() || !columnas[c].editable) return nullptr;
    if (columnas[c].opciones.empty())
      return QStyledItemDelegate::createEditor(padre, opcion, indice);
    auto* lista = new QComboBox(padre);
    for (const std::string_view o : columnas[c].opciones) lista->addItem(Qs(o));
    // activated fires on every pick by the user, even of the entry already shown, so one pick both
    // commits the text and closes the combo. const_cast is needed because createEditor is const,
    // while emitting needs a non-const sender.
    connect(lista, &QComboBox::activated, this, [this, lista] {
      auto* yo = const_cast<DelegadoPasos*>(this);
      emit yo->commitData(lista);
      emit yo->closeEditor(lista);
    });
    return lista;
  }

  void setEditorData(QWidget* editor, const QModelIndex& indice) const override {
    if (auto* lista = qobject_cast<QComboBox*>(editor)) {
      // Preselects the choice whose text matches the cell's text.
      lista->setCurrentText(indice.data(Qt::EditRole).toString());
      return;
    }
    QStyledItemDelegate::setEditorData(editor, indice);
  }

  void setModelData(QWidget* editor, QAbstractItemModel* modelo,
                    const QModelIndex& indice) const override {
    if (auto* lista = qobject_cast<QComboBox*>(editor)) {
      modelo->setData(indice, lista->currentText(), Qt::EditRole);
      return;
    }
    QStyledItemDelegate::setModelData(editor, modelo, indice);
  }
};

}  // namespace

FrmSecuencia::FrmSecuencia(panel::VentanaSecuencia& logica, QWidget* padre)
    : VentanaHijaQt(padre), logica_(logica) {
  CrearControles();
}

void FrmSecuencia::CrearControles() {
  const FormularioQt formulario(*this, panel::FormularioSecuencia());
  lista_ = formulario.Control<QTreeWidget>("LstPasos");
  CrearLista();
  using B = panel::BotonSecuencia;
  for (std::size_t k = 0; k < kBotones.size(); ++k) {
    auto* boton = formulario.Control<QPushButton>(kBotones[k]);
    // No default button: Enter in the list ends an edit and presses nothing.
    boton->setAutoDefault(false);
    boton->setDefault(false);
    const auto cual = static_cast<B>(k);
    connect(boton, &QPushButton::clicked, this, [this, cual] { logica_.Pulsar(cual); });
    botones_[k] = boton;
  }
  // Checks that the name table holds one entry per enumerator up to Grabar, so the cast from k
  // above never goes past it.
  static_assert(static_cast<std::size_t>(B::Grabar) + 1 == kBotones.size());

  auto* deshacer = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Z), this);
  // WindowShortcut: the key works wherever the focus is inside this window, the list included.
  deshacer->setContext(Qt::WindowShortcut);
  connect(deshacer, &QShortcut::activated, this, [this] { logica_.Deshacer(); });
  auto* grabar = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_G), this);
  grabar->setContext(Qt::WindowShortcut);
  // Ctrl+G calls CmdGrabar_Click directly rather than going through Pulsar.
  connect(grabar, &QShortcut::activated, this, [this] { logica_.CmdGrabar_Click(); });

  formulario.OrdenarFoco();
  CentrarEnPantalla(*this);
}

void FrmSecuencia::CrearLista() {
  const auto columnas = panel::ColumnasPasos();
  lista_->setColumnCount(static_cast<int>(columnas.size()));
  lista_->setRootIsDecorated(false);
  lista_->setItemsExpandable(false);
  lista_->setUniformRowHeights(true);
  lista_->setAllColumnsShowFocus(true);
  lista_->setSelectionMode(QAbstractItemView::SingleSelection);
  lista_->setSelectionBehavior(QAbstractItemView::SelectRows);
  // Editing starts on a double click, on F2, or on a click on a row that is already selected; a
  // single click on another row only selects it.
  lista_->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                          QAbstractItemView::SelectedClicked);
  lista_->setItemDelegate(new DelegadoPasos(lista_));
  lista_->header()->setSectionsMovable(false);
  lista_->header()->setStretchLastSection(false);
  QTreeWidgetItem* cabecera = lista_->headerItem();
  for (std::size_t c = 0; c < columnas.size(); ++c) {
    const int col = static_cast<int>(c);
    cabecera->setText(col, Qs(columnas[c].titulo));
    cabecera->setTextAlignment(col, AlineacionCelda(columnas[c].alineacion));
    lista_->setColumnWidth(col, panel::Pixeles(columnas[c].ancho));
  }

  connect(lista_, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* actual) {
    // A null item arrives when the selection is cleared; nothing is reported for it, nor for
    // changes made by program.
    if (fijando_ || actual == nullptr) return;
    logica_.LstPasos_Click(lista_->indexOfTopLevelItem(actual));
  });
  connect(lista_, &QTreeWidget::itemChanged, this, &FrmSecuencia::CeldaEditada);
}

void FrmSecuencia::CeldaEditada(QTreeWidgetItem* item, int columna) {
  if (fijando_) return;
  const int fila = lista_->indexOfTopLevelItem(item);
  // Column numbers map straight onto CampoPaso, so the columns must stay in that enum's order.
  const auto campo = static_cast<panel::CampoPaso>(columna);
  const std::string texto = item->text(columna).toStdString();
  // The editor is still being closed: the behaviour, which may show a box and set every row
  // again, runs once it is gone.
  QMetaObject::invokeMethod(
      this,
      [this, fila, campo, texto] {
        // fila, campo and texto are copies, so the call still holds if the item is gone by then;
        // Cerrada stops the call when the window was closed before the queued call ran.
        if (!Cerrada()) logica_.LstPasos_Editado(fila, campo, texto);
      },
      Qt::QueuedConnection);
}

void FrmSecuencia::FijarPasos(const std::vector<panel::FilaPaso>& filas) {
  // Raised for the whole fill, because each setText below emits itemChanged, which CeldaEditada
  // would otherwise pass to the logic as an edit.
  fijando_ = true;
  const auto columnas = panel::ColumnasPasos();
  const int cantidad = static_cast<int>(filas.size());
  // Items are reused: with 5 rows shown and 3 given, rows 4 and then 3 are taken from the end and
  // deleted, and the three left are rewritten.
  while (lista_->topLevelItemCount() > cantidad) {
    delete lista_->takeTopLevelItem(lista_->topLevelItemCount() - 1);
  }
  while (lista_->topLevelItemCount() < cantidad) {
    auto* item = new QTreeWidgetItem(lista_);
    // New rows are editable; DelegadoPasos decides which columns actually open an editor.
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable);
    for (std::size_t c = 0; c < columnas.size(); ++c) {
      item->setTextAlignment(static_cast<int>(c), AlineacionCelda(columnas[c].alineacion));
    }
  }
  for (int i = 0; i < cantidad; ++i) {
    const panel::FilaPaso& f = filas[static_cast<std::size_t>(i)];
    QTreeWidgetItem* item = lista_->topLevelItem(i);
    // The four texts fill columns 0 to 3 in this order.
    const std::array<const std::string*, 4> textos{&f.nombre, &f.duracion, &f.movimiento,
                                                   &f.resumen};
    for (std::size_t c = 0; c < textos.size(); ++c) {
      item->setText(static_cast<int>(c), QString::fromStdString(*textos[c]));
    }
  }
  fijando_ = false;
}

void FrmSecuencia::SeleccionarPaso(int fila) {
  fijando_ = true;
  // A negative row, or one past the last, clears both the current item and the selection.
  QTreeWidgetItem* item = fila >= 0 ? lista_->topLevelItem(fila) : nullptr;
  if (item == nullptr) {
    lista_->setCurrentItem(nullptr);
    lista_->clearSelection();
  } else {
    lista_->setCurrentItem(item);
    lista_->scrollToItem(item);
  }
  fijando_ = false;
}

void FrmSecuencia::HabilitarBoton(panel::BotonSecuencia boton, bool habilitado) {
  Boton(boton)->setEnabled(habilitado);
}

void FrmSecuencia::FijarTitulo(const std::string& titulo) {
  setWindowTitle(QString::fromStdString(titulo));
}

std::optional<std::string> FrmSecuencia::ElegirArchivoAbrir(const std::string& carpeta) {
  QFileDialog dialogo(this, QString::fromUtf8(panel::kTituloAbrirSecuencia),
                      QString::fromStdString(carpeta), QString::fromUtf8(panel::kFiltroSecuencias));
  dialogo.setAcceptMode(QFileDialog::AcceptOpen);
  dialogo.setFileMode(QFileDialog::ExistingFile);
  // Cancel, or an accept with no file selected, gives nullopt.
  if (dialogo.exec() != QDialog::Accepted || dialogo.selectedFiles().isEmpty()) return std::nullopt;
  // With native separators, the path comes back with backslashes on Windows.
  return QDir::toNativeSeparators(dialogo.selectedFiles().constFirst()).toStdString();
}

std::optional<std::string> FrmSecuencia::ElegirArchivoGuardar(const std::string& carpeta,
                                                              const std::string& nombre) {
  QFileDialog dialogo(this, QString::fromUtf8(panel::kTituloGuardarSecuencia),
                      QString::fromStdString(carpeta), QString::fromUtf8(panel::kFiltroSecuencias));
  dialogo.setAcceptMode(QFileDialog::AcceptSave);
  dialogo.setFileMode(QFileDialog::AnyFile);
  dialogo.setDefaultSuffix(QString::fromUtf8(panel::kExtensionSecuencia + 1));
  if (!nombre.empty()) dialogo.selectFile(QString::fromStdString(nombre));
  if (dialogo.exec() != QDialog::Accepted || dialogo.selectedFiles().isEmpty()) return std::nullopt;
  return QDir::toNativeSeparators(dialogo.selectedFiles().constFirst()).toStdString();
}

panel::Respuesta FrmSecuencia::Preguntar(const std::string& texto) {
  QMessageBox caja(QMessageBox::Question, windowTitle(), QString::fromStdString(texto),
                   QMessageBox::NoButton, this);
  // The question names a file: never taken as HTML.
  caja.setTextFormat(Qt::PlainText);
  QPushButton* si = caja.addButton(QStringLiteral("Sí"), QMessageBox::YesRole);
  QPushButton* no = caja.addButton(QStringLiteral("No"), QMessageBox::NoRole);
  QPushButton* cancelar = caja.addButton(QStringLiteral("Cancelar"), QMessageBox::RejectRole);
  caja.setDefaultButton(si);
  // Escape presses Cancelar.
  caja.setEscapeButton(cancelar);
  caja.exec();
  if (caja.clickedButton() == si) return panel::Respuesta::Si;
  if (caja.clickedButton() == no) return panel::Respuesta::No;
  // Anything other than Sí or No, a null clickedButton included, counts as Cancelar.
  return panel::Respuesta::Cancelar;
}

void FrmSecuencia::Cerrar() {
  // CerrarVentana marks the window closed and schedules its deletion for when control is back in
  // the event loop.
  CerrarVentana();
}

void FrmSecuencia::reject() {
  // Replaces QDialog's Escape handling, which would hide the window: the logic decides instead,
  // and nothing is sent once the window is closed.
  if (!Cerrada()) logica_.Escape();
}

void FrmSecuencia::PedirCierre() {
  // QueryUnload's answer is not used here; the window closes only if the logic called Cerrar
  // during the call, which VentanaHijaQt::closeEvent checks.
  logica_.QueryUnload();
}

}  // namespace ktz::ui
