#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "apoyo/ventana_cargada.h"
#include "banco_panel.h"

namespace ktz::pruebas {

// Something put where the user points the panel's file chooser.
struct ArchivoHostil {
  const char* nombre;
  // Makes it inside `carpeta` (or names a system file) and returns its path.
  std::function<std::string(const std::string& carpeta)> preparar;
};

// The panel loaded on one link, handed hostile files: each load or save is one warning box naming
// the file, and nothing reaches the board.
class PosesHostiles : public VentanaCargadaEn<BancoPanel> {
 protected:
  enum class Accion { Cargar, Guardar };

  void Probar(const std::vector<ArchivoHostil>& casos, Accion accion) {
    const std::string carpeta = b.carpeta.Ruta().string();
    for (const auto& caso : casos) {
      SCOPED_TRACE(caso.nombre);
      b.mensajes.vistos.clear();
      const std::string ruta = caso.preparar(carpeta);
      const auto antes = b.CantidadRecibidos();
      if (accion == Accion::Cargar) {
        b.Panel().CargarPose(ruta);
      } else {
        b.Panel().GuardarPose(ruta);
      }
      ASSERT_EQ(b.mensajes.vistos.size(), 1u);
      const std::string prefijo =
          accion == Accion::Cargar ? "No se pudo cargar la pose: " : "No se pudo guardar la pose: ";
      EXPECT_THAT(b.mensajes.vistos[0].texto, ::testing::StartsWith(prefijo + ruta + ":"));
      EXPECT_LT(b.mensajes.vistos[0].texto.size(), prefijo.size() + ruta.size() + 200);
      EXPECT_EQ(b.mensajes.vistos[0].titulo, "Error");
      EXPECT_EQ(b.mensajes.vistos[0].icono, anfitrion::Icono::Advertencia);
      EXPECT_EQ(b.CantidadRecibidos(), antes) << "sent to the board";
      EXPECT_EQ(b.vista.Barra(0).valor, 40);
    }
    // And the window goes on: a slider still moves its servo.
    b.vista.Mover(3, 9);
    EXPECT_EQ(Nuevos().back(), (std::vector<std::uint8_t>{'S', 3, 9}));
  }
};

}  // namespace ktz::pruebas
