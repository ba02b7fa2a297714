#include "links/sondeo_serie.h"

#include <exception>

#include "protocol/comandos.h"

namespace ktz::links {

namespace {

// Closes the port on every way out; a close that fails leaves nothing to do.
struct CerrarAlSalir {
  ControlSerie& puerto;
  ~CerrarAlSalir() {
    try {
      if (puerto.PortOpen()) puerto.PortOpen(false);
    } catch (const std::exception&) {
    }
  }
};

// One position read: the answer must be one byte and a carriage return, with nothing after it.
Sondeo Preguntar(ControlSerie& puerto, anfitrion::Eventos& eventos, int canal) {
  const protocol::Mensaje m = protocol::LeerPosicion(canal);
  puerto.Output(std::string(m.begin(), m.end()));
  anfitrion::EsperarHasta(
      eventos, [&] { return puerto.InBufferCount() >= 2; },
      eventos.Ahora() + kEsperaRespuestaSondeo);
  if (puerto.InBufferCount() == 0) return Sondeo::Callada;
  // A third byte within the quiet time shows a longer answer or a stream.
  anfitrion::EsperarHasta(
      eventos, [&] { return puerto.InBufferCount() > 2; },
      eventos.Ahora() + kSilencioTrasRespuesta);
  const std::string r = puerto.Input();
  if (r.size() != 2 || r[1] != static_cast<char>(protocol::kRetornoDeCarro)) {
    return Sondeo::OtraRespuesta;
  }
  return Sondeo::Placa;
}

}  // namespace

ResultadoSondeo SondearSerie(ControlSerie& puerto, anfitrion::Eventos& eventos, int numero,
                             std::string_view baudios) {
  try {
    if (puerto.PortOpen()) puerto.PortOpen(false);
    puerto.CommPort(static_cast<std::int16_t>(numero));
    puerto.Settings(std::string(baudios) + ",N,8,1");
    puerto.InputLen(0);
    puerto.PortOpen(true);
  } catch (const std::exception& e) {
    return {Sondeo::NoAbre, e.what()};
  }
  CerrarAlSalir cierre{puerto};
  try {
    anfitrion::EsperarHasta(
        eventos, [&] { return puerto.InBufferCount() > 0; }, eventos.Ahora() + kEscuchaSondeo);
    if (puerto.InBufferCount() > 0) return {Sondeo::Habladora, {}};
    for (int canal = 0; canal < 2; ++canal) {
      const Sondeo s = Preguntar(puerto, eventos, canal);
      // Silence after a first answer is not the board either.
      if (s != Sondeo::Placa) return {canal == 0 ? s : Sondeo::OtraRespuesta, {}};
    }
    return {Sondeo::Placa, {}};
  } catch (const std::exception& e) {
    // The device went away or refused the write: no speed will do better.
    return {Sondeo::NoAbre, e.what()};
  }
}

}  // namespace ktz::links
