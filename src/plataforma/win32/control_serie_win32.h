#pragma once

#include <windows.h>

#include <array>
#include <cstdint>
#include <string>

#include "links/configuracion_linea.h"
#include "links/control_serie.h"
#include "plataforma/win32/vigilante.h"

namespace ktz::win32 {

// The serial communications control over a Windows COM port (\\.\COMn), in overlapped mode. One
// read is kept pending at all times and its completion is an event of the user-interface thread
// (through the Vigilante), so a wait for an answer wakes when bytes come in; WaitCommEvent is not
// used, as it spins under Wine. Writes leave in order, one in flight. The counts combine what this
// control holds with the driver's queues (ClearCommError). Every failing member throws
// anfitrion::Falla with the system's description of the failure; a port that fails underneath (an
// adapter unplugged) is closed, and the members used afterwards throw that description.
class ControlSerieWin32 : public links::ControlSerie {
 public:
  explicit ControlSerieWin32(Vigilante& vigilante);
  ~ControlSerieWin32() override;
  ControlSerieWin32(const ControlSerieWin32&) = delete;
  ControlSerieWin32& operator=(const ControlSerieWin32&) = delete;

  void CommPort(std::int16_t puerto) override;
  void Settings(const std::string& configuracion) override;
  void InputLen(int longitud) override;
  bool PortOpen() const override;
  void PortOpen(bool abrir) override;
  void Output(const std::string& bytes) override;
  std::string Input() override;
  int InBufferCount() const override;
  int OutBufferCount() const override;

  // The device the current port number opens.
  std::string NombreDispositivo() const;

 private:
  void Abrir();
  void Cerrar();
  void Perder(DWORD error);
  void Aplicar(const links::ConfiguracionLinea& linea);
  void ExigirAbierto() const;

  void LanzarLectura();
  void AlTerminarLectura();
  bool TomarLectura(bool esperar);
  void Vaciar();
  void LanzarEscritura();
  void AlTerminarEscritura();
  // Takes in what the driver has finished since the last look, and what waits in its queue.
  COMSTAT Recoger();

  Vigilante& vigilante_;
  std::int16_t numero_ = 0;
  links::ConfiguracionLinea linea_;
  int longitudLectura_ = 0;

  HANDLE puerto_ = INVALID_HANDLE_VALUE;
  OVERLAPPED lectura_{};
  OVERLAPPED escritura_{};
  bool leyendo_ = false;
  bool escribiendo_ = false;
  std::array<char, 4096> bufer_{};
  std::string recibidos_;  // received, not yet taken by Input; the newest kTopeRecibidos
  std::string enVuelo_;    // the write the driver holds
  std::string porEnviar_;  // written by Output, waiting for the one in flight
  std::string falla_;      // why the port was lost, for the members used after it
  int lecturasVacias_ = 0;
};

}  // namespace ktz::win32
