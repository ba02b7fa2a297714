#include "app/demo.h"

#include "app/demo_placa.h"

namespace ktz::app {

// The observer is in place before either transport can deliver a message.
ControladoraDemo::ControladoraDemo(std::FILE* traza) : serie_(PrepararDemo(modelo_, hid_, traza)) {
  hid_.AgregarControlador(modelo_);
}

links::MapaPuertos ControladoraDemo::Puertos() const {
  links::MapaPuertos puertos;
  for (int n = 1; n <= links::kPuertosSerie; ++n) puertos[n] = serie_.RutaEsclavo();
  return puertos;
}

}  // namespace ktz::app
