#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "anfitrion/eventos.h"
#include "anfitrion/mensajes.h"

namespace ktz::dobles {

// A deterministic event loop on a virtual clock. Time moves only when a wait blocks: it jumps to
// the next scheduled event (or to the wait's deadline), so a 300 ms timeout costs no real time and
// every ordering of data and timer can be staged exactly.
//
// Work on other threads (a USB read) ends with Despertar, which any thread may call: a wait then
// returns without moving the clock. While such work runs (EmpiezaTrabajoAparte ..
// TerminaTrabajoAparte) the clock stands still: a wait runs the events already due, else blocks in
// real time until the worker's Despertar, so the work takes no virtual time. Only a worker that
// has not woken the loop after EsperaReal lets the clock go on (a platform that overruns its
// limit).
class EventosFalsos : public anfitrion::Eventos {
 public:
  EventosFalsos();

  void ProcesarEventos() override;
  void EsperarEvento(anfitrion::Instante limite) override;
  void Despertar() override;
  void EmpiezaTrabajoAparte() override { ++trabajosAparte_; }
  void TerminaTrabajoAparte() override { --trabajosAparte_; }
  anfitrion::Instante Ahora() const override { return ahora_; }
  bool IniciarTemporizador(std::chrono::milliseconds intervalo,
                           std::function<void()> alFinal) override;
  void DetenerTemporizador() override;
  bool IniciarTemporizadorRampas(std::chrono::milliseconds intervalo,
                                 std::function<void()> alFinal) override;
  void DetenerTemporizadorRampas() override;
  void Terminar() override { terminando_ = true; }
  bool Terminando() const override { return terminando_; }

  // Stages `accion` as one event, `retraso` after now. Events due at the same instant run in the
  // order they were staged.
  void Programar(std::chrono::microseconds retraso, std::function<void()> accion);
  // Moves the clock forward by `lapso`, running every event that falls due on the way.
  void Avanzar(std::chrono::microseconds lapso);

  // Makes the next starts of the link's timer fail.
  void FallarTemporizador(bool fallar) { fallarTemporizador_ = fallar; }
  // How long a wait blocks, in real time, for the Despertar of work on another thread before the
  // clock goes on as if there were none.
  void EsperaReal(std::chrono::milliseconds lapso) { esperaReal_ = lapso; }

  bool TemporizadorActivo() const { return enlace_.activo; }
  std::chrono::milliseconds IntervaloTemporizador() const { return enlace_.intervalo; }
  int InicioTemporizadorCuenta() const { return enlace_.inicios; }
  // The same of the ramps' timer.
  bool TemporizadorRampasActivo() const { return rampas_.activo; }
  std::chrono::milliseconds IntervaloTemporizadorRampas() const { return rampas_.intervalo; }
  int InicioTemporizadorRampasCuenta() const { return rampas_.inicios; }
  std::int64_t Procesados() const { return procesados_; }
  std::int64_t Esperas() const { return esperas_; }
  // Waits that a Despertar ended.
  std::int64_t Despertados() const { return despertados_; }

  // A loop that processes events without ever blocking would never see time move; it is a fault,
  // and this many processing calls at one instant end the test instead of hanging it.
  static constexpr std::int64_t kLimiteGiros = 1'000'000;

 private:
  struct Clave {
    anfitrion::Instante cuando;
    std::uint64_t orden;
    bool operator<(const Clave& o) const {
      return cuando != o.cuando ? cuando < o.cuando : orden < o.orden;
    }
  };
  void EjecutarVencidos();
  void ContarGiroSinAvance();
  struct Temporizador {
    bool activo = false;
    std::uint64_t generacion = 0;
    std::chrono::milliseconds intervalo{0};
    std::function<void()> alFinal;
    int inicios = 0;
  };
  void Iniciar(Temporizador& t, std::chrono::milliseconds intervalo, std::function<void()> alFinal);
  void ProgramarTic(Temporizador& t, std::uint64_t generacion);
  // Takes the wake-ups that came since the last one taken; false when none came.
  bool TomarDespertar();
  // Blocks, in real time and at most EsperaReal, until a wake-up comes, and takes it.
  bool EsperarDespertar();

  anfitrion::Instante ahora_;
  std::map<Clave, std::function<void()>> pendientes_;
  std::uint64_t siguienteOrden_ = 0;

  Temporizador enlace_;
  Temporizador rampas_;
  bool fallarTemporizador_ = false;
  bool terminando_ = false;

  std::int64_t procesados_ = 0;
  std::int64_t esperas_ = 0;
  std::int64_t girosSinAvance_ = 0;
  std::int64_t despertados_ = 0;

  int trabajosAparte_ = 0;
  std::chrono::milliseconds esperaReal_{30'000};
  std::mutex mutexDespertar_;
  std::condition_variable hayDespertar_;
  bool despertar_ = false;  // guarded by mutexDespertar_
};

// Records every message box instead of showing it; `alMostrar` stands for what the user does while
// the box is open.
class MensajesGrabados : public anfitrion::Mensajes {
 public:
  struct Mensaje {
    std::string texto;
    std::string titulo;
    anfitrion::Icono icono;
  };
  void Mostrar(const std::string& texto, const std::string& titulo,
               anfitrion::Icono icono) override {
    vistos.push_back({texto, titulo, icono});
    if (alMostrar) alMostrar(vistos.back());
  }
  // The texts of the boxes shown so far, in order.
  std::vector<std::string> Textos() const {
    std::vector<std::string> textos;
    for (const Mensaje& m : vistos) textos.push_back(m.texto);
    return textos;
  }
  std::vector<Mensaje> vistos;
  std::function<void(const Mensaje&)> alMostrar;
};

}  // namespace ktz::dobles
