#pragma once

#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace ktz::sim {

// The failure of the system call `que`, with the reason errno holds.
[[noreturn]] inline void FallaSistema(const char* que) {
  throw std::system_error(errno, std::generic_category(), que);
}

// Closes `fd` if it is open and marks it closed, so that a second call does nothing.
inline void Cerrar(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

}  // namespace ktz::sim
