/*
 * Simulates the panel's local connections in memory, each kept in a map under a number counted
 * from 1. Enviar routes bytes into the client's received text or its pending queue, depending on
 * whether the client reads, and Leer flushes the queue. The client-side actions tell the listener,
 * and their delayed forms stage the same calls on the fake event loop.
 */
#include "dobles/servidor_local_falso.h"

#include <stdexcept>

namespace ktz::dobles {

// Unknown numbers throw, so a test that names a connection that never existed fails loudly; the
// panel-facing Enviar, PorEnviar and Cerrar tolerate them instead.
ServidorLocalFalso::Conexion& ServidorLocalFalso::De(int conexion) {
  const auto i = conexiones_.find(conexion);
  if (i == conexiones_.end()) throw std::out_of_range("no such connection");
  return i->second;
}

const ServidorLocalFalso::Conexion& ServidorLocalFalso::De(int conexion) const {
  const auto i = conexiones_.find(conexion);
  if (i == conexiones_.end()) throw std::out_of_range("no such connection");
  return i->second;
}

bool ServidorLocalFalso::Enviar(int conexion, std::string_view bytes) {
  const auto i = conexiones_.find(conexion);
  // A send to an unknown or closed connection is refused and counted.
  if (i == conexiones_.end() || !i->second.abierta) {
    ++rechazados_;
    return false;
  }
  Conexion& c = i->second;
  (c.lee ? c.recibido : c.pendiente).append(bytes);
  return true;
}

std::size_t ServidorLocalFalso::PorEnviar(int conexion) const {
  const auto i = conexiones_.find(conexion);
  return i == conexiones_.end() ? 0 : i->second.pendiente.size();
}

void ServidorLocalFalso::Cerrar(int conexion) {
  const auto i = conexiones_.find(conexion);
  if (i == conexiones_.end() || !i->second.abierta) return;
  i->second.abierta = false;
  // Unlike Colgar, a close by the panel does not notify the listener.
  i->second.cerradaPorPanel = true;
  // Dropped at once, queued bytes or not.
  i->second.pendiente.clear();
}

int ServidorLocalFalso::Conectar() {
  const int n = siguiente_++;
  // operator[] creates the connection open and reading.
  conexiones_[n];
  if (oyente_) oyente_->Conectada(n);
  return n;
}

void ServidorLocalFalso::Alimentar(int conexion, std::string_view bytes) {
  // Bytes fed to a closed connection are dropped silently; an unknown number throws.
  if (!De(conexion).abierta || oyente_ == nullptr) return;
  oyente_->Recibido(conexion, bytes);
}

void ServidorLocalFalso::AlimentarEn(std::chrono::microseconds retraso, int conexion,
                                     std::string bytes) {
  eventos_.Programar(retraso,
                     [this, conexion, bytes = std::move(bytes)] { Alimentar(conexion, bytes); });
}

void ServidorLocalFalso::Colgar(int conexion) {
  Conexion& c = De(conexion);
  if (!c.abierta) return;
  c.abierta = false;
  c.pendiente.clear();
  // Only an open connection that the client hangs up reaches the listener, and only once.
  if (oyente_) oyente_->Cerrada(conexion);
}

void ServidorLocalFalso::ColgarEn(std::chrono::microseconds retraso, int conexion) {
  eventos_.Programar(retraso, [this, conexion] { Colgar(conexion); });
}

void ServidorLocalFalso::Leer(int conexion, bool lee) {
  Conexion& c = De(conexion);
  c.lee = lee;
  if (lee) {
    c.recibido += c.pendiente;
    c.pendiente.clear();
  }
}

const std::string& ServidorLocalFalso::Recibido(int conexion) const {
  return De(conexion).recibido;
}

std::vector<std::string> ServidorLocalFalso::TomarLineas(int conexion) {
  Conexion& c = De(conexion);
  std::vector<std::string> lineas;
  // `tomado` moves past each newline, and a trailing partial line waits for a later call: "a\nb"
  // gives {"a"} and leaves `tomado` at 2.
  for (std::size_t fin; (fin = c.recibido.find('\n', c.tomado)) != std::string::npos;) {
    lineas.push_back(c.recibido.substr(c.tomado, fin - c.tomado));
    c.tomado = fin + 1;
  }
  return lineas;
}

bool ServidorLocalFalso::CerradaPorPanel(int conexion) const {
  return De(conexion).cerradaPorPanel;
}

bool ServidorLocalFalso::Abierta(int conexion) const {
  return De(conexion).abierta;
}

}  // namespace ktz::dobles
