#pragma once

#include <QSocketNotifier>
#include <QThread>
#include <QTimer>
#include <functional>
#include <memory>
#include <vector>

#include "plataforma/posix/fuente_posix.h"

namespace ktz::ui {

// The forms layer's event processing over the Qt event loop of the thread that makes it (the
// user-interface thread). A wait blocks inside the loop until an event has been handled or its
// deadline timer fires, so it burns no processor while nothing happens. It watches the descriptors
// of its sources (the serial control) with socket notifiers, so they are served while the window
// idles as well as inside a wait.
class EventosQt : public cli::EventosDescriptores {
 public:
  EventosQt();

  void ProcesarEventos() override;
  void EsperarEvento(anfitrion::Instante limite) override;
  void Despertar() override;
  anfitrion::Instante Ahora() const override { return anfitrion::Reloj::now(); }
  bool IniciarTemporizador(std::chrono::milliseconds intervalo,
                           std::function<void()> alFinal) override;
  void DetenerTemporizador() override;
  bool IniciarTemporizadorRampas(std::chrono::milliseconds intervalo,
                                 std::function<void()> alFinal) override;
  void DetenerTemporizadorRampas() override;
  void Terminar() override;
  bool Terminando() const override { return terminando_; }

  void Agregar(cli::FuentePosix& fuente) override;
  void Quitar(cli::FuentePosix& fuente) override;
  void Cambiado(cli::FuentePosix& fuente) override;

 private:
  struct Vigilada {
    cli::FuentePosix* fuente;
    std::unique_ptr<QSocketNotifier> aviso;  // on the source's descriptor, enabled while it has one
    std::unique_ptr<QSocketNotifier> salida;  // the same for output, while the source wants it
  };
  // Tells the source what poll() sees on its descriptor now: the notifier says only that there is
  // something, and a hang-up must be told from data.
  static void Atender(cli::FuentePosix& fuente, int descriptor);

  std::vector<Vigilada> fuentes_;
  QThread* const hilo_;  // the user-interface thread, whose loop Despertar wakes
  QTimer temporizador_;  // the link's periodic timer
  QTimer rampas_;        // the ramps' periodic timer
  QTimer despertador_;   // ends a wait at its deadline
  std::function<void()> alFinal_;
  std::function<void()> alFinalRampas_;
  bool terminando_ = false;
};

}  // namespace ktz::ui
