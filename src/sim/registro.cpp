#include "sim/registro.h"

#include <utility>

namespace ktz::sim {

void Registro::Anotar(MensajeRecibido mensaje) {
  if (observador_) observador_(mensaje);
  {
    std::lock_guard lock(mutex_);
    mensajes_.push_back(std::move(mensaje));
    ++total_;
    while (mensajes_.size() > maximo_) mensajes_.pop_front();
  }
  llegada_.notify_all();
}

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
  return llegada_.wait_until(lock, limite, [&] { return total_ >= cantidad; });
}

}  // namespace ktz::sim
