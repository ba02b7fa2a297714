#pragma once

#include <QThread>
#include <QTimer>
#include <functional>

#include "anfitrion/eventos.h"

namespace ktz::ui {

// The forms layer's event processing over the Qt event loop of the thread that makes it (the
// user-interface thread). A wait blocks inside the loop until an event has been handled or its
// deadline timer fires, so it burns no processor while nothing happens.
class EventosQt : public anfitrion::Eventos {
 public:
  EventosQt();

  void ProcesarEventos() override;
  void EsperarEvento(anfitrion::Instante limite) override;
  void Despertar() override;
  anfitrion::Instante Ahora() const override { return anfitrion::Reloj::now(); }
  float SegundosDesdeMedianoche() const override;
  bool IniciarTemporizador(std::chrono::milliseconds intervalo,
                           std::function<void()> alFinal) override;
  void DetenerTemporizador() override;
  void Terminar() override;
  bool Terminando() const override { return terminando_; }

 private:
  QThread* const hilo_;  // the user-interface thread, whose loop Despertar wakes
  QTimer temporizador_;  // the link's periodic timer
  QTimer despertador_;   // ends a wait at its deadline
  std::function<void()> alFinal_;
  bool terminando_ = false;
};

}  // namespace ktz::ui
