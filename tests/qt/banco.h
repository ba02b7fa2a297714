#pragma once

#include <memory>
#include <string>
#include <vector>

#include "apoyo/directorio_temporal.h"
#include "dobles/control_serie_falso.h"
#include "dobles/eventos_falsos.h"
#include "settings/funciones.h"
#include "settings/variables.h"
#include "sim/analizador_serie.h"
#include "sim/controlador.h"
#include "sim/hid_virtual.h"
#include "ui/qt/frm_main.h"

namespace ktz::pruebas {

// The panel on a virtual clock, wired to one virtual controller that answers on both links: over
// the fake serial control (answers staged on the fake event loop) and over the in-process HID
// stack. The settings file lives in a fresh directory of its own.
class Banco {
 public:
  Banco();
  ~Banco();

  void EscribirConf(const std::string& contenido);
  bool ExisteConf() const;
  std::string LeerConf() const;
  // The value stored under `clave` of section "Settings", or "<none>".
  std::string ValorConf(const std::string& clave) const;

  // Builds the main window and runs its start sequence.
  void Cargar();
  ui::frmMain& Ventana() { return *ventana_; }

  // Messages the controller received on one link, and every message, in order.
  std::vector<std::vector<std::uint8_t>> Recibidos(sim::Enlace enlace) const;
  std::size_t CantidadRecibidos() const { return placa.registro().Cantidad(); }
  // The letters of the messages received on one link since message number `desde`.
  std::string Letras(sim::Enlace enlace, std::size_t desde = 0) const;

  // Sets the 28 positions the controller reports.
  void FijarPosiciones(const std::vector<int>& posiciones);
  std::vector<int> ValoresDeslizadores() const;

  prueba::DirectorioTemporal carpeta;
  dobles::EventosFalsos eventos;
  dobles::MensajesGrabados mensajes;
  dobles::ControlSerieFalso serie{eventos};
  sim::Controlador placa;
  sim::PlataformaHidVirtual hid;
  sim::PlataformaHidVirtual::Id idPlaca;
  settings::Variables variables;
  std::unique_ptr<settings::Funciones> funciones;

 private:
  sim::AnalizadorSerie analizador_;
  std::unique_ptr<ui::frmMain> ventana_;
};

// Distinct positions, one per channel: 10, 11, ... 37.
std::vector<int> PosicionesDistintas(int base = 10);

// `antes`, then the 28 reads of a refresh: "P" 0 to "P" 27.
std::vector<std::vector<std::uint8_t>> Lecturas28(
    std::vector<std::vector<std::uint8_t>> antes = {});

}  // namespace ktz::pruebas
