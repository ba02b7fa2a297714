#pragma once

#include <optional>
#include <string>
#include <vector>

#include "links/resultado.h"

namespace ktz::cli {

// Who holds a port, as its lock file says; the program is empty when neither the file nor the
// system names it.
using Poseedor = links::Poseedor;

// The lock file of a serial device, as serial programs on Linux share them: LCK..<name> in the
// system's lock folder, where <name> is the device's path below /dev with '/' as '_'
// (/dev/ttyUSB0: LCK..ttyUSB0). The file holds the owner's pid in ten columns, then the program
// and the host on lines of their own (what minicom, lockdev and Qt's serial port read). It binds
// root too, whom the terminal's exclusive mode does not stop. A lock whose process is gone is
// stale and is taken over.
class CerrojoPuerto {
 public:
  // `carpetas`: where lock files go, the first that exists and admits writing.
  explicit CerrojoPuerto(std::vector<std::string> carpetas = {"/run/lock", "/var/lock"});
  ~CerrojoPuerto();
  CerrojoPuerto(const CerrojoPuerto&) = delete;
  CerrojoPuerto& operator=(const CerrojoPuerto&) = delete;

  // Takes the lock of `dispositivo` (followed through symbolic links, so two names of one device
  // share it). Returns the holder when another live process, or another port of this one, has it;
  // std::nullopt when it is now ours, and also when no lock folder admits writing (the exclusive
  // open then guards the port alone).
  std::optional<Poseedor> Tomar(const std::string& dispositivo);
  // Removes the file taken, if any.
  void Soltar();

  // The lock file of `dispositivo` in `carpeta`.
  static std::string Ruta(const std::string& carpeta, const std::string& dispositivo);

 private:
  std::vector<std::string> carpetas_;
  std::string tomado_;  // the file we made, while we hold it
};

}  // namespace ktz::cli
