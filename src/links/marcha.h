#pragma once

#include <chrono>

#include "links/canales.h"

// How a channel with a speed or an acceleration limit travels: every program that moves a servo
// paces it through these, so the servo never moves faster than its joint allows.
namespace ktz::links {

// The fastest rest-to-rest move of `distancia` units within the channel's limits, in seconds: how
// long it speeds up (as long as it brakes; 0 without an acceleration limit) and how long it takes
// in all. Both 0 for an unlimited channel or no distance.
struct FasesDeMarcha {
  double acelerando = 0.0;
  double total = 0.0;
};
FasesDeMarcha Fases(const Canal& canal, int distancia);

// The least time a move of `distancia` units (either sign) takes from rest to rest within the
// channel's speed and acceleration: zero for an unlimited channel or no distance; with a speed
// only, at that speed throughout; with an acceleration, speeding up and braking at it.
std::chrono::microseconds TiempoDeMarcha(const Canal& canal, int distancia);

// One channel on its way from where its servo stands to its target, advanced a frame at a time:
// it speeds up and brakes within the channel's acceleration and keeps within its speed, and a new
// target while it moves is approached from where it is, at the speed it has, without a jump.
// Unlimited, it stands at its target at once.
class Marcha {
 public:
  // The servo stands at `posicion`, at rest.
  void Situar(int posicion);
  void Destino(int destino) { destino_ = destino; }
  int DestinoActual() const { return destino_; }
  // Where it stands now, rounded as a message carries it.
  int Posicion() const;
  bool EnCamino() const { return posicion_ != destino_ || velocidad_ != 0.0; }
  // `dt` later, within `canal`'s limits: the position to send. Lands exactly on the target.
  int Avanzar(const Canal& canal, std::chrono::microseconds dt);

 private:
  double posicion_ = 0.0;
  double velocidad_ = 0.0;  // units a second, signed
  int destino_ = 0;
};

}  // namespace ktz::links
