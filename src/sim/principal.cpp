// ktz-servo28-sim: a virtual KTZ-Servo 28 on a pseudo-terminal and/or as a kernel HID device.

#include <signal.h>

#include <cstdio>
#include <exception>
#include <iostream>
#include <memory>
#include <string_view>
#include <system_error>
#include <variant>
#include <vector>

#include "sim/controlador.h"
#include "sim/hablador_pty.h"
#include "sim/opciones.h"
#include "sim/pty_serie.h"
#include "sim/uhid.h"

int main(int argc, char** argv) {
  using namespace ktz::sim;
  // With argc at 0 there is no argv[0], so the name used in messages falls back to a fixed one.
  const std::string_view programa = argc > 0 ? argv[0] : "ktz-servo28-sim";
  // Only the program name is skipped, and only when present; with argc 0 the range is empty.
  const std::vector<std::string_view> argumentos(argv + (argc > 0 ? 1 : 0), argv + argc);
  auto leido = LeerOpciones(argumentos);
  if (const auto* error = std::get_if<std::string>(&leido)) {
    std::cerr << programa << ": " << *error << "\n";
    // Exit codes: 2 for a bad command line, 1 when a device cannot be made, and 0 on help or a
    // signal.
    return 2;
  }
  const Opciones& o = std::get<Opciones>(leido);
  if (o.ayuda) {
    std::cout << TextoDeAyuda(programa);
    return 0;
  }

  // Blocked before any thread starts, so that only the wait below takes them.
  sigset_t senales;
  sigemptyset(&senales);
  sigaddset(&senales, SIGINT);
  sigaddset(&senales, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &senales, nullptr);

  // In impostor mode the board is replaced entirely: only the slave path is printed, then the
  // program waits for a signal, and the serial and HID options are not used.
  if (o.impostor) {
    try {
      HabladorPty impostor(*o.impostor);
      std::cout << impostor.RutaEsclavo() << std::endl;
      int senal = 0;
      sigwait(&senales, &senal);
      return 0;
    } catch (const std::system_error& e) {
      std::cerr << programa << ": cannot make the pseudo-terminal: " << e.what() << "\n";
      return 1;
    }
  }

  Controlador controlador(o.configuracion);
  controlador.FijarFallas(o.fallas);
  // The observer is in place before either transport can deliver a message.
  if (o.traza) TrazarEn(controlador.registro(), stdout);
  // Declared after controlador, so both transports are destroyed first on return, and their
  // threads stop before the controller they call goes away.
  std::unique_ptr<PtySerie> pty;
  std::unique_ptr<UhidDispositivo> uhid;
  try {
    if (o.serie) {
      // Runs on the serving thread when the controller drops the line; the by-reference capture
      // holds because controlador outlives pty.
      auto alCaer = [&] {
        std::cerr << programa << ": serial line dropped after " << controlador.MensajesAtendidos()
                  << " messages\n";
      };
      pty = std::make_unique<PtySerie>(
          controlador, OpcionesPty{o.comprobarVelocidad, alCaer, o.inundarTrasMensaje});
      // endl flushes, so a program reading stdout gets the slave path at once.
      std::cout << pty->RutaEsclavo() << std::endl;
    }
  } catch (const std::system_error& e) {
    std::cerr << programa << ": cannot make the pseudo-terminal: " << e.what() << "\n";
    return 1;
  }
  try {
    if (o.uhid) {
      auto alCaer = [&] {
        std::cerr << programa << ": HID device destroyed after " << controlador.MensajesAtendidos()
                  << " messages\n";
      };
      uhid = std::make_unique<UhidDispositivo>(controlador, "/dev/uhid", alCaer);
      // Status goes to stderr, so stdout carries only slave paths and trace lines.
      std::cerr << programa << ": HID device 1562:2312 created\n";
    }
  } catch (const std::system_error& e) {
    std::cerr << programa << ": cannot create the HID device: " << e.what()
              << " (needs the uhid kernel module and write access to /dev/uhid)\n";
    return 1;
  }

  int senal = 0;
  // With neither transport asked for, this simply waits.
  sigwait(&senales, &senal);
  std::cerr << programa << ": stopping after " << controlador.MensajesAtendidos() << " messages\n";
  return 0;
}
