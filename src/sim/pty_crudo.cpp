/*
 * Opens a pseudo-terminal pair and prepares it: the master is made non-blocking, and the slave is
 * opened by its path and put in raw mode at 9600 baud. Any failing step throws through
 * FallaSistema. The catch closes both descriptors before rethrowing, so the caller gets either a
 * complete ParPty or an exception.
 */
#include "sim/pty_crudo.h"

#include <fcntl.h>
#include <termios.h>

#include <array>
#include <cstdlib>

#include "sim/descriptores.h"

namespace ktz::sim {

ParPty AbrirParPty() {
  ParPty par;
  try {
    par.maestro = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (par.maestro < 0) FallaSistema("posix_openpt");
    if (::grantpt(par.maestro) != 0 || ::unlockpt(par.maestro) != 0) FallaSistema("unlockpt");
    std::array<char, 128> nombre{};
    if (::ptsname_r(par.maestro, nombre.data(), nombre.size()) != 0) FallaSistema("ptsname_r");
    // ptsname_r wrote a null-terminated name into the zeroed buffer, and the copy stops at that
    // terminator.
    par.rutaEsclavo = nombre.data();
    if (::fcntl(par.maestro, F_SETFL, ::fcntl(par.maestro, F_GETFL) | O_NONBLOCK) != 0) {
      FallaSistema("fcntl");
    }
    // Opening the slave here keeps the line up between other programs' opens, as the header
    // describes.
    par.esclavo = ::open(par.rutaEsclavo.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (par.esclavo < 0) FallaSistema("open pty slave");
    termios t{};
    if (::tcgetattr(par.esclavo, &t) != 0) FallaSistema("tcgetattr");
    ::cfmakeraw(&t);
    ::cfsetispeed(&t, B9600);
    ::cfsetospeed(&t, B9600);
    if (::tcsetattr(par.esclavo, TCSANOW, &t) != 0) FallaSistema("tcsetattr");
  } catch (...) {
    Cerrar(par.maestro);
    Cerrar(par.esclavo);
    throw;
  }
  return par;
}

}  // namespace ktz::sim
