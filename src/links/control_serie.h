#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace ktz::links {

// The serial communications control the serial link drives, with the members it uses. Every member
// that fails throws anfitrion::Falla carrying the platform's description of the failure.
class ControlSerie {
 public:
  virtual ~ControlSerie() = default;

  virtual void CommPort(std::int16_t puerto) = 0;               // port number, 1..16
  virtual void Settings(const std::string& configuracion) = 0;  // e.g. "9600,N,8,1"
  virtual void InputLen(int longitud) = 0;                      // 0: a read takes all received
  virtual bool PortOpen() const = 0;
  virtual void PortOpen(bool abrir) = 0;              // true opens, false closes
  virtual void Output(const std::string& bytes) = 0;  // one byte per character
  virtual std::string Input() = 0;                    // everything received so far
  virtual int InBufferCount() const = 0;              // received, not yet read
  virtual int OutBufferCount() const = 0;             // written, not yet sent
};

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
