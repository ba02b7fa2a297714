#include <poll.h>

#include <cerrno>
#include <cstring>

#include "ui/qt/dispositivo_perdido.h"

namespace ktz::ui {

bool DispositivoPerdido(ManejadorPuerto manejador, std::string& descripcion) {
  pollfd p{manejador, POLLIN, 0};
  if (poll(&p, 1, 0) < 0) {
    descripcion = std::strerror(errno);
    return true;
  }
  if ((p.revents & (POLLHUP | POLLERR | POLLNVAL)) == 0) return false;
  // A hung-up terminal reads as end of file, which sets no error; any further I/O on it fails with
  // EIO, so that is the system's text for the loss.
  descripcion = std::strerror((p.revents & POLLNVAL) ? EBADF : EIO);
  return true;
}

}  // namespace ktz::ui
