#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "anfitrion/eventos.h"
#include "links/canales.h"
#include "links/placa.h"
#include "poses/limites.h"
#include "poses/pose.h"
#include "poses/tiempo_de_paso.h"

namespace ktz::poses {

struct ResultadoReproduccion {
  std::optional<links::FallaEnlace> falla;  // the board failed: why; nothing more was sent
  // A step past a channel's limits: the first one; nothing was sent at all.
  std::optional<PasoFueraDeLimites> fueraDeLimites;
  int senal = 0;          // the signal that stopped it after the message in flight; 0 when none did
  bool detenida = false;  // Detener, or the program's end, stopped it after the message in flight
  int pasos = 0;          // "T" messages sent
  std::array<std::uint8_t, kCanales> ultima{};  // the positions last sent
  // The steps played longer than their files say for a channel's motion limits, each once (the
  // first time through it), in the order played.
  std::vector<PasoEstirado> estirados;
  bool Bien() const { return !falla && !fueraDeLimites; }
};

// The share of a step's way covered at `fraccion` (0..1) of its time: the fraction itself when
// straight; eased in and out (smoothstep: at rest at both ends, fastest halfway, 1.5 times the
// straight speed there) when Suave. 0 and 1 map to themselves exactly.
double Avance(Movimiento movimiento, double fraccion);

// Plays a sequence: each step moves every servo from where the previous step left it to its pose,
// in a straight line or eased in and out as the step says, over its duration, as "T" messages at a
// steady pace the link can carry. A message is handed over only when the link has sent the one
// before (never a queue), never sooner than seven eighths of a period after the one before (a late
// one's successor catches up with the timeline instead of being as late), and timed to arrive
// when the timeline reaches its positions; a link that falls behind drops the messages already
// overdue rather than lag further. A step shorter than one period, 0 included, is stretched to one
// period: whatever the file says, the board never gets more "T" than the line carries, nor more
// than one per servo frame. A step too short for a channel's speed or acceleration is played over
// the time that channel needs (TiempoNecesario, by the rules in force as the step begins), so no
// message moves a servo further than its speed allows since the one before (give or take the
// unit a position rounds to). The timeline itself never slides, and the last message of each step
// carries its pose exactly. Every message keeps inside the channels' limits: a sequence with a step
// past them is refused whole, and a servo that starts past them starts its motion from the nearest
// limit. Limits followed with SeguirReglas are read afresh for each message: a limit changed while
// it plays holds from the next message on, a position past it being sent at the limit (the
// playback goes on, that servo held there, the others moving as before).
class Reproductor {
 public:
  // `senal` tells whether SIGINT or SIGTERM has come (its number, else 0). `canales`: the limits
  // to hold, fixed for the player's life; the default admits 1..255 on every channel.
  Reproductor(links::Placa& placa, anfitrion::Eventos& eventos, std::function<int()> senal,
              links::AjustesCanales canales = {});
  Reproductor(const Reproductor&) = delete;
  Reproductor& operator=(const Reproductor&) = delete;

  // From now on the limits held are those `canales` holds when each message is made: the one
  // place a program keeps its channels' rules, which a user may change while this plays. It must
  // outlive the playback.
  void SeguirReglas(const links::AjustesCanales& canales) { reglas_ = &canales; }

  // Time between messages: the wire time of a "T", and no shorter than a servo's 20 ms frame.
  std::chrono::microseconds Periodo() const { return PeriodoDe(placa_); }
  static std::chrono::microseconds PeriodoDe(const links::Placa& placa);

  // `vueltas` times through the sequence (0: until a signal or Detener), the servos starting
  // from `desde`; the first time through starts at step `primerPaso` (0-based; one past the end
  // starts at the first), the others at the first.
  ResultadoReproduccion Reproducir(const Secuencia& secuencia, int vueltas,
                                   const std::array<std::uint8_t, kCanales>& desde,
                                   std::size_t primerPaso = 0);

  // Called after each "T" has been handed over, with its positions and its step's index in the
  // sequence: a window moves its sliders and its selected row from it. It may call Detener.
  using AlEnviar = std::function<void(const links::Posiciones& posiciones, std::size_t paso)>;
  void AlEnviarCada(AlEnviar alEnviar) { alEnviar_ = std::move(alEnviar); }
  // From a handler that runs inside the player's waits: nothing more is handed over once the
  // message in flight has left, and Reproducir returns with `detenida`. The program's end
  // (anfitrion::Eventos::Terminar) does the same.
  void Detener() { detener_ = true; }
  // Detener was called since the last Reproducir began (a show waiting for its board asks).
  bool Detenido() const { return detener_; }
  // The time through the sequence (0-based) of the message last handed over.
  int Vuelta() const { return vuelta_; }

  static constexpr std::size_t kBytesT = 1 + kCanales;
  static constexpr std::chrono::milliseconds kCuadroServo{20};

 private:
  // Waits until `instante` and until the link has sent everything; false when a signal came.
  bool EsperarTurno(anfitrion::Instante instante);
  // Waits, signals or not, until the message in flight has left whole.
  void Vaciar();

  links::Placa& placa_;
  anfitrion::Eventos& eventos_;
  std::function<int()> senal_;
  links::AjustesCanales canales_;
  const links::AjustesCanales* reglas_ = &canales_;  // the limits in force
  AlEnviar alEnviar_;
  bool detener_ = false;
  int vuelta_ = 0;
};

}  // namespace ktz::poses
