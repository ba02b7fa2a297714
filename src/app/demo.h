#pragma once

#include <cstdio>
#include <string>

#include "links/nombre_puerto.h"
#include "sim/controlador.h"
#include "sim/hid_virtual.h"
#include "sim/pty_serie.h"

namespace ktz::app {

// The virtual KTZ-Servo 28 served inside the panel's process: one board that answers on every
// serial port (a pseudo-terminal) and over USB (the in-process HID stack), so both links of the
// window work without hardware.
class ControladoraDemo {
 public:
  // With `traza`, every message the board receives is printed on that stream, one line each.
  explicit ControladoraDemo(std::FILE* traza = nullptr);

  links::hid::Plataforma& Hid() { return hid_; }
  // Every port COM1..COM16 opens the board's pseudo-terminal.
  links::MapaPuertos Puertos() const;
  const sim::Controlador& Modelo() const { return modelo_; }

 private:
  sim::Controlador modelo_;
  sim::PlataformaHidVirtual hid_;
  sim::PtySerie serie_;
};

}  // namespace ktz::app
