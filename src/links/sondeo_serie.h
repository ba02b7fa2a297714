#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "anfitrion/eventos.h"
#include "links/control_serie.h"

namespace ktz::links {

// What answers on a serial port, as far as a search for the board can tell.
enum class Sondeo {
  Placa,          // answered two position reads as the board does
  NoAbre,         // the port cannot be opened: no speed will do
  Callada,        // nothing answered
  Habladora,      // bytes came that nobody asked for (a GPS, a line of noise): not the board
  OtraRespuesta,  // something answered, but not as the board does (a modem's "OK")
};

struct ResultadoSondeo {
  Sondeo veredicto = Sondeo::Callada;
  std::string descripcion;  // the system's words when the port could not be opened
};

// The board is quiet until asked, and answers "P" with the position and a carriage return, no more.
// Before asking it listens this long; after an answer it listens as long again for anything more.
inline constexpr std::chrono::milliseconds kEscuchaSondeo{100};
inline constexpr std::chrono::milliseconds kSilencioTrasRespuesta{30};
// As long as the serial link waits for an answer.
inline constexpr std::chrono::milliseconds kEsperaRespuestaSondeo{300};

// Opens serial port `numero` at `baudios` and tells whether the board is behind it: the line must
// stay quiet, then answer "P" for channels 1 and 2 each with exactly one byte and a carriage
// return, and stay quiet after each. Anything else that talks never qualifies. Leaves the port
// closed. Waits block in the event loop.
ResultadoSondeo SondearSerie(ControlSerie& puerto, anfitrion::Eventos& eventos, int numero,
                             std::string_view baudios);

}  // namespace ktz::links
