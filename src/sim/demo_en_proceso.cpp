#include "sim/demo_en_proceso.h"

namespace ktz::sim {

namespace {
// The demo may serve for hours; its record of messages only needs to be bounded.
constexpr std::size_t kMensajesConservados = 10'000;

sim::Controlador& Preparado(sim::Controlador& modelo, std::FILE* traza) {
  modelo.registro().Conservar(kMensajesConservados);
  if (traza != nullptr) sim::TrazarEn(modelo.registro(), traza);
  return modelo;
}
}  // namespace

// The observer is in place before either link can deliver a message.
DemoEnProceso::DemoEnProceso(std::function<void()> despertar, std::FILE* traza)
    : serie_(Preparado(modelo_, traza), std::move(despertar)) {
  hid_.AgregarControlador(modelo_);
}

}  // namespace ktz::sim
