#pragma once

namespace ktz::sim {

// Devices that are not the board but talk on a serial line, for trying a search for the board.
enum class Hablador {
  Nmea,   // a GPS: NMEA sentences five times a second, whether asked or not
  Modem,  // answers "OK" and a line end to whatever it is sent, and says nothing unasked
  Ruido,  // a line of noise: bytes all the time
};

}  // namespace ktz::sim
