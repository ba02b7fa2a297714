#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "links/resultado.h"

namespace ktz::links {

// The serial communications control the serial link drives, with the members it uses. Every member
// that can fail answers with its value or the failure: its kind and the platform's description
// (the device is the link's to name). Opening says NoEncontrada (no such device), SinPermiso (this
// user may not open it), EnUso (another program holds it; its holder when the platform can tell),
// NoEsSerie (the device is no serial port), Configuracion (no usable number or line settings) or
// Sistema; a port found gone while in use is closed and says Perdida, and every member that needs
// it open says so (with the loss's description) until it is opened again.
class ControlSerie {
 public:
  virtual ~ControlSerie() = default;

  virtual Resultado<void> CommPort(std::int16_t puerto) = 0;               // port number, 1..16
  virtual Resultado<void> Settings(const std::string& configuracion) = 0;  // e.g. "9600,N,8,1"
  virtual Resultado<void> InputLen(int longitud) = 0;  // 0: a read takes all received
  virtual bool PortOpen() const = 0;
  virtual Resultado<void> PortOpen(bool abrir) = 0;              // true opens, false closes
  virtual Resultado<void> Output(const std::string& bytes) = 0;  // one byte per character
  virtual Resultado<std::string> Input() = 0;                    // everything received so far
  virtual Resultado<int> InBufferCount() const = 0;              // received, not yet read
  virtual Resultado<int> OutBufferCount() const = 0;             // written, not yet sent
};

// A serial failure of kind `motivo` with the platform's description.
inline FallaEnlace FallaSerie(Motivo motivo, std::string descripcion) {
  return FallaEnlace{motivo, std::move(descripcion), {}};
}

// The count `cuenta` holds, or 0 for a failure: for a wait's condition, where the failure shows
// again at the next operation that reads the port.
inline int CuentaO0(const Resultado<int>& cuenta) {
  return cuenta ? *cuenta : 0;
}

// Received bytes a serial control keeps for the link at most: far more than any answer.
inline constexpr std::size_t kTopeRecibidos = 4096;

// Adds `n` bytes that arrived to `recibidos`, keeping only the newest kTopeRecibidos: an answer is
// the last thing the line brings, and bytes nobody asked for cost no memory however long they keep
// coming.
inline void GuardarRecibidos(std::string& recibidos, const char* datos, std::size_t n) {
  if (n >= kTopeRecibidos) {
    recibidos.assign(datos + (n - kTopeRecibidos), kTopeRecibidos);
    return;
  }
  recibidos.append(datos, n);
  if (recibidos.size() > kTopeRecibidos) recibidos.erase(0, recibidos.size() - kTopeRecibidos);
}

// What Input hands over of the bytes `recibidos` holds: at most `longitudLectura` of them (all when
// it is 0 or less), taken from the front.
inline std::string TomarRecibidos(std::string& recibidos, int longitudLectura) {
  std::string leido;
  if (longitudLectura > 0 && recibidos.size() > static_cast<std::size_t>(longitudLectura)) {
    leido = recibidos.substr(0, static_cast<std::size_t>(longitudLectura));
    recibidos.erase(0, static_cast<std::size_t>(longitudLectura));
  } else {
    leido.swap(recibidos);
  }
  return leido;
}

}  // namespace ktz::links
