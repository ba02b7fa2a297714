/*
 * Stands between callers and destino_. Mostrar drops a box while another is open, or when an
 * active operation has already shown its text. Operacion's nesting count clears the seen texts
 * once the outermost operation ends.
 */
#include "anfitrion/mensajes_sin_tormenta.h"

namespace ktz::anfitrion {

void MensajesSinTormenta::Mostrar(const std::string& texto, const std::string& titulo,
                                  Icono icono) {
  if (abierto_ || (operaciones_ > 0 && !vistos_.insert(texto).second)) {
    ++descartados_;
    return;
  }
  // The destructor resets abierto_, even when destino_.Mostrar throws.
  struct Abierto {
    bool& abierto;
    explicit Abierto(bool& a) : abierto(a) { abierto = true; }
    ~Abierto() { abierto = false; }
  } abierto(abierto_);
  destino_.Mostrar(texto, titulo, icono);
}

MensajesSinTormenta::Operacion::Operacion(MensajesSinTormenta& mensajes) : mensajes_(mensajes) {
  ++mensajes_.operaciones_;
}

MensajesSinTormenta::Operacion::~Operacion() {
  if (--mensajes_.operaciones_ == 0) mensajes_.vistos_.clear();
}

}  // namespace ktz::anfitrion
