#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "links/hid/plataforma.h"
#include "links/resultado.h"

namespace ktz::links {

// A KTZ-Servo 28 among the HID interfaces: its device path and the device, open; or, for one the
// system lists by its numbers but that cannot be opened, why not.
struct ControladoraUsb {
  std::string ruta;
  std::unique_ptr<hid::Dispositivo> dispositivo;  // null when it could not be opened
  std::optional<FallaEnlace> falla;               // why, when it could not
};

// The one walk over the HID interfaces that finds the boards (1562:2312), for the USB link's
// search and for a list of the boards present: in enumeration order, each interface is opened to
// read its numbers, and each board is handed to `hallada`, which takes the device if it wants it
// and returns true to stop the walk. An interface that cannot be opened is handed over with its
// failure when the list names it by the board's numbers; other interfaces without a path, that
// cannot be opened or whose numbers cannot be read are passed over.
void RecorrerControladoras(hid::Plataforma& plataforma, hid::ListaInterfaces& lista,
                           const std::function<bool(ControladoraUsb&)>& hallada);

// The device paths of every board present that opens, in enumeration order.
std::vector<std::string> RutasDeControladoras(hid::Plataforma& plataforma);

}  // namespace ktz::links
