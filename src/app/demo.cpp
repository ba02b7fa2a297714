#include "app/demo.h"

namespace ktz::app {

namespace {
// The demo may serve for hours; its record of messages only needs to be bounded.
constexpr std::size_t kMensajesConservados = 10'000;

sim::Controlador& ConTraza(sim::Controlador& modelo, std::FILE* traza) {
  modelo.registro().Conservar(kMensajesConservados);
  if (traza != nullptr) sim::TrazarEn(modelo.registro(), traza);
  return modelo;
}
}  // namespace

// The observer is in place before either transport can deliver a message.
ControladoraDemo::ControladoraDemo(std::FILE* traza) : serie_(ConTraza(modelo_, traza)) {
  hid_.AgregarControlador(modelo_);
}

links::MapaPuertos ControladoraDemo::Puertos() const {
  links::MapaPuertos puertos;
  for (int n = 1; n <= links::kPuertosSerie; ++n) puertos[n] = serie_.RutaEsclavo();
  return puertos;
}

}  // namespace ktz::app
