#include "ui/qt/frm_main.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollBar>

#include "panel/colocacion.h"
#include "panel/disposicion.h"
#include "panel/textos.h"
#include "ui/qt/formulario_qt.h"
#include "ui/qt/frm_canales.h"
#include "ui/qt/frm_mando.h"
#include "ui/qt/frm_puerto.h"
#include "ui/qt/frm_secuencia.h"
#include "ui/qt/geometria.h"

// Resources of a static library are registered by hand, outside any namespace.
static void IniciarRecursos() {
  Q_INIT_RESOURCE(recursos);
}

namespace ktz::ui {

frmMain::frmMain(settings::Variables& variables, settings::Funciones& funciones,
                 anfitrion::Eventos& eventos, anfitrion::Mensajes& mensajes,
                 links::ControlSerie& puertoSerie, links::hid::Plataforma& plataforma,
                 QWidget* padre)
    : QWidget(padre, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                         Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint) {
  IniciarRecursos();
  CrearControles();
  logica_ = std::make_unique<panel::Principal>(variables, funciones, eventos, mensajes, puertoSerie,
                                               plataforma, *this);
}

frmMain::~frmMain() {
  // The other windows go while the behaviour they report their closing to is still here.
  delete canales_.data();
  delete secuencia_.data();
  delete mando_.data();
}

void frmMain::CrearControles() {
  const FormularioQt formulario(*this, panel::FormularioPrincipal());
  for (int i = 0; i < protocol::kCanales; ++i) {
    auto* deslizador = formulario.Control<QScrollBar>("VS1", i);
    deslizador->setRange(panel::kMinimoDeslizador, panel::kMaximoDeslizador);
    deslizador->setSingleStep(panel::kPasoDeslizador);
    deslizador->setPageStep(panel::kPasoDeslizador);
    deslizador->setFocusPolicy(Qt::StrongFocus);
    // Qt's scroll bar menu (in English, with jumps to the ends) would move a servo at once.
    deslizador->setContextMenuPolicy(Qt::NoContextMenu);
    // Without tracking the value changes only when a drag ends: the drag itself is reported
    // through sliderMoved, once per step, and its end once more through valueChanged.
    deslizador->setTracking(false);
    connect(deslizador, &QScrollBar::valueChanged, this, [this, i] { logica_->VS1_Change(i); });
    connect(deslizador, &QScrollBar::sliderMoved, this, [this, i] { logica_->VS1_Change(i); });
    vs1_[static_cast<std::size_t>(i)] = deslizador;
    lval_[static_cast<std::size_t>(i)] = formulario.Control<QLabel>("Lval", i);
    lnum_[static_cast<std::size_t>(i)] = formulario.Control<QLabel>("LNum", i);
  }

  auto* label2 = formulario.Control<QLabel>("Label2");
  label2->setTextFormat(Qt::PlainText);
  label2->setTextInteractionFlags(Qt::NoTextInteraction);

  for (int i = 0; i < 2; ++i) {
    option1_[static_cast<std::size_t>(i)] = formulario.Control<QRadioButton>("Option1", i);
    connect(option1_[static_cast<std::size_t>(i)], &QRadioButton::clicked, this,
            [this] { logica_->Option1_Click(); });
  }
  check1_ = formulario.Control<QCheckBox>("Check1");
  command1_ = formulario.Control<QPushButton>("Command1");
  command2_ = formulario.Control<QPushButton>("Command2");
  command3_ = formulario.Control<QPushButton>("Command3");
  connect(command1_, &QPushButton::clicked, this, [this] { logica_->Command1_Click(); });
  connect(command2_, &QPushButton::clicked, this, [this] { logica_->Command2_Click(); });
  connect(command3_, &QPushButton::clicked, this, [this] { logica_->Command3_Click(); });
  formulario.OrdenarFoco();
  CrearAccionesDePose();
}

void frmMain::CrearAccionesDePose() {
  auto accion = [this](const char* texto, QKeyCombination tecla, bool guardar) {
    auto* a = new QAction(QString::fromUtf8(texto), this);
    a->setShortcut(QKeySequence(tecla));
    a->setShortcutContext(Qt::WindowShortcut);
    connect(a, &QAction::triggered, this, [this, guardar] { ElegirPose(guardar); });
    addAction(a);
    return a;
  };
  guardarPose_ = accion(panel::kTextoGuardarPose, Qt::CTRL | Qt::Key_S, true);
  cargarPose_ = accion(panel::kTextoCargarPose, Qt::CTRL | Qt::Key_O, false);
  auto ventana = [this](const char* texto, QKeyCombination tecla,
                        void (panel::Principal::*abrir)()) {
    auto* a = new QAction(QString::fromUtf8(texto), this);
    a->setShortcut(QKeySequence(tecla));
    a->setShortcutContext(Qt::WindowShortcut);
    connect(a, &QAction::triggered, this, [this, abrir] { ((*logica_).*abrir)(); });
    addAction(a);
    return a;
  };
  abrirSecuencia_ =
      ventana(panel::kTextoSecuencia, Qt::CTRL | Qt::Key_E, &panel::Principal::AbrirSecuencia);
  abrirCanales_ =
      ventana(panel::kTextoCanales, Qt::CTRL | Qt::Key_L, &panel::Principal::AbrirCanales);
  abrirMando_ = ventana(panel::kTextoMando, Qt::CTRL | Qt::Key_M, &panel::Principal::AbrirMando);
  // The window's own actions are its context menu; the sliders offer none, and the other controls
  // leave a right click to the window.
  setContextMenuPolicy(Qt::ActionsContextMenu);
}

void frmMain::ElegirPose(bool guardar) {
  // The actions are off while the window is busy.
  if (!logica_->Cargado()) return;
  QFileDialog dialogo(
      this, QString::fromUtf8(guardar ? panel::kTituloGuardarPose : panel::kTituloCargarPose),
      carpetaPoses_, QString::fromUtf8(panel::kFiltroPoses));
  dialogo.setAcceptMode(guardar ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  dialogo.setFileMode(guardar ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
  dialogo.setDefaultSuffix(QStringLiteral("json"));
  if (dialogo.exec() != QDialog::Accepted || dialogo.selectedFiles().isEmpty()) return;
  const QString ruta = dialogo.selectedFiles().constFirst();
  carpetaPoses_ = QFileInfo(ruta).absolutePath();
  const std::string nativa = QDir::toNativeSeparators(ruta).toStdString();
  if (guardar) {
    logica_->GuardarPose(nativa);
  } else {
    logica_->CargarPose(nativa);
  }
}

void frmMain::FijarRango(int indice, int minimo, int maximo) {
  // A range that moves the value is the panel's doing, not the user's.
  const QSignalBlocker callado(VS1(indice));
  VS1(indice)->setRange(minimo, maximo);
}

void frmMain::FijarNombreCanal(int indice, const std::string& nombre) {
  const QString texto = ConsejoPlano(nombre);
  VS1(indice)->setToolTip(texto);
  LNum(indice)->setToolTip(texto);
}

void frmMain::FijarValor(int indice, int valor) {
  // Shown, not reported: the panel set it (also while the user holds the thumb, which would
  // report it as a move).
  const QSignalBlocker callado(VS1(indice));
  VS1(indice)->setValue(valor);
}

int frmMain::Posicion(int indice) const {
  // While the thumb is dragged the value itself has not moved yet.
  return VS1(indice)->sliderPosition();
}

void frmMain::FijarTextoValor(int indice, const std::string& texto) {
  Lval(indice)->setText(QString::fromStdString(texto));
}

void frmMain::FijarTextoNumero(int indice, const std::string& texto) {
  LNum(indice)->setText(QString::fromStdString(texto));
}

bool frmMain::Check1Marcado() const {
  return check1_->isChecked();
}

void frmMain::SeleccionarOpcion(int indice) {
  Option1(indice)->setChecked(true);
}

bool frmMain::OpcionSeleccionada(int indice) const {
  return Option1(indice)->isChecked();
}

void frmMain::Mostrar() {
  CentrarEnPantalla(*this);
  show();
}

void frmMain::MostrarDialogoPuerto(panel::DialogoPuerto& dialogo) {
  FrmPuerto ventana(dialogo, this);
  ventana.exec();
}

FrmCanales* frmMain::Canales() const {
  return canales_.data();
}

void frmMain::MostrarCanales(panel::DialogoCanales& dialogo) {
  if (canales_) {
    canales_->raise();
    canales_->activateWindow();
    return;
  }
  auto* ventana = new FrmCanales(dialogo, this);
  canales_ = ventana;
  connect(ventana, &QObject::destroyed, this, [this] { logica_->CanalesCerrados(); });
  ColocarJunto(*ventana);
  ventana->show();
  // The load reads the board with the window already on the screen; the user may close it
  // meanwhile.
  dialogo.Form_Load(*ventana);
}

FrmMando* frmMain::Mando() const {
  return mando_.data();
}

void frmMain::MostrarMando(panel::VentanaMando& ventana) {
  if (mando_) {
    mando_->raise();
    mando_->activateWindow();
    return;
  }
  auto* formulario = new FrmMando(ventana, this);
  mando_ = formulario;
  connect(formulario, &QObject::destroyed, this, [this] { logica_->MandoCerrado(); });
  ColocarJunto(*formulario);
  formulario->show();
  ventana.Form_Load(*formulario);
}

void frmMain::ColocarJunto(QWidget& ventana) const {
  constexpr int kSeparacion = 8;
  const QScreen* pantalla = screen();
  if (pantalla == nullptr) return;
  const auto rectangulo = [](const QRect& r) {
    return panel::Zona{r.x(), r.y(), r.width(), r.height()};
  };
  std::vector<panel::Zona> deslizadores;
  for (const QScrollBar* d : vs1_) {
    deslizadores.push_back(rectangulo(QRect(d->mapToGlobal(QPoint(0, 0)), d->size())));
  }
  // Not shown yet, the window has no frame: it will get one like this window's.
  const QSize marco = ventana.size() + (frameGeometry().size() - geometry().size());
  const panel::Punto lugar =
      panel::LugarJunto(rectangulo(frameGeometry()), deslizadores, marco.width(), marco.height(),
                        rectangulo(pantalla->availableGeometry()), kSeparacion);
  ventana.move(lugar.x, lugar.y);
}

FrmSecuencia* frmMain::Secuencia() const {
  return secuencia_.data();
}

void frmMain::MostrarSecuencia(panel::VentanaSecuencia& ventana) {
  if (secuencia_) {
    secuencia_->raise();
    secuencia_->activateWindow();
    return;
  }
  auto* formulario = new FrmSecuencia(ventana, this);
  secuencia_ = formulario;
  connect(formulario, &QObject::destroyed, this, [this] { logica_->SecuenciaCerrada(); });
  ColocarJunto(*formulario);
  formulario->show();
  ventana.Form_Load(*formulario);
}

void frmMain::closeEvent(QCloseEvent* evento) {
  // Unsaved steps are asked about first; "Cancelar" keeps the program running.
  if (!logica_->QueryUnload()) {
    evento->ignore();
    return;
  }
  logica_->Form_Unload();
  evento->accept();
  emit Cerrado();
}

void frmMain::MostrarOcupado(bool ocupado) {
  if (ocupado) focoAntes_ = QApplication::focusWidget();
  for (QWidget* control :
       std::initializer_list<QWidget*>{command1_, command2_, command3_, option1_[0], option1_[1]}) {
    control->setEnabled(!ocupado);
  }
  guardarPose_->setEnabled(!ocupado);
  cargarPose_->setEnabled(!ocupado);
  if (ocupado) {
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
