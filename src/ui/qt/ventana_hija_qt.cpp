#include "ui/qt/ventana_hija_qt.h"

#include <QCloseEvent>

namespace ktz::ui {

VentanaHijaQt::VentanaHijaQt(QWidget* padre)
    : QDialog(padre, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                         Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint) {
  setModal(false);
}

void VentanaHijaQt::CerrarVentana() {
  cerrada_ = true;
  // Inside the close box's own handling the window is closing already.
  if (!enCierre_) close();
  deleteLater();
}

void VentanaHijaQt::closeEvent(QCloseEvent* evento) {
  if (!cerrada_) {
    enCierre_ = true;
    PedirCierre();
    enCierre_ = false;
  }
  evento->setAccepted(cerrada_);
}

}  // namespace ktz::ui
