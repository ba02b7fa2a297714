#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "panel/vista_secuencia.h"
#include "ui/qt/ventana_hija_qt.h"

class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace ktz::panel {
class VentanaSecuencia;
}

namespace ktz::ui {

// The sequence window on Qt widgets, laid out from the core's table; what it does is
// panel::VentanaSecuencia's. The list of steps edits a step's name and duration as text and its way
// of moving as a pick of two, in place (double click, F2, or a click on the selected row). Ctrl+Z
// takes the last edit back; Escape stops a playback and leaves the window open; the close box asks
// the behaviour first.
class FrmSecuencia : public VentanaHijaQt, public panel::VistaSecuencia {
  Q_OBJECT

 public:
  FrmSecuencia(panel::VentanaSecuencia& logica, QWidget* padre = nullptr);

  QTreeWidget* LstPasos() const { return lista_; }
  QPushButton* Boton(panel::BotonSecuencia boton) const {
    return botones_.at(static_cast<std::size_t>(boton));
  }

  // panel::VistaSecuencia.
  void FijarPasos(const std::vector<panel::FilaPaso>& filas) override;
  void SeleccionarPaso(int fila) override;
  void HabilitarBoton(panel::BotonSecuencia boton, bool habilitado) override;
  void FijarTitulo(const std::string& titulo) override;
  std::optional<std::string> ElegirArchivoAbrir(const std::string& carpeta) override;
  std::optional<std::string> ElegirArchivoGuardar(const std::string& carpeta,
                                                  const std::string& nombre) override;
  panel::Respuesta Preguntar(const std::string& texto) override;
  void Cerrar() override;

 public slots:
  // Escape: stops a playback; the window stays.
  void reject() override;

 protected:
  void PedirCierre() override;

 private:
  void CrearControles();
  void CrearLista();
  // The user ended an in-place edit of a cell.
  void CeldaEditada(QTreeWidgetItem* item, int columna);

  panel::VentanaSecuencia& logica_;
  QTreeWidget* lista_ = nullptr;
  std::array<QPushButton*, panel::kBotonesSecuencia> botones_{};
  bool fijando_ = false;  // the rows or the selection are being set by program
};

}  // namespace ktz::ui
