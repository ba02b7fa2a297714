#pragma once

#include <cstdint>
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

namespace ktz::pruebas {

// What a window under test is wired to: one virtual controller that answers on both links, over
// the fake serial control (answers staged on the fake event loop, on a virtual clock) and over the
// in-process HID stack; the settings file in a fresh directory of its own.
class BancoPlaca {
 public:
  BancoPlaca();
  BancoPlaca(const BancoPlaca&) = delete;
  BancoPlaca& operator=(const BancoPlaca&) = delete;

  void EscribirConf(const std::string& contenido);
  bool ExisteConf() const;
  std::string LeerConf() const;
  // The value stored under `clave` of section "Settings", or "<none>".
  std::string ValorConf(const std::string& clave) const;

  // Messages the controller received on one link since message number `desde`, in order.
  std::vector<std::vector<std::uint8_t>> Recibidos(sim::Enlace enlace, std::size_t desde = 0) const;
  std::size_t CantidadRecibidos() const { return placa.registro().Cantidad(); }
  // The letters of the messages received on one link since message number `desde`.
  std::string Letras(sim::Enlace enlace, std::size_t desde = 0) const;

  // Sets the 28 positions the controller reports.
  void FijarPosiciones(const std::vector<int>& posiciones);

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
};

// Distinct positions, one per channel: 10, 11, ... 37.
std::vector<int> PosicionesDistintas(int base = 10);

// `antes`, then the 28 reads of a refresh: "P" 0 to "P" 27.
std::vector<std::vector<std::uint8_t>> Lecturas28(
    std::vector<std::vector<std::uint8_t>> antes = {});

}  // namespace ktz::pruebas
