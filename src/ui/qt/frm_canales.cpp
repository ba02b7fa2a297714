/*
 * Shows the channels table on Qt edit boxes and hands each button click to panel::DialogoCanales,
 * which reads and writes the cells through the VistaCanales methods here. The constructor finds
 * every box by table name and channel index, tags it with its channel and column, and stores it in
 * cajas_, so a Celda reaches its box by plain indexing. An event filter remembers the last box
 * that took the focus, which CeldaActual still reports after a button has taken it.
 */
#include "ui/qt/frm_canales.h"

#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "panel/disposicion.h"
#include "panel/textos.h"
#include "ui/qt/formulario_qt.h"
#include "ui/qt/geometria.h"

namespace ktz::ui {

namespace {
// The table's names of the edit boxes, in ColumnaCanal order.
constexpr std::array<const char*, 7> kCajas{"TNombre", "TMinimo",    "TMaximo",     "TInicio",
                                            "TAncho",  "TVelocidad", "TAceleracion"};
// The two columns that HabilitarPwm turns on or off together for every channel.
constexpr std::array<panel::ColumnaCanal, 2> kPwm{panel::ColumnaCanal::InicioPwm,
                                                  panel::ColumnaCanal::AnchoPwm};

// Index of a column within a row of cajas_; this relies on ColumnaCanal counting from zero in
// kCajas order.
std::size_t Columna(panel::ColumnaCanal c) {
  return static_cast<std::size_t>(c);
}
}  // namespace

FrmCanales::FrmCanales(panel::DialogoCanales& logica, QWidget* padre)
    : VentanaHijaQt(padre), logica_(logica) {
  CrearControles();
}

void FrmCanales::CrearControles() {
  // Control throws std::out_of_range for a name or index the layout table lacks, so the names
  // below must match it.
  const FormularioQt formulario(*this, panel::FormularioCanales());
  for (int i = 0; i < protocol::kCanales; ++i) {
    const auto k = static_cast<std::size_t>(i);
    for (std::size_t c = 0; c < kCajas.size(); ++c) {
      auto* caja = formulario.Control<QLineEdit>(kCajas[c], i);
      // Where "Tomar posición" puts the position: the box the user was in before the click.
      caja->installEventFilter(this);
      // eventFilter reads these two properties back to know which cell took the focus; widgets
      // without them are skipped there.
      caja->setProperty("ktzCanal", i);
      caja->setProperty("ktzColumna", static_cast<int>(c));
      cajas_[k][c] = caja;
    }
    posicion_[k] = formulario.Control<QLabel>("LPosicion", i);
  }
  // Title controls 7 and 8 get the same tooltip as the PWM boxes.
  titulosPwm_ = {formulario.Control<QLabel>("LTitulo", 7),
                 formulario.Control<QLabel>("LTitulo", 8)};
  tomar_ = formulario.Control<QPushButton>("CmdTomar");
  aceptar_ = formulario.Control<QPushButton>("CmdAceptar");
  cancelar_ = formulario.Control<QPushButton>("CmdCancelar");
  // Only the table's default button answers Enter.
  tomar_->setAutoDefault(false);
  cancelar_->setAutoDefault(false);
  connect(tomar_, &QPushButton::clicked, this, [this] { logica_.TomarPosicion(); });
  connect(aceptar_, &QPushButton::clicked, this, [this] { logica_.Aceptar_Click(); });
  connect(cancelar_, &QPushButton::clicked, this, [this] { logica_.Cancelar_Click(); });
  formulario.OrdenarFoco();
  CentrarEnPantalla(*this);
}

QLineEdit* FrmCanales::Caja(const panel::Celda& celda) const {
  // Both .at calls throw on a bad cell, e.g. canal equal to protocol::kCanales.
  return cajas_.at(static_cast<std::size_t>(celda.canal)).at(Columna(celda.columna));
}

bool FrmCanales::eventFilter(QObject* objeto, QEvent* evento) {
  if (evento->type() == QEvent::FocusIn) {
    const QVariant canal = objeto->property("ktzCanal");
    const QVariant columna = objeto->property("ktzColumna");
    if (canal.isValid() && columna.isValid()) {
      celdaActual_ = panel::Celda{canal.toInt(), static_cast<panel::ColumnaCanal>(columna.toInt())};
    }
  }
  return QDialog::eventFilter(objeto, evento);
}

void FrmCanales::FijarCelda(const panel::Celda& celda, const std::string& texto) {
  Caja(celda)->setText(QString::fromStdString(texto));
}

std::string FrmCanales::TextoCelda(const panel::Celda& celda) const {
  return Caja(celda)->text().toStdString();
}

void FrmCanales::FijarPosicion(int canal, const std::string& texto) {
  LPosicion(canal)->setText(QString::fromStdString(texto));
}

void FrmCanales::HabilitarPwm(bool habilitadas, const std::string& motivo) {
  // The reason goes through ConsejoPlano as it may hold a name out of a file; enabling clears the
  // tooltip.
  const QString consejo = habilitadas ? QString() : ConsejoPlano(motivo);
  for (int i = 0; i < protocol::kCanales; ++i) {
    for (const auto columna : kPwm) {
      QLineEdit* caja = Caja({i, columna});
      caja->setEnabled(habilitadas);
      caja->setToolTip(consejo);
    }
  }
  for (QLabel* titulo : titulosPwm_) titulo->setToolTip(consejo);
}

void FrmCanales::HabilitarCelda(const panel::Celda& celda, bool habilitada) {
  QLineEdit* caja = Caja(celda);
  caja->setEnabled(habilitada);
  caja->setToolTip(habilitada ? QString() : QString::fromUtf8(panel::kMotivoPwmSinLeer));
}

void FrmCanales::SenalarCelda(const panel::Celda& celda) {
  QLineEdit* caja = Caja(celda);
  activateWindow();
  caja->setFocus(Qt::OtherFocusReason);
  caja->selectAll();
  // Set here too, so CeldaActual reports the cell without waiting for the box's focus event.
  celdaActual_ = celda;
}

void FrmCanales::HabilitarBotones(bool habilitados) {
  for (QPushButton* boton : {tomar_, aceptar_, cancelar_}) boton->setEnabled(habilitados);
}

void FrmCanales::Cerrar() {
  CerrarVentana();
}

void FrmCanales::reject() {
  if (!Cerrada()) PedirCierre();
}

// When QueryUnload refuses, nothing happens and the window stays open.
void FrmCanales::PedirCierre() {
  // As "Cancelar", which waits while "Aceptar" runs.
  if (logica_.QueryUnload()) logica_.Cancelar_Click();
}

}  // namespace ktz::ui
