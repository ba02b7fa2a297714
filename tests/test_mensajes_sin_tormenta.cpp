#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "anfitrion/mensajes_sin_tormenta.h"
#include "dobles/eventos_falsos.h"

using ktz::anfitrion::Icono;
using ktz::anfitrion::MensajesSinTormenta;
using ktz::dobles::MensajesGrabados;

namespace {

struct Tormenta : ::testing::Test {
  void Mostrar(const std::string& texto) { mensajes.Mostrar(texto, "Error", Icono::Informacion); }

  MensajesGrabados grabados;
  MensajesSinTormenta mensajes{grabados};
};

// A link lost half way through a refresh: every channel fails alike, one box says so.
TEST_F(Tormenta, WithinOneOperationATextShowsOnce) {
  {
    MensajesSinTormenta::Operacion refresco(mensajes);
    for (int canal = 0; canal < 24; ++canal) Mostrar("Input/output error... Leer posicion");
    Mostrar("Error de Time Out en el comando de inicio");
    Mostrar("Input/output error... Leer posicion");
  }
  EXPECT_EQ(grabados.Textos(),
            (std::vector<std::string>{"Input/output error... Leer posicion",
                                      "Error de Time Out en el comando de inicio"}));
  EXPECT_EQ(grabados.vistos[0].titulo, "Error");
  EXPECT_EQ(grabados.vistos[0].icono, Icono::Informacion);
  EXPECT_EQ(mensajes.Descartados(), 24);

  // The next operation shows it again; outside any, every one shows.
  {
    MensajesSinTormenta::Operacion otra(mensajes);
    Mostrar("Input/output error... Leer posicion");
  }
  Mostrar("Input/output error... Enviar posicion Servo");
  Mostrar("Input/output error... Enviar posicion Servo");
  EXPECT_EQ(grabados.vistos.size(), 5u);
}

// A dialog's acceptance refreshes the window: still one operation, until the outermost ends.
TEST_F(Tormenta, NestedOperationsAreOne) {
  {
    MensajesSinTormenta::Operacion aceptacion(mensajes);
    Mostrar("Error de Time Out enviando la velocidad al puerto serie");
    {
      MensajesSinTormenta::Operacion refresco(mensajes);
      Mostrar("Error de Time Out enviando la velocidad al puerto serie");
    }
    Mostrar("Error de Time Out enviando la velocidad al puerto serie");
  }
  EXPECT_EQ(grabados.vistos.size(), 1u);
}

// While the user reads a box, its event loop runs handlers; a failure they meet is dropped, not
// queued behind it, and boxes open again once it is closed.
TEST_F(Tormenta, NoBoxOpensWhileOneIsOpen) {
  int anidados = 0;
  grabados.alMostrar = [&](const MensajesGrabados::Mensaje&) {
    if (anidados++ > 0) return;
    for (int i = 0; i < 150; ++i) Mostrar("Input/output error... Enviar posicion Servo");
  };
  Mostrar("Input/output error... Enviar posicion Servo");
  EXPECT_EQ(grabados.vistos.size(), 1u);
  EXPECT_EQ(mensajes.Descartados(), 150);
  Mostrar("Otra");
  EXPECT_EQ(grabados.Textos().back(), "Otra");
}

}  // namespace
