#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "links/configuracion_linea.h"
#include "links/control_serie.h"
#include "plataforma/posix/cerrojo_puerto.h"
#include "plataforma/posix/fuente_posix.h"

namespace ktz::cli {

// Why a device failed to open or to be used, from the system's errno: gone or absent
// (ENOENT, ENODEV, ENXIO), not this user's (EACCES, EPERM), held (EBUSY), no terminal (ENOTTY).
links::Motivo MotivoDeErrno(int error);

// The serial control over a POSIX terminal device, for every program of the system (the panel and
// the tool): raw 8-bit line, no flow control. A port has one owner: its lock file (which binds
// root too) and the terminal's exclusive mode; a port held elsewhere fails to open naming who holds
// it. Port n is the device the port map names, else /dev/ttyS(n-1). It watches its descriptor
// through the event loop and takes received bytes in as they come, keeping the newest
// links::kTopeRecibidos, so a wait for an answer blocks until the answer is there and a flood costs
// no memory; while output waits in the driver it asks the loop to look again when that output
// should have left. Failures come back as values with the system's description, their kind read
// from errno (MotivoDeErrno); a device that vanished or hung up closes the port.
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

  links::Resultado<void> CommPort(std::int16_t puerto) override;
  links::Resultado<void> Settings(const std::string& configuracion) override;
  links::Resultado<void> InputLen(int longitud) override;
  bool PortOpen() const override { return fd_ >= 0; }
  links::Resultado<void> PortOpen(bool abrir) override;
  links::Resultado<void> Output(const std::string& bytes) override;
  links::Resultado<std::string> Input() override;
  links::Resultado<int> InBufferCount() const override;
  links::Resultado<int> OutBufferCount() const override;

 private:
  int Descriptor() const override { return fd_; }
  void Atender(short eventos) override;
  std::optional<anfitrion::Instante> Revision() const override;

  links::Resultado<void> Aplicar(const links::ConfiguracionLinea& linea);
  // Why the port cannot be used, when it is closed: lost (with why) or never opened.
  std::optional<links::FallaEnlace> Cerrado() const;
  // Reads what the driver holds into `recibidos_`, within its bound; a device that vanished closes
  // the port.
  void Recoger();
  void Perdido(const std::string& descripcion);
  void Cerrar();

  // The failure of a port another program holds.
  links::FallaEnlace EnUso(const std::string& ruta, const Poseedor& poseedor) const;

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
