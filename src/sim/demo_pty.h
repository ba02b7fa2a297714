#pragma once

#include <cstdio>
#include <string>

#include "links/nombre_puerto.h"
#include "sim/controlador.h"
#include "sim/hid_virtual.h"
#include "sim/pty_serie.h"

namespace ktz::sim {

// The virtual KTZ-Servo 28 of the POSIX programs' --demo, inside their process: one board that
// answers on every serial port (a pseudo-terminal) and over USB (the in-process HID stack), so both
// links work without hardware.
class DemoPty {
 public:
  // With `traza`, every message the board receives is printed on that stream, one line each.
  explicit DemoPty(std::FILE* traza = nullptr);

  links::hid::Plataforma& Hid() { return hid_; }
  // Every port COM1..COM16 opens the board's pseudo-terminal.
  links::MapaPuertos Puertos() const;
  const Controlador& Modelo() const { return modelo_; }

 private:
  Controlador modelo_;
  PlataformaHidVirtual hid_;
  PtySerie serie_;
};

}  // namespace ktz::sim
