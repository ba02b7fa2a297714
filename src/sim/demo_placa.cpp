/*
 * Bounds the board's message log and its HID write log to kMensajesDemo entries, and attaches
 * tracing when given a stream.
 */
#include "sim/demo_placa.h"

#include "sim/registro.h"

namespace ktz::sim {

Controlador& PrepararDemo(Controlador& modelo, PlataformaHidVirtual& hid, std::FILE* traza) {
  modelo.registro().Conservar(kMensajesDemo);
  hid.ConservarEscritos(kMensajesDemo);
  if (traza != nullptr) TrazarEn(modelo.registro(), traza);
  return modelo;
}

}  // namespace ktz::sim
