// The panel's file chooser pointed at what POSIX systems keep among files: each load or save is
// one warning, nothing blocks and nothing is sent.
#include <sys/stat.h>

#include <filesystem>

#include "poses_hostiles.h"

using ktz::pruebas::PosesHostiles;
using ktz::sim::Enlace;

namespace {

// Makes a named pipe called fifo.json, readable and writable by its owner only (0600), inside the
// case's folder and returns its path.
std::string Fifo(const std::string& carpeta) {
  const std::string ruta = carpeta + "/fifo.json";
  ::mkfifo(ruta.c_str(), 0600);
  return ruta;
}

// Returns a builder that, given the folder, places a symlink named nombre pointing at destino; the
// captured pointers must outlive the builder, as string literals do.
std::function<std::string(const std::string&)> EnlaceA(const char* nombre, const char* destino) {
  return [nombre, destino](const std::string& carpeta) {
    const std::string ruta = carpeta + "/" + nombre;
    std::filesystem::create_symlink(destino, ruta);
    return ruta;
  };
}

using PosesNoRegulares = PosesHostiles;

TEST_P(PosesNoRegulares, LoadingOneIsOneWarningNamingItAndSendsNothing) {
  Probar({{"Fifo", Fifo},
          {"DevZero", [](const std::string&) { return std::string("/dev/zero"); }},
          {"LinkToDevUrandom", EnlaceA("azar.json", "/dev/urandom")},
          {"LinkToProcSelfMem", EnlaceA("memoria.json", "/proc/self/mem")}},
         Accion::Cargar);
}

TEST_P(PosesNoRegulares, SavingOntoOneIsOneWarningAndLeavesItAsItWas) {
  // The relative target "fifo.json" resolves beside the link itself, so it reaches the pipe that
  // Fifo makes in the same folder.
  Probar({{"Fifo", Fifo},
          {"LinkToAFifo", EnlaceA("a-la-fifo.json", "fifo.json")},
          {"LinkToProcSelfMem", EnlaceA("memoria.json", "/proc/self/mem")}},
         Accion::Guardar);
  // After the saves the pipe is still a pipe and the link still a link: neither was replaced by a
  // regular file.
  EXPECT_TRUE(std::filesystem::is_fifo(b.carpeta.Archivo("fifo.json")));
  EXPECT_TRUE(std::filesystem::is_symlink(b.carpeta.Archivo("a-la-fifo.json")));
}

// Each case runs once over USB and once over the serial link.
INSTANTIATE_TEST_SUITE_P(Enlaces, PosesNoRegulares, testing::Values(Enlace::Usb, Enlace::Serie),
                         ktz::pruebas::NombreEnlace);

}  // namespace
