#pragma once

#include <fcntl.h>
#include <linux/uinput.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>

namespace ktz::pruebas {

// A game controller made through the kernel's uinput: one stick (ABS_X, ABS_Y, 0..1000, at rest
// in the middle) and a gamepad button, so udev (and the evdev backend) take it for a joystick.
// Gone when destroyed, as an unplugged pad is.
class MandoUinput {
 public:
  static constexpr int kMinimo = 0;
  static constexpr int kMaximo = 1000;
  static constexpr const char* kNombre = "KTZ mando de prueba";
  static constexpr const char* kId = "1234:5678 KTZ mando de prueba";

  // Throws std::runtime_error when /dev/uinput cannot make it.
  MandoUinput() {
    fd_ = open("/dev/uinput", O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0) throw std::runtime_error(std::string("/dev/uinput: ") + std::strerror(errno));
    bool bien = ioctl(fd_, UI_SET_EVBIT, EV_KEY) >= 0 &&
                ioctl(fd_, UI_SET_KEYBIT, BTN_SOUTH) >= 0 && ioctl(fd_, UI_SET_EVBIT, EV_ABS) >= 0;
    uinput_setup setup{};
    setup.id.bustype = BUS_USB;
    setup.id.vendor = 0x1234;
    setup.id.product = 0x5678;
    std::strncpy(setup.name, kNombre, UINPUT_MAX_NAME_SIZE - 1);
    for (const int eje : {ABS_X, ABS_Y}) {
      uinput_abs_setup abs{};
      abs.code = static_cast<__u16>(eje);
      abs.absinfo.minimum = kMinimo;
      abs.absinfo.maximum = kMaximo;
      abs.absinfo.value = (kMinimo + kMaximo) / 2;
      bien = bien && ioctl(fd_, UI_SET_ABSBIT, eje) >= 0 && ioctl(fd_, UI_ABS_SETUP, &abs) >= 0;
    }
    bien = bien && ioctl(fd_, UI_DEV_SETUP, &setup) >= 0 && ioctl(fd_, UI_DEV_CREATE) >= 0;
    if (!bien) {
      const std::string por = std::strerror(errno);
      close(fd_);
      throw std::runtime_error("uinput: " + por);
    }
  }
  ~MandoUinput() {
    ioctl(fd_, UI_DEV_DESTROY);
    close(fd_);
  }
  MandoUinput(const MandoUinput&) = delete;
  MandoUinput& operator=(const MandoUinput&) = delete;

  // The axis moves to `valor`, and the report ends (SYN_REPORT), as a real pad sends it.
  bool Mover(int eje, int valor) {
    return Emitir(EV_ABS, eje, valor) && Emitir(EV_SYN, SYN_REPORT, 0);
  }

 private:
  bool Emitir(int tipo, int codigo, int valor) {
    input_event e{};
    e.type = static_cast<__u16>(tipo);
    e.code = static_cast<__u16>(codigo);
    e.value = valor;
    return write(fd_, &e, sizeof e) == static_cast<ssize_t>(sizeof e);
  }
  int fd_ = -1;
};

}  // namespace ktz::pruebas
