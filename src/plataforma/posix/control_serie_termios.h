#pragma once

#include <map>
#include <string>
#include <vector>

#include "links/configuracion_linea.h"
#include "links/control_serie.h"
#include "plataforma/posix/cerrojo_puerto.h"
#include "plataforma/posix/fuente_posix.h"

namespace ktz::cli {

// The serial control over a POSIX terminal device, for every program of the system (the panel and
// the tool): raw 8-bit line, no flow control. A port has one owner: its lock file (which binds
// root too) and the terminal's exclusive mode; a port held elsewhere fails to open naming who holds
// it. Port n is the device the port map names, else /dev/ttyS(n-1). It watches its descriptor
// through the event loop and takes received bytes in as they come, keeping the newest
// links::kTopeRecibidos, so a wait for an answer blocks until the answer is there and a flood costs
// no memory; while output waits in the driver it asks the loop to look again when that output
// should have left. Failures throw anfitrion::Falla with the system's description; a device that
// vanished or hung up closes the port.
class ControlSerieTermios : public links::ControlSerie, private FuentePosix {
 public:
  // `carpetasCerrojo`: where lock files go (CerrojoPuerto).
  explicit ControlSerieTermios(EventosDescriptores& eventos,
                               std::vector<std::string> carpetasCerrojo = {"/run/lock",
                                                                           "/var/lock"});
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
  // Reads what the driver holds into `recibidos_`, within its bound; a device that vanished closes
  // the port.
  void Recoger();
  void Perdido(const std::string& descripcion);
  void Cerrar();

  // The text of a port another program holds.
  std::string EnUso(const std::string& ruta, const Poseedor& poseedor) const;

  EventosDescriptores& eventos_;
  CerrojoPuerto cerrojo_;
  std::map<int, std::string> puertos_;
  int numero_ = 0;
  links::ConfiguracionLinea linea_;
  int longitudLectura_ = 0;
  int fd_ = -1;
  std::string recibidos_;
  std::string falla_;  // why the port closed under us
};

}  // namespace ktz::cli
