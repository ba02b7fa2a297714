/*
 * Caps the model's record and the HID stack's kept writes at kMensajesDemo and, given a stream,
 * traces the record to it.
 */
#include "app/demo_placa.h"

#include "sim/registro.h"

namespace ktz::app {

sim::Controlador& PrepararDemo(sim::Controlador& modelo, sim::PlataformaHidVirtual& hid,
                               std::FILE* traza) {
  modelo.registro().Conservar(kMensajesDemo);
  hid.ConservarEscritos(kMensajesDemo);
  if (traza != nullptr) sim::TrazarEn(modelo.registro(), traza);
  return modelo;
}

}  // namespace ktz::app
