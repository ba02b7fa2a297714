#pragma once

#include <cstdint>
#include <string>

namespace ktz::settings {

// The state shared by the windows and the links for the whole run. It holds 0 and empty text until
// the main window has read "Conf.ini"; afterwards it is the only truth, and each change the user
// makes is written to the file at once.
struct Variables {
  std::int16_t Modo = 0;        // 0 = RS-232, anything else = USB
  std::int16_t Puerto = 0;      // serial port 1..16; 0 = none chosen
  std::string Baudios;          // serial speed as decimal digits
  std::string BaudiosAnterior;  // speed in force when the serial settings dialog opened
  bool PuertoAbierto = false;   // result of the last AbrirPuerto
  bool TimeOut = false;         // set by the serial link's timeout timer
};

inline constexpr const char* kArchivoConfiguracion = "Conf.ini";
inline constexpr const char* kSeccion = "Settings";
inline constexpr const char* kClaveModo = "Modo";
inline constexpr const char* kClavePuerto = "Puerto";
inline constexpr const char* kClaveBaudios = "Baudios";

}  // namespace ktz::settings
