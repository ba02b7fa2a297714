#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <future>
#include <optional>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "sim/controlador.h"
#include "sim/uhid.h"

namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;
using ktz::sim::Controlador;
using ktz::sim::Fallas;
using ktz::sim::UhidDispositivo;

// The hidraw node the kernel made for the virtual board, once it shows up.
std::optional<std::string> BuscarHidraw(std::chrono::milliseconds limite) {
  const auto fin = std::chrono::steady_clock::now() + limite;
  do {
    if (DIR* d = ::opendir("/sys/class/hidraw")) {
      while (dirent* e = ::readdir(d)) {
        const std::string nombre = e->d_name;
        if (nombre.rfind("hidraw", 0) != 0) continue;
        std::ifstream uevent("/sys/class/hidraw/" + nombre + "/device/uevent");
        std::stringstream texto;
        texto << uevent.rdbuf();
        if (texto.str().find("HID_ID=0003:00001562:00002312") != std::string::npos &&
            texto.str().find("HID_PHYS=ktz-servo28-sim") != std::string::npos) {
          ::closedir(d);
          return "/dev/" + nombre;
        }
      }
      ::closedir(d);
    }
    // Test code only: udev makes the node on its own time, with nothing to wait on here.
    std::this_thread::sleep_for(20ms);
  } while (std::chrono::steady_clock::now() < fin);
  return std::nullopt;
}

class Hidraw {
 public:
  explicit Hidraw(const std::string& ruta) : fd_(::open(ruta.c_str(), O_RDWR | O_CLOEXEC)) {}
  ~Hidraw() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool Abierto() const { return fd_ >= 0; }
  // A hidraw write carries the report number first: 0, as the descriptor has no report ids.
  bool Escribir(Bytes mensaje) {
    Bytes r(65, 0);
    std::copy(mensaje.begin(), mensaje.end(), r.begin() + 1);
    return ::write(fd_, r.data(), r.size()) == 65;
  }
  // Without report ids hidraw hands over the 64 data bytes alone.
  std::optional<Bytes> Leer(std::chrono::milliseconds limite) {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(limite.count())) <= 0) return std::nullopt;
    Bytes r(64);
    const auto n = ::read(fd_, r.data(), r.size());
    if (n <= 0) return std::nullopt;
    r.resize(static_cast<std::size_t>(n));
    return r;
  }

 private:
  int fd_;
};

TEST(UhidDispositivo, MissingUhidIsAClearError) {
  Controlador ctl;
  try {
    UhidDispositivo u(ctl, "/nonexistent/uhid");
    FAIL() << "created a device without /dev/uhid";
  } catch (const std::system_error& e) {
    EXPECT_NE(std::string(e.what()).find("/nonexistent/uhid"), std::string::npos) << e.what();
  }
}

class UhidReal : public testing::Test {
 protected:
  void SetUp() override {
    const int fd = ::open("/dev/uhid", O_RDWR | O_CLOEXEC);
    if (fd < 0)
      GTEST_SKIP() << "/dev/uhid cannot be opened here (" << std::strerror(errno)
                   << "); run this test in a guest with the uhid module";
    ::close(fd);
  }
};

TEST_F(UhidReal, AnswersThroughTheKernelsHidrawNode) {
  Controlador ctl;
  UhidDispositivo u(ctl);
  const auto ruta = BuscarHidraw(10s);
  ASSERT_TRUE(ruta) << "no hidraw node for 1562:2312 appeared";
  Hidraw h(*ruta);
  ASSERT_TRUE(h.Abierto()) << *ruta;

  ASSERT_TRUE(h.Escribir({'S', 3, 77}));
  ASSERT_TRUE(h.Escribir({'P', 3}));
  const auto r = h.Leer(5s);
  ASSERT_TRUE(r);
  ASSERT_EQ(r->size(), 64u);
  EXPECT_EQ(r->back(), 77);
  // The leading report number was taken off: the board saw the messages themselves.
  const auto m = ctl.registro().Mensajes();
  ASSERT_EQ(m.size(), 2u);
  EXPECT_EQ(m[0].bytes, Bytes({'S', 3, 77}));
  EXPECT_EQ(m[1].bytes, Bytes({'P', 3}));
}

TEST_F(UhidReal, DroppingTheLinkDestroysTheDevice) {
  Controlador ctl;
  Fallas f;
  f.desconectarTras = 1;
  ctl.FijarFallas(f);
  std::promise<void> caida;
  UhidDispositivo u(ctl, "/dev/uhid", [&] { caida.set_value(); });
  const auto ruta = BuscarHidraw(10s);
  ASSERT_TRUE(ruta);
  Hidraw h(*ruta);
  ASSERT_TRUE(h.Escribir({'S', 0, 1}));
  ASSERT_TRUE(ctl.registro().EsperarMensajes(1, 5s));
  EXPECT_EQ(caida.get_future().wait_for(5s), std::future_status::ready);
  // The node goes away with the device, and the open handle fails from then on.
  const auto fin = std::chrono::steady_clock::now() + 10s;
  while (BuscarHidraw(0ms) && std::chrono::steady_clock::now() < fin) {
    std::this_thread::sleep_for(20ms);
  }
  EXPECT_FALSE(BuscarHidraw(0ms)) << "the device outlived its link";
  EXPECT_FALSE(u.Conectado());
  EXPECT_FALSE(h.Escribir({'P', 0}));
}

}  // namespace
