#include "links/modulo_rs232.h"

#include <algorithm>
#include <exception>
#include <optional>

#include "links/configuracion_linea.h"

namespace ktz::links {

namespace {
constexpr char kRetornoDeCarro = static_cast<char>(protocol::kRetornoDeCarro);
}

ModuloRs232::ModuloRs232(settings::Variables& variables, ControlSerie& puertoSerie,
                         anfitrion::Eventos& eventos)
    : variables_(variables), puerto_(puertoSerie), eventos_(eventos) {}

bool ModuloRs232::EnIntercambio() const {
  return enIntercambio_;
}

void ModuloRs232::EsperaProc() {
  finEspera_ = true;
}

void ModuloRs232::TimeOutProc() {
  variables_.TimeOut = true;
}

std::string ModuloRs232::Dispositivo() const {
  std::string nombre = NombreCom(variables_.Puerto);
  // The device only where the settings name one: otherwise the number says it all.
  const auto dispositivo = puertos_.find(variables_.Puerto);
  if (dispositivo != puertos_.end()) nombre.append(" (").append(dispositivo->second).append(")");
  return nombre;
}

std::string ModuloRs232::Nombre() const {
  std::string nombre = Dispositivo();
  nombre.append(" a ").append(variables_.Baudios.empty() ? "9600" : variables_.Baudios);
  nombre.append(" baudios");
  return nombre;
}

FallaEnlace ModuloRs232::Falla(Motivo motivo, std::string descripcion) const {
  return FallaEnlace{motivo, std::move(descripcion), Dispositivo()};
}

FallaEnlace ModuloRs232::DelPuerto(FallaEnlace falla) const {
  falla.dispositivo = Dispositivo();
  return falla;
}

FallaEnlace ModuloRs232::Fallo(const FallaEnlace& falla) {
  // A port that hung up or was unplugged has been closed under us: it counts as not open from now
  // on, so this is the only failure its loss brings, and later operations find the port closed.
  if (!puerto_.PortOpen() && variables_.PuertoAbierto) {
    Cerrar();
    return Falla(Motivo::Perdida, falla.descripcion);
  }
  return DelPuerto(falla);
}

// The message, or why it cannot be built (an argument outside a byte): nothing is written then.
template <typename F>
Resultado<protocol::Mensaje> ModuloRs232::Construir(F construir) const {
  try {
    return construir();
  } catch (const std::exception& e) {
    return Falla(Motivo::NoConstruible, e.what());
  }
}

Resultado<void> ModuloRs232::Abrir() {
  variables_.PuertoAbierto = false;
  if (variables_.Baudios.empty()) variables_.Baudios = "9600";
  if (puerto_.PortOpen()) {
    if (auto r = puerto_.PortOpen(false); !r) return DelPuerto(r.Falla());
  }
  if (auto r = puerto_.CommPort(variables_.Puerto); !r) return DelPuerto(r.Falla());
  if (auto r = puerto_.Settings(variables_.Baudios + ",N,8,1"); !r) return DelPuerto(r.Falla());
  if (auto r = puerto_.InputLen(0); !r) return DelPuerto(r.Falla());
  if (auto r = puerto_.PortOpen(true); !r) return DelPuerto(r.Falla());
  // A port opened afresh holds nothing of an earlier exchange.
  desfasado_ = false;
  variables_.PuertoAbierto = true;
  return {};
}

void ModuloRs232::Cerrar() {
  variables_.PuertoAbierto = false;
  // Closing is best effort.
  (void)puerto_.PortOpen(false);
}

Resultado<void> ModuloRs232::Escribir(const protocol::Mensaje& mensaje) {
  return puerto_.Output(std::string(mensaje.begin(), mensaje.end()));
}

template <typename F>
Resultado<void> ModuloRs232::Enviar(F construir) {
  if (!variables_.PuertoAbierto) return Falla(Motivo::NoAbierta);
  const auto mensaje = Construir(construir);
  if (!mensaje) return mensaje.Falla();
  if (auto escrito = Escribir(*mensaje); !escrito) return Fallo(escrito.Falla());
  return {};
}

Resultado<void> ModuloRs232::EnviarPosicionServo(int canal, int posicion) {
  return Enviar([&] { return protocol::EnviarPosicionServo(canal, posicion); });
}

Resultado<void> ModuloRs232::EnviarPosicion(const Posiciones& posiciones) {
  return Enviar([&] { return protocol::EnviarPosicion(posiciones); });
}

Resultado<std::uint8_t> ModuloRs232::LeerPosicion(int canal) {
  if (!variables_.PuertoAbierto) return Falla(Motivo::NoAbierta);
  const auto mensaje = Construir([&] { return protocol::LeerPosicion(canal); });
  if (!mensaje) return mensaje.Falla();
  return Intercambiar(*mensaje, kFormaPosicion);
}

Resultado<void> ModuloRs232::EnviarComandoInicio(int canal, int posicion) {
  if (!variables_.PuertoAbierto) return Falla(Motivo::NoAbierta);
  const auto mensaje = Construir([&] { return protocol::EnviarComandoInicio(canal, posicion); });
  if (!mensaje) return mensaje.Falla();
  if (const auto r = Intercambiar(*mensaje, kFormaInicio); !r) return r.Falla();
  return {};
}

Resultado<void> ModuloRs232::EnviarVelocidad(int indiceVelocidad) {
  if (!variables_.PuertoAbierto) return Falla(Motivo::NoAbierta);
  const auto mensaje = Construir([&] { return protocol::EnviarVelocidad(indiceVelocidad); });
  if (!mensaje) return mensaje.Falla();
  if (const auto r = Intercambiar(*mensaje, kFormaVelocidad); !r) return r.Falla();
  return {};
}

// The PWM parameters and the identification travel over USB only.
Resultado<std::uint8_t> ModuloRs232::LeerInicioPWM(int) {
  return Falla(Motivo::NoDisponible);
}

Resultado<std::uint8_t> ModuloRs232::LeerAnchoPWM(int) {
  return Falla(Motivo::NoDisponible);
}

Resultado<void> ModuloRs232::EnviarInicioPWM(int, int) {
  return Falla(Motivo::NoDisponible);
}

Resultado<void> ModuloRs232::EnviarAnchoPWM(int, int) {
  return Falla(Motivo::NoDisponible);
}

Resultado<std::string> ModuloRs232::LeerID() {
  return Falla(Motivo::NoDisponible);
}

int ModuloRs232::BytesPorEnviar() {
  if (!variables_.PuertoAbierto || !puerto_.PortOpen()) return 0;
  // A port that fails here fails the next command too, which says why.
  return CuentaO0(puerto_.OutBufferCount());
}

std::chrono::microseconds ModuloRs232::TiempoEnLinea(std::size_t bytes) const {
  return TiempoEnSerie(variables_.Baudios, bytes);
}

void ModuloRs232::Pausa() {
  // The timer ends the pause; the deadline ends it too when the timer could not be started.
  const auto limite = eventos_.Ahora() + kPausa;
  eventos_.IniciarTemporizador(kPausa, [this] { EsperaProc(); });
  finEspera_ = false;
  anfitrion::EsperarHasta(
      eventos_, [this] { return finEspera_; }, limite);
  eventos_.DetenerTemporizador();
}

bool ModuloRs232::RespuestaCompleta(const Forma& forma) const {
  // The first byte of a position answer is the value, even when it is 13; only a carriage return
  // after it ends the answer.
  return respuesta_.find(kRetornoDeCarro, forma.tomaValor ? 1 : 0) != std::string::npos;
}

// Takes in what the line still brings of the answer that the last exchange gave up on, and drops
// it: through its carriage return, or until the line has been quiet for the time-out (counted from
// the end of that exchange, or from the latest byte). A line that never stops bringing bytes
// without one ends it after two time-outs. The cost falls only on the exchange after one that
// ended early: at most one time-out when the rest never comes (a silent controller), less when
// it does. A failure of the port ends it with that failure.
Resultado<void> ModuloRs232::Resincronizar() {
  desfasado_ = false;
  bool saltarValor = faltaValor_;
  const anfitrion::Instante tope = eventos_.Ahora() + 2 * kTiempoLimite;
  anfitrion::Instante quieto = finDesfasado_;
  std::optional<FallaEnlace> falla;
  const auto hayBytes = [&] {
    const auto n = puerto_.InBufferCount();
    if (!n) falla = n.Falla();
    return !n || *n > 0;
  };
  for (;;) {
    if (hayBytes()) {
      if (falla) return *falla;
      const auto tarde = puerto_.Input();
      if (!tarde) return tarde.Falla();
      quieto = eventos_.Ahora();
      // A position answer's first byte is its value, even when that is 13.
      std::size_t desde = 0;
      if (saltarValor && !tarde->empty()) {
        saltarValor = false;
        desde = 1;
      }
      if (tarde->find(kRetornoDeCarro, desde) != std::string::npos) return {};
    }
    const anfitrion::Instante limite = std::min(quieto + kTiempoLimite, tope);
    if (eventos_.Terminando() || eventos_.Ahora() >= limite) return {};
    anfitrion::EsperarHasta(eventos_, hayBytes, limite);
    if (falla) return *falla;
  }
}

// Writes the command and collects its answer, bounded by the 300 ms time-out. A failure of the
// control stops the timer and ends the exchange with that failure.
Resultado<std::uint8_t> ModuloRs232::Intercambiar(const protocol::Mensaje& mensaje,
                                                  const Forma& forma) {
  // One exchange at a time: a click handled during a wait must not start a second one on the same
  // timer and buffer. Nor does a closing program start one.
  if (enIntercambio_ || eventos_.Terminando()) return Falla(Motivo::Ocupada);
  struct Marca {
    bool& enCurso;
    explicit Marca(bool& b) : enCurso(b) { enCurso = true; }
    ~Marca() { enCurso = false; }
  } marca(enIntercambio_);

  // An exchange that ends without its whole answer leaves the rest to come.
  const auto quedaResto = [&] {
    if (eventos_.Terminando()) return;
    desfasado_ = true;
    faltaValor_ = forma.tomaValor && respuesta_.empty();
    finDesfasado_ = eventos_.Ahora();
  };
  const auto fallar = [&](const FallaEnlace& falla) {
    eventos_.DetenerTemporizador();
    quedaResto();
    return Fallo(falla);
  };
  // The control's first failure; a count that fails ends the wait it is part of.
  std::optional<FallaEnlace> falla;
  const auto cuenta = [&](const Resultado<int>& n) {
    if (!n && !falla) falla = n.Falla();
    return n ? *n : 0;
  };

  respuesta_.clear();
  if (desfasado_) {
    if (auto r = Resincronizar(); !r) return fallar(r.Falla());
    // Closed while the late answer was awaited: nothing more goes out.
    if (eventos_.Terminando()) return Falla(Motivo::Ocupada);
  }
  // Whatever waits already (unsolicited bytes) is not this command's answer.
  if (cuenta(puerto_.InBufferCount()) > 0) {
    if (auto r = puerto_.Input(); !r) return fallar(r.Falla());
  }
  if (falla) return fallar(*falla);
  if (auto r = Escribir(mensaje); !r) return fallar(r.Falla());

  if (forma.pausa) Pausa();

  variables_.TimeOut = false;
  const auto limite = eventos_.Ahora() + kTiempoLimite;
  eventos_.IniciarTemporizador(kTiempoLimite, [this] { TimeOutProc(); });
  // The deadline stands in for a timer that could not be started; a closing program ends the
  // exchange at once, as a time-out.
  const auto expirado = [&] {
    if (variables_.TimeOut) return true;
    if (eventos_.Terminando() || eventos_.Ahora() >= limite) variables_.TimeOut = true;
    return variables_.TimeOut;
  };

  if (forma.esperaBuffers) {
    anfitrion::EsperarHasta(
        eventos_,
        [&] { return expirado() || cuenta(puerto_.OutBufferCount()) <= 0 || falla.has_value(); },
        limite);
    if (falla) return fallar(*falla);
    anfitrion::EsperarHasta(
        eventos_,
        [&] { return expirado() || cuenta(puerto_.InBufferCount()) > 0 || falla.has_value(); },
        limite);
    if (falla) return fallar(*falla);
  }

  // Polling: at least one read, even after a time-out in the waits above.
  for (;;) {
    if (!eventos_.Terminando()) eventos_.ProcesarEventos();
    const auto leido = puerto_.Input();
    if (!leido) return fallar(leido.Falla());
    respuesta_ += *leido;
    if (RespuestaCompleta(forma) || expirado()) break;
    anfitrion::EsperarHasta(
        eventos_,
        [&] { return expirado() || cuenta(puerto_.InBufferCount()) > 0 || falla.has_value(); },
        limite);
    if (falla) return fallar(*falla);
  }
  eventos_.DetenerTemporizador();

  // A complete answer is no time-out, even when the timer fired while it came in.
  if (RespuestaCompleta(forma)) {
    return forma.tomaValor ? static_cast<std::uint8_t>(respuesta_[0]) : std::uint8_t{0};
  }
  quedaResto();
  if (eventos_.Terminando()) return Falla(Motivo::Ocupada);
  return Falla(respuesta_.empty() ? Motivo::SinRespuesta : Motivo::RespuestaIncompleta);
}

}  // namespace ktz::links
