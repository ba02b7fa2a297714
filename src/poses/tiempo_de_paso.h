#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "links/canales.h"
#include "poses/pose.h"

// How long each step of a sequence really takes once the channels' speed and acceleration are
// held: the player paces by it, and the windows and the tool show it before and after playing.
namespace ktz::poses {

// What a step needs: its file's duration, one period of the link, and for each channel with a
// motion limit the time its move needs within it:
// - Suave (smoothstep: peak speed 1.5·d/T, peak acceleration 6·d/T²): T ≥ 1.5·d/V, T ≥ √(6·d/A).
// - Recto with a speed only: constant speed, T ≥ d/V.
// - Recto with an acceleration: a straight line would start and stop at once, so that channel
//   goes rest to rest instead, speeding up and braking as links::TiempoDeMarcha times it; its
//   profile is the fastest one stretched over the step (lower speed and acceleration, same shape),
//   and PerfilRecto gives its share of the way.
// Whole milliseconds, rounded up, so what is shown is what is played.
struct TiempoDePaso {
  std::chrono::milliseconds real{0};
  // The channel (0-based) whose limits need more than the file and the link do; -1 when none.
  int canal = -1;
  bool Estirado() const { return canal >= 0; }
};

TiempoDePaso TiempoNecesario(const PasoSecuencia& paso,
                             const std::array<std::uint8_t, kCanales>& desde,
                             const links::AjustesCanales& reglas,
                             std::chrono::microseconds periodo);

// Every step in order, each from the previous step's pose, the first from `desde` (held inside
// the limits, as the player does).
std::vector<TiempoDePaso> TiemposDeSecuencia(const Secuencia& secuencia,
                                             const std::array<std::uint8_t, kCanales>& desde,
                                             const links::AjustesCanales& reglas,
                                             std::chrono::microseconds periodo);

// The share (0..1) of its way a Recto channel with an acceleration limit has covered at
// `fraccion` of its step: speeding up, at a steady speed, braking, shaped as its fastest move of
// `distancia` is. Without an acceleration limit, the fraction itself.
double PerfilRecto(const links::Canal& canal, int distancia, double fraccion);

// A step played longer than its file says, for the channel's sake.
struct PasoEstirado {
  std::size_t paso = 0;                   // 0-based in the sequence
  std::chrono::milliseconds duracion{0};  // the file's
  std::chrono::milliseconds real{0};
  int canal = 0;       // 0-based
  std::string nombre;  // the channel's name; empty when it has none
};

// "codo", or "canal 5" for an unnamed one: how texts name the channel that set a step's time.
std::string NombreParaTexto(const PasoEstirado& estirado);

}  // namespace ktz::poses
