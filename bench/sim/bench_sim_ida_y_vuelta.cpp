// How fast the virtual controller answers: "P" there and back over the pseudo-terminal and over the
// in-process HID stack, and how quickly the serial stream parser cuts messages. Prints figures.

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "sim/analizador_serie.h"
#include "sim/controlador.h"
#include "sim/hid_virtual.h"
#include "sim/pty_serie.h"

namespace {

using Reloj = std::chrono::steady_clock;
using Micro = std::chrono::duration<double, std::micro>;

void Imprimir(const char* que, std::vector<double> us) {
  if (us.empty()) {
    std::printf("%-34s no samples\n", que);
    return;
  }
  std::sort(us.begin(), us.end());
  // The index p·(n−1) is truncated: with n=2000 and p=0.99 it is 1979.01, so element 1979 is
  // taken.
  auto q = [&](double p) { return us[static_cast<std::size_t>(p * (us.size() - 1))]; };
  std::printf("%-34s n=%zu  median %.1f us  p99 %.1f us  max %.1f us\n", que, us.size(), q(0.5),
              q(0.99), us.back());
}

std::vector<double> PtyIdaYVuelta(int veces) {
  ktz::sim::Controlador controlador;
  ktz::sim::PtySerie pty(controlador);
  // This opens the slave end of the controller's pty. Raw mode then makes the two-byte command and
  // its reply pass without line processing or echo.
  const int fd = ::open(pty.RutaEsclavo().c_str(), O_RDWR | O_NOCTTY);
  if (fd < 0) return {};
  termios t{};
  ::tcgetattr(fd, &t);
  ::cfmakeraw(&t);
  ::tcsetattr(fd, TCSANOW, &t);
  std::vector<double> us;
  for (int i = 0; i < veces; ++i) {
    // The channel cycles through 0 to 27, one per round.
    const std::uint8_t p[] = {'P', static_cast<std::uint8_t>(i % 28)};
    const auto inicio = Reloj::now();
    if (::write(fd, p, sizeof p) != 2) break;
    int recibidos = 0;
    // The reply can arrive in pieces, so reading continues until two bytes are in. A poll that
    // waits a full second without data ends the wait.
    while (recibidos < 2) {
      pollfd pf{fd, POLLIN, 0};
      if (::poll(&pf, 1, 1000) <= 0) break;
      std::uint8_t b[8];
      const auto n = ::read(fd, b, sizeof b);
      if (n <= 0) break;
      recibidos += static_cast<int>(n);
    }
    // A failed or short round stops the series, and the samples taken so far are kept.
    if (recibidos < 2) break;
    us.push_back(Micro(Reloj::now() - inicio).count());
  }
  ::close(fd);
  return us;
}

std::vector<double> HidIdaYVuelta(int veces) {
  ktz::sim::Controlador controlador;
  ktz::sim::PlataformaHidVirtual plataforma;
  const auto id = plataforma.AgregarControlador(controlador);
  // Reports are 65 bytes long. The command goes at index 1, and index 0 stays zero.
  auto d = ktz::links::hid::AbiertoONulo(plataforma.Abrir(plataforma.Ruta(id)));
  std::vector<std::uint8_t> salida(65), entrada(65);
  std::vector<double> us;
  for (int i = 0; i < veces; ++i) {
    salida[1] = 'P';
    salida[2] = static_cast<std::uint8_t>(i % 28);
    const auto inicio = Reloj::now();
    // Each sample spans the write plus a read limited to one second. The first failure ends the
    // series.
    if (!d->Escribir(salida) || !d->Leer(entrada, std::chrono::seconds(1))) break;
    us.push_back(Micro(Reloj::now() - inicio).count());
  }
  return us;
}

void Analizador() {
  std::vector<std::uint8_t> flujo;
  // Builds 100,000 copies of an "S" message followed by a "P" message, 5 bytes per copy, for
  // 500,000 bytes in all.
  for (int i = 0; i < 100000; ++i) {
    flujo.insert(flujo.end(), {'S', static_cast<std::uint8_t>(i % 28), 100, 'P', 3});
  }
  ktz::sim::AnalizadorSerie analizador;
  std::size_t mensajes = 0;
  const auto inicio = Reloj::now();
  // Seven-byte pieces make messages straddle piece boundaries, so the parser must carry partial
  // input between calls. Here 500,000 = 71,428 × 7 + 4, so the last piece holds 4 bytes.
  for (std::size_t desde = 0; desde < flujo.size(); desde += 7) {
    const auto hasta = std::min(flujo.size(), desde + 7);
    mensajes += analizador.Agregar(std::span(flujo.data() + desde, hasta - desde)).size();
  }
  const double s = std::chrono::duration<double>(Reloj::now() - inicio).count();
  std::printf("%-34s %zu messages in %.1f ms (%.1f M bytes/s)\n", "serial parser, 7-byte pieces",
              mensajes, s * 1e3, flujo.size() / s / 1e6);
}

}  // namespace

int main() {
  Imprimir("\"P\" round trip over the pty", PtyIdaYVuelta(2000));
  Imprimir("\"P\" round trip, in-process HID", HidIdaYVuelta(20000));
  Analizador();
  return 0;
}
