#pragma once

#include <optional>

#include "anfitrion/eventos.h"

namespace ktz::cli {

// Something an event loop watches: a descriptor to poll, and a moment to look again even if the
// descriptor stays quiet (output that should have left by then).
class FuentePosix {
 public:
  virtual ~FuentePosix() = default;
  // -1 when there is nothing to watch now.
  virtual int Descriptor() const = 0;
  // Called with what poll() saw on the descriptor.
  virtual void Atender(short eventos) = 0;
  virtual std::optional<anfitrion::Instante> Revision() const = 0;
  // Also wake it when the descriptor takes output (POLLOUT): only while output is queued, since a
  // socket that can be written says so for ever. The source calls Cambiado when this changes.
  virtual bool QuiereEscribir() const { return false; }
};

// An event layer that also watches descriptors: the console's poll() loop, or the Qt loop through
// its socket notifiers, so that one serial control serves both programs. All members are for the
// loop's own thread.
class EventosDescriptores : public anfitrion::Eventos {
 public:
  virtual void Agregar(FuentePosix& fuente) = 0;
  virtual void Quitar(FuentePosix& fuente) = 0;
  // The source's descriptor changed (a port opened or closed): watch the new one from now on.
  virtual void Cambiado(FuentePosix& fuente) = 0;
};

}  // namespace ktz::cli
