#pragma once

#include <memory>
#include <string>
#include <vector>

#include "cli/programa.h"

namespace ktz::app {

// The host pieces of the command-line tool on this platform: the event layer, the serial control,
// the HID stack and, in demo mode, the virtual controller they reach instead of a board.
class ConsolaCli {
 public:
  virtual ~ConsolaCli() = default;
  virtual cli::Recursos& Recursos() = 0;
};

// Throws std::exception with a readable text when the demo's virtual controller cannot start.
std::unique_ptr<ConsolaCli> CrearConsola(bool demo);

// The command line after the program's name, in UTF-8 (file names included, whatever the system's
// code page).
std::vector<std::string> Argumentos(int argc, char** argv);

}  // namespace ktz::app
