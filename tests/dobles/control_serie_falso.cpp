/*
 * Fakes a serial control on the fake event loop. Each member first looks for a failure staged
 * under its name with Fallar, then those that need the port refuse it while closed, and successful
 * calls that change the port are logged in llamadas. Staged incoming bytes and hangups run as
 * scheduled events, so they happen at exact virtual times. Written bytes stay counted by
 * OutBufferCount for the send duration and then drop out.
 */
#include "dobles/control_serie_falso.h"

#include <utility>

namespace ktz::dobles {

std::optional<links::FallaEnlace> ControlSerieFalso::Probar(const char* miembro) const {
  const auto falla = fallas_.find(miembro);
  if (falla == fallas_.end()) return std::nullopt;
  return falla->second;
}

// An empty description removes the staged failure rather than storing one with no text.
void ControlSerieFalso::Fallar(const std::string& miembro, std::string descripcion,
                               links::Motivo motivo) {
  if (descripcion.empty()) {
    fallas_.erase(miembro);
  } else {
    fallas_[miembro] = links::FallaSerie(motivo, std::move(descripcion));
  }
}

// Bytes whose event comes while the port is closed are dropped, not kept for a later opening.
void ControlSerieFalso::Recibir(std::chrono::microseconds retraso, std::string bytes) {
  eventos_.Programar(retraso, [this, bytes = std::move(bytes)] {
    if (abierto_) recibidos_ += bytes;
  });
}

// A hangup of a port already closed does nothing; otherwise it closes the port, counts the close,
// empties the receive buffer and keeps the reason for Cerrado.
void ControlSerieFalso::Colgar(std::chrono::microseconds retraso, std::string descripcion) {
  eventos_.Programar(retraso, [this, descripcion = std::move(descripcion)] {
    if (!abierto_) return;
    abierto_ = false;
    ++cierres;
    recibidos_.clear();
    perdido_ = descripcion;
  });
}

// A port never lost reports NoAbierta; a lost one reports Perdida with the hangup's description
// until PortOpen(true) clears it.
std::optional<links::FallaEnlace> ControlSerieFalso::Cerrado() const {
  if (abierto_) return std::nullopt;
  if (perdido_.empty())
    return links::FallaSerie(links::Motivo::NoAbierta, "El puerto está cerrado");
  return links::FallaSerie(links::Motivo::Perdida, perdido_);
}

// The staged failure wins over the already-open check.
links::Resultado<void> ControlSerieFalso::CommPort(std::int16_t puerto) {
  if (auto f = Probar("CommPort")) return *f;
  if (abierto_) return links::FallaSerie(links::Motivo::Sistema, "El puerto ya está abierto");
  commPort = puerto;
  llamadas.push_back("CommPort(" + std::to_string(puerto) + ")");
  return {};
}

links::Resultado<void> ControlSerieFalso::Settings(const std::string& configuracion) {
  if (auto f = Probar("Settings")) return *f;
  settings = configuracion;
  llamadas.push_back("Settings(" + configuracion + ")");
  return {};
}

links::Resultado<void> ControlSerieFalso::InputLen(int longitud) {
  if (auto f = Probar("InputLen")) return *f;
  inputLen = longitud;
  llamadas.push_back("InputLen(" + std::to_string(longitud) + ")");
  return {};
}

bool ControlSerieFalso::PortOpen() const {
  return abierto_;
}

// Closing a closed port succeeds and is logged but is not counted in cierres; closing empties the
// receive buffer.
links::Resultado<void> ControlSerieFalso::PortOpen(bool abrir) {
  if (auto f = Probar("PortOpen")) return *f;
  if (abrir && abierto_)
    return links::FallaSerie(links::Motivo::Sistema, "El puerto ya está abierto");
  if (!abrir && abierto_) ++cierres;
  if (abrir) perdido_.clear();
  abierto_ = abrir;
  if (!abrir) recibidos_.clear();
  llamadas.push_back(abrir ? "PortOpen(1)" : "PortOpen(0)");
  return {};
}

// With a send duration set, each write adds its size to the pending count and schedules its
// removal: two 29-byte writes less than the duration apart make OutBufferCount 58, then 29, then
// 0.
links::Resultado<void> ControlSerieFalso::Output(const std::string& bytes) {
  if (auto f = Probar("Output")) return *f;
  if (auto f = Cerrado()) return *f;
  escritos.push_back(bytes);
  if (duracionEnvio_.count() > 0) {
    const int n = static_cast<int>(bytes.size());
    enviando_ += n;
    eventos_.Programar(duracionEnvio_, [this, n] { enviando_ -= n; });
  }
  if (alEscribir) alEscribir(bytes);
  return {};
}

// When inputLen is above zero and fewer bytes than are waiting, only the first inputLen are
// returned: with 4 and 10 waiting, 4 come back and 6 stay. Otherwise, including inputLen -1 or 0,
// the whole buffer is returned and emptied.
links::Resultado<std::string> ControlSerieFalso::Input() {
  if (auto f = Probar("Input")) return *f;
  if (auto f = Cerrado()) return *f;
  ++lecturas;
  if (inputLen > 0 && static_cast<int>(recibidos_.size()) > inputLen) {
    std::string parte = recibidos_.substr(0, static_cast<std::size_t>(inputLen));
    recibidos_.erase(0, static_cast<std::size_t>(inputLen));
    return parte;
  }
  return std::exchange(recibidos_, {});
}

links::Resultado<int> ControlSerieFalso::InBufferCount() const {
  if (auto f = Probar("InBufferCount")) return *f;
  if (auto f = Cerrado()) return *f;
  return static_cast<int>(recibidos_.size());
}

links::Resultado<int> ControlSerieFalso::OutBufferCount() const {
  if (auto f = Probar("OutBufferCount")) return *f;
  if (auto f = Cerrado()) return *f;
  return enviando_;
}

}  // namespace ktz::dobles
