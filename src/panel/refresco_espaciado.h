#pragma once

#include <array>
#include <chrono>
#include <functional>
#include <optional>

#include "anfitrion/eventos.h"
#include "protocol/comandos.h"

namespace ktz::panel {

// What a paced motion (a playback, a ramp) shows of the positions it sends: the latest of each
// channel, handed to the view at most once per kIntervalo (about 30 repaints a second, where the
// board takes 50 messages), checked at each position given, so it needs no timer of its own.
// Mostrar() at the motion's end hands over whatever is still waiting: the view then shows exactly
// the last positions sent.
class RefrescoEspaciado {
 public:
  static constexpr std::chrono::milliseconds kIntervalo{33};
  // -1: nothing waits for that channel.
  using Pendientes = std::array<int, protocol::kCanales>;

  // `mostrar` gets the channels that wait (the others at -1); it is called from Poner and
  // Mostrar only.
  RefrescoEspaciado(anfitrion::Eventos& eventos, std::function<void(const Pendientes&)> mostrar);

  // Channel `indice` (0-based) is now at `posicion`; shown now when kIntervalo has passed since
  // the view was last given positions, else with a later one.
  void Poner(int indice, int posicion);
  // Every channel at once, as one message carries them.
  void Poner(const std::array<std::uint8_t, protocol::kCanales>& posiciones);
  // The user took channel `indice`: what waits for it is dropped, so it never undoes the move.
  void Olvidar(int indice);
  // Hands over whatever waits, at once.
  void Mostrar();
  bool Esperando() const { return esperando_; }

 private:
  void SiToca();

  anfitrion::Eventos& eventos_;
  std::function<void(const Pendientes&)> mostrar_;
  Pendientes pendientes_;
  bool esperando_ = false;
  std::optional<anfitrion::Instante> ultimo_;
};

}  // namespace ktz::panel
