#include "sim/registro.h"

#include <utility>

namespace ktz::sim {

void Registro::Anotar(MensajeRecibido mensaje) {
  if (observador_) observador_(mensaje);
  {
    std::lock_guard lock(mutex_);
    mensajes_.push_back(std::move(mensaje));
  }
  llegada_.notify_all();
}

std::vector<MensajeRecibido> Registro::Mensajes() const {
  std::lock_guard lock(mutex_);
  return mensajes_;
}

std::size_t Registro::Cantidad() const {
  std::lock_guard lock(mutex_);
  return mensajes_.size();
}

bool Registro::EsperarMensajes(std::size_t cantidad,
                               std::chrono::steady_clock::time_point limite) const {
  std::unique_lock lock(mutex_);
  return llegada_.wait_until(lock, limite, [&] { return mensajes_.size() >= cantidad; });
}

}  // namespace ktz::sim
