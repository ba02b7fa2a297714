/*
 * Gives the controller a serial-port interface inside the same process. Output cuts written bytes
 * into messages with AnalizadorSerie and hands each one to the controller. It queues every answer
 * piece in porLlegar_ at its due time. Each call that reads state first runs Entregar, which moves
 * due pieces into recibidos_ and, once the drop time passes, marks the line gone. When an answer
 * carries a pause, Avisar starts one thread that calls despertar as pieces fall due. One mutex
 * guards the queues and flags.
 */
#include "sim/serie_en_proceso.h"

#include <algorithm>
#include <span>

#include "sim/controlador.h"

namespace ktz::sim {

namespace {
// Valid port numbers are 1 to 255.
constexpr int kPuertoMaximo = 255;
// As on the pseudo-terminal: the last answer before the board drops the line can still be read.
constexpr auto kGraciaAntesDeColgar = std::chrono::milliseconds(200);
constexpr const char* kSinDispositivo = "El dispositivo no está conectado";
using links::FallaSerie;
using links::Motivo;
using links::Resultado;
}  // namespace

SerieEnProceso::SerieEnProceso(Controlador& controlador, std::function<void()> despertar)
    : controlador_(controlador), despertar_(std::move(despertar)) {}

// Setting detener_ and notifying lets the avisador loop exit, so the join returns.
SerieEnProceso::~SerieEnProceso() {
  {
    std::lock_guard lock(mutex_);
    detener_ = true;
  }
  cambio_.notify_all();
  if (avisador_.joinable()) avisador_.join();
}

Resultado<void> SerieEnProceso::CommPort(std::int16_t puerto) {
  // The number cannot change while the port is open.
  if (PortOpen()) return FallaSerie(Motivo::Sistema, "El puerto ya está abierto");
  if (puerto < 1 || puerto > kPuertoMaximo) {
    return FallaSerie(Motivo::Configuracion, "Número de puerto no válido");
  }
  numero_ = puerto;
  return {};
}

Resultado<void> SerieEnProceso::Settings(const std::string& configuracion) {
  auto linea = links::LeerConfiguracionLinea(configuracion);
  if (!linea) return linea.Falla();
  linea_ = *linea;
  return {};
}

Resultado<void> SerieEnProceso::InputLen(int longitud) {
  if (longitud < 0) return FallaSerie(Motivo::Sistema, "Valor de propiedad no válido");
  longitudLectura_ = longitud;
  return {};
}

bool SerieEnProceso::PortOpen() const {
  std::lock_guard lock(mutex_);
  // Even a plain query moves due answers in and may notice the drop.
  Entregar(Reloj::now());
  return abierto_;
}

Resultado<void> SerieEnProceso::PortOpen(bool abrir) {
  std::lock_guard lock(mutex_);
  Entregar(Reloj::now());
  if (!abrir) {
    // Pending answers stay queued; Entregar discards them as they fall due while closed, and
    // reopening clears the rest.
    abierto_ = false;
    return {};
  }
  if (abierto_) return FallaSerie(Motivo::Sistema, "El puerto ya está abierto");
  if (numero_ < 1) return FallaSerie(Motivo::Configuracion, "Número de puerto no válido");
  // Nothing here resets caido_, so after a drop every open fails this way.
  if (caido_) return FallaSerie(Motivo::NoEncontrada, kSinDispositivo);
  // A port starts empty, and so does the board's view of the line.
  recibidos_.clear();
  porLlegar_.clear();
  // A fresh analyzer discards any half message left from before.
  analizador_ = AnalizadorSerie();
  abierto_ = true;
  return {};
}

// Takes no lock; every caller already holds mutex_.
std::optional<links::FallaEnlace> SerieEnProceso::Cerrado() const {
  if (abierto_) return std::nullopt;
  if (caido_) return FallaSerie(Motivo::Perdida, kSinDispositivo);
  return FallaSerie(Motivo::NoAbierta, "El puerto está cerrado");
}

void SerieEnProceso::Entregar(Reloj::time_point ahora) const {
  // With pieces due at T and T+50ms, a call at T+10ms delivers only the first.
  while (!porLlegar_.empty() && porLlegar_.front().cuando <= ahora) {
    if (abierto_) recibidos_ += porLlegar_.front().bytes;
    porLlegar_.pop_front();
  }
  // The !caido_ test makes the clearing happen only once.
  if (caida_ && ahora >= *caida_ && !caido_) {
    // The line is gone: what was received goes with the port.
    caido_ = true;
    abierto_ = false;
    recibidos_.clear();
    porLlegar_.clear();
  }
}

Resultado<void> SerieEnProceso::Output(const std::string& bytes) {
  std::vector<std::vector<std::uint8_t>> mensajes;
  {
    std::lock_guard lock(mutex_);
    Entregar(Reloj::now());
    if (auto cerrado = Cerrado()) return *cerrado;
    // Once a drop is scheduled, writes succeed but are ignored, so no new answers join the queue.
    if (caida_) return {};  // the board no longer listens
    const auto* datos = reinterpret_cast<const std::uint8_t*>(bytes.data());
    mensajes = analizador_.Agregar(std::span(datos, bytes.size()));
  }
  // The lock is released around AtenderSerie, so the controller runs without holding mutex_.
  bool tarde = false;
  for (const auto& mensaje : mensajes) {
    const RespuestaSerie r = controlador_.AtenderSerie(mensaje);
    std::lock_guard lock(mutex_);
    // Answers stay in order. If the last piece is due at T+30ms and a message arrives at T with
    // pauses 10ms and 0, its pieces fall due at T+40ms and T+40ms.
    auto cuando = std::max(Reloj::now(), ultimoPrevisto_);
    for (const Trozo& t : r.trozos) {
      cuando += t.pausa;
      tarde = tarde || t.pausa.count() > 0;
      porLlegar_.push_back({cuando, std::string(t.bytes.begin(), t.bytes.end())});
    }
    ultimoPrevisto_ = cuando;
    if (r.desconectar) {
      // The drop comes 200ms after the last piece, and any remaining messages in this write are
      // not handled.
      caida_ = cuando + kGraciaAntesDeColgar;
      break;
    }
  }
  if (tarde) Avisar();
  return {};
}

// Late answers need someone to wake the waiting event loop when they fall due.
void SerieEnProceso::Avisar() {
  {
    std::lock_guard lock(mutex_);
    // The thread starts once; later calls only notify it, so it re-reads the earliest due time.
    if (!despertar_ || avisador_.joinable()) {
      cambio_.notify_all();
      return;
    }
  }
  avisador_ = std::thread([this] {
    std::unique_lock lock(mutex_);
    while (!detener_) {
      if (porLlegar_.empty()) {
        cambio_.wait(lock);
        continue;
      }
      const auto cuando = porLlegar_.front().cuando;
      // A notify may be spurious or signal a new earlier piece, so the time is checked again
      // before delivering.
      if (cambio_.wait_until(lock, cuando) == std::cv_status::timeout || Reloj::now() >= cuando) {
        Entregar(Reloj::now());
        lock.unlock();
        // Called unlocked, so despertar may itself call this port's methods without deadlocking on
        // mutex_.
        despertar_();
        lock.lock();
      }
    }
  });
}

Resultado<std::string> SerieEnProceso::Input() {
  std::lock_guard lock(mutex_);
  Entregar(Reloj::now());
  if (auto cerrado = Cerrado()) return *cerrado;
  return links::TomarRecibidos(recibidos_, longitudLectura_);
}

Resultado<int> SerieEnProceso::InBufferCount() const {
  std::lock_guard lock(mutex_);
  Entregar(Reloj::now());
  if (auto cerrado = Cerrado()) return *cerrado;
  return static_cast<int>(recibidos_.size());
}

Resultado<int> SerieEnProceso::OutBufferCount() const {
  std::lock_guard lock(mutex_);
  Entregar(Reloj::now());
  if (auto cerrado = Cerrado()) return *cerrado;
  return 0;  // the board takes every byte as it is written
}

}  // namespace ktz::sim
