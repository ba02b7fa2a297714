#pragma once

#include "cli/mensajes_consola.h"
#include "cli/placa.h"
#include "links/hid/plataforma.h"
#include "links/modulo_usb.h"
#include "settings/variables.h"

namespace ktz::cli {

// The board over ModuloUSB, with the commands only USB carries: the PWM parameters.
class PlacaUsb : public Placa, private links::Deslizadores {
 public:
  // Its reads wait in `eventos`, as the panel's do.
  PlacaUsb(links::hid::Plataforma& plataforma, anfitrion::Eventos& eventos);
  ~PlacaUsb() override;

  bool Abrir() override;
  std::string Nombre() const override { return "USB"; }
  bool EsUsb() const override { return true; }
  std::optional<std::uint8_t> LeerPosicion(int canal) override;
  bool EnviarPosicionServo(int canal, int posicion) override;
  bool EnviarPosicion(const std::array<std::uint8_t, kCanales>& posiciones) override;
  bool EnviarComandoInicio(int canal, int posicion) override;
  bool EnviarVelocidad(int indiceVelocidad) override;
  // Reports are written synchronously: nothing waits to leave.
  int BytesPorEnviar() override { return 0; }
  // One report per millisecond frame of a full-speed interrupt endpoint.
  std::chrono::microseconds TiempoEnLinea(std::size_t) const override {
    return std::chrono::milliseconds(1);
  }

  // The PWM start ("Q") and width ("R") of a channel. The link reports no failed read of these,
  // it returns 0: a 0 is checked by a position read of the same channel, which does report one.
  std::optional<std::uint8_t> LeerInicioPWM(int canal);
  std::optional<std::uint8_t> LeerAnchoPWM(int canal);
  bool EnviarInicioPWM(int canal, int valor);
  bool EnviarAnchoPWM(int canal, int valor);

 private:
  int Valor(int indice) const override;
  bool SinMensaje();
  // After a command without an answer: a refused write makes the link search again; the board is
  // gone when that search found nothing.
  bool Sigue();
  template <typename Leer>
  std::optional<std::uint8_t> LeerParametro(int canal, Leer leer);

  settings::Variables variables_;
  MensajesConsola mensajes_;
  links::ModuloUSB link_;
  std::array<std::uint8_t, kCanales> posiciones_{};
};

}  // namespace ktz::cli
