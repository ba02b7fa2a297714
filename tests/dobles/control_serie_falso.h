#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "dobles/eventos_falsos.h"
#include "links/control_serie.h"

namespace ktz::dobles {

// A serial control on the fake event loop. Bytes the controller sends arrive as staged events at
// given virtual times, so any split of an answer across reads, and any ordering against the link's
// timer, can be set up exactly. Records every member call that changes the port.
class ControlSerieFalso : public links::ControlSerie {
 public:
  explicit ControlSerieFalso(EventosFalsos& eventos) : eventos_(eventos) {}

  links::Resultado<void> CommPort(std::int16_t puerto) override;
  links::Resultado<void> Settings(const std::string& configuracion) override;
  links::Resultado<void> InputLen(int longitud) override;
  bool PortOpen() const override;
  links::Resultado<void> PortOpen(bool abrir) override;
  links::Resultado<void> Output(const std::string& bytes) override;
  links::Resultado<std::string> Input() override;
  links::Resultado<int> InBufferCount() const override;
  links::Resultado<int> OutBufferCount() const override;

  // Staging.
  // `bytes` reach the receive buffer `retraso` from now, as one event.
  void Recibir(std::chrono::microseconds retraso, std::string bytes);
  // Every later call of `miembro` ("CommPort", "Settings", "InputLen", "PortOpen" (opening and
  // closing), "Output", "Input", "InBufferCount", "OutBufferCount") fails with `motivo` and
  // `descripcion`; an empty description heals it.
  void Fallar(const std::string& miembro, std::string descripcion,
              links::Motivo motivo = links::Motivo::Sistema);
  // Each Output takes `lapso` to leave: OutBufferCount counts its bytes until then.
  void DuracionEnvio(std::chrono::microseconds lapso) { duracionEnvio_ = lapso; }
  // `retraso` from now the line hangs up, as a pulled cable or a closed pty: the port closes
  // itself, as the Qt control does when it sees the loss, and every member that needs it open
  // fails with `descripcion` (Motivo::Perdida) until it is opened again.
  void Colgar(std::chrono::microseconds retraso, std::string descripcion);
  // How many times the port was closed while open.
  int cierres = 0;
  // Runs after every successful Output with what was written: a scripted controller.
  std::function<void(const std::string&)> alEscribir;

  // What happened.
  std::vector<std::string> escritos;  // every Output, in order
  std::vector<std::string> llamadas;  // e.g. "CommPort(3)", "Settings(9600,N,8,1)", "PortOpen(1)"
  std::int16_t commPort = 0;
  std::string settings;
  int inputLen = -1;
  int lecturas = 0;  // Input calls

 private:
  // The failure staged for `miembro`, if any.
  std::optional<links::FallaEnlace> Probar(const char* miembro) const;
  // Why the port cannot be used, when it is closed.
  std::optional<links::FallaEnlace> Cerrado() const;

  EventosFalsos& eventos_;
  std::map<std::string, links::FallaEnlace> fallas_;
  std::string recibidos_;
  int enviando_ = 0;
  std::chrono::microseconds duracionEnvio_{0};
  bool abierto_ = false;
  std::string perdido_;  // why the line was lost, while it stays closed
};

}  // namespace ktz::dobles
