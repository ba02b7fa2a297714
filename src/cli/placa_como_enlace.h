/*
 * Adapts a cli::Placa to the links::Placa interface so the player can drive it. Only whole-pose
 * sends and the line's pace (pending bytes, time on the wire) reach the wrapped board. Every other
 * operation fails at once as Motivo::NoDisponible without touching the link. The wrapped board is
 * held by reference and must outlive the adapter, and it is never opened or closed through here.
 */
#pragma once

#include <string>

#include "cli/placa.h"
#include "links/placa.h"

namespace ktz::cli {

// The tool's board seen through the board interface, for the player: "T" and the line's pace
// only. The other commands are not the player's and are not carried.
class PlacaComoEnlace : public links::Placa {
 public:
  explicit PlacaComoEnlace(cli::Placa& placa) : placa_(placa) {}

  links::TipoEnlace Tipo() const override {
    return placa_.EsUsb() ? links::TipoEnlace::Usb : links::TipoEnlace::Serie;
  }
  links::Resultado<void> Abrir() override { return NoLlevado(); }
  void Cerrar() override {}
  // Reported as connected always, since the adapter itself never opens or closes the wrapped
  // board.
  bool Conectada() const override { return true; }
  std::string Nombre() const override { return placa_.Nombre(); }

  links::Resultado<std::uint8_t> LeerPosicion(int) override { return NoLlevado(); }
  links::Resultado<void> EnviarPosicionServo(int, int) override { return NoLlevado(); }
  links::Resultado<void> EnviarPosicion(const links::Posiciones& posiciones) override {
    if (placa_.EnviarPosicion(posiciones)) return {};
    // The tool's board reports failure only as false plus its sentence, so the reason is always
    // Motivo::Sistema, with Falla() as description and the board's name as where.
    return links::FallaEnlace{links::Motivo::Sistema, placa_.Falla(), placa_.Nombre()};
  }
  links::Resultado<void> EnviarComandoInicio(int, int) override { return NoLlevado(); }
  links::Resultado<void> EnviarVelocidad(int) override { return NoLlevado(); }
  links::Resultado<std::uint8_t> LeerInicioPWM(int) override { return NoLlevado(); }
  links::Resultado<std::uint8_t> LeerAnchoPWM(int) override { return NoLlevado(); }
  links::Resultado<void> EnviarInicioPWM(int, int) override { return NoLlevado(); }
  links::Resultado<void> EnviarAnchoPWM(int, int) override { return NoLlevado(); }
  links::Resultado<std::string> LeerID() override { return NoLlevado(); }

  int BytesPorEnviar() override { return placa_.BytesPorEnviar(); }
  std::chrono::microseconds TiempoEnLinea(std::size_t bytes) const override {
    return placa_.TiempoEnLinea(bytes);
  }

 private:
  // Empty description and place: the failure says only that the operation is not carried.
  static links::FallaEnlace NoLlevado() { return {links::Motivo::NoDisponible, {}, {}}; }
  cli::Placa& placa_;
};

}  // namespace ktz::cli
