/*
 * Declares the controllers window as both a Qt child window and the panel::VistaMando that
 * panel::VentanaMando drives, with accessors for the widgets the constructor finds by name in the
 * layout table.
 */
#pragma once

#include "panel/ventana_mando.h"
#include "panel/vista_mando.h"
#include "ui/qt/ventana_hija_qt.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QTreeWidget;

namespace ktz::ui {

// The game controllers' window on Qt widgets, laid out from the core's table; what it does is
// panel::VentanaMando's. Escape and the close box act as "Cerrar".
class FrmMando : public VentanaHijaQt, public panel::VistaMando {
  Q_OBJECT

 public:
  // Finds, sets up and connects every control at once.
  FrmMando(panel::VentanaMando& logica, QWidget* padre = nullptr);

  QTreeWidget* LstMandos() const { return mandos_; }
  QTreeWidget* LstAsignaciones() const { return asignaciones_; }
  QComboBox* CboCanal() const { return canal_; }
  QCheckBox* ChkInvertido() const { return invertido_; }
  QPushButton* CmdAprender() const { return aprender_; }
  QPushButton* CmdQuitar() const { return quitar_; }
  QLabel* LEstado() const { return estado_; }

  // panel::VistaMando.
  void FijarMandos(const std::vector<std::string>& lineas) override;
  void FijarAsignaciones(const std::vector<std::string>& lineas) override;
  // Row index in the assignments list, or none when no row is selected.
  std::optional<int> AsignacionElegida() const override;
  void FijarCanales(const std::vector<std::string>& nombres) override;
  // Zero when the channel list is empty.
  int CanalElegido() const override;
  void ElegirCanal(int canal) override;
  bool InvertidoMarcado() const override;
  void FijarEstado(const std::string& texto) override;
  void FijarTextoAprender(const std::string& texto) override;
  void Cerrar() override;

 public slots:
  // Escape; ignored once the window is closed.
  void reject() override;

 protected:
  void PedirCierre() override;

 private:
  // Not owned: it must outlive this window, since button clicks and closing call it.
  panel::VentanaMando& logica_;
  // Null only until the constructor fills them from the layout table.
  QTreeWidget* mandos_ = nullptr;
  QTreeWidget* asignaciones_ = nullptr;
  QComboBox* canal_ = nullptr;
  QCheckBox* invertido_ = nullptr;
  QPushButton* aprender_ = nullptr;
  QPushButton* quitar_ = nullptr;
  QPushButton* cerrar_ = nullptr;
  QLabel* estado_ = nullptr;
};

}  // namespace ktz::ui
