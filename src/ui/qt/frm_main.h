#pragma once

#include <QPointer>
#include <QWidget>
#include <array>
#include <functional>
#include <map>
#include <string>

#include "anfitrion/eventos.h"
#include "anfitrion/mensajes.h"
#include "links/control_serie.h"
#include "links/deslizadores.h"
#include "links/hid/plataforma.h"
#include "links/modulo_rs232.h"
#include "links/modulo_usb.h"
#include "protocol/comandos.h"
#include "settings/funciones.h"
#include "settings/variables.h"

class QCheckBox;
class QCloseEvent;
class QLabel;
class QPushButton;
class QRadioButton;
class QScrollBar;

namespace ktz::ui {

// Device path of each serial port number named in section "Puertos" of the settings file.
using MapaPuertos = std::map<int, std::string>;

// The main window: 28 channel sliders with their value and number labels, the link choice and the
// buttons that send to the controller. It owns both links and lends them the slider values.
class frmMain : public QWidget, public links::Deslizadores {
  Q_OBJECT

 public:
  frmMain(settings::Variables& variables, settings::Funciones& funciones,
          anfitrion::Eventos& eventos, anfitrion::Mensajes& mensajes,
          links::ControlSerie& puertoSerie, links::hid::Plataforma& plataforma,
          QWidget* padre = nullptr);
  ~frmMain() override;

  // The start sequence: reads the settings, opens the chosen link, shows the window and reads
  // every slider's position from the controller.
  void Form_Load();

  // Sets every slider and both label rows from the positions the controller reports.
  void Leer_Posiciones();

  // links::Deslizadores: what "T" carries.
  int Valor(int indice) const override;

  // Receives the "Puertos" map once it has been read at start, for the serial control.
  void AlLeerPuertos(std::function<void(const MapaPuertos&)> receptor);
  const MapaPuertos& Puertos() const { return puertos_; }

  bool Cargado() const { return cargado_; }
  links::ModuloRs232& Serie() { return serie_; }
  links::ModuloUSB& Usb() { return usb_; }

  // While one of these lives, the buttons and the link choice are disabled and the pointer shows
  // that the program is busy; sliders stay live. Nests.
  class Ocupado {
   public:
    explicit Ocupado(frmMain& ventana);
    ~Ocupado();
    Ocupado(const Ocupado&) = delete;
    Ocupado& operator=(const Ocupado&) = delete;

   private:
    frmMain& ventana_;
  };

  // The controls, as the tests and the dialog reach them.
  QScrollBar* VS1(int i) const { return vs1_[static_cast<std::size_t>(i)]; }
  QLabel* Lval(int i) const { return lval_[static_cast<std::size_t>(i)]; }
  QLabel* LNum(int i) const { return lnum_[static_cast<std::size_t>(i)]; }
  QRadioButton* Option1(int i) const { return option1_[static_cast<std::size_t>(i)]; }
  QCheckBox* Check1() const { return check1_; }
  QPushButton* Command1() const { return command1_; }
  QPushButton* Command2() const { return command2_; }
  QPushButton* Command3() const { return command3_; }

 signals:
  // The user closed the window: the program is to end.
  void Cerrado();

 protected:
  void closeEvent(QCloseEvent* evento) override;

 private:
  void CrearControles();
  void VS1_Change(int indice);
  void Option1_Click();
  void Command1_Click();
  void Command2_Click();
  void Command3_Click();

  void CambiarOcupado(int delta);
  void LeerPuertos();

  settings::Variables& variables_;
  settings::Funciones& funciones_;
  anfitrion::Eventos& eventos_;
  anfitrion::Mensajes& mensajes_;
  links::ModuloRs232 serie_;
  links::ModuloUSB usb_;

  bool cargado_ = false;
  int ocupado_ = 0;
  // Disabling the buttons moves the keyboard focus, often onto a slider, where an arrow key would
  // move a servo: the focus goes back where it was unless the user moved it meanwhile.
  QPointer<QWidget> focoAntes_;
  QPointer<QWidget> focoMovido_;
  int fijandoValor_ = -1;  // the slider whose value the refresh is setting, -1 for none
  MapaPuertos puertos_;
  std::function<void(const MapaPuertos&)> alLeerPuertos_;

  std::array<QScrollBar*, protocol::kCanales> vs1_{};
  std::array<QLabel*, protocol::kCanales> lval_{};
  std::array<QLabel*, protocol::kCanales> lnum_{};
  std::array<QRadioButton*, 2> option1_{};
  QLabel* label1_ = nullptr;
  QLabel* label2_ = nullptr;
  QLabel* image1_ = nullptr;
  QCheckBox* check1_ = nullptr;
  QPushButton* command1_ = nullptr;
  QPushButton* command2_ = nullptr;
  QPushButton* command3_ = nullptr;
};

}  // namespace ktz::ui
