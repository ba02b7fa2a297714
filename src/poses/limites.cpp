/*
 * Checks a sequence's steps in order against the channel settings and returns the first one
 * links::PrimeraFueraDeLimites rejects, numbered from 1, or nothing.
 */
#include "poses/limites.h"

namespace ktz::poses {

std::optional<PasoFueraDeLimites> PrimerPasoFueraDeLimites(const Secuencia& secuencia,
                                                           const links::AjustesCanales& ajustes) {
  for (std::size_t i = 0; i < secuencia.pasos.size(); ++i) {
    const PasoSecuencia& paso = secuencia.pasos[i];
    if (auto fuera = links::PrimeraFueraDeLimites(ajustes, paso.pose.posiciones)) {
      return PasoFueraDeLimites{static_cast<int>(i) + 1, paso.nombre, std::move(*fuera)};
    }
  }
  return std::nullopt;
}

}  // namespace ktz::poses
