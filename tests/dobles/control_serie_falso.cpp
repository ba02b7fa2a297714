#include "dobles/control_serie_falso.h"

#include <utility>

#include "anfitrion/falla.h"

namespace ktz::dobles {

void ControlSerieFalso::Probar(const char* miembro) const {
  const auto falla = fallas_.find(miembro);
  if (falla != fallas_.end()) throw anfitrion::Falla(falla->second);
}

void ControlSerieFalso::Fallar(const std::string& miembro, std::string descripcion) {
  if (descripcion.empty()) {
    fallas_.erase(miembro);
  } else {
    fallas_[miembro] = std::move(descripcion);
  }
}

void ControlSerieFalso::Recibir(std::chrono::microseconds retraso, std::string bytes) {
  eventos_.Programar(retraso, [this, bytes = std::move(bytes)] {
    if (abierto_) recibidos_ += bytes;
  });
}

void ControlSerieFalso::Colgar(std::chrono::microseconds retraso, std::string descripcion) {
  eventos_.Programar(retraso, [this, descripcion = std::move(descripcion)] {
    if (!abierto_) return;
    abierto_ = false;
    ++cierres;
    recibidos_.clear();
    perdido_ = descripcion;
  });
}

void ControlSerieFalso::ExigirAbierto() const {
  if (!abierto_) throw anfitrion::Falla(perdido_.empty() ? "El puerto está cerrado" : perdido_);
}

void ControlSerieFalso::CommPort(std::int16_t puerto) {
  Probar("CommPort");
  if (abierto_) throw anfitrion::Falla("El puerto ya está abierto");
  commPort = puerto;
  llamadas.push_back("CommPort(" + std::to_string(puerto) + ")");
}

void ControlSerieFalso::Settings(const std::string& configuracion) {
  Probar("Settings");
  settings = configuracion;
  llamadas.push_back("Settings(" + configuracion + ")");
}

void ControlSerieFalso::InputLen(int longitud) {
  Probar("InputLen");
  inputLen = longitud;
  llamadas.push_back("InputLen(" + std::to_string(longitud) + ")");
}

bool ControlSerieFalso::PortOpen() const {
  Probar("PortOpen");
  return abierto_;
}

void ControlSerieFalso::PortOpen(bool abrir) {
  Probar("PortOpen");
  if (abrir && abierto_) throw anfitrion::Falla("El puerto ya está abierto");
  if (!abrir && abierto_) ++cierres;
  if (abrir) perdido_.clear();
  abierto_ = abrir;
  if (!abrir) recibidos_.clear();
  llamadas.push_back(abrir ? "PortOpen(1)" : "PortOpen(0)");
}

void ControlSerieFalso::Output(const std::string& bytes) {
  Probar("Output");
  ExigirAbierto();
  escritos.push_back(bytes);
  if (duracionEnvio_.count() > 0) {
    const int n = static_cast<int>(bytes.size());
    enviando_ += n;
    eventos_.Programar(duracionEnvio_, [this, n] { enviando_ -= n; });
  }
  if (alEscribir) alEscribir(bytes);
}

std::string ControlSerieFalso::Input() {
  Probar("Input");
  ExigirAbierto();
  ++lecturas;
  if (inputLen > 0 && static_cast<int>(recibidos_.size()) > inputLen) {
    std::string parte = recibidos_.substr(0, static_cast<std::size_t>(inputLen));
    recibidos_.erase(0, static_cast<std::size_t>(inputLen));
    return parte;
  }
  return std::exchange(recibidos_, {});
}

int ControlSerieFalso::InBufferCount() const {
  Probar("InBufferCount");
  ExigirAbierto();
  return static_cast<int>(recibidos_.size());
}

int ControlSerieFalso::OutBufferCount() const {
  Probar("OutBufferCount");
  ExigirAbierto();
  return enviando_;
}

}  // namespace ktz::dobles
