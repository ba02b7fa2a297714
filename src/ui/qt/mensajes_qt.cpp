#include "ui/qt/mensajes_qt.h"

#include <QAbstractSlider>
#include <QApplication>
#include <QMessageBox>
#include <QMouseEvent>
#include <QString>

namespace ktz::ui {

namespace {
QMessageBox::Icon IconoQt(anfitrion::Icono icono) {
  switch (icono) {
    case anfitrion::Icono::Informacion:
      return QMessageBox::Information;
    case anfitrion::Icono::Advertencia:
      return QMessageBox::Warning;
    case anfitrion::Icono::Critico:
      return QMessageBox::Critical;
    case anfitrion::Icono::Ninguno:
      break;
  }
  return QMessageBox::NoIcon;
}

// Ends whatever press the user is still holding: the box will take the release, and a scroll bar
// that never gets it repeats its step under the box for as long as the button stays down.
void TerminarPulsaciones() {
  if (QWidget* agarre = QWidget::mouseGrabber()) agarre->releaseMouse();
  const Qt::MouseButtons pulsados = QApplication::mouseButtons();
  if (pulsados == Qt::NoButton) return;
  for (QWidget* w : QApplication::allWidgets()) {
    auto* deslizador = qobject_cast<QAbstractSlider*>(w);
    if (!deslizador) continue;
    // A slider that holds no press ignores it.
    for (const Qt::MouseButton boton : {Qt::LeftButton, Qt::MiddleButton, Qt::RightButton}) {
      if (!(pulsados & boton)) continue;
      QMouseEvent suelta(QEvent::MouseButtonRelease, QPointF(), QPointF(), boton, Qt::NoButton,
                         Qt::NoModifier);
      QCoreApplication::sendEvent(deslizador, &suelta);
    }
  }
}

}  // namespace

void MensajesQt::Mostrar(const std::string& texto, const std::string& titulo,
                         anfitrion::Icono icono) {
  TerminarPulsaciones();
  QMessageBox caja(
      IconoQt(icono), QString::fromUtf8(titulo.empty() ? kTituloAplicacion : titulo.c_str()),
      QString::fromUtf8(texto.data(), static_cast<qsizetype>(texto.size())), QMessageBox::Ok);
  caja.setWindowModality(Qt::ApplicationModal);
  caja.setTextFormat(Qt::PlainText);
  caja.exec();
}

}  // namespace ktz::ui
