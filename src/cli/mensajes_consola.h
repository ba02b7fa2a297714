#pragma once

#include <optional>
#include <string>

#include "anfitrion/mensajes.h"

namespace ktz::cli {

// The links' message boxes in a console program: nothing is shown while an operation runs; the
// first text is kept, and the command that ran the operation turns it into one sentence.
class MensajesConsola : public anfitrion::Mensajes {
 public:
  void Mostrar(const std::string& texto, const std::string& titulo,
               anfitrion::Icono icono) override;
  // The first text shown since the last call, and forgets it.
  std::optional<std::string> Tomar();

 private:
  std::optional<std::string> primero_;
};

// What a link's message says, as the end of a sentence: "Error de Time Out... Leer posicion"
// becomes "la controladora no respondió a tiempo", "<description>... Abrir puerto" the description.
std::string Detalle(const std::string& textoDelEnlace);

}  // namespace ktz::cli
