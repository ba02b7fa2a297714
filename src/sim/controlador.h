#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "sim/fallas.h"
#include "sim/registro.h"

namespace ktz::sim {

inline constexpr int kCanales = 28;

// What the board holds in its memory when it is switched on.
struct Configuracion {
  std::array<std::uint8_t, kCanales> posicionesInicio = Uniforme(128);
  std::array<std::uint8_t, kCanales> inicioPwm = Uniforme(0);
  std::array<std::uint8_t, kCanales> anchoPwm = Uniforme(0);
  int indiceVelocidad = 0;  // 0 = 9600 .. 4 = 115200
  std::string identificacion = "KTZ-Servo 28 v1.0";

  static constexpr std::array<std::uint8_t, kCanales> Uniforme(std::uint8_t v) {
    std::array<std::uint8_t, kCanales> a{};
    a.fill(v);
    return a;
  }
};

// Bytes the serial line carries after a pause.
struct Trozo {
  std::chrono::milliseconds pausa{0};
  std::vector<std::uint8_t> bytes;
};

// How the board answers one serial message: pieces sent in order, each after its pause.
struct RespuestaSerie {
  std::vector<Trozo> trozos;
  // The link drops once these pieces are out.
  bool desconectar = false;
};

// How the board answers one output report: input reports, each `longitudEntrada` bytes with the
// report number 0 first, all available after `retardo`.
struct RespuestaUsb {
  std::chrono::milliseconds retardo{0};
  std::vector<std::vector<std::uint8_t>> reportes;
  bool desconectar = false;
};

// The KTZ-Servo 28 as its messages see it: 28 servos, their start positions, two PWM parameters
// per channel, the serial speed and an identification text. Transport-agnostic and thread-safe;
// the transports (pty, in-process HID, uhid) hand it whole messages and deliver its answers.
class Controlador {
 public:
  explicit Controlador(Configuracion configuracion = {});

  Controlador(const Controlador&) = delete;
  Controlador& operator=(const Controlador&) = delete;

  // One complete serial message, as the stream parser cut it.
  RespuestaSerie AtenderSerie(std::span<const std::uint8_t> mensaje);
  // One output report without its report number. The message is read from its letter; the bytes
  // behind it (leftovers of earlier messages) are ignored.
  RespuestaUsb AtenderUsb(std::span<const std::uint8_t> datos, std::size_t longitudEntrada);

  // Power cycle: the servos go to their start positions; everything stored stays.
  void Reiniciar();

  // Channels 0..27; others throw std::out_of_range.
  std::uint8_t Posicion(int canal) const;
  void FijarPosicion(int canal, std::uint8_t posicion);
  std::uint8_t PosicionInicio(int canal) const;
  std::uint8_t InicioPwm(int canal) const;
  std::uint8_t AnchoPwm(int canal) const;
  int IndiceVelocidad() const;
  std::string Identificacion() const;

  Fallas LeerFallas() const;
  void FijarFallas(Fallas fallas);
  // True once `desconectarTras` messages have been handled.
  bool Desconectado() const;
  // Messages handled since construction.
  int MensajesAtendidos() const;

  // Once a message shows in the record, the state read through this model already holds its effect.
  const Registro& registro() const { return registro_; }
  Registro& registro() { return registro_; }

 private:
  enum class Tipo { Nada, Valor, Acuse, Id };
  struct Efecto {
    Tipo tipo = Tipo::Nada;
    std::uint8_t valor = 0;
  };
  // Applies a message to the state; the caller holds the lock.
  Efecto Ejecutar(std::span<const std::uint8_t> mensaje);
  void Anotar(std::span<const std::uint8_t> mensaje, Enlace enlace);
  std::vector<std::uint8_t> Basura(std::size_t cantidad);
  // Counts the message and tells whether the link drops after it.
  bool ContarYVerSiCae();

  mutable std::mutex mutex_;
  Configuracion memoria_;
  std::array<std::uint8_t, kCanales> posiciones_;
  Fallas fallas_;
  int atendidos_ = 0;
  bool desconectado_ = false;
  std::uint32_t semilla_ = 0x2312;
  Registro registro_;
};

}  // namespace ktz::sim
