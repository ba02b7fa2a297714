#pragma once

#include "links/enlace.h"
#include "links/modulo_rs232.h"
#include "links/modulo_usb.h"
#include "settings/variables.h"

namespace ktz::links {

// The one rule that chooses the link: Modo 0 is the serial one, any other value USB.
inline bool UsaSerie(const settings::Variables& variables) {
  return variables.Modo == 0;
}

// ModuloRs232 behind the one interface.
class EnlaceRs232 : public Enlace {
 public:
  EnlaceRs232(settings::Variables& variables, ModuloRs232& modulo)
      : variables_(variables), modulo_(modulo) {}
  void Abrir(bool mostrarMensaje) override;
  void Cerrar() override {}
  bool Conectado() const override { return variables_.PuertoAbierto; }
  std::optional<std::uint8_t> LeerPosicion(int canal) override;
  void EnviarPosicionServo(int canal, int posicion) override;
  void EnviarPosicion() override;
  void EnviarComandoInicio(int canal, int posicion) override;
  void EnviarVelocidad(int indiceVelocidad) override;

 private:
  settings::Variables& variables_;
  ModuloRs232& modulo_;
};

// ModuloUSB behind the one interface.
class EnlaceUSB : public Enlace {
 public:
  explicit EnlaceUSB(ModuloUSB& modulo) : modulo_(modulo) {}
  void Abrir(bool mostrarMensaje) override;
  void Cerrar() override;
  bool Conectado() const override;
  std::optional<std::uint8_t> LeerPosicion(int canal) override;
  void EnviarPosicionServo(int canal, int posicion) override;
  void EnviarPosicion() override;
  void EnviarComandoInicio(int canal, int posicion) override;
  void EnviarVelocidad(int indiceVelocidad) override;

 private:
  ModuloUSB& modulo_;
};

// The link that Modo chooses at the moment of each call: 0 the serial one, any other value USB.
// The speed command alone goes nowhere when Modo is neither 0 nor 1.
class EnlacePorModo : public Enlace {
 public:
  EnlacePorModo(const settings::Variables& variables, Enlace& serie, Enlace& usb)
      : variables_(variables), serie_(serie), usb_(usb) {}
  void Abrir(bool mostrarMensaje) override { Elegido().Abrir(mostrarMensaje); }
  void Cerrar() override { Elegido().Cerrar(); }
  bool Conectado() const override;
  std::optional<std::uint8_t> LeerPosicion(int canal) override;
  void EnviarPosicionServo(int canal, int posicion) override;
  void EnviarPosicion() override { Elegido().EnviarPosicion(); }
  void EnviarComandoInicio(int canal, int posicion) override;
  void EnviarVelocidad(int indiceVelocidad) override;

 private:
  Enlace& Elegido() const { return UsaSerie(variables_) ? serie_ : usb_; }

  const settings::Variables& variables_;
  Enlace& serie_;
  Enlace& usb_;
};

// Both links of the panel, built over one serial control and one HID stack, and the one that Modo
// chooses. The links read the slider values from `deslizadores` when they build "T".
class Enlaces {
 public:
  Enlaces(settings::Variables& variables, ControlSerie& puertoSerie, anfitrion::Eventos& eventos,
          anfitrion::Mensajes& mensajes, hid::Plataforma& plataforma,
          const Deslizadores& deslizadores);
  Enlaces(const Enlaces&) = delete;
  Enlaces& operator=(const Enlaces&) = delete;

  Enlace& PorModo() { return porModo_; }
  ModuloRs232& Serie() { return serie_; }
  ModuloUSB& Usb() { return usb_; }

 private:
  ModuloRs232 serie_;
  ModuloUSB usb_;
  EnlaceRs232 enlaceSerie_;
  EnlaceUSB enlaceUsb_;
  EnlacePorModo porModo_;
};

}  // namespace ktz::links
