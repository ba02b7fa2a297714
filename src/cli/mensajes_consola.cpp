#include "cli/mensajes_consola.h"

namespace ktz::cli {

void MensajesConsola::Mostrar(const std::string& texto, const std::string&, anfitrion::Icono) {
  if (!primero_) primero_ = texto;
}

std::optional<std::string> MensajesConsola::Tomar() {
  auto texto = std::move(primero_);
  primero_.reset();
  return texto;
}

std::string Detalle(const std::string& texto) {
  if (texto.rfind("Error de Time Out", 0) == 0) return "la controladora no respondió a tiempo";
  if (texto.rfind("No se detecta la controladora", 0) == 0) {
    return "no se detecta la controladora por USB (1562:2312); revise la conexión";
  }
  // A composed text: the platform's description, then "... <where>".
  const auto puntos = texto.find("...");
  std::string detalle = puntos == std::string::npos ? texto : texto.substr(0, puntos);
  if (detalle.empty() || detalle == "Error" || detalle.rfind("Error en ", 0) == 0) {
    return "el enlace falló (" + texto + ")";
  }
  // Sentences are built in lower case after a colon; system texts start with a capital.
  if (detalle[0] >= 'A' && detalle[0] <= 'Z' && (detalle.size() < 2 || detalle[1] > 'Z')) {
    detalle[0] = static_cast<char>(detalle[0] - 'A' + 'a');
  }
  return detalle;
}

}  // namespace ktz::cli
