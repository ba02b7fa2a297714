/*
 * Shows the game controllers' window on Qt widgets and forwards its three buttons to
 * panel::VentanaMando, which fills the lists, channel choice and status through the VistaMando
 * methods here. Both lists are flat, read-only tree widgets set up from the core's column tables,
 * and refilling one keeps the current row by position. The controllers list allows no selection,
 * so only the assignments list yields a chosen row.
 */
#include "ui/qt/frm_mando.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>

#include "panel/disposicion.h"
#include "ui/qt/formulario_qt.h"
#include "ui/qt/geometria.h"

namespace ktz::ui {

namespace {
// Built from data and size, as a string_view need not end in a null.
QString Qs(std::string_view texto) {
  return QString::fromUtf8(texto.data(), static_cast<qsizetype>(texto.size()));
}

// Makes the tree a flat table with single-row selection, no expand markers, no editing and fixed
// headers, each column titled and sized in pixels from the core's table.
void PrepararLista(QTreeWidget& lista, std::span<const panel::ColumnaTabla> columnas) {
  lista.setColumnCount(static_cast<int>(columnas.size()));
  lista.setRootIsDecorated(false);
  lista.setItemsExpandable(false);
  lista.setUniformRowHeights(true);
  lista.setSelectionMode(QAbstractItemView::SingleSelection);
  lista.setSelectionBehavior(QAbstractItemView::SelectRows);
  lista.setEditTriggers(QAbstractItemView::NoEditTriggers);
  lista.header()->setSectionsMovable(false);
  for (std::size_t c = 0; c < columnas.size(); ++c) {
    lista.headerItem()->setText(static_cast<int>(c), Qs(columnas[c].titulo));
    lista.setColumnWidth(static_cast<int>(c), panel::Pixeles(columnas[c].ancho));
  }
}

void Llenar(QTreeWidget& lista, const std::vector<std::string>& lineas) {
  // The current row by position, or -1 when there is none.
  const int antes = lista.indexOfTopLevelItem(lista.currentItem());
  lista.clear();
  for (const std::string& linea : lineas) {
    // Giving the tree as parent appends the item as a new top-level row.
    auto* item = new QTreeWidgetItem(&lista);
    item->setText(0, QString::fromStdString(linea));
  }
  // The same row number is made current again only if it still exists: with row 3 current and two
  // new lines, no row is current.
  if (antes >= 0 && antes < lista.topLevelItemCount()) {
    lista.setCurrentItem(lista.topLevelItem(antes));
  }
}
}  // namespace

FrmMando::FrmMando(panel::VentanaMando& logica, QWidget* padre)
    : VentanaHijaQt(padre), logica_(logica) {
  const FormularioQt formulario(*this, panel::FormularioMando());
  mandos_ = formulario.Control<QTreeWidget>("LstMandos");
  asignaciones_ = formulario.Control<QTreeWidget>("LstAsignaciones");
  canal_ = formulario.Control<QComboBox>("CboCanal");
  invertido_ = formulario.Control<QCheckBox>("ChkInvertido");
  aprender_ = formulario.Control<QPushButton>("CmdAprender");
  quitar_ = formulario.Control<QPushButton>("CmdQuitar");
  cerrar_ = formulario.Control<QPushButton>("CmdCerrar");
  estado_ = formulario.Control<QLabel>("LEstado");
  PrepararLista(*mandos_, panel::ColumnasMandos());
  // Must follow PrepararLista, which sets single selection.
  mandos_->setSelectionMode(QAbstractItemView::NoSelection);
  PrepararLista(*asignaciones_, panel::ColumnasAsignaciones());
  // Quitar and Cerrar do not become the default button when they have the focus, so Enter does not
  // press them.
  quitar_->setAutoDefault(false);
  cerrar_->setAutoDefault(false);
  connect(aprender_, &QPushButton::clicked, this, [this] { logica_.Aprender_Click(); });
  connect(quitar_, &QPushButton::clicked, this, [this] { logica_.Quitar_Click(); });
  connect(cerrar_, &QPushButton::clicked, this, [this] { logica_.Cerrar_Click(); });
  formulario.OrdenarFoco();
  CentrarEnPantalla(*this);
}

void FrmMando::FijarMandos(const std::vector<std::string>& lineas) {
  Llenar(*mandos_, lineas);
}

void FrmMando::FijarAsignaciones(const std::vector<std::string>& lineas) {
  Llenar(*asignaciones_, lineas);
}

std::optional<int> FrmMando::AsignacionElegida() const {
  QTreeWidgetItem* item = asignaciones_->currentItem();
  // A current item that is not selected counts as no choice.
  if (item == nullptr || !item->isSelected()) return std::nullopt;
  return asignaciones_->indexOfTopLevelItem(item);
}

void FrmMando::FijarCanales(const std::vector<std::string>& nombres) {
  canal_->clear();
  for (const std::string& n : nombres) canal_->addItem(QString::fromStdString(n));
}

int FrmMando::CanalElegido() const {
  // An empty combo box has index -1, reported as channel 0.
  return std::max(0, canal_->currentIndex());
}

void FrmMando::ElegirCanal(int canal) {
  canal_->setCurrentIndex(canal);
}

bool FrmMando::InvertidoMarcado() const {
  return invertido_->isChecked();
}

void FrmMando::FijarEstado(const std::string& texto) {
  estado_->setText(QString::fromStdString(texto));
}

void FrmMando::FijarTextoAprender(const std::string& texto) {
  aprender_->setText(QString::fromStdString(texto));
}

void FrmMando::Cerrar() {
  CerrarVentana();
}

void FrmMando::reject() {
  // Once the window is closed, Escape does nothing.
  if (!Cerrada()) PedirCierre();
}

void FrmMando::PedirCierre() {
  // Escape and the close box act just as the Cerrar button, with no question asked.
  logica_.Cerrar_Click();
}

}  // namespace ktz::ui
