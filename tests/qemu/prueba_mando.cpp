// Runs inside a qemu guest as its only program: a game controller made through uinput moves a
// channel of the panel through the evdev backend and the event loop of the console, and the "S"
// reaches the serial line; the controller is unplugged and plugged back in during the run.
// The line is a serial control of this program's own that answers each read at once: a pty and
// the virtual controller would add nothing the other tests do not cover.
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "apoyo/linea_anotada.h"
#include "apoyo/uinput_mando.h"
#include "dobles/eventos_falsos.h"
#include "dobles/vista_grabada.h"
#include "links/control_serie.h"
#include "links/modulo_rs232.h"
#include "panel/principal.h"
#include "plataforma/posix/eventos_posix.h"
#include "plataforma/posix/mandos_evdev.h"
#include "settings/funciones.h"
#include "settings/variables.h"

namespace {

using namespace std::chrono_literals;
using ktz::pruebas::MandoUinput;

int aprobadas = 0;
int fallidas = 0;

void Comprobar(bool bien, const char* nombre, const std::string& detalle = "") {
  (bien ? aprobadas : fallidas)++;
  std::printf("  %s %s%s%s\n", bien ? "ok  " : "FAIL", nombre, detalle.empty() ? "" : ": ",
              detalle.c_str());
  std::fflush(stdout);
}

// What the messages carried, in order.
std::vector<std::string> Bytes(const std::vector<ktz::pruebas::LineaAnotada::Escrito>& escritos) {
  std::vector<std::string> b;
  for (const auto& e : escritos) b.push_back(e.bytes);
  return b;
}

std::string S(int canal, int posicion) {
  return std::string{'S', static_cast<char>(canal), static_cast<char>(posicion)};
}

}  // namespace

int main() {
  mkdir("/tmp/ktz", 0700);
  if (std::FILE* conf = std::fopen("/tmp/ktz/Conf.ini", "w")) {
    std::fprintf(conf,
                 "[Settings]\nModo=0\nPuerto=1\nBaudios=115200\n[Mando]\nCanal3=0,normal,%s\n",
                 MandoUinput::kId);
    std::fclose(conf);
  }
  ktz::cli::EventosPosix ev;
  ktz::pruebas::LineaAnotada linea;
  ktz::settings::Variables variables;
  ktz::settings::Funciones funciones("/tmp/ktz", ev);
  ktz::dobles::MensajesGrabados mensajes;
  ktz::links::ModuloRs232 placa(variables, linea, ev);
  ktz::dobles::VistaGrabada vista;
  ktz::cli::MandosEvdev mandos(ev);
  ktz::panel::Principal panel(variables, funciones, ev, mensajes, placa, placa, vista);
  vista.Conectar(panel);
  panel.UsarMandos(mandos);
  panel.Form_Load();
  Comprobar(panel.Cargado() && mensajes.vistos.empty(), "start",
            mensajes.vistos.empty() ? "" : mensajes.vistos[0].texto);

  const auto presente = [&] { return panel.MandosEnUso()->Presente(MandoUinput::kId) != nullptr; };
  const auto hasta = [&](const std::function<bool()>& condicion, std::chrono::milliseconds lapso) {
    return ktz::anfitrion::EsperarHasta(ev, condicion, ev.Ahora() + lapso);
  };
  const auto quieto = [&](std::chrono::milliseconds lapso) {
    ktz::anfitrion::EsperarHasta(
        ev, [] { return false; }, ev.Ahora() + lapso);
  };

  std::unique_ptr<MandoUinput> pad;
  try {
    pad = std::make_unique<MandoUinput>();
  } catch (const std::exception& e) {
    std::printf("mando-in-qemu: 0 passed, 1 failed (%s)\n", e.what());
    return 1;
  }
  // 1. Plugged while the panel runs: noticed without a restart.
  Comprobar(hasta(presente, 5s), "plug");

  // 2. The stick to its end: channel 3 to its maximum, on the line.
  std::size_t desde = linea.escritos.size();
  pad->Mover(ABS_X, MandoUinput::kMaximo);
  const bool llego = hasta([&] { return !linea.Movimientos(desde).empty(); }, 3s);
  Comprobar(llego && Bytes(linea.Movimientos(desde)) == std::vector<std::string>{S(2, 255)},
            "move");
  Comprobar(vista.Barra(2).valor == 255 && vista.lval[2] == "255", "slider follows");

  // 3. A change within one unit, and an axis no channel follows: nothing.
  desde = linea.escritos.size();
  pad->Mover(ABS_X, MandoUinput::kMaximo - 1);
  pad->Mover(ABS_Y, 0);
  quieto(300ms);
  Comprobar(linea.Movimientos(desde).empty(), "within one unit");

  // 4. Unplugged: gone from the list, nothing sent, the channel where it was.
  pad.reset();
  Comprobar(hasta([&] { return !presente(); }, 5s), "unplug");
  quieto(200ms);
  Comprobar(linea.Movimientos(desde).empty() && vista.Barra(2).valor == 255,
            "unplug moves nothing");

  // 5. Back in (its stick in the middle): nothing until it moves, then it moves the channel.
  pad = std::make_unique<MandoUinput>();
  Comprobar(hasta(presente, 5s), "replug");
  quieto(200ms);
  Comprobar(linea.Movimientos(desde).empty(), "replug sends nothing");
  pad->Mover(ABS_X, MandoUinput::kMinimo);
  Comprobar(hasta([&] { return !linea.Movimientos(desde).empty(); }, 3s) &&
                Bytes(linea.Movimientos(desde)) == std::vector<std::string>{S(2, 1)},
            "move after replug");

  std::printf("mando-in-qemu: %d passed, %d failed\n", aprobadas, fallidas);
  return fallidas == 0 ? 0 : 1;
}
