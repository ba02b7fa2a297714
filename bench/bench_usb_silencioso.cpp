// A refresh over USB against a controller that takes every command and never answers: 28 reads
// of 300 ms each. Each read waits on a thread of its own while the user-interface thread goes on
// handling events (Qt's loop), so the figures are: the processor share of the whole refresh, the
// longest gap between two ticks of a 20 ms timer during it (how long the window could not
// repaint), and, for a close at a different point of the refresh each round, the time from the
// close to the refresh having ended and the link's threads being gone.
#include <QCoreApplication>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

#include "banco_serie.h"
#include "links/modulo_usb.h"
#include "refresco_mudo.h"
#include "sim/controlador.h"
#include "sim/hid_virtual.h"

namespace {

using Reloj = std::chrono::steady_clock;

struct BancoUsb {
  BancoUsb() {
    hid.AgregarControlador(placa);
    vars.Modo = 1;
    (void)usb.Abrir();
    auto fallas = placa.LeerFallas();
    fallas.silencioso = true;
    placa.FijarFallas(fallas);
  }
  // Reads the 28 channels as the window's refresh does; false when any read came back as made.
  bool Refrescar() {
    bool ninguna = true;
    for (int canal = 0; canal < 28 && !ev.Terminando(); ++canal) {
      ninguna = ninguna && !usb.LeerPosicion(canal);
    }
    return ninguna;
  }

  ktz::sim::Controlador placa;
  ktz::sim::PlataformaHidVirtual hid;
  ktz::ui::EventosQt ev;
  ktz::settings::Variables vars;
  ktz::links::ModuloUSB usb{hid, ev};
};

double Ms(Reloj::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication aplicacion(argc, argv);
  int fallos = 0;

  {
    BancoUsb banco;
    if (!banco.usb.Conectada()) return 1;
    Reloj::time_point ultimoTic = Reloj::now();
    Reloj::duration mayorHueco{};
    int tics = 0;
    QTimer tic;
    tic.setTimerType(Qt::PreciseTimer);
    QObject::connect(&tic, &QTimer::timeout, [&] {
      const auto ahora = Reloj::now();
      mayorHueco = std::max(mayorHueco, ahora - ultimoTic);
      ultimoTic = ahora;
      ++tics;
    });
    tic.start(20);
    const double procesadorAntes = ktz::banco::SegundosDeProcesador();
    const auto inicio = Reloj::now();
    ultimoTic = inicio;
    const bool bien = banco.Refrescar();
    const double pared = ktz::banco::SegundosDesde(inicio);
    const double procesador = ktz::banco::SegundosDeProcesador() - procesadorAntes;
    tic.stop();
    std::printf("28 USB reads, controller silent (each read waits up to %lld ms)\n",
                static_cast<long long>(ktz::links::ModuloUSB::kLimiteLectura.count()));
    // After a read that got nothing, the next first gives the late report a time-out to come.
    std::printf(
        "  wall time         %.3f s (about 28 x 0.300 s + 27 x 0.300 s = 16.5 s expected)\n",
        pared);
    std::printf("  processor share   %.2f%% (target under 2%%)\n", 100.0 * procesador / pared);
    std::printf(
        "  timer ticks       %d of about %.0f; longest gap %.1f ms (the loop never stalls "
        "for a read)\n",
        tics, pared / 0.020, Ms(mayorHueco));
    if (!bien) ++fallos;
  }

  {
    std::printf("The window's refresh, same silent board over USB\n");
    BancoUsb banco;
    const auto r = ktz::banco::MedirRefrescoMudo(banco.vars, banco.ev, banco.usb, [&] {
      return static_cast<int>(banco.placa.registro().Cantidad());
    });
    if (r.cajas != 1 || r.segundos >= 2.0) ++fallos;
  }

  constexpr int kVeces = 12;
  std::vector<double> tardanzas;
  for (int i = 0; i < kVeces; ++i) {
    auto banco = std::make_unique<BancoUsb>();
    Reloj::time_point cerrado{};
    QTimer::singleShot(400 + i * 27, [&] {
      cerrado = Reloj::now();
      banco->ev.Terminar();
    });
    banco->Refrescar();
    banco.reset();  // the link and its reader threads gone
    const auto fin = Reloj::now();
    if (cerrado == Reloj::time_point{}) {
      std::fprintf(stderr, "round %d: the refresh ended before the close\n", i);
      return 1;
    }
    tardanzas.push_back(Ms(fin - cerrado));
  }
  std::sort(tardanzas.begin(), tardanzas.end());
  std::printf("Close during that refresh, to the refresh ended and the link gone (%d rounds)\n",
              kVeces);
  std::printf("  median %.1f ms, max %.1f ms (target under 500 ms)\n",
              tardanzas[tardanzas.size() / 2], tardanzas.back());
  return fallos == 0 ? 0 : 1;
}
