/*
 * Keeps the latest position of each channel from a paced motion and passes them to the view's
 * callback at most once per kIntervalo. Each Poner checks the interval itself, so no timer is
 * needed, and Mostrar flushes whatever still waits.
 */
#include "panel/refresco_espaciado.h"

#include <utility>

namespace ktz::panel {

RefrescoEspaciado::RefrescoEspaciado(anfitrion::Eventos& eventos,
                                     std::function<void(const Pendientes&)> mostrar)
    : eventos_(eventos), mostrar_(std::move(mostrar)) {
  // -1 means nothing waits for that channel.
  pendientes_.fill(-1);
}

void RefrescoEspaciado::Poner(int indice, int posicion) {
  if (indice < 0 || indice >= protocol::kCanales) return;
  pendientes_[static_cast<std::size_t>(indice)] = posicion;
  esperando_ = true;
  SiToca();
}

void RefrescoEspaciado::Poner(const std::array<std::uint8_t, protocol::kCanales>& posiciones) {
  for (std::size_t i = 0; i < posiciones.size(); ++i) pendientes_[i] = posiciones[i];
  esperando_ = true;
  SiToca();
}

// esperando_ stays set, so the next hand-over may carry this channel at -1.
void RefrescoEspaciado::Olvidar(int indice) {
  if (indice < 0 || indice >= protocol::kCanales) return;
  pendientes_[static_cast<std::size_t>(indice)] = -1;
}

void RefrescoEspaciado::SiToca() {
  // The first Poner shows at once. Example: last shown at 100 ms, a Poner at 120 ms waits, and one
  // at 133 ms shows.
  if (ultimo_ && eventos_.Ahora() - *ultimo_ < kIntervalo) return;
  Mostrar();
}

void RefrescoEspaciado::Mostrar() {
  if (!esperando_) return;
  // Taken before showing: the view's handlers may give positions again.
  Pendientes mostradas = pendientes_;
  pendientes_.fill(-1);
  esperando_ = false;
  // An explicit Mostrar also restarts the interval.
  ultimo_ = eventos_.Ahora();
  if (mostrar_) mostrar_(mostradas);
}

}  // namespace ktz::panel
