#pragma once

#include <QPointer>
#include <QWidget>
#include <array>
#include <functional>
#include <memory>

#include "anfitrion/eventos.h"
#include "anfitrion/mensajes.h"
#include "links/control_serie.h"
#include "links/hid/plataforma.h"
#include "links/nombre_puerto.h"
#include "panel/principal.h"
#include "panel/vista_principal.h"
#include "protocol/comandos.h"
#include "settings/funciones.h"
#include "settings/variables.h"

class QAction;
class QCheckBox;
class QCloseEvent;
class QLabel;
class QPushButton;
class QRadioButton;
class QScrollBar;

namespace ktz::ui {

class FrmCanales;
class FrmSecuencia;
class FrmMando;

// The main window on Qt widgets: 28 channel sliders with their value and number labels, the link
// choice and the buttons, laid out from the core's table. What they do is panel::Principal's; this
// class forwards the notifications to it and shows what it sets.
class frmMain : public QWidget, public panel::VistaPrincipal {
  Q_OBJECT

 public:
  frmMain(settings::Variables& variables, settings::Funciones& funciones,
          anfitrion::Eventos& eventos, anfitrion::Mensajes& mensajes,
          links::ControlSerie& puertoSerie, links::hid::Plataforma& plataforma,
          QWidget* padre = nullptr);
  ~frmMain() override;

  panel::Principal& Logica() { return *logica_; }
  void Form_Load() { logica_->Form_Load(); }
  int Valor(int indice) const { return logica_->Valor(indice); }
  bool Cargado() const { return logica_->Cargado(); }
  void AlLeerPuertos(std::function<void(const links::MapaPuertos&)> receptor) {
    logica_->AlLeerPuertos(std::move(receptor));
  }

  // The controls, as the tests reach them.
  QScrollBar* VS1(int i) const { return vs1_[static_cast<std::size_t>(i)]; }
  QLabel* Lval(int i) const { return lval_[static_cast<std::size_t>(i)]; }
  QLabel* LNum(int i) const { return lnum_[static_cast<std::size_t>(i)]; }
  QRadioButton* Option1(int i) const { return option1_[static_cast<std::size_t>(i)]; }
  QCheckBox* Check1() const { return check1_; }
  QPushButton* Command1() const { return command1_; }
  QPushButton* Command2() const { return command2_; }
  QPushButton* Command3() const { return command3_; }
  QAction* GuardarPose() const { return guardarPose_; }
  QAction* CargarPose() const { return cargarPose_; }
  QAction* AbrirCanales() const { return abrirCanales_; }
  QAction* AbrirSecuencia() const { return abrirSecuencia_; }
  QAction* AbrirMando() const { return abrirMando_; }
  // The channels window while it is open.
  FrmCanales* Canales() const;
  // The sequence window while it is open.
  FrmSecuencia* Secuencia() const;
  FrmMando* Mando() const;

  // panel::VistaPrincipal.
  void FijarRango(int indice, int minimo, int maximo) override;
  void FijarValor(int indice, int valor) override;
  int Posicion(int indice) const override;
  void FijarTextoValor(int indice, const std::string& texto) override;
  void FijarTextoNumero(int indice, const std::string& texto) override;
  void FijarNombreCanal(int indice, const std::string& nombre) override;
  bool Check1Marcado() const override;
  void SeleccionarOpcion(int indice) override;
  bool OpcionSeleccionada(int indice) const override;
  void MostrarOcupado(bool ocupado) override;
  void Mostrar() override;
  void MostrarDialogoPuerto(panel::DialogoPuerto& dialogo) override;
  void MostrarCanales(panel::DialogoCanales& dialogo) override;
  void MostrarSecuencia(panel::VentanaSecuencia& ventana) override;
  void MostrarMando(panel::VentanaMando& ventana) override;

 signals:
  // The user closed the window: the program is to end.
  void Cerrado();

 protected:
  void closeEvent(QCloseEvent* evento) override;

 private:
  void CrearControles();
  // Moves `ventana` (a child window not shown yet) beside this one, as panel::LugarJunto says.
  void ColocarJunto(QWidget& ventana) const;
  // "Guardar pose...", "Cargar pose...", "Secuencia..." and "Canales...": the window's context
  // menu and Ctrl+S, Ctrl+O, Ctrl+E, Ctrl+L.
  void CrearAccionesDePose();
  // Asks for the file, then hands it to the behaviour.
  void ElegirPose(bool guardar);

  // Disabling the buttons moves the keyboard focus, often onto a slider, where an arrow key would
  // move a servo: the focus goes back where it was unless the user moved it meanwhile.
  QPointer<QWidget> focoAntes_;
  QPointer<QWidget> focoMovido_;

  std::array<QScrollBar*, protocol::kCanales> vs1_{};
  std::array<QLabel*, protocol::kCanales> lval_{};
  std::array<QLabel*, protocol::kCanales> lnum_{};
  std::array<QRadioButton*, 2> option1_{};
  QCheckBox* check1_ = nullptr;
  QPushButton* command1_ = nullptr;
  QPushButton* command2_ = nullptr;
  QPushButton* command3_ = nullptr;
  QAction* guardarPose_ = nullptr;
  QAction* cargarPose_ = nullptr;
  QAction* abrirCanales_ = nullptr;
  QAction* abrirSecuencia_ = nullptr;
  QAction* abrirMando_ = nullptr;
  QPointer<FrmCanales> canales_;
  QPointer<FrmSecuencia> secuencia_;
  QPointer<FrmMando> mando_;
  QString carpetaPoses_;  // where the last pose file was chosen

  // Last: its links are built over the controls above.
  std::unique_ptr<panel::Principal> logica_;
};

}  // namespace ktz::ui
