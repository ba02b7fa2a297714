#include "ui/qt/frm_main.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QFont>
#include <QIcon>
#include <QLabel>
#include <QPalette>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <string>

#include "anfitrion/falla.h"
#include "ui/qt/frm_puerto.h"
#include "ui/qt/geometria.h"
#include "ui/qt/textos.h"

// Resources of a static library are registered by hand, outside any namespace.
static void IniciarRecursos() {
  Q_INIT_RESOURCE(recursos);
}

namespace ktz::ui {

namespace {

constexpr int kMinimo = 1;
constexpr int kMaximo = 255;
constexpr int kPuertosMaximos = 16;

// Client area and the slider families, in twips.
constexpr int kAnchoVentana = 9930;
constexpr int kAltoVentana = 7710;
constexpr int kIzquierdaFamilia = 120;
constexpr int kPasoColumna = 660;
constexpr int kAnchoFamilia = 495;
constexpr int kAltoDeslizador = 1935;
constexpr int kAltoEtiqueta = 195;

struct Fila {
  int primero;
  int ultimo;
  int arribaDeslizador;
  int arribaValor;
  int arribaNumero;
};
constexpr std::array<Fila, 3> kFilas = {{
    {0, 9, 360, 120, 2340},
    {10, 19, 2910, 2700, 4860},
    {20, 27, 5430, 5220, 7380},
}};
// Value labels 5 to 9 stand 30 twips higher than the rest of their row.
constexpr int kPrimeroValorAlto = 5;
constexpr int kUltimoValorAlto = 9;
constexpr int kArribaValorAlto = 90;

QFont FuenteEtiquetas() {
  QFont fuente(QStringLiteral("Arial"));
  fuente.setPointSizeF(6.75);
  fuente.setWeight(QFont::Normal);
  return fuente;
}

std::string Texto(int valor) {
  return std::to_string(valor);
}

}  // namespace

frmMain::frmMain(settings::Variables& variables, settings::Funciones& funciones,
                 anfitrion::Eventos& eventos, anfitrion::Mensajes& mensajes,
                 links::ControlSerie& puertoSerie, links::hid::Plataforma& plataforma,
                 QWidget* padre)
    : QWidget(padre, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                         Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint),
      variables_(variables),
      funciones_(funciones),
      eventos_(eventos),
      mensajes_(mensajes),
      serie_(variables, puertoSerie, eventos, mensajes, *this),
      usb_(variables, plataforma, mensajes, *this) {
  IniciarRecursos();
  CrearControles();
}

frmMain::~frmMain() = default;

void frmMain::CrearControles() {
  setObjectName(QStringLiteral("frmMain"));
  setFont(FuentePorDefecto());
  setWindowTitle(QStringLiteral("Demostracion controladora KTZ-Servo 28 USB-RS232"));
  setWindowIcon(QIcon(QStringLiteral(":/ktz/icono.ico")));
  setFixedSize(Pixeles(kAnchoVentana), Pixeles(kAltoVentana));

  const QFont fuente = FuenteEtiquetas();
  for (const Fila& fila : kFilas) {
    for (int i = fila.primero; i <= fila.ultimo; ++i) {
      const int izquierda = kIzquierdaFamilia + kPasoColumna * (i - fila.primero);
      const auto n = QString::number(i);

      auto* deslizador = new QScrollBar(Qt::Vertical, this);
      deslizador->setObjectName(QStringLiteral("VS1(%1)").arg(n));
      deslizador->setGeometry(
          RectTwips(izquierda, fila.arribaDeslizador, kAnchoFamilia, kAltoDeslizador));
      deslizador->setRange(kMinimo, kMaximo);
      deslizador->setSingleStep(1);
      deslizador->setPageStep(1);
      deslizador->setFocusPolicy(Qt::StrongFocus);
      // Qt's scroll bar menu (in English, with jumps to the ends) would move a servo at once.
      deslizador->setContextMenuPolicy(Qt::NoContextMenu);
      // Without tracking the value changes only when a drag ends: the drag itself is reported
      // through sliderMoved, once per step, and its end once more through valueChanged.
      deslizador->setTracking(false);
      connect(deslizador, &QScrollBar::valueChanged, this, [this, i] { VS1_Change(i); });
      connect(deslizador, &QScrollBar::sliderMoved, this, [this, i] {
        // A value set by the refresh while the user holds the thumb is reported as a move too;
        // its change notification already sends it.
        if (i != fijandoValor_) VS1_Change(i);
      });
      vs1_[static_cast<std::size_t>(i)] = deslizador;

      const bool valorAlto = i >= kPrimeroValorAlto && i <= kUltimoValorAlto;
      auto* valor = new QLabel(QStringLiteral("0"), this);
      valor->setObjectName(QStringLiteral("Lval(%1)").arg(n));
      valor->setGeometry(RectTwips(izquierda, valorAlto ? kArribaValorAlto : fila.arribaValor,
                                   kAnchoFamilia, kAltoEtiqueta));
      valor->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
      valor->setFont(fuente);
      lval_[static_cast<std::size_t>(i)] = valor;

      auto* numero = new QLabel(QStringLiteral("0"), this);
      numero->setObjectName(QStringLiteral("LNum(%1)").arg(n));
      numero->setGeometry(RectTwips(izquierda, fila.arribaNumero, kAnchoFamilia, kAltoEtiqueta));
      numero->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
      numero->setFont(fuente);
      numero->setAutoFillBackground(true);
      QPalette gris = numero->palette();
      gris.setColor(QPalette::Window, QColor(192, 192, 192));
      numero->setPalette(gris);
      lnum_[static_cast<std::size_t>(i)] = numero;
    }
  }

  label1_ = new QLabel(QStringLiteral("KTZ-SERVO 28 USB/RS232"), this);
  label1_->setObjectName(QStringLiteral("Label1"));
  label1_->setGeometry(RectTwips(6840, 300, 2415, 195));
  label1_->setAlignment(Qt::AlignLeft | Qt::AlignTop);

  image1_ = new QLabel(this);
  image1_->setObjectName(QStringLiteral("Image1"));
  image1_->setGeometry(RectTwips(6720, 720, 3000, 2700));
  image1_->setPixmap(QPixmap(QStringLiteral(":/ktz/placa.gif")));
  image1_->setAlignment(Qt::AlignLeft | Qt::AlignTop);

  label2_ = new QLabel(QStringLiteral("www.ktz-servo.example"), this);
  label2_->setObjectName(QStringLiteral("Label2"));
  label2_->setGeometry(RectTwips(7200, 3720, 2115, 195));
  label2_->setAlignment(Qt::AlignRight | Qt::AlignTop);
  label2_->setTextFormat(Qt::PlainText);
  label2_->setTextInteractionFlags(Qt::NoTextInteraction);

  option1_[0] = new QRadioButton(QStringLiteral("USB"), this);
  option1_[0]->setObjectName(QStringLiteral("Option1(0)"));
  option1_[0]->setGeometry(RectTwips(6960, 4320, 975, 255));
  option1_[1] = new QRadioButton(QStringLiteral("RS232"), this);
  option1_[1]->setObjectName(QStringLiteral("Option1(1)"));
  option1_[1]->setGeometry(RectTwips(8220, 4320, 1155, 255));
  for (QRadioButton* opcion : option1_) {
    connect(opcion, &QRadioButton::clicked, this, [this] { Option1_Click(); });
  }

  check1_ = new QCheckBox(QStringLiteral("No enviar la posicion con el fader"), this);
  check1_->setObjectName(QStringLiteral("Check1"));
  check1_->setGeometry(RectTwips(6960, 5160, 2895, 255));

  command1_ = new QPushButton(QStringLiteral("Enviar la posición a todos"), this);
  command1_->setObjectName(QStringLiteral("Command1"));
  command1_->setGeometry(RectTwips(6960, 5520, 2745, 615));
  connect(command1_, &QPushButton::clicked, this, [this] { Command1_Click(); });

  command2_ = new QPushButton(QStringLiteral("Establecer como inicio"), this);
  command2_->setObjectName(QStringLiteral("Command2"));
  command2_->setGeometry(RectTwips(6960, 6240, 2745, 615));
  connect(command2_, &QPushButton::clicked, this, [this] { Command2_Click(); });

  command3_ = new QPushButton(QStringLiteral("Propiedades RS232"), this);
  command3_->setObjectName(QStringLiteral("Command3"));
  command3_->setGeometry(RectTwips(6960, 6960, 2745, 615));
  connect(command3_, &QPushButton::clicked, this, [this] { Command3_Click(); });

  // Focus order: the sliders, then the buttons and the link choice.
  std::vector<QWidget*> orden(vs1_.begin(), vs1_.end());
  orden.insert(orden.end(), {command1_, check1_, command2_, command3_, option1_[0], option1_[1]});
  for (std::size_t k = 1; k < orden.size(); ++k) setTabOrder(orden[k - 1], orden[k]);
  vs1_[0]->setFocus();
}

void frmMain::AlLeerPuertos(std::function<void(const MapaPuertos&)> receptor) {
  alLeerPuertos_ = std::move(receptor);
}

void frmMain::LeerPuertos() {
  puertos_.clear();
  for (int n = 1; n <= kPuertosMaximos; ++n) {
    std::string ruta =
        funciones_.LeerIni(settings::kArchivoConfiguracion, "Puertos", "COM" + Texto(n), "");
    if (!ruta.empty()) puertos_.emplace(n, std::move(ruta));
  }
  if (alLeerPuertos_) alLeerPuertos_(puertos_);
}

void frmMain::Form_Load() {
  using settings::kArchivoConfiguracion;
  using settings::kSeccion;
  variables_.Modo = settings::Numero(
      funciones_.LeerIni(kArchivoConfiguracion, kSeccion, settings::kClaveModo, "0"));
  variables_.Puerto = settings::Numero(
      funciones_.LeerIni(kArchivoConfiguracion, kSeccion, settings::kClavePuerto, "1"));
  variables_.Baudios =
      funciones_.LeerIni(kArchivoConfiguracion, kSeccion, settings::kClaveBaudios, "9600");
  LeerPuertos();

  // Selecting a button by program runs no link switch: the window is not loaded yet.
  if (variables_.Modo == 0) {
    option1_[1]->setChecked(true);
    variables_.PuertoAbierto = serie_.AbrirPuerto(true);
  } else {
    option1_[0]->setChecked(true);
    usb_.AbrirUSB(true);
  }
  if (eventos_.Terminando()) return;

  CentrarEnPantalla(*this);
  show();
  Leer_Posiciones();
  cargado_ = true;
}

void frmMain::Leer_Posiciones() {
  Ocupado ocupado(*this);
  for (int i = 0; i < protocol::kCanales; ++i) {
    if (eventos_.Terminando()) return;
    QScrollBar* deslizador = VS1(i);
    deslizador->setMinimum(kMinimo);
    deslizador->setMaximum(kMaximo);

    int posicion = 1;
    if (variables_.Modo == 0) {
      if (variables_.PuertoAbierto) posicion = serie_.LeerPosicion(i, false);
    } else if (usb_.USBConectado()) {
      posicion = usb_.LeerPosicion(i);
    }
    if (eventos_.Terminando()) return;
    if (posicion == 0) posicion = 1;

    // A changed value runs the slider handler, which sends it once the window is loaded.
    fijandoValor_ = i;
    deslizador->setValue(posicion);
    fijandoValor_ = -1;
    Lval(i)->setText(QString::number(deslizador->value()));
    LNum(i)->setText(QString::number(i + 1));
  }
}

int frmMain::Valor(int indice) const {
  if (indice < 0 || indice >= protocol::kCanales)
    throw anfitrion::Falla("Subíndice fuera del intervalo");
  // The thumb's position: during a drag it is what the servo was last sent, while the value
  // itself waits for the release.
  return VS1(indice)->sliderPosition();
}

void frmMain::VS1_Change(int indice) {
  // The thumb's position: while it is dragged the value itself has not moved yet.
  const int valor = VS1(indice)->sliderPosition();
  Lval(indice)->setText(QString::number(valor));
  if (!cargado_ || check1_->isChecked() || eventos_.Terminando()) return;
  if (variables_.Modo == 0) {
    serie_.EnviarPosicionServo(indice, valor);
  } else {
    usb_.EnviarPosicionServo(indice, valor);
  }
}

void frmMain::Option1_Click() {
  if (!cargado_ || ocupado_ > 0) return;
  Ocupado ocupado(*this);
  variables_.Modo = option1_[0]->isChecked() ? 1 : 0;
  funciones_.EscribirIni(settings::kArchivoConfiguracion, settings::kSeccion, settings::kClaveModo,
                         Texto(variables_.Modo));
  mensajes_.Mostrar(kTextoInicialice, kTituloInicializacion, anfitrion::Icono::Informacion);
  if (eventos_.Terminando()) return;

  if (variables_.Modo == 0) {
    variables_.PuertoAbierto = serie_.AbrirPuerto(true);
  } else {
    usb_.CerrarUSB();
    funciones_.Esperar(1);
    if (eventos_.Terminando()) return;
    usb_.AbrirUSB(true);
  }
  Leer_Posiciones();
}

void frmMain::Command1_Click() {
  if (eventos_.Terminando()) return;
  if (variables_.Modo == 0) {
    serie_.EnviarPosicion();
  } else {
    usb_.EnviarPosicion();
  }
}

void frmMain::Command2_Click() {
  if (ocupado_ > 0) return;
  Ocupado ocupado(*this);
  for (int i = 0; i < protocol::kCanales; ++i) {
    if (eventos_.Terminando()) return;
    const int valor = Valor(i);
    if (variables_.Modo == 0) {
      serie_.EnviarComandoInicio(i, valor);
    } else {
      usb_.EnviarComandoInicio(i, valor);
    }
  }
}

void frmMain::Command3_Click() {
  if (ocupado_ > 0 || eventos_.Terminando()) return;
  FrmPuerto dialogo(variables_, funciones_, eventos_, mensajes_, *this, this);
  dialogo.exec();
}

void frmMain::closeEvent(QCloseEvent* evento) {
  // Ends every wait at once, so a handler in the middle of an exchange returns and sends nothing
  // more; the program ends when control is back in the main loop.
  eventos_.Terminar();
  evento->accept();
  emit Cerrado();
}

frmMain::Ocupado::Ocupado(frmMain& ventana) : ventana_(ventana) {
  ventana_.CambiarOcupado(+1);
}

frmMain::Ocupado::~Ocupado() {
  ventana_.CambiarOcupado(-1);
}

void frmMain::CambiarOcupado(int delta) {
  const bool antes = ocupado_ > 0;
  ocupado_ += delta;
  const bool ahora = ocupado_ > 0;
  if (antes == ahora) return;
  if (ahora) focoAntes_ = QApplication::focusWidget();
  for (QWidget* control :
       std::initializer_list<QWidget*>{command1_, command2_, command3_, option1_[0], option1_[1]}) {
    control->setEnabled(!ahora);
  }
  if (ahora) {
    focoMovido_ = QApplication::focusWidget();
    QApplication::setOverrideCursor(Qt::BusyCursor);
  } else {
    QApplication::restoreOverrideCursor();
    if (focoAntes_ && focoAntes_ != focoMovido_ && QApplication::focusWidget() == focoMovido_) {
      focoAntes_->setFocus(Qt::OtherFocusReason);
    }
  }
}

}  // namespace ktz::ui
