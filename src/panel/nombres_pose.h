#pragma once

#include <string>
#include <vector>

#include "links/reglas_canales.h"
#include "panel/textos_falla.h"

// The box that says a loaded pose names its channels otherwise than the settings.
namespace ktz::panel {

// The channels the box lists by name; the rest are counted.
inline constexpr std::size_t kNombresListados = 3;

// The one information box of a pose `archivo` (its path) loaded although its names differ.
Aviso AvisoNombresDistintos(const std::string& archivo,
                            const std::vector<links::NombreDistinto>& distintos);

}  // namespace ktz::panel
