/*
 * Keeps the controller's received messages in a deque bounded by maximo_, plus a running total
 * that trimming never lowers, all under one mutex. Anotar calls the observer, stores the message,
 * trims and notifies the condition variable that EsperarMensajes waits on. LineaDeTraza formats
 * one message, and TrazarEn installs that formatter as the observer.
 */
#include "sim/registro.h"

#include <utility>

namespace ktz::sim {

void Registro::Anotar(MensajeRecibido mensaje) {
  // The observer runs outside the lock, so slow output does not block readers. observador_ itself
  // is read unlocked, which is why it must be set before transports start.
  if (observador_) observador_(mensaje);
  {
    std::lock_guard lock(mutex_);
    mensajes_.push_back(std::move(mensaje));
    ++total_;
    while (mensajes_.size() > maximo_) mensajes_.pop_front();
  }
  llegada_.notify_all();
}

// A maximum of 0 keeps no messages, while Cantidad still counts them.
void Registro::Conservar(std::size_t maximo) {
  std::lock_guard lock(mutex_);
  maximo_ = maximo;
  while (mensajes_.size() > maximo_) mensajes_.pop_front();
}

std::vector<MensajeRecibido> Registro::Mensajes() const {
  std::lock_guard lock(mutex_);
  return {mensajes_.begin(), mensajes_.end()};
}

std::size_t Registro::Cantidad() const {
  std::lock_guard lock(mutex_);
  return total_;
}

bool Registro::EsperarMensajes(std::size_t cantidad,
                               std::chrono::steady_clock::time_point limite) const {
  std::unique_lock lock(mutex_);
  // The predicate uses total_, not the kept count. With a maximum of 10 and 15 received, waiting
  // for 12 returns true.
  return llegada_.wait_until(lock, limite, [&] { return total_ >= cantidad; });
}

std::string LineaDeTraza(const MensajeRecibido& mensaje) {
  std::string linea = mensaje.enlace == Enlace::Usb ? "usb" : "rs232";
  for (std::size_t i = 0; i < mensaje.bytes.size(); ++i) {
    linea += ' ';
    if (i == 0) {
      // The first byte is the message letter, printed as a character; every later byte is printed
      // in decimal.
      linea += static_cast<char>(mensaje.bytes[0]);
    } else {
      linea += std::to_string(mensaje.bytes[i]);
    }
  }
  return linea;
}

void TrazarEn(Registro& registro, std::FILE* flujo) {
  registro.AlAnotar([flujo](const MensajeRecibido& mensaje) {
    const std::string linea = LineaDeTraza(mensaje) + "\n";
    std::fputs(linea.c_str(), flujo);
    std::fflush(flujo);
  });
}

}  // namespace ktz::sim
