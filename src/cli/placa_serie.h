#pragma once

#include "anfitrion/eventos.h"
#include "cli/mensajes_consola.h"
#include "cli/placa.h"
#include "links/control_serie.h"
#include "links/modulo_rs232.h"
#include "settings/variables.h"

namespace ktz::cli {

// The board over ModuloRs232 on port `puerto` at `baudios`. `nombre` is how the port is shown.
class PlacaSerie : public Placa, private links::Deslizadores {
 public:
  PlacaSerie(links::ControlSerie& puertoSerie, anfitrion::Eventos& eventos, int puerto,
             const std::string& baudios, std::string nombre);
  ~PlacaSerie() override;

  bool Abrir() override;
  std::string Nombre() const override;
  bool EsUsb() const override { return false; }
  std::optional<std::uint8_t> LeerPosicion(int canal) override;
  bool EnviarPosicionServo(int canal, int posicion) override;
  bool EnviarPosicion(const std::array<std::uint8_t, kCanales>& posiciones) override;
  bool EnviarComandoInicio(int canal, int posicion) override;
  bool EnviarVelocidad(int indiceVelocidad) override;
  int BytesPorEnviar() override;
  std::chrono::microseconds TiempoEnLinea(std::size_t bytes) const override;

 private:
  int Valor(int indice) const override;
  // False, with the reason kept, when the link showed a message.
  bool SinMensaje();

  settings::Variables variables_;
  links::ControlSerie& puerto_;
  MensajesConsola mensajes_;
  links::ModuloRs232 link_;
  std::string nombre_;
  std::array<std::uint8_t, kCanales> posiciones_{};
};

}  // namespace ktz::cli
