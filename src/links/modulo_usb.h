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
#include "links/hid/plataforma.h"
#include "links/placa.h"
#include "protocol/comandos.h"

namespace ktz::links {

// The board as a USB HID device, 1562:2312. Commands travel as one output report each; an answer
// is the last byte of one input report. Writes are synchronous. A read waits for its report on a
// thread of its own while the user-interface thread goes on processing events, as the serial
// link's waits do; the reading commands ("P", "Q", "R", "Z") are exchanges, and exchanges never
// overlap: one asked for while another waits fails with Motivo::Ocupada. A closing program ends
// the wait at once and starts no exchange.
//
// A write the platform refuses makes the link search for the board again, silently (except for
// "I" and the reading commands); the command itself is not sent again and fails. After a read
// that gave up, the next exchange first lets the late report in and drops it, so that no answer
// is taken for a later command's.
class ModuloUSB : public Placa {
 public:
  static constexpr std::uint16_t kVendedor = 0x1562;
  static constexpr std::uint16_t kProducto = 0x2312;
  static constexpr std::size_t kTamanoBuffer = 66;

  ModuloUSB(hid::Plataforma& plataforma, anfitrion::Eventos& eventos);

  TipoEnlace Tipo() const override { return TipoEnlace::Usb; }
  // Searches for the board: the first interface enumerated with its numbers. When none opens:
  // Motivo::SinPermiso or EnUso for a board the system lists that could not be opened (with the
  // system's description and its path), else NoEncontrada.
  Resultado<void> Abrir() override;
  void Cerrar() override;
  bool Conectada() const override { return usbConectado_; }
  std::string Nombre() const override { return "USB"; }

  Resultado<std::uint8_t> LeerPosicion(int canal) override;
  Resultado<void> EnviarPosicionServo(int canal, int posicion) override;
  Resultado<void> EnviarPosicion(const Posiciones& posiciones) override;
  Resultado<void> EnviarComandoInicio(int canal, int posicion) override;
  Resultado<void> EnviarVelocidad(int indiceVelocidad) override;
  Resultado<std::uint8_t> LeerInicioPWM(int canal) override;
  Resultado<std::uint8_t> LeerAnchoPWM(int canal) override;
  Resultado<void> EnviarInicioPWM(int canal, int valor) override;
  Resultado<void> EnviarAnchoPWM(int canal, int valor) override;
  // The identification: the bytes behind the report number of each report the board sends in
  // answer to "Z" (up to 21), up to the first NUL.
  Resultado<std::string> LeerID() override;

  // Reports are written whole and synchronously: nothing waits to leave.
  int BytesPorEnviar() override { return 0; }
  std::chrono::microseconds TiempoEnLinea(std::size_t) const override { return kTramaUsb; }

  // True while a reading command waits for its answer.
  bool EnIntercambio() const;

  // How long a read waits for an input report before it counts as no answer.
  static constexpr std::chrono::milliseconds kLimiteLectura{300};
  // How much longer the user-interface thread waits for a platform that overruns that limit; then
  // the handle is given up (the next sending command searches again).
  static constexpr std::chrono::milliseconds kHolguraLectura{1000};

 private:
  // The search; a silent re-open after a refused write runs it too.
  Resultado<void> Buscar();
  // Sends the first L-1 bytes of the buffer as one output report of L bytes.
  Resultado<void> EscribirReporte();
  // One input report of the length the board declared, or why none came.
  Resultado<std::vector<std::uint8_t>> LeerReporte(std::chrono::milliseconds limite);
  // The command built into the buffer from index 0 on, leaving the bytes behind it as they were.
  template <typename F>
  Resultado<void> Cargar(F construir);
  // Writes the loaded command; a refused write searches for the board again, silently.
  Resultado<void> EnviarOReabrir();
  template <typename F>
  Resultado<void> Enviar(F construir);
  // Lets in the report that came late for the last exchange, and drops it with any other waiting.
  void Resincronizar();
  // A reading command ("P", "Q", "R"): the command sent, its answer read.
  template <typename F>
  Resultado<std::uint8_t> Consultar(F construir);
  FallaEnlace Falla(Motivo motivo, std::string descripcion = {}) const;

  hid::Plataforma& plataforma_;
  anfitrion::Eventos& eventos_;

  bool usbConectado_ = false;
  bool enIntercambio_ = false;
  // The last exchange gave up on its answer at finDesfasado_: the report may still come.
  bool desfasado_ = false;
  anfitrion::Instante finDesfasado_{};
  std::string ruta_;  // of the board found, for the failures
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
