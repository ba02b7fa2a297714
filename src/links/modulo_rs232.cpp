#include "links/modulo_rs232.h"

#include <algorithm>
#include <array>
#include <exception>

#include "anfitrion/falla.h"

namespace ktz::links {

namespace {
constexpr char kRetornoDeCarro = static_cast<char>(protocol::kRetornoDeCarro);
}

const ModuloRs232::Forma ModuloRs232::kFormaPosicion{
    true, true, true, "Error de Time Out... Leer posicion", "... Leer posicion"};
const ModuloRs232::Forma ModuloRs232::kFormaInicio{false, true, false,
                                                   "Error de Time Out en el comando de inicio",
                                                   "... Enviar comando de inicio"};
const ModuloRs232::Forma ModuloRs232::kFormaVelocidad{
    false, false, false, "Error de Time Out enviando la velocidad al puerto serie",
    "... Enviando velocidad de inicio"};

ModuloRs232::ModuloRs232(settings::Variables& variables, ControlSerie& puertoSerie,
                         anfitrion::Eventos& eventos, anfitrion::Mensajes& mensajes,
                         const Deslizadores& deslizadores)
    : variables_(variables),
      puerto_(puertoSerie),
      eventos_(eventos),
      mensajes_(mensajes),
      deslizadores_(deslizadores) {}

bool ModuloRs232::EnIntercambio() const {
  return enIntercambio_;
}

void ModuloRs232::EsperaProc() {
  finEspera_ = true;
}

void ModuloRs232::TimeOutProc() {
  variables_.TimeOut = true;
}

void ModuloRs232::MostrarError(const std::string& texto) {
  mensajes_.Mostrar(texto, anfitrion::kTituloError, anfitrion::Icono::Informacion);
}

void ModuloRs232::Fallo(const std::exception& falla, const char* sufijo) {
  // A port that hung up or was unplugged has been closed under us: it counts as not open from now
  // on, so this is the only message its loss brings, and later operations stay silent.
  bool perdido = false;
  try {
    perdido = !puerto_.PortOpen();
  } catch (const std::exception&) {
    perdido = true;
  }
  if (perdido && variables_.PuertoAbierto) {
    CerrarPuerto();
    variables_.PuertoAbierto = false;
  }
  MostrarError(std::string(falla.what()) + sufijo);
}

bool ModuloRs232::AbrirPuerto(bool mostrarMensaje) {
  try {
    if (puerto_.PortOpen()) puerto_.PortOpen(false);
    puerto_.CommPort(variables_.Puerto);
    if (variables_.Baudios.empty()) variables_.Baudios = "9600";
    puerto_.Settings(variables_.Baudios + ",N,8,1");
    puerto_.InputLen(0);
    puerto_.PortOpen(true);
    // A port opened afresh holds nothing of an earlier exchange.
    desfasado_ = false;
    return true;
  } catch (const std::exception& e) {
    if (mostrarMensaje) MostrarError(std::string(e.what()) + "... Abrir puerto");
    return false;
  }
}

void ModuloRs232::CerrarPuerto() {
  try {
    puerto_.PortOpen(false);
  } catch (const std::exception&) {
    // Closing is best effort; nothing is shown.
  }
}

bool ModuloRs232::PuedeEnviar() const {
  return variables_.Modo == 0 && variables_.PuertoAbierto;
}

void ModuloRs232::Escribir(const protocol::Mensaje& mensaje) {
  puerto_.Output(std::string(mensaje.begin(), mensaje.end()));
}

void ModuloRs232::EnviarPosicionServo(int canal, int posicion) {
  if (!PuedeEnviar()) return;
  try {
    Escribir(protocol::EnviarPosicionServo(canal, posicion));
  } catch (const std::exception& e) {
    Fallo(e, "... Enviar posicion Servo");
  }
}

void ModuloRs232::EnviarPosicion() {
  if (!PuedeEnviar()) return;
  try {
    std::array<int, protocol::kCanales> posiciones{};
    for (int i = 0; i < protocol::kCanales; ++i) posiciones[i] = deslizadores_.Valor(i);
    Escribir(protocol::EnviarPosicion(posiciones));
  } catch (const std::exception& e) {
    Fallo(e, "... Enviar posicion");
  }
}

std::uint8_t ModuloRs232::LeerPosicion(int canal, bool mostrarTimeOut, bool* leida) {
  if (leida) *leida = false;
  if (!variables_.PuertoAbierto) return 0;
  std::uint8_t valor = 0;
  try {
    const bool completa =
        Intercambiar(protocol::LeerPosicion(canal), kFormaPosicion, mostrarTimeOut, valor);
    if (leida) *leida = completa;
  } catch (const std::exception& e) {
    Fallo(e, kFormaPosicion.sufijoFalla);
  }
  return valor;
}

void ModuloRs232::EnviarComandoInicio(int canal, int posicion) {
  if (!PuedeEnviar()) return;
  try {
    std::uint8_t ignorado = 0;
    Intercambiar(protocol::EnviarComandoInicio(canal, posicion), kFormaInicio, true, ignorado);
  } catch (const std::exception& e) {
    Fallo(e, kFormaInicio.sufijoFalla);
  }
}

void ModuloRs232::EnviarVelocidad(int indiceVelocidad) {
  if (!PuedeEnviar()) return;
  try {
    std::uint8_t ignorado = 0;
    Intercambiar(protocol::EnviarVelocidad(indiceVelocidad), kFormaVelocidad, true, ignorado);
  } catch (const std::exception& e) {
    Fallo(e, kFormaVelocidad.sufijoFalla);
  }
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
// it does.
void ModuloRs232::Resincronizar() {
  desfasado_ = false;
  bool saltarValor = faltaValor_;
  const anfitrion::Instante tope = eventos_.Ahora() + 2 * kTiempoLimite;
  anfitrion::Instante quieto = finDesfasado_;
  for (;;) {
    if (puerto_.InBufferCount() > 0) {
      const std::string tarde = puerto_.Input();
      quieto = eventos_.Ahora();
      // A position answer's first byte is its value, even when that is 13.
      std::size_t desde = 0;
      if (saltarValor && !tarde.empty()) {
        saltarValor = false;
        desde = 1;
      }
      if (tarde.find(kRetornoDeCarro, desde) != std::string::npos) return;
    }
    const anfitrion::Instante limite = std::min(quieto + kTiempoLimite, tope);
    if (eventos_.Terminando() || eventos_.Ahora() >= limite) return;
    anfitrion::EsperarHasta(
        eventos_, [this] { return puerto_.InBufferCount() > 0; }, limite);
  }
}

// Writes the command and collects its answer, bounded by the 300 ms time-out. `valor` gets the
// answer's first byte as soon as it comes; a failure stops the timer and propagates. True when the
// answer came whole.
bool ModuloRs232::Intercambiar(const protocol::Mensaje& mensaje, const Forma& forma,
                               bool mostrarTimeOut, std::uint8_t& valor) {
  // One exchange at a time: a click handled during a wait must not start a second one on the same
  // timer and buffer. Nor does a closing program start one.
  if (enIntercambio_ || eventos_.Terminando()) return false;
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

  respuesta_.clear();
  try {
    if (desfasado_) {
      Resincronizar();
      // Closed while the late answer was awaited: nothing more goes out.
      if (eventos_.Terminando()) return false;
    }
    // Whatever waits already (unsolicited bytes) is not this command's answer.
    if (puerto_.InBufferCount() > 0) puerto_.Input();
    Escribir(mensaje);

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
          eventos_, [&] { return expirado() || puerto_.OutBufferCount() <= 0; }, limite);
      anfitrion::EsperarHasta(
          eventos_, [&] { return expirado() || puerto_.InBufferCount() > 0; }, limite);
    }

    // Polling: at least one read, even after a time-out in the waits above.
    for (;;) {
      if (!eventos_.Terminando()) eventos_.ProcesarEventos();
      respuesta_ += puerto_.Input();
      if (forma.tomaValor && !respuesta_.empty()) valor = static_cast<std::uint8_t>(respuesta_[0]);
      if (RespuestaCompleta(forma) || expirado()) break;
      anfitrion::EsperarHasta(
          eventos_, [&] { return expirado() || puerto_.InBufferCount() > 0; }, limite);
    }
    eventos_.DetenerTemporizador();
  } catch (...) {
    eventos_.DetenerTemporizador();
    quedaResto();
    throw;
  }

  // A complete answer is no time-out, even when the timer fired while it came in.
  const bool completa = RespuestaCompleta(forma);
  if (!completa) quedaResto();
  if (!completa && variables_.TimeOut && !eventos_.Terminando()) {
    if (!forma.tomaValor || mostrarTimeOut) MostrarError(forma.textoTimeOut);
  }
  return completa;
}

}  // namespace ktz::links
