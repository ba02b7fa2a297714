#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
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

  void CommPort(std::int16_t puerto) override;
  void Settings(const std::string& configuracion) override;
  void InputLen(int longitud) override;
  bool PortOpen() const override;
  void PortOpen(bool abrir) override;
  void Output(const std::string& bytes) override;
  std::string Input() override;
  int InBufferCount() const override;
  int OutBufferCount() const override;

  // Staging.
  // `bytes` reach the receive buffer `retraso` from now, as one event.
  void Recibir(std::chrono::microseconds retraso, std::string bytes);
  // Every later call of `miembro` ("CommPort", "Settings", "InputLen", "PortOpen", "Output",
  // "Input", "InBufferCount", "OutBufferCount") throws anfitrion::Falla(descripcion); an empty
  // description heals it.
  void Fallar(const std::string& miembro, std::string descripcion);
  // Each Output takes `lapso` to leave: OutBufferCount counts its bytes until then.
  void DuracionEnvio(std::chrono::microseconds lapso) { duracionEnvio_ = lapso; }
  // `retraso` from now the line hangs up, as a pulled cable or a closed pty: the port closes
  // itself, as the Qt control does when it sees the loss, and every member that needs it open
  // throws `descripcion` until it is opened again.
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
  void Probar(const char* miembro) const;
  void ExigirAbierto() const;

  EventosFalsos& eventos_;
  std::map<std::string, std::string> fallas_;
  std::string recibidos_;
  int enviando_ = 0;
  std::chrono::microseconds duracionEnvio_{0};
  bool abierto_ = false;
  std::string perdido_;  // why the line was lost, while it stays closed
};

}  // namespace ktz::dobles
