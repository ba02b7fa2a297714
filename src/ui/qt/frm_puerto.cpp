#include "ui/qt/frm_puerto.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <string>

#include "links/nombre_puerto.h"
#include "protocol/comandos.h"
#include "ui/qt/frm_main.h"
#include "ui/qt/geometria.h"
#include "ui/qt/textos.h"

namespace ktz::ui {

namespace {

constexpr int kPuertos = 16;

std::string SinBlancos(const std::string& texto) {
  const auto primero = texto.find_first_not_of(" \t");
  if (primero == std::string::npos) return {};
  const auto ultimo = texto.find_last_not_of(" \t");
  return texto.substr(primero, ultimo - primero + 1);
}

}  // namespace

FrmPuerto::FrmPuerto(settings::Variables& variables, settings::Funciones& funciones,
                     anfitrion::Eventos& eventos, anfitrion::Mensajes& mensajes, frmMain& principal,
                     QWidget* padre)
    : QDialog(padre, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                         Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint),
      variables_(variables),
      funciones_(funciones),
      eventos_(eventos),
      mensajes_(mensajes),
      principal_(principal) {
  CrearControles();
  Form_Load();
}

void FrmPuerto::CrearControles() {
  setObjectName(QStringLiteral("FrmPuerto"));
  setFont(FuentePorDefecto());
  setWindowTitle(QStringLiteral("Configuración RS232"));
  setModal(true);
  setFixedSize(Pixeles(5025), Pixeles(1680));

  label1_ = new QLabel(QStringLiteral("Puerto"), this);
  label1_->setObjectName(QStringLiteral("Label1"));
  label1_->setGeometry(RectTwips(180, 240, 915, 255));
  label1_->setAlignment(Qt::AlignRight | Qt::AlignTop);

  combo1_ = new QComboBox(this);
  combo1_->setObjectName(QStringLiteral("Combo1"));
  combo1_->setGeometry(RectTwips(1200, 180, 1515, 315));
  combo1_->setEditable(false);

  label2_ = new QLabel(QStringLiteral("Velocidad"), this);
  label2_->setObjectName(QStringLiteral("Label2"));
  label2_->setGeometry(RectTwips(180, 900, 915, 255));
  label2_->setAlignment(Qt::AlignRight | Qt::AlignTop);

  combo2_ = new QComboBox(this);
  combo2_->setObjectName(QStringLiteral("Combo2"));
  combo2_->setGeometry(RectTwips(1200, 840, 1515, 315));
  combo2_->setEditable(false);

  command1_ = new QPushButton(QStringLiteral("Aceptar"), this);
  command1_->setObjectName(QStringLiteral("Command1"));
  command1_->setGeometry(RectTwips(3420, 180, 1395, 615));
  command1_->setDefault(true);
  connect(command1_, &QPushButton::clicked, this, [this] { Command1_Click(); });

  command2_ = new QPushButton(QStringLiteral("Cancelar"), this);
  command2_->setObjectName(QStringLiteral("Command2"));
  command2_->setGeometry(RectTwips(3420, 1080, 1395, 435));
  connect(command2_, &QPushButton::clicked, this, [this] { Command2_Click(); });

  // Labels take no focus: the order runs through the buttons, then the lists.
  setTabOrder(command1_, command2_);
  setTabOrder(command2_, combo1_);
  setTabOrder(combo1_, combo2_);
  command1_->setFocus();
  CentrarEnPantalla(*this);
}

void FrmPuerto::Form_Load() {
  combo1_->clear();
  for (int n = 1; n <= kPuertos; ++n) {
    combo1_->addItem(QStringLiteral("COM%1").arg(n));
    // The device behind the name, which the "Puertos" section of the settings may change.
    combo1_->setItemData(n - 1,
                         QString::fromStdString(links::NombrePuerto(n, principal_.Puertos())),
                         Qt::ToolTipRole);
  }
  combo2_->clear();
  for (const auto velocidad : protocol::kVelocidades) {
    combo2_->addItem(
        QString::fromLatin1(velocidad.data(), static_cast<qsizetype>(velocidad.size())));
  }

  // A number or speed no entry stands for (a hand-edited file) leaves that list unselected.
  const int puerto = variables_.Puerto;
  combo1_->setCurrentIndex(puerto >= 1 && puerto <= kPuertos ? puerto - 1 : -1);
  const auto indice = protocol::IndiceVelocidad(variables_.Baudios);
  combo2_->setCurrentIndex(indice ? *indice : -1);
  variables_.BaudiosAnterior = variables_.Baudios;
}

void FrmPuerto::Command1_Click() {
  if (aceptando_) return;
  aceptando_ = true;
  command1_->setEnabled(false);
  command2_->setEnabled(false);
  frmMain::Ocupado ocupado(principal_);
  using settings::kArchivoConfiguracion;
  using settings::kSeccion;

  const int posicionPuerto = combo1_->currentIndex();
  const int indiceVelocidad = combo2_->currentIndex();
  // With no speed picked the speed in force stays, and no speed command goes out.
  const std::string velocidad =
      indiceVelocidad >= 0 ? combo2_->currentText().toStdString() : variables_.Baudios;

  funciones_.EscribirIni(kArchivoConfiguracion, kSeccion, settings::kClavePuerto,
                         std::to_string(posicionPuerto + 1));
  funciones_.EscribirIni(kArchivoConfiguracion, kSeccion, settings::kClaveBaudios,
                         indiceVelocidad >= 0 ? SinBlancos(velocidad) : velocidad);
  variables_.Baudios = velocidad;
  variables_.Puerto = static_cast<std::int16_t>(posicionPuerto + 1);

  if (indiceVelocidad >= 0) {
    if (variables_.Modo == 0) principal_.Serie().EnviarVelocidad(indiceVelocidad);
    if (variables_.Modo == 1) principal_.Usb().EnviarVelocidad(indiceVelocidad);
  }
  if (eventos_.Terminando()) return reject();

  if (variables_.Baudios != variables_.BaudiosAnterior) {
    variables_.BaudiosAnterior = velocidad;
    mensajes_.Mostrar(kTextoInicialice, kTituloInicializacion, anfitrion::Icono::Informacion);
    if (eventos_.Terminando()) return reject();
  }

  if (variables_.Modo != 0) {
    principal_.Usb().CerrarUSB();
    principal_.Usb().AbrirUSB(true);
  } else {
    variables_.PuertoAbierto = principal_.Serie().AbrirPuerto(true);
  }
  principal_.Leer_Posiciones();
  accept();
}

void FrmPuerto::Command2_Click() {
  if (aceptando_) return;
  reject();
}

void FrmPuerto::keyPressEvent(QKeyEvent* evento) {
  // Escape is bound to nothing here; Enter presses the default button as usual.
  if (evento->key() == Qt::Key_Escape) {
    evento->accept();
    return;
  }
  QDialog::keyPressEvent(evento);
}

void FrmPuerto::closeEvent(QCloseEvent* evento) {
  // The close box acts like "Cancelar", which cannot act while "Aceptar" runs.
  if (aceptando_) {
    evento->ignore();
    return;
  }
  QDialog::closeEvent(evento);
}

}  // namespace ktz::ui
