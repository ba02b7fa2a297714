#pragma once

#include <string>

#include "links/resultado.h"

namespace ktz::pruebas {

inline const char* NombreMotivo(links::Motivo motivo) {
  static const char* const kNombres[] = {
      "NoEncontrada",  "SinPermiso",    "EnUso",        "SinRespuesta", "RespuestaIncompleta",
      "Perdida",       "NoConstruible", "NoDisponible", "NoAbierta",    "Ocupada",
      "Configuracion", "NoEsSerie",     "Sistema"};
  return kNombres[static_cast<int>(motivo)];
}

// What an operation came to, in one comparable text: "bien", or the failure's kind with its
// description ("Perdida: Input/output error").
template <typename T>
std::string Que(const links::Resultado<T>& r) {
  if (r) return "bien";
  std::string texto = NombreMotivo(r.Falla().motivo);
  if (!r.Falla().descripcion.empty()) texto += ": " + r.Falla().descripcion;
  return texto;
}

}  // namespace ktz::pruebas
