/*
 * Runs the serial settings dialog as a modal Qt window and leaves every decision to
 * panel::DialogoPuerto. The logic fills the port and speed lists through the Vaciar and Agregar
 * methods, sets and reads each pick by its position, and enables or disables both buttons. The
 * buttons call the logic's click handlers, and the logic ends the dialog through Cerrar by
 * accepting or rejecting it. Escape and the close box are both checked before the window may go.
 */
#include "ui/qt/frm_puerto.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QKeyEvent>
#include <QPushButton>

#include "panel/disposicion.h"
#include "ui/qt/formulario_qt.h"
#include "ui/qt/geometria.h"

namespace ktz::ui {

// A tool window with only a title and a close box, kept at a fixed size on Windows.
FrmPuerto::FrmPuerto(panel::DialogoPuerto& logica, QWidget* padre)
    : QDialog(padre, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                         Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint),
      logica_(logica) {
  CrearControles();
  // Runs only after CrearControles, because the logic's load fills and selects through the view
  // methods, and those use the combo pointers set there.
  logica_.Form_Load(*this);
}

void FrmPuerto::CrearControles() {
  setModal(true);
  const FormularioQt formulario(*this, panel::FormularioPuerto());
  combo1_ = formulario.Control<QComboBox>("Combo1");
  combo2_ = formulario.Control<QComboBox>("Combo2");
  command1_ = formulario.Control<QPushButton>("Command1");
  command2_ = formulario.Control<QPushButton>("Command2");
  connect(command1_, &QPushButton::clicked, this, [this] { logica_.Command1_Click(); });
  connect(command2_, &QPushButton::clicked, this, [this] { logica_.Command2_Click(); });
  formulario.OrdenarFoco();
  CentrarEnPantalla(*this);
}

void FrmPuerto::VaciarPuertos() {
  combo1_->clear();
}

void FrmPuerto::AgregarPuerto(const std::string& texto, const std::string& dispositivo) {
  // Each port row carries its device as a tooltip; the new row is the last one, so after addItem
  // its index is count() - 1.
  combo1_->addItem(QString::fromStdString(texto));
  // The device comes from the settings file: shown as text, never as HTML.
  combo1_->setItemData(combo1_->count() - 1, ConsejoPlano(dispositivo), Qt::ToolTipRole);
}

void FrmPuerto::VaciarVelocidades() {
  combo2_->clear();
}

void FrmPuerto::AgregarVelocidad(const std::string& texto) {
  combo2_->addItem(QString::fromStdString(texto));
}

void FrmPuerto::SeleccionarPuerto(int posicion) {
  combo1_->setCurrentIndex(posicion);
}

// Returns -1 when the list is empty or nothing is picked.
int FrmPuerto::PuertoSeleccionado() const {
  return combo1_->currentIndex();
}

void FrmPuerto::SeleccionarVelocidad(int posicion) {
  combo2_->setCurrentIndex(posicion);
}

int FrmPuerto::VelocidadSeleccionada() const {
  return combo2_->currentIndex();
}

std::string FrmPuerto::TextoVelocidad() const {
  return combo2_->currentText().toStdString();
}

void FrmPuerto::HabilitarBotones(bool habilitados) {
  command1_->setEnabled(habilitados);
  command2_->setEnabled(habilitados);
}

void FrmPuerto::Cerrar(bool aceptado) {
  if (aceptado) {
    accept();
  } else {
    reject();
  }
}

void FrmPuerto::keyPressEvent(QKeyEvent* evento) {
  // Escape is bound to nothing here; Enter presses the default button as usual.
  if (evento->key() == Qt::Key_Escape && !panel::FormularioPuerto().escapeCierra) {
    // When escapeCierra is set, Escape instead reaches QDialog below and rejects the dialog.
    evento->accept();
    return;
  }
  QDialog::keyPressEvent(evento);
}

void FrmPuerto::closeEvent(QCloseEvent* evento) {
  // The close box acts like "Cancelar", which cannot act while "Aceptar" runs.
  if (!logica_.QueryUnload()) {
    // An ignored close event leaves the dialog open.
    evento->ignore();
    return;
  }
  QDialog::closeEvent(evento);
}

}  // namespace ktz::ui
