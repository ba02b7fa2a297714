#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "apoyo/banco_placa.h"

namespace ktz::pruebas {

// A window loaded on one link, on a bench of type `B` (a BancoPlaca with Cargar()): USB (instant
// answers) or serial. The controller reports positions 40 to 67.
template <typename B>
class VentanaCargadaEn : public testing::TestWithParam<sim::Enlace> {
 protected:
  void SetUp() override {
    b.EscribirConf(GetParam() == sim::Enlace::Usb ? "[Settings]\nModo=1\n"
                                                  : "[Settings]\nModo=0\n");
    b.FijarPosiciones(PosicionesDistintas(40));
    b.Cargar();
    ASSERT_EQ(b.CantidadRecibidos(), 28u);
    inicio = b.CantidadRecibidos();
  }
  // Messages received since the window was loaded.
  std::vector<std::vector<std::uint8_t>> Nuevos() const { return b.Recibidos(GetParam(), inicio); }

  B b;
  std::size_t inicio = 0;
};

// A window loaded on the serial link whose board then answers 100 ms late, so the exchanges of a
// click leave room for what the user does meanwhile.
template <typename B>
class VentanaLentaEn : public testing::Test {
 protected:
  VentanaLentaEn() {
    b.EscribirConf("[Settings]\nModo=0\n");
    b.FijarPosiciones(PosicionesDistintas(40));
    b.Cargar();
    sim::Fallas lento;
    lento.retardo = std::chrono::milliseconds(100);
    b.placa.FijarFallas(lento);
  }
  B b;
};

// The name of each link case in the test names.
inline std::string NombreEnlace(const testing::TestParamInfo<sim::Enlace>& info) {
  return info.param == sim::Enlace::Usb ? "Usb" : "Serie";
}

}  // namespace ktz::pruebas
