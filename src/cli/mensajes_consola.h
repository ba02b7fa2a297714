#pragma once

#include <string>

#include "api/protocolo.h"
#include "links/resultado.h"

namespace ktz::cli {

// The end of the tool's sentence for a failure of the board: what went wrong, on which device,
// and what to do about it ("la controladora no respondió a tiempo en COM3 (/dev/ttyUSB0); revise
// que esté encendida y la velocidad").
std::string Detalle(const links::FallaEnlace& falla);

// What --json adds beside that sentence: `motivo` (the local API's code for the failure's kind),
// the `dispositivo` and, for a port another program holds, its `poseedor` when known.
api::Json DetalleJson(const links::FallaEnlace& falla);

}  // namespace ktz::cli
