// ktz-servo28-cli: the KTZ-Servo 28 from scripts.
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "cli/orden.h"
#include "cli/programa.h"
#include "plataforma/consola_cli.h"

int main(int argc, char** argv) {
  const std::vector<std::string> argumentos = ktz::app::Argumentos(argc, argv);
  const ktz::cli::LecturaOrden lectura = ktz::cli::LeerOrden(argumentos);
  // With no order read, InformarLectura reports the reading and its return becomes the exit
  // status.
  if (!lectura.orden) return ktz::cli::InformarLectura(lectura, std::cout, std::cerr);
  // Any standard exception from the console or the run ends as one line on stderr and exit status
  // 1.
  try {
    const auto consola = ktz::app::CrearConsola(lectura.orden->demo);
    return ktz::cli::Ejecutar(*lectura.orden, consola->Recursos());
  } catch (const std::exception& e) {
    std::cerr << ktz::cli::kPrograma << ": " << e.what() << ".\n";
    return 1;
  }
}
