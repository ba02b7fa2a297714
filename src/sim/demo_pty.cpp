#include "sim/demo_pty.h"

#include "sim/demo_placa.h"

namespace ktz::sim {

// The observer is in place before either transport can deliver a message.
DemoPty::DemoPty(std::FILE* traza) : serie_(PrepararDemo(modelo_, hid_, traza)) {
  hid_.AgregarControlador(modelo_);
}

links::MapaPuertos DemoPty::Puertos() const {
  links::MapaPuertos puertos;
  for (int n = 1; n <= links::kPuertosSerie; ++n) puertos[n] = serie_.RutaEsclavo();
  return puertos;
}

}  // namespace ktz::sim
