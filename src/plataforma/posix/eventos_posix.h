#pragma once

#include <poll.h>

#include <chrono>
#include <functional>
#include <optional>
#include <vector>

#include "plataforma/posix/fuente_posix.h"

namespace ktz::cli {

// The event layer of the console program: one thread blocking in ppoll() on the watched
// descriptors until one of them is ready, the link's timer or a revision falls due, another thread
// calls Despertar, or SIGINT or SIGTERM arrives. Idle it burns no processor. The two signals are
// blocked outside that wait, so they only ever interrupt it; Senal() tells which one came.
class EventosPosix : public EventosDescriptores {
 public:
  // Throws anfitrion::Falla when the wake-up's pipe cannot be made.
  EventosPosix();
  ~EventosPosix() override;
  EventosPosix(const EventosPosix&) = delete;
  EventosPosix& operator=(const EventosPosix&) = delete;

  void ProcesarEventos() override;
  void EsperarEvento(anfitrion::Instante limite) override;
  anfitrion::Instante Ahora() const override;
  bool IniciarTemporizador(std::chrono::milliseconds intervalo,
                           std::function<void()> alFinal) override;
  void DetenerTemporizador() override;
  bool IniciarTemporizadorRampas(std::chrono::milliseconds intervalo,
                                 std::function<void()> alFinal) override;
  void DetenerTemporizadorRampas() override;
  void Terminar() override { terminando_ = true; }
  bool Terminando() const override { return terminando_; }
  // A byte into a pipe the wait watches: a wait blocked now, or the next one, returns at once.
  void Despertar() override;

  void Agregar(FuentePosix& fuente) override;
  void Quitar(FuentePosix& fuente) override;
  // Each poll asks every source for its descriptor afresh.
  void Cambiado(FuentePosix&) override {}

  // Takes SIGINT and SIGTERM from now on: blocked in every thread started after this call, and
  // received only inside the wait. Call before any thread starts.
  void CapturarSenales();
  // The first of the two signals received, else 0. Also takes one that is pending.
  int Senal();

 private:
  // One poll of the sources, `espera` long at most (zero: never blocks).
  void Sondear(std::optional<anfitrion::Instante> hasta);
  struct Temporizador {
    bool activo = false;
    std::chrono::milliseconds intervalo{0};
    anfitrion::Instante proximo{};
    std::function<void()> alFinal;
  };
  bool Iniciar(Temporizador& t, std::chrono::milliseconds intervalo, std::function<void()> alFinal);
  void TemporizadoresVencidos();
  void Vencido(Temporizador& t);

  std::vector<FuentePosix*> fuentes_;
  Temporizador enlace_;  // the link's
  Temporizador rampas_;  // the ramps'
  bool terminando_ = false;
  bool capturando_ = false;
  int despertarLectura_ = -1;  // the wake-up's pipe, both ends non-blocking
  int despertarEscritura_ = -1;
};

}  // namespace ktz::cli
