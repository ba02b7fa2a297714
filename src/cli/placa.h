#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "poses/pose.h"

namespace ktz::cli {

using poses::kCanales;
using poses::PasoSecuencia;
using poses::Pose;
using poses::Secuencia;

// The board as the commands see it, over either link. Each operation returns false (or nothing)
// when the board failed; Falla() then says why, as the end of a sentence.
class Placa {
 public:
  virtual ~Placa() = default;

  // Opens the link (finds the board over USB). False when it cannot.
  virtual bool Abrir() = 0;
  // "USB" or "COM3 (/dev/ttyUSB0) a 9600 baudios": where the board is reached.
  virtual std::string Nombre() const = 0;
  virtual bool EsUsb() const = 0;

  // Nothing when the board did not answer, or its answer was unfinished; a 0 it answered is a
  // value.
  virtual std::optional<std::uint8_t> LeerPosicion(int canal) = 0;
  virtual bool EnviarPosicionServo(int canal, int posicion) = 0;
  virtual bool EnviarPosicion(const std::array<std::uint8_t, kCanales>& posiciones) = 0;
  virtual bool EnviarComandoInicio(int canal, int posicion) = 0;
  virtual bool EnviarVelocidad(int indiceVelocidad) = 0;

  // Bytes handed to the link that have not left yet (the serial control's OutBufferCount).
  virtual int BytesPorEnviar() = 0;
  // How long `bytes` take on the wire.
  virtual std::chrono::microseconds TiempoEnLinea(std::size_t bytes) const = 0;

  const std::string& Falla() const { return falla_; }

 protected:
  std::string falla_;
};

}  // namespace ktz::cli
