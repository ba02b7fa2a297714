#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

#include "anfitrion/eventos.h"
#include "links/placa.h"
#include "poses/pose.h"

namespace ktz::cli {

using poses::kCanales;
using poses::PasoSecuencia;
using poses::Secuencia;

struct ResultadoReproduccion {
  std::optional<links::FallaEnlace> falla;  // why the board failed, when it did
  int senal = 0;  // the signal that stopped it after the step in flight; 0 when none did
  int pasos = 0;  // "T" messages sent
  std::array<std::uint8_t, kCanales> ultima{};  // the positions last sent
};

// Plays a sequence: each step moves every servo in a straight line from where the previous step
// left it to its pose, over its duration, as "T" messages at a steady pace the link can carry. A
// message is handed over only when the link has sent the one before (never a queue), timed to
// arrive when the timeline reaches its positions; a link that falls behind drops the steps already
// overdue rather than lag further. The timeline itself never slides, and the last message of each
// step carries its pose exactly.
class Reproductor {
 public:
  // `senal` tells whether SIGINT or SIGTERM has come (its number, else 0).
  Reproductor(links::Placa& placa, anfitrion::Eventos& eventos, std::function<int()> senal);

  // Time between messages: the wire time of a "T", and no shorter than a servo's 20 ms frame.
  std::chrono::microseconds Periodo() const;

  // `vueltas` times through the sequence (0: until a signal), starting from `desde`.
  ResultadoReproduccion Reproducir(const Secuencia& secuencia, int vueltas,
                                   const std::array<std::uint8_t, kCanales>& desde);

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
};

}  // namespace ktz::cli
