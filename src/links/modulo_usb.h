#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "anfitrion/eventos.h"
#include "anfitrion/mensajes.h"
#include "links/deslizadores.h"
#include "links/hid/plataforma.h"
#include "settings/variables.h"

namespace ktz::links {

// The controller as a USB HID device, 1562:2312. Commands travel as one output report each; an
// answer is the last byte of one input report. Writes are synchronous. A read waits for its report
// on a thread of its own while the user-interface thread goes on processing events, as the serial
// link's waits do; the reading commands ("P", "Q", "R", "Z") are exchanges, and exchanges never
// overlap: one asked for while another waits is refused (result 0, read failed). A closing program
// ends the wait at once and starts no exchange.
class ModuloUSB {
 public:
  static constexpr std::uint16_t kVendedor = 0x1562;
  static constexpr std::uint16_t kProducto = 0x2312;
  static constexpr std::size_t kTamanoBuffer = 66;

  ModuloUSB(settings::Variables& variables, hid::Plataforma& plataforma,
            anfitrion::Eventos& eventos, anfitrion::Mensajes& mensajes,
            const Deslizadores& deslizadores);

  void AbrirUSB(bool mostrarMensaje);
  void CerrarUSB();
  bool USBConectado() const;

  // Sends the first L-1 bytes of BufferSalida as one output report of L bytes. Throws
  // anfitrion::Falla when L exceeds 67, which the buffer cannot fill.
  bool EscribirReporte();
  // One input report; `valor` becomes its last byte. False when no report came within
  // kLimiteLectura, or the program is closing, leaving `valor` as it was.
  bool LeerReporte(std::uint8_t& valor);

  // `leida`, when given, tells whether the position came from the controller: false when the
  // command could not be written, no report came, the report has no byte for a value, or the read
  // was not made (another exchange waits, the program is closing). The result is then 0.
  std::uint8_t LeerPosicion(int canal, bool* leida = nullptr);
  void EnviarPosicionServo(int canal, int posicion);
  void EnviarPosicion();
  void EnviarComandoInicio(int canal, int posicion);
  void EnviarVelocidad(int indiceVelocidad);
  std::uint8_t LeerInicioPWM(int canal);
  std::uint8_t LeerAnchoPWM(int canal);
  void EnviarInicioPWM(int canal, int valor);
  void EnviarAnchoPWM(int canal, int valor);
  void LeerID();

  // True while a reading command waits for its answer.
  bool EnIntercambio() const;

  // How long LeerReporte waits for an input report before it counts as a failed read.
  static constexpr std::chrono::milliseconds kLimiteLectura{300};
  // How much longer the user-interface thread waits for a platform that overruns that limit; then
  // the handle is given up (the next sending command searches again).
  static constexpr std::chrono::milliseconds kHolguraLectura{1000};

 private:
  // Writes a command into BufferSalida from index 0 on, leaving the bytes behind it as they were.
  void Cargar(const std::vector<std::uint8_t>& mensaje);
  // Writes the loaded command; a refused write searches for the controller again, silently.
  void EnviarOReabrir();
  // Drops the input reports already waiting, so a reading command's answer is the next report
  // and not one that came late for an earlier read or unasked.
  void DescartarReportesEnEspera();
  // A composed failure message under the application's title.
  void MostrarFalla(const std::string& texto);
  // One input report of `reporte.size()` bytes, read on a thread of its own while this one waits
  // in the event loop.
  bool LeerAparte(std::span<std::uint8_t> reporte);
  // A reading command ("P", "Q", "R"): the waiting reports dropped, the command sent, the answer
  // read. Nothing when the write is refused, no answer comes or no exchange may start; failures
  // propagate to the caller, which names them.
  std::optional<std::uint8_t> Consultar(const std::vector<std::uint8_t>& mensaje);
  // A command without an answer, built and sent inside the catch, so that an argument that does
  // not fit a byte is named as a sending failure: what() followed by `sufijoFalla`.
  template <typename Construir>
  void EnviarONombrarFalla(Construir construir, const char* sufijoFalla);

  settings::Variables& variables_;
  hid::Plataforma& plataforma_;
  anfitrion::Eventos& eventos_;
  anfitrion::Mensajes& mensajes_;
  const Deslizadores& deslizadores_;

  bool usbConectado_ = false;
  bool ultimoDispositivo_ = false;
  bool enIntercambio_ = false;
  // Shared with a read in progress, which keeps the device open when a handler run during its
  // wait re-opens the link.
  std::shared_ptr<hid::Dispositivo> handleUSB_;
  std::unique_ptr<hid::ListaInterfaces> listaDispositivos_;
  std::unique_ptr<hid::DatosPreparados> datosPreparados_;
  hid::Capacidades capacidades_{};
  // Never cleared: behind each command travel the leftovers of earlier ones.
  std::array<std::uint8_t, kTamanoBuffer> bufferSalida_{};
};

}  // namespace ktz::links
