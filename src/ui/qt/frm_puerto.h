#pragma once

#include <QDialog>

#include "panel/dialogo_puerto.h"
#include "panel/vista_puerto.h"

class QCloseEvent;
class QComboBox;
class QKeyEvent;
class QPushButton;

namespace ktz::ui {

// The serial settings dialog on Qt widgets, laid out from the core's table; what it does is
// panel::DialogoPuerto's. Built for one opening: the constructor runs the dialog's load.
class FrmPuerto : public QDialog, public panel::VistaPuerto {
  Q_OBJECT

 public:
  FrmPuerto(panel::DialogoPuerto& logica, QWidget* padre = nullptr);

  QComboBox* Combo1() const { return combo1_; }
  QComboBox* Combo2() const { return combo2_; }
  QPushButton* Command1() const { return command1_; }
  QPushButton* Command2() const { return command2_; }

  // panel::VistaPuerto.
  void VaciarPuertos() override;
  void AgregarPuerto(const std::string& texto, const std::string& dispositivo) override;
  void VaciarVelocidades() override;
  void AgregarVelocidad(const std::string& texto) override;
  void SeleccionarPuerto(int posicion) override;
  int PuertoSeleccionado() const override;
  void SeleccionarVelocidad(int posicion) override;
  int VelocidadSeleccionada() const override;
  std::string TextoVelocidad() const override;
  void HabilitarBotones(bool habilitados) override;
  void Cerrar(bool aceptado) override;

 protected:
  void keyPressEvent(QKeyEvent* evento) override;
  void closeEvent(QCloseEvent* evento) override;

 private:
  void CrearControles();

  panel::DialogoPuerto& logica_;
  QComboBox* combo1_ = nullptr;
  QComboBox* combo2_ = nullptr;
  QPushButton* command1_ = nullptr;
  QPushButton* command2_ = nullptr;
};

}  // namespace ktz::ui
