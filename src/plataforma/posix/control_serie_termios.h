#pragma once

#include <map>
#include <string>

#include "links/configuracion_linea.h"
#include "links/control_serie.h"
#include "plataforma/posix/eventos_posix.h"

namespace ktz::cli {

// The serial control over a POSIX terminal device: raw 8-bit line, no flow control, opened
// exclusively. Port n is the device the port map names, else /dev/ttyS(n-1). It watches its
// descriptor through the event loop and takes received bytes in as they come, so a wait for an
// answer blocks until the answer is there; while output waits in the driver it asks the loop to
// look again when that output should have left. Failures throw anfitrion::Falla with the
// system's description; a device that vanished closes the port.
class ControlSerieTermios : public links::ControlSerie, private FuentePosix {
 public:
  explicit ControlSerieTermios(EventosPosix& eventos);
  ~ControlSerieTermios() override;

  void FijarPuertos(std::map<int, std::string> puertos) { puertos_ = std::move(puertos); }
  // The device port `numero` opens.
  std::string Dispositivo(int numero) const;

  void CommPort(std::int16_t puerto) override;
  void Settings(const std::string& configuracion) override;
  void InputLen(int longitud) override;
  bool PortOpen() const override { return fd_ >= 0; }
  void PortOpen(bool abrir) override;
  void Output(const std::string& bytes) override;
  std::string Input() override;
  int InBufferCount() const override;
  int OutBufferCount() const override;

 private:
  int Descriptor() const override { return fd_; }
  void Atender(short eventos) override;
  std::optional<anfitrion::Instante> Revision() const override;

  void Aplicar(const links::ConfiguracionLinea& linea);
  void ExigirAbierto() const;
  // Reads what the driver holds into `recibidos_`; a device that vanished closes the port.
  void Recoger();
  void Perdido(const std::string& descripcion);
  void Cerrar();

  EventosPosix& eventos_;
  std::map<int, std::string> puertos_;
  int numero_ = 0;
  links::ConfiguracionLinea linea_;
  int longitudLectura_ = 0;
  int fd_ = -1;
  std::string recibidos_;
  std::string falla_;  // why the port closed under us
};

}  // namespace ktz::cli
