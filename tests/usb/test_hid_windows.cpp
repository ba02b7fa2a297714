#include <windows.h>

#include <gtest/gtest.h>

#include "links/hid/plataforma_del_sistema.h"
#include "links/modulo_usb.h"
#include "ui/fake/eventos_falsos.h"

namespace {

class DeslizadoresEnUno : public ktz::links::Deslizadores {
 public:
  int Valor(int) const override { return 1; }
};

DWORD HandlesDelProceso() {
  DWORD cuenta = 0;
  GetProcessHandleCount(GetCurrentProcess(), &cuenta);
  return cuenta;
}

}  // namespace

// The whole search through SetupAPI and the HID library, against whatever HID interfaces the
// machine (or Wine) has: none of them is the controller, so the search ends in "not found".
TEST(HidWindows, SearchOverTheSystemsInterfacesEndsInNotFound) {
  const auto plataforma = ktz::links::hid::PlataformaDelSistema();

  // Walk the list as the link does, to know what it must conclude: any interface whose attributes
  // read as the controller's would make "not found" wrong.
  int interfaces = 0;
  if (const auto lista = plataforma->ListarInterfaces()) {
    for (int i = 0; lista->Existe(i); ++i, ++interfaces) {
      const auto ruta = lista->RutaDispositivo(i);
      if (!ruta) continue;
      EXPECT_FALSE(ruta->empty());
      const auto dispositivo = plataforma->Abrir(*ruta);
      if (!dispositivo) continue;
      const auto atributos = dispositivo->LeerAtributos();
      if (!atributos) continue;
      ASSERT_FALSE(atributos->VendorID == ktz::links::ModuloUSB::kVendedor &&
                   atributos->ProductID == ktz::links::ModuloUSB::kProducto)
          << "a controller is attached to this machine: " << *ruta;
    }
  }
  RecordProperty("interfaces", interfaces);

  ktz::settings::Variables variables;
  variables.Modo = 1;
  ktz::ui::MensajesGrabados mensajes;
  DeslizadoresEnUno deslizadores;
  ktz::links::ModuloUSB usb(variables, *plataforma, mensajes, deslizadores);
  usb.AbrirUSB(true);
  EXPECT_FALSE(usb.USBConectado());
  ASSERT_EQ(mensajes.vistos.size(), 1u);
  EXPECT_EQ(mensajes.vistos[0].texto, "No se detecta la controladora... Revise la conexión USB");
  EXPECT_EQ(mensajes.vistos[0].titulo, "Error");
  EXPECT_EQ(mensajes.vistos[0].icono, ktz::ui::Icono::Critico);

  // Each slider move now searches again, silently; the sets and handles of every search are
  // released, so the process's handle count does not grow.
  usb.EnviarPosicionServo(0, 1);
  const DWORD antes = HandlesDelProceso();
  for (int i = 0; i < 1000; ++i) usb.EnviarPosicionServo(i % 28, 1 + i % 255);
  EXPECT_EQ(HandlesDelProceso(), antes);
  EXPECT_EQ(mensajes.vistos.size(), 1u);
}
