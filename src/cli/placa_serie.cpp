/*
 * Wraps a ModuloRs232 link as a Placa for the command line. Each call forwards to link_, then
 * SinMensaje takes whatever message the link left in mensajes_ and keeps it as falla_, so any
 * message means failure. The link gets this object as its Deslizadores and reads the positions to
 * send back through Valor. variables_ holds the mode, port number and baud text the link reads.
 * Only TiempoEnLinea and Nombre work without the link.
 */
#include "cli/placa_serie.h"

#include <charconv>
#include <exception>

namespace ktz::cli {

PlacaSerie::PlacaSerie(links::ControlSerie& puertoSerie, anfitrion::Eventos& eventos, int puerto,
                       const std::string& baudios, std::string nombre)
    : puerto_(puertoSerie),
      link_(variables_, puertoSerie, eventos, mensajes_, *this),
      nombre_(std::move(nombre)) {
  variables_.Modo = 0;
  variables_.Puerto = static_cast<std::int16_t>(puerto);
  variables_.Baudios = baudios;
}

PlacaSerie::~PlacaSerie() {
  // Runs while variables_ and mensajes_, which the link refers to, are still alive: members are
  // destroyed only after this body.
  link_.CerrarPuerto();
}

std::string PlacaSerie::Nombre() const {
  // An empty baud text is shown as 9600, the same fallback TiempoEnLinea uses.
  return nombre_ + " a " + (variables_.Baudios.empty() ? "9600" : variables_.Baudios) + " baudios";
}

int PlacaSerie::Valor(int indice) const {
  // at() throws std::out_of_range for an index outside 0 to kCanales - 1.
  return posiciones_.at(static_cast<std::size_t>(indice));
}

bool PlacaSerie::SinMensaje() {
  const auto texto = mensajes_.Tomar();
  if (!texto) return true;
  falla_ = Detalle(*texto);
  return false;
}

bool PlacaSerie::Abrir() {
  variables_.PuertoAbierto = link_.AbrirPuerto(true);
  // The link's own message is checked first, so its reason wins over the generic one below.
  if (!SinMensaje()) return false;
  if (!variables_.PuertoAbierto) {
    falla_ = "el puerto no se pudo abrir";
    return false;
  }
  return true;
}

std::optional<std::uint8_t> PlacaSerie::LeerPosicion(int canal) {
  bool leida = false;
  const std::uint8_t valor = link_.LeerPosicion(canal, false, &leida);
  if (!SinMensaje()) return std::nullopt;
  if (leida) return valor;
  // The value byte comes first: one that came without its carriage return is an unfinished
  // answer; a 0 there is no different from no answer at all.
  falla_ = valor != 0 ? "la respuesta de la controladora llegó incompleta (sin retorno de carro)"
                      : "la controladora no respondió a tiempo";
  return std::nullopt;
}

bool PlacaSerie::EnviarPosicionServo(int canal, int posicion) {
  link_.EnviarPosicionServo(canal, posicion);
  return SinMensaje();
}

bool PlacaSerie::EnviarPosicion(const std::array<std::uint8_t, kCanales>& posiciones) {
  // Stored first: the link takes the values to send from Valor, which reads posiciones_.
  posiciones_ = posiciones;
  link_.EnviarPosicion();
  return SinMensaje();
}

bool PlacaSerie::EnviarComandoInicio(int canal, int posicion) {
  link_.EnviarComandoInicio(canal, posicion);
  return SinMensaje();
}

bool PlacaSerie::EnviarVelocidad(int indiceVelocidad) {
  link_.EnviarVelocidad(indiceVelocidad);
  return SinMensaje();
}

int PlacaSerie::BytesPorEnviar() {
  try {
    // A closed port has nothing queued. An exception from the serial control becomes falla_ and
    // counts as 0.
    return puerto_.PortOpen() ? puerto_.OutBufferCount() : 0;
  } catch (const std::exception& e) {
    falla_ = Detalle(e.what());
    return 0;
  }
}

std::chrono::microseconds PlacaSerie::TiempoEnLinea(std::size_t bytes) const {
  // 8 data bits, a start and a stop bit each.
  long long baudios = 0;
  const auto& texto = variables_.Baudios;
  // On text that is not a number, from_chars leaves baudios at 0, which the next line turns into
  // 9600.
  std::from_chars(texto.data(), texto.data() + texto.size(), baudios);
  if (baudios <= 0) baudios = 9600;
  // Rounded up. For 17 bytes at 9600 baud: (170,000,000 + 9,599) / 9,600 gives 17,709 µs.
  return std::chrono::microseconds((static_cast<long long>(bytes) * 10 * 1'000'000 + baudios - 1) /
                                   baudios);
}

}  // namespace ktz::cli
