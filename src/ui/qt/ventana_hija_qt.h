#pragma once

#include <QDialog>

class QCloseEvent;

namespace ktz::ui {

// What the main window's tool windows (channels, sequence, game controllers) share on Qt: a tool
// window that is not modal, so the main window's sliders stay live beside it, and closing. Once
// the behaviour closes it (CerrarVentana) it deletes itself when control is back in the event
// loop; the close box hands the request to the window (PedirCierre) and closes only when the
// behaviour has closed it meanwhile.
class VentanaHijaQt : public QDialog {
  Q_OBJECT

 protected:
  explicit VentanaHijaQt(QWidget* padre);

  bool Cerrada() const { return cerrada_; }
  // The behaviour closed the window.
  void CerrarVentana();
  // The close box: the window asks its behaviour, which closes the window or not.
  virtual void PedirCierre() = 0;
  void closeEvent(QCloseEvent* evento) override;

 private:
  bool cerrada_ = false;   // the behaviour closed it
  bool enCierre_ = false;  // the close box is being handled
};

}  // namespace ktz::ui
