/*
 * Waits on the event loop until a condition holds, the deadline passes or the program closes.
 */
#include "anfitrion/eventos.h"

namespace ktz::anfitrion {

bool EsperarHasta(Eventos& eventos, const std::function<bool()>& condicion, Instante limite) {
  for (;;) {
    if (condicion()) return true;
    // Checked after the condition, so a condition already met returns true even past the deadline
    // or while closing.
    if (eventos.Terminando() || eventos.Ahora() >= limite) return false;
    eventos.EsperarEvento(limite);
  }
}

}  // namespace ktz::anfitrion
