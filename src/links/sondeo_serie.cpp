#include "links/sondeo_serie.h"

#include "protocol/comandos.h"

namespace ktz::links {

namespace {

// Closes the port on every way out; a close that fails leaves nothing to do.
struct CerrarAlSalir {
  ControlSerie& puerto;
  ~CerrarAlSalir() {
    if (puerto.PortOpen()) (void)puerto.PortOpen(false);
  }
};

// What the port holds received; a port that fails counts as holding nothing, and its failure shows
// at the read that follows.
int Recibidos(const ControlSerie& puerto) {
  return CuentaO0(puerto.InBufferCount());
}

// One position read: the answer must be one byte and a carriage return, with nothing after it.
Resultado<Sondeo> Preguntar(ControlSerie& puerto, anfitrion::Eventos& eventos, int canal) {
  const protocol::Mensaje m = protocol::LeerPosicion(canal);
  if (auto escrito = puerto.Output(std::string(m.begin(), m.end())); !escrito) {
    return escrito.Falla();
  }
  anfitrion::EsperarHasta(
      eventos, [&] { return Recibidos(puerto) >= 2; }, eventos.Ahora() + kEsperaRespuestaSondeo);
  const auto hay = puerto.InBufferCount();
  if (!hay) return hay.Falla();
  if (*hay == 0) return Sondeo::Callada;
  // A third byte within the quiet time shows a longer answer or a stream.
  anfitrion::EsperarHasta(
      eventos, [&] { return Recibidos(puerto) > 2; }, eventos.Ahora() + kSilencioTrasRespuesta);
  const auto r = puerto.Input();
  if (!r) return r.Falla();
  if (r->size() != 2 || (*r)[1] != static_cast<char>(protocol::kRetornoDeCarro)) {
    return Sondeo::OtraRespuesta;
  }
  return Sondeo::Placa;
}

}  // namespace

ResultadoSondeo SondearSerie(ControlSerie& puerto, anfitrion::Eventos& eventos, int numero,
                             std::string_view baudios) {
  const auto noAbre = [](const FallaEnlace& falla) {
    return ResultadoSondeo{Sondeo::NoAbre, falla.descripcion};
  };
  if (puerto.PortOpen()) {
    if (auto r = puerto.PortOpen(false); !r) return noAbre(r.Falla());
  }
  if (auto r = puerto.CommPort(static_cast<std::int16_t>(numero)); !r) return noAbre(r.Falla());
  if (auto r = puerto.Settings(std::string(baudios) + ",N,8,1"); !r) return noAbre(r.Falla());
  if (auto r = puerto.InputLen(0); !r) return noAbre(r.Falla());
  if (auto r = puerto.PortOpen(true); !r) return noAbre(r.Falla());
  CerrarAlSalir cierre{puerto};
  anfitrion::EsperarHasta(
      eventos, [&] { return Recibidos(puerto) > 0; }, eventos.Ahora() + kEscuchaSondeo);
  const auto hay = puerto.InBufferCount();
  // The device went away or refused the write: no speed will do better.
  if (!hay) return noAbre(hay.Falla());
  if (*hay > 0) return {Sondeo::Habladora, {}};
  for (int canal = 0; canal < 2; ++canal) {
    const auto s = Preguntar(puerto, eventos, canal);
    if (!s) return noAbre(s.Falla());
    // Silence after a first answer is not the board either.
    if (*s != Sondeo::Placa) return {canal == 0 ? *s : Sondeo::OtraRespuesta, {}};
  }
  return {Sondeo::Placa, {}};
}

}  // namespace ktz::links
