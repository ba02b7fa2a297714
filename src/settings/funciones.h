#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "anfitrion/eventos.h"
#include "settings/perfil.h"

namespace ktz::settings {

// The number at the start of a text as the settings read it: leading blanks skipped, an optional
// sign, decimal digits with "." as the point, 0 when the text starts with no number; rounded to
// the nearest integer with halves to even, and saturated to the 16-bit range.
std::int16_t Numero(std::string_view texto);

// Path of a file that lives in the program's directory: no separator is doubled when the directory
// already ends with one.
std::string RutaEnDirectorio(const std::string& directorio, const std::string& archivo);

// The settings helpers: one value of an ini file beside the program, and a wait that keeps the user
// interface running.
class Funciones {
 public:
  Funciones(std::string directorioPrograma, anfitrion::Eventos& eventos);

  // The stored value, or `porDefecto` when the file, the section or the key is missing. Values are
  // cut to 254 characters.
  std::string LeerIni(const std::string& archivo, const std::string& seccion,
                      const std::string& clave, const std::string& porDefecto) const;
  // Stores the value at once. A write that fails is lost quietly; it never damages the file.
  void EscribirIni(const std::string& archivo, const std::string& seccion, const std::string& clave,
                   const std::string& valor) const;
  // Stores several values in one replace of the file: all of them, or (false) none. For a program
  // that must say when its settings could not be written.
  bool EscribirValores(const std::string& archivo, const std::vector<ValorPerfil>& valores) const;
  // Waits `segundos` while events go on being processed; always returns 0.
  std::int16_t Esperar(float segundos);

  const std::string& DirectorioPrograma() const { return directorio_; }

 private:
  std::string directorio_;
  anfitrion::Eventos& eventos_;
};

}  // namespace ktz::settings
