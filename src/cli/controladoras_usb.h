#pragma once

#include <optional>
#include <string>
#include <vector>

#include "links/hid/plataforma.h"

namespace ktz::cli {

// The device paths of the HID interfaces that are a KTZ-Servo 28 (1562:2312), in enumeration order.
std::vector<std::string> RutasDeControladoras(links::hid::Plataforma& plataforma);

// The identification the first board sends in answer to "Z": the text its input reports carry
// after the report number, up to 21 reports. The USB link reads these reports and keeps nothing
// of them, so this asks on a handle of its own. Nothing when no board answers; `falla` says why.
std::optional<std::string> LeerIdentificacion(links::hid::Plataforma& plataforma,
                                              std::string& falla);

}  // namespace ktz::cli
