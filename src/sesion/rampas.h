#pragma once

#include <array>
#include <chrono>
#include <functional>
#include <utility>
#include <vector>

#include "anfitrion/eventos.h"
#include "links/canales.h"
#include "links/marcha.h"
#include "links/placa.h"
#include "protocol/comandos.h"

// Where each servo stands as far as the program knows, and the moves of the channels with a speed
// or an acceleration limit, paced a frame at a time so the servo keeps within them.
namespace ktz::sesion {

// The 28 channels' ramps over one board and the events' ramps timer. A position read from the
// board or sent to it is where the servo stands (Situar); a channel whose position was never known
// (its read failed, no board) is Olvidada. A move of a channel with a speed or an acceleration
// whose position is known goes through Mover: its target is set, and the timer, every 20 ms servo
// frame (or the time "T" takes on the line, when longer), hands the board ONE message for all the
// channels that moved this frame: "S" when one did (three bytes: a 9600-baud line carries it
// within a frame, and no other servo is touched), "T" with the 28 positions when several did (the
// others at where they stand, every one held inside its limits). A message is handed over only
// when the line has sent the one before, so frames never queue up behind a slow link; a skipped
// frame's motion goes into the next message. A new target while moving re-plans from where it is,
// at the speed it has. When nothing moves the timer stops. Any other move (a channel with no
// motion limit, one never known) is the caller's to send at once, as before: then Situar.
//
// Everything runs on the user-interface thread. A failed message stops every ramp: the servos
// stand where the last message that went left them.
class Rampas {
 public:
  // The channels a message moved, (index 0..27, position), and what the board said; the moved
  // channels stand at those positions only when it went.
  using AlEnviar = std::function<void(const std::vector<std::pair<int, int>>& movidos, bool todas,
                                      const links::Resultado<void>& resultado)>;

  // `placa` gives the board at each message (the panel's changes with Modo); `canales` are the
  // rules in force at each message, so a limit changed meanwhile holds from the next one.
  Rampas(anfitrion::Eventos& eventos, std::function<links::Placa&()> placa,
         const links::AjustesCanales& canales);
  ~Rampas();
  Rampas(const Rampas&) = delete;
  Rampas& operator=(const Rampas&) = delete;

  // Heard after each message handed over by the timer.
  void AlEnviarCada(AlEnviar alEnviar) { alEnviar_ = std::move(alEnviar); }
  // Heard once nothing moves any more (the last message went, or the ramps were stopped).
  void AlParar(std::function<void()> alParar) { alParar_ = std::move(alParar); }
  // Heard each time a servo stands somewhere new or again: every Situar (what was sent or read)
  // and every channel a ramp's message carried, once it went. The one place a take hears of every
  // sent position, whatever sent it.
  void AlSituar(std::function<void(int indice, int posicion)> alSituar) {
    alSituar_ = std::move(alSituar);
  }
  // Asked at each frame: true holds every ramp where it stands (the owner is busy with the board);
  // its motion resumes from there, unhurried, once it answers false.
  void Retener(std::function<bool()> retener) { retener_ = std::move(retener); }
  // For a "T": the position of a channel never known, which the message will then carry (the
  // panel's slider). Without it, what the channel was last given.
  void Supuesta(std::function<int(int)> supuesta) { supuesta_ = std::move(supuesta); }

  // The servo stands at `posicion`: read from the board or sent to it. Its ramp, if any, ends.
  void Situar(int indice, int posicion);
  // Nobody knows where the servo stands: its next move goes at once.
  void Olvidar(int indice);
  bool Conocida(int indice) const { return conocida_.at(static_cast<std::size_t>(indice)); }
  // Where it stands: the last position read or sent (that of its last message while it moves).
  int Posicion(int indice) const { return posicion_.at(static_cast<std::size_t>(indice)); }

  // Whether a move of the channel is paced here: it has a motion limit and its position is known.
  bool Acompasa(int indice) const;
  // Towards `destino` (inside the channel's limits), paced; false, and nothing done, when the move
  // is not paced here (Acompasa) and the caller sends it at once.
  bool Mover(int indice, int destino);
  // Every ramp ends where its last message left it; the timer stops.
  void Detener();
  bool EnCamino() const;
  bool EnCamino(int indice) const;
  // The time between two frames over the board in use now.
  std::chrono::milliseconds Periodo() const;

 private:
  void Tic();
  void Parar();
  // Every march at rest where its servo was last sent or read.
  void Reposar();

  anfitrion::Eventos& eventos_;
  std::function<links::Placa&()> placa_;
  const links::AjustesCanales& canales_;
  AlEnviar alEnviar_;
  std::function<void()> alParar_;
  std::function<void(int, int)> alSituar_;
  std::function<bool()> retener_;
  std::function<int(int)> supuesta_;
  // A channel is on its way while its march is.
  std::array<links::Marcha, protocol::kCanales> marchas_{};
  std::array<int, protocol::kCanales> posicion_{};
  std::array<bool, protocol::kCanales> conocida_{};
  bool activo_ = false;           // the timer runs
  bool enTic_ = false;            // a message is being handed over
  anfitrion::Instante ultimo_{};  // the frame the marches were last advanced to
};

}  // namespace ktz::sesion
