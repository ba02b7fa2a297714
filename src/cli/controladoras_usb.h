#pragma once

#include <optional>
#include <string>
#include <vector>

#include "links/hid/plataforma.h"

namespace ktz::cli {

// The device paths of the HID interfaces that are a KTZ-Servo 28 (1562:2312), in enumeration order.
std::vector<std::string> RutasDeControladoras(links::hid::Plataforma& plataforma);

}  // namespace ktz::cli
