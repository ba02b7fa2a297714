#pragma once

#include <memory>

#include "links/hid/plataforma.h"

namespace ktz::links::hid {

// The HID stack of the platform the program was built for: hidraw on Linux, SetupAPI and the HID
// library on Windows.
std::unique_ptr<Plataforma> PlataformaDelSistema();

}  // namespace ktz::links::hid
