#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "dobles/eventos_falsos.h"
#include "links/placa.h"

namespace ktz::prueba {

// A board at the end of a line, on the virtual clock, for the player: a "T" stays in the output
// for `Salida()` and then leaves (over USB nothing waits: reports are written whole). It keeps
// every "T" with the moment it was handed over. The commands the player never sends fail.
class PlacaEnLinea : public links::Placa {
 public:
  // `baudios` 0: USB, one report per 1 ms frame.
  PlacaEnLinea(dobles::EventosFalsos& ev, int baudios) : ev_(ev), baudios_(baudios) {
    salida_ = TiempoEnLinea(29);
  }

  struct Envio {
    anfitrion::Instante cuando;
    links::Posiciones posiciones;
    int enSalida;  // bytes waiting in the output, this message's included
  };
  std::vector<Envio> envios;

  // How long a message stays in the output (a converter slower than its speed holds it longer).
  void Salida(std::chrono::microseconds lapso) { salida_ = lapso; }
  // The next "T" fails as a lost device.
  void PerderEnElEnvio(int numero) { perderEn_ = numero; }

  links::TipoEnlace Tipo() const override {
    return baudios_ == 0 ? links::TipoEnlace::Usb : links::TipoEnlace::Serie;
  }
  links::Resultado<void> Abrir() override { return {}; }
  void Cerrar() override {}
  bool Conectada() const override { return true; }
  std::string Nombre() const override { return baudios_ == 0 ? "USB" : "COM1"; }
  links::Resultado<std::uint8_t> LeerPosicion(int) override { return No(); }
  links::Resultado<void> EnviarPosicionServo(int, int) override { return No(); }
  links::Resultado<void> EnviarPosicion(const links::Posiciones& p) override {
    if (static_cast<int>(envios.size()) + 1 == perderEn_) {
      return links::FallaEnlace{links::Motivo::Perdida, "desconectada", Nombre()};
    }
    if (baudios_ != 0) {
      pendientes_ += 29;
      ev_.Programar(salida_, [this] { pendientes_ -= 29; });
    }
    envios.push_back({ev_.Ahora(), p, pendientes_});
    return {};
  }
  links::Resultado<void> EnviarComandoInicio(int, int) override { return No(); }
  links::Resultado<void> EnviarVelocidad(int) override { return No(); }
  links::Resultado<std::uint8_t> LeerInicioPWM(int) override { return No(); }
  links::Resultado<std::uint8_t> LeerAnchoPWM(int) override { return No(); }
  links::Resultado<void> EnviarInicioPWM(int, int) override { return No(); }
  links::Resultado<void> EnviarAnchoPWM(int, int) override { return No(); }
  links::Resultado<std::string> LeerID() override { return No(); }
  int BytesPorEnviar() override { return pendientes_; }
  std::chrono::microseconds TiempoEnLinea(std::size_t bytes) const override {
    if (baudios_ == 0) return std::chrono::milliseconds((bytes + 63) / 64);
    return std::chrono::microseconds(static_cast<long long>(bytes) * 10'000'000 / baudios_);
  }

 private:
  static links::FallaEnlace No() { return {links::Motivo::NoDisponible, {}, {}}; }
  dobles::EventosFalsos& ev_;
  int baudios_;
  std::chrono::microseconds salida_{0};
  int pendientes_ = 0;
  int perderEn_ = 0;
};

}  // namespace ktz::prueba
