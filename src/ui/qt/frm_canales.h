#pragma once

#include <array>
#include <optional>

#include "panel/dialogo_canales.h"
#include "panel/vista_canales.h"
#include "protocol/comandos.h"
#include "ui/qt/ventana_hija_qt.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace ktz::ui {

// The channels window on Qt widgets, laid out from the core's table; what it does is
// panel::DialogoCanales's. Enter presses "Aceptar"; Escape and the close box act as "Cancelar".
class FrmCanales : public VentanaHijaQt, public panel::VistaCanales {
  Q_OBJECT

 public:
  FrmCanales(panel::DialogoCanales& logica, QWidget* padre = nullptr);

  QLineEdit* Caja(const panel::Celda& celda) const;
  QLabel* LPosicion(int canal) const { return posicion_[static_cast<std::size_t>(canal)]; }
  QPushButton* CmdTomar() const { return tomar_; }
  QPushButton* CmdAceptar() const { return aceptar_; }
  QPushButton* CmdCancelar() const { return cancelar_; }

  // panel::VistaCanales.
  void FijarCelda(const panel::Celda& celda, const std::string& texto) override;
  std::string TextoCelda(const panel::Celda& celda) const override;
  void FijarPosicion(int canal, const std::string& texto) override;
  void HabilitarPwm(bool habilitadas, const std::string& motivo) override;
  void HabilitarCelda(const panel::Celda& celda, bool habilitada) override;
  std::optional<panel::Celda> CeldaActual() const override { return celdaActual_; }
  void SenalarCelda(const panel::Celda& celda) override;
  void HabilitarBotones(bool habilitados) override;
  void Cerrar() override;

 public slots:
  // Escape.
  void reject() override;

 protected:
  void PedirCierre() override;
  bool eventFilter(QObject* objeto, QEvent* evento) override;

 private:
  void CrearControles();

  panel::DialogoCanales& logica_;
  // One edit box per channel and editable column (ColumnaCanal order).
  std::array<std::array<QLineEdit*, 7>, protocol::kCanales> cajas_{};
  std::array<QLabel*, protocol::kCanales> posicion_{};
  std::array<QLabel*, 2> titulosPwm_{};
  QPushButton* tomar_ = nullptr;
  QPushButton* aceptar_ = nullptr;
  QPushButton* cancelar_ = nullptr;
  std::optional<panel::Celda> celdaActual_;
};

}  // namespace ktz::ui
