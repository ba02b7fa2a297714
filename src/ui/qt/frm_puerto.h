#pragma once

#include <QDialog>

#include "anfitrion/eventos.h"
#include "anfitrion/mensajes.h"
#include "settings/funciones.h"
#include "settings/variables.h"

class QCloseEvent;
class QComboBox;
class QKeyEvent;
class QLabel;
class QPushButton;

namespace ktz::ui {

class frmMain;

// The serial settings dialog: port and speed. Accepting saves both, tells the controller its new
// speed, re-opens the link in use and has the main window read the sliders again. Created afresh
// at each opening; shown modally.
class FrmPuerto : public QDialog {
  Q_OBJECT

 public:
  FrmPuerto(settings::Variables& variables, settings::Funciones& funciones,
            anfitrion::Eventos& eventos, anfitrion::Mensajes& mensajes, frmMain& principal,
            QWidget* padre = nullptr);

  QComboBox* Combo1() const { return combo1_; }
  QComboBox* Combo2() const { return combo2_; }
  QPushButton* Command1() const { return command1_; }
  QPushButton* Command2() const { return command2_; }

 protected:
  void keyPressEvent(QKeyEvent* evento) override;
  void closeEvent(QCloseEvent* evento) override;

 private:
  void CrearControles();
  void Form_Load();
  void Command1_Click();
  void Command2_Click();

  settings::Variables& variables_;
  settings::Funciones& funciones_;
  anfitrion::Eventos& eventos_;
  anfitrion::Mensajes& mensajes_;
  frmMain& principal_;
  bool aceptando_ = false;

  QLabel* label1_ = nullptr;
  QLabel* label2_ = nullptr;
  QComboBox* combo1_ = nullptr;
  QComboBox* combo2_ = nullptr;
  QPushButton* command1_ = nullptr;
  QPushButton* command2_ = nullptr;
};

}  // namespace ktz::ui
