#pragma once

#include <cstdio>
#include <functional>

#include "links/control_serie.h"
#include "links/hid/plataforma.h"
#include "sim/controlador.h"
#include "sim/hid_virtual.h"
#include "sim/serie_en_proceso.h"

namespace ktz::sim {

// The virtual KTZ-Servo 28 inside the panel's process, reached without the operating system: one
// board behind an in-process serial control (every COM port opens it) and the in-process HID
// stack, so both links of the window work without hardware, on any platform.
class DemoEnProceso {
 public:
  // `despertar` wakes the event loop when a late answer arrives (any thread). With `traza`, every
  // message the board receives is printed on that stream, one line each.
  DemoEnProceso(std::function<void()> despertar, std::FILE* traza);

  links::ControlSerie& Serie() { return serie_; }
  links::hid::Plataforma& Hid() { return hid_; }
  const sim::Controlador& Modelo() const { return modelo_; }

 private:
  sim::Controlador modelo_;
  sim::PlataformaHidVirtual hid_;
  sim::SerieEnProceso serie_;
};

}  // namespace ktz::sim
