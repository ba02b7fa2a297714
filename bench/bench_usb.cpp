// What the USB link costs: a slider move with no controller attached runs a whole silent search,
// and a "P" read is one output and one input report. Against the in-process virtual HID stack,
// so the figures are the link's own overhead, without a bus.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

#include "dobles/eventos_falsos.h"
#include "links/modulo_usb.h"
#include "sim/controlador.h"
#include "sim/hid_virtual.h"

namespace {

using Reloj = std::chrono::steady_clock;

// Median microseconds per call of `accion` over `rondas` rounds of `veces` calls.
double MedianaMicrosegundos(int rondas, int veces, const std::function<void()>& accion) {
  std::vector<double> porLlamada;
  for (int r = 0; r < rondas; ++r) {
    const auto inicio = Reloj::now();
    for (int i = 0; i < veces; ++i) accion();
    const std::chrono::duration<double, std::micro> lapso = Reloj::now() - inicio;
    porLlamada.push_back(lapso.count() / veces);
  }
  std::sort(porLlamada.begin(), porLlamada.end());
  return porLlamada[porLlamada.size() / 2];
}

}  // namespace

int main() {
  // Reads run on threads of their own; the loop waits for each, its clock still.
  ktz::dobles::EventosFalsos eventos;
  int fallos = 0;

  std::printf("Slider move with no controller attached (a silent search each)\n");
  for (const int otros : {2, 16, 64}) {
    ktz::sim::PlataformaHidVirtual hid;
    for (int i = 0; i < otros; ++i) hid.AgregarOtroDispositivo(0x046D, 0xC000 + i);
    ktz::links::ModuloUSB usb(hid, eventos);
    (void)usb.Abrir();
    const double us = MedianaMicrosegundos(5, 2000, [&] { (void)usb.EnviarPosicionServo(0, 1); });
    std::printf(
        "  %2d other interfaces: median %8.2f us per move; alive afterwards: %d handles, "
        "%d lists\n",
        otros, us, hid.HandlesAbiertos(), hid.ListasVivas());
    if (hid.HandlesAbiertos() != 0 || hid.ListasVivas() > 1) ++fallos;
  }

  std::printf("\"P\" round trip to an instant virtual controller, reports of 65 bytes\n");
  {
    ktz::sim::Controlador controlador;
    ktz::sim::PlataformaHidVirtual hid;
    hid.AgregarControlador(controlador);
    ktz::links::ModuloUSB usb(hid, eventos);
    if (!usb.Abrir()) return 1;
    controlador.FijarPosicion(9, 123);
    int erroneas = 0;
    const double us = MedianaMicrosegundos(5, 2000, [&] {
      const auto leida = usb.LeerPosicion(9);
      if (!leida || *leida != 123) ++erroneas;
    });
    std::printf("  median %8.2f us per read; 28 reads %.3f ms; wrong values %d\n", us,
                28 * us / 1000.0, erroneas);
    fallos += erroneas;
  }
  return fallos == 0 ? 0 : 1;
}
