/*
 * Wraps the console event layer so that every pass through ProcesarEventos or EsperarEvento stamps
 * the moment control leaves it and, on the next entry, measures the gap since then. The widest gap
 * is what a benchmark reads as the longest time handlers, player or ramp work kept the thread
 * away. The other calls are forwarded unchanged to the wrapped EventosPosix. Call Medir(true)
 * before the stretch being measured, then read MayorAusencia. Small helpers for the median, this
 * process's processor time and milliseconds follow.
 */
#pragma once

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <optional>
#include <vector>

#include "plataforma/posix/eventos_posix.h"

namespace ktz::banco {

using Reloj = std::chrono::steady_clock;

// The console event layer, timing how long control stays away from it between two visits: a
// handler, the player's or the ramps' own work, the sliders they move.
class EventosMedidos : public ktz::cli::EventosDescriptores {
 public:
  explicit EventosMedidos(ktz::cli::EventosPosix& ev) : ev_(ev) {}
  void ProcesarEventos() override {
    Entra();
    ev_.ProcesarEventos();
    Sale();
  }
  void EsperarEvento(anfitrion::Instante limite) override {
    Entra();
    ev_.EsperarEvento(limite);
    Sale();
  }
  void Despertar() override { ev_.Despertar(); }
  anfitrion::Instante Ahora() const override { return ev_.Ahora(); }
  bool IniciarTemporizador(std::chrono::milliseconds intervalo,
                           std::function<void()> alFinal) override {
    return ev_.IniciarTemporizador(intervalo, std::move(alFinal));
  }
  void DetenerTemporizador() override { ev_.DetenerTemporizador(); }
  bool IniciarTemporizadorRampas(std::chrono::milliseconds intervalo,
                                 std::function<void()> alFinal) override {
    return ev_.IniciarTemporizadorRampas(intervalo, std::move(alFinal));
  }
  void DetenerTemporizadorRampas() override { ev_.DetenerTemporizadorRampas(); }
  void Terminar() override { ev_.Terminar(); }
  bool Terminando() const override { return ev_.Terminando(); }
  void Agregar(ktz::cli::FuentePosix& f) override { ev_.Agregar(f); }
  void Quitar(ktz::cli::FuentePosix& f) override { ev_.Quitar(f); }
  void Cambiado(ktz::cli::FuentePosix& f) override { ev_.Cambiado(f); }

  // Clearing the last exit stamp keeps any gap that began before this call out of the new figure,
  // and the largest gap starts again from zero.
  void Medir(bool medir) {
    medir_ = medir;
    salida_.reset();
    mayor_ = {};
  }
  Reloj::duration MayorAusencia() const { return mayor_; }

 private:
  void Entra() {
    // An entry with no exit recorded since Medir adds nothing; otherwise, leaving at 100 ms and
    // coming back at 130 ms counts as 30 ms.
    if (medir_ && salida_) mayor_ = std::max(mayor_, Reloj::now() - *salida_);
  }
  // The exit is stamped even while not measuring; Medir clears it, so a stale stamp is never
  // compared.
  void Sale() { salida_ = Reloj::now(); }

  ktz::cli::EventosPosix& ev_;
  bool medir_ = false;
  std::optional<Reloj::time_point> salida_;
  Reloj::duration mayor_{};
};

inline double Mediana(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  // For an even count this takes the upper of the two middle values; an empty vector gives 0.
  return v.empty() ? 0 : v[v.size() / 2];
}

// Processor time this process has used, user and system, in seconds.
inline double Cpu() {
  struct rusage uso {};
  ::getrusage(RUSAGE_SELF, &uso);
  // Seconds and microseconds are summed separately, so microsecond totals above one million still
  // convert correctly through the division.
  return static_cast<double>(uso.ru_utime.tv_sec + uso.ru_stime.tv_sec) +
         static_cast<double>(uso.ru_utime.tv_usec + uso.ru_stime.tv_usec) / 1e6;
}

inline double Ms(Reloj::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

}  // namespace ktz::banco
