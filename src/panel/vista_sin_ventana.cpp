/*
 * Holds what the windowless main view's controls would hold, each channel's slider range, value
 * and value-label text. Every index goes through En, which throws anfitrion::Falla outside 0 to
 * kCanales-1, and values are clamped into their range.
 */
#include "panel/vista_sin_ventana.h"

#include <algorithm>

#include "anfitrion/falla.h"
#include "panel/disposicion.h"

namespace ktz::panel {

VistaSinVentana::VistaSinVentana() {
  deslizadores_.fill({kMinimoDeslizador, kMaximoDeslizador, kMinimoDeslizador});
  textosValor_.fill("0");
}

VistaSinVentana::Deslizador& VistaSinVentana::En(int indice) {
  if (indice < 0 || indice >= protocol::kCanales) {
    throw anfitrion::Falla("Subíndice fuera del intervalo");
  }
  return deslizadores_[static_cast<std::size_t>(indice)];
}

const VistaSinVentana::Deslizador& VistaSinVentana::En(int indice) const {
  return const_cast<VistaSinVentana*>(this)->En(indice);
}

void VistaSinVentana::FijarRango(int indice, int minimo, int maximo) {
  Deslizador& d = En(indice);
  d.minimo = minimo;
  // An inverted range collapses onto minimo: FijarRango(i, 500, 400) gives 500..500, and the value
  // becomes 500.
  d.maximo = std::max(minimo, maximo);
  d.valor = std::clamp(d.valor, d.minimo, d.maximo);
}

void VistaSinVentana::FijarValor(int indice, int valor) {
  Deslizador& d = En(indice);
  d.valor = std::clamp(valor, d.minimo, d.maximo);
}

int VistaSinVentana::Posicion(int indice) const {
  return En(indice).valor;
}

void VistaSinVentana::FijarTextoValor(int indice, const std::string& texto) {
  // Called only for its index check, before the array is indexed.
  En(indice);
  textosValor_[static_cast<std::size_t>(indice)] = texto;
}

const std::string& VistaSinVentana::TextoValor(int indice) const {
  En(indice);
  return textosValor_[static_cast<std::size_t>(indice)];
}

}  // namespace ktz::panel
