/*
 * Checks how USB boards are picked out of the HID interfaces of a simulated machine. The tests
 * expect only the two boards, in the order they were added. They also expect a walk that hands
 * each board over already open and stops when the callback returns true.
 */
#include <gtest/gtest.h>

#include "links/controladoras_usb.h"
#include "sim/controlador.h"
#include "sim/hid_virtual.h"

namespace {

using ktz::links::ControladoraUsb;
using ktz::sim::PlataformaHidVirtual;

// A machine with interfaces that are not a board (or cannot say) around two boards.
struct Maquina : testing::Test {
  // Members initialize in declaration order, so the interfaces enter the list in this order:
  // keyboard, board a, one that fails to open, one without details, one without attributes, board
  // b.
  ktz::sim::Controlador primera, segunda;
  PlataformaHidVirtual hid;
  PlataformaHidVirtual::Id teclado = hid.AgregarOtroDispositivo(0x046d, 0xc31c);
  PlataformaHidVirtual::Id a = hid.AgregarControlador(primera);
  PlataformaHidVirtual::Id ocupado = hid.AgregarNoSeAbre();
  PlataformaHidVirtual::Id sinDetalles = hid.AgregarSinDetalles();
  PlataformaHidVirtual::Id sinAtributos = hid.AgregarSinAtributos();
  PlataformaHidVirtual::Id b = hid.AgregarControlador(segunda);
};

TEST_F(Maquina, EveryBoardInEnumerationOrderAndNothingElse) {
  EXPECT_EQ(ktz::links::RutasDeControladoras(hid),
            (std::vector<std::string>{hid.Ruta(a), hid.Ruta(b)}));
}

TEST_F(Maquina, TheWalkHandsOverEachBoardOpenAndStopsWhenTold) {
  const auto lista = hid.ListarInterfaces();
  ASSERT_TRUE(lista);
  std::vector<std::string> vistas;
  std::unique_ptr<ktz::links::hid::Dispositivo> tomado;
  // Returning true after taking the device stops the walk at board a, so board b is never opened.
  ktz::links::RecorrerControladoras(hid, *lista, [&](ControladoraUsb& c) {
    vistas.push_back(c.ruta);
    tomado = std::move(c.dispositivo);
    return true;
  });
  EXPECT_EQ(vistas, std::vector<std::string>{hid.Ruta(a)});
  ASSERT_TRUE(tomado);
  EXPECT_EQ(tomado->LeerAtributos()->ProductID, 0x2312);
}

TEST(RutasDeControladoras, NoListIsNoBoard) {
  PlataformaHidVirtual hid;
  ktz::sim::Controlador placa;
  hid.AgregarControlador(placa);
  hid.FallarListado(true);
  EXPECT_TRUE(ktz::links::RutasDeControladoras(hid).empty());
}

}  // namespace
