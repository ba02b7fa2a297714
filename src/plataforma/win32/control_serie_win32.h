#pragma once

#include <windows.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "links/configuracion_linea.h"
#include "links/control_serie.h"
#include "plataforma/win32/vigilante.h"

namespace ktz::win32 {

// Why opening or using a port failed, from GetLastError: absent (ERROR_FILE_NOT_FOUND,
// ERROR_PATH_NOT_FOUND, ERROR_DEVICE_NOT_CONNECTED), held (ERROR_SHARING_VIOLATION, and
// ERROR_ACCESS_DENIED, which is what Windows answers for a COM port another program has open),
// not a serial port (ERROR_INVALID_FUNCTION, ERROR_NOT_SUPPORTED from the comm calls).
links::Motivo MotivoDeError(DWORD error);

// The serial communications control over a Windows COM port (\\.\COMn), in overlapped mode. One
// read is kept pending at all times and its completion is an event of the user-interface thread
// (through the Vigilante), so a wait for an answer wakes when bytes come in; WaitCommEvent is not
// used, as it spins under Wine. Writes leave in order, one in flight. The counts combine what this
// control holds with the driver's queues (ClearCommError). Every failing member answers with the
// failure, the system's description and its kind (MotivoDeError); a port that fails underneath (an
// adapter unplugged) is closed, and the members used afterwards fail with that description.
class ControlSerieWin32 : public links::ControlSerie {
 public:
  explicit ControlSerieWin32(Vigilante& vigilante);
  ~ControlSerieWin32() override;
  ControlSerieWin32(const ControlSerieWin32&) = delete;
  ControlSerieWin32& operator=(const ControlSerieWin32&) = delete;

  links::Resultado<void> CommPort(std::int16_t puerto) override;
  links::Resultado<void> Settings(const std::string& configuracion) override;
  links::Resultado<void> InputLen(int longitud) override;
  bool PortOpen() const override;
  links::Resultado<void> PortOpen(bool abrir) override;
  links::Resultado<void> Output(const std::string& bytes) override;
  links::Resultado<std::string> Input() override;
  links::Resultado<int> InBufferCount() const override;
  links::Resultado<int> OutBufferCount() const override;

  // The device the current port number opens.
  std::string NombreDispositivo() const;

 private:
  links::Resultado<void> Abrir();
  void Cerrar();
  void Perder(DWORD error);
  links::Resultado<void> Aplicar(const links::ConfiguracionLinea& linea);
  // Why the port cannot be used, when it is closed: lost (with why) or never opened.
  std::optional<links::FallaEnlace> Cerrado() const;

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
