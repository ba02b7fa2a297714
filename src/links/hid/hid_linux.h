#pragma once

#include <string>

#include "links/hid/plataforma.h"

namespace ktz::links::hid {

// The Linux HID stack through hidraw. Interfaces are the entries hidrawN of the class directory in
// numeric order; their device files lie in the device directory. The directories can be moved for
// tests.
class PlataformaHidraw : public Plataforma {
 public:
  explicit PlataformaHidraw(std::string directorioClase = "/sys/class/hidraw",
                            std::string directorioDispositivos = "/dev");

  std::unique_ptr<ListaInterfaces> ListarInterfaces() override;
  Resultado<std::unique_ptr<Dispositivo>> Abrir(const std::string& ruta) override;

 private:
  std::string directorioClase_;
  std::string directorioDispositivos_;
};

}  // namespace ktz::links::hid
