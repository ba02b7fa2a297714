#include "sim/demo_en_proceso.h"

#include "sim/demo_placa.h"

namespace ktz::sim {

// The observer is in place before either link can deliver a message.
DemoEnProceso::DemoEnProceso(std::function<void()> despertar, std::FILE* traza)
    : serie_(PrepararDemo(modelo_, hid_, traza), std::move(despertar)) {
  hid_.AgregarControlador(modelo_);
}

}  // namespace ktz::sim
