#include "ui/qt/mensajes_qt.h"

#include <QMessageBox>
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
}  // namespace

void MensajesQt::Mostrar(const std::string& texto, const std::string& titulo,
                         anfitrion::Icono icono) {
  QMessageBox caja(
      IconoQt(icono), QString::fromUtf8(titulo.empty() ? kTituloAplicacion : titulo.c_str()),
      QString::fromUtf8(texto.data(), static_cast<qsizetype>(texto.size())), QMessageBox::Ok);
  caja.setWindowModality(Qt::ApplicationModal);
  caja.setTextFormat(Qt::PlainText);
  caja.exec();
}

}  // namespace ktz::ui
