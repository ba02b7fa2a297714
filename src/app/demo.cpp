#include "app/demo.h"

namespace ktz::app {

namespace {
// The demo may serve for hours; its record of messages only needs to be bounded.
constexpr std::size_t kMensajesConservados = 10'000;

sim::Controlador& ConTraza(sim::Controlador& modelo, std::FILE* traza) {
  modelo.registro().Conservar(kMensajesConservados);
  if (traza != nullptr) {
    modelo.registro().AlAnotar([traza](const sim::MensajeRecibido& mensaje) {
      const std::string linea = LineaDeTraza(mensaje) + "\n";
      std::fputs(linea.c_str(), traza);
      std::fflush(traza);
    });
  }
  return modelo;
}
}  // namespace

std::string LineaDeTraza(const sim::MensajeRecibido& mensaje) {
  std::string linea = mensaje.enlace == sim::Enlace::Usb ? "usb" : "rs232";
  for (std::size_t i = 0; i < mensaje.bytes.size(); ++i) {
    linea += ' ';
    if (i == 0) {
      linea += static_cast<char>(mensaje.bytes[0]);
    } else {
      linea += std::to_string(mensaje.bytes[i]);
    }
  }
  return linea;
}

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
