#pragma once

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

// A plain POSIX serial client for the pty tests: raw line, writes whole messages, reads with
// poll() against a deadline.
class ClientePosix {
 public:
  using Bytes = std::vector<std::uint8_t>;
  using Reloj = std::chrono::steady_clock;

  explicit ClientePosix(const std::string& ruta, speed_t velocidad = B9600)
      : fd_(::open(ruta.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC)) {
    if (fd_ >= 0) FijarVelocidad(velocidad);
  }
  ~ClientePosix() {
    if (fd_ >= 0) ::close(fd_);
  }
  ClientePosix(const ClientePosix&) = delete;
  ClientePosix& operator=(const ClientePosix&) = delete;

  bool Abierto() const { return fd_ >= 0; }

  void FijarVelocidad(speed_t velocidad) {
    termios t{};
    ::tcgetattr(fd_, &t);
    ::cfmakeraw(&t);
    ::cfsetispeed(&t, velocidad);
    ::cfsetospeed(&t, velocidad);
    ::tcsetattr(fd_, TCSANOW, &t);
  }

  bool Escribir(const Bytes& bytes) {
    return ::write(fd_, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  }

  // Reads until `fin` bytes have come, a carriage return has come (when `hastaRetorno`), or the
  // time is up. Each read's bytes are kept apart in `trozos` when given.
  Bytes Leer(std::chrono::milliseconds limite, bool hastaRetorno = true,
             std::vector<Bytes>* trozos = nullptr) {
    const auto fin = Reloj::now() + limite;
    Bytes todo;
    for (;;) {
      const auto falta = std::chrono::duration_cast<std::chrono::milliseconds>(fin - Reloj::now());
      if (falta.count() <= 0) return todo;
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(falta.count())) <= 0) continue;
      if (p.revents & (POLLHUP | POLLERR)) colgado_ = true;
      std::uint8_t buf[256];
      const auto n = ::read(fd_, buf, sizeof buf);
      if (n <= 0) {
        if (colgado_) return todo;
        continue;
      }
      todo.insert(todo.end(), buf, buf + n);
      if (trozos) trozos->emplace_back(buf, buf + n);
      if (hastaRetorno && std::find(buf, buf + n, 13) != buf + n) return todo;
    }
  }

  // True when bytes are waiting to be read before the limit; reads none of them.
  bool EsperarDatos(std::chrono::milliseconds limite) {
    pollfd p{fd_, POLLIN, 0};
    return ::poll(&p, 1, static_cast<int>(limite.count())) > 0 && (p.revents & POLLIN);
  }

  // True when nothing is waiting to be read, or no longer is, within the limit. Reads nothing.
  bool EsperarVacio(std::chrono::milliseconds limite) {
    const auto fin = Reloj::now() + limite;
    for (;;) {
      int esperando = 0;
      if (::ioctl(fd_, FIONREAD, &esperando) != 0) return false;
      if (esperando == 0) return true;
      if (Reloj::now() >= fin) return false;
      // Nothing to block on: the other end empties the line on its own thread.
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }

  // True when the other end hangs up before the limit.
  bool EsperarColgado(std::chrono::milliseconds limite) {
    Leer(limite, false);
    return colgado_;
  }

 private:
  int fd_;
  bool colgado_ = false;
};
