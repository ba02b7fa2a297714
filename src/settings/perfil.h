#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace ktz::settings {

// One value of an initialization file, with the contract of the Windows profile functions: on
// Windows these call them; elsewhere our own engine behaves as they do.

// The value of `clave` in `seccion`, or `porDefecto` (without its trailing blanks) when the file,
// the section or the key is missing; at most `capacidad` - 1 characters of it.
std::string LeerPerfil(const std::string& ruta, const std::string& seccion,
                       const std::string& clave, const std::string& porDefecto,
                       std::size_t capacidad);

// Replaces the key's value or adds the key, creating the section and the file when missing, and
// leaves every other line as it was. Returns false when the file could not be written; the file
// then still holds its earlier content.
bool EscribirPerfil(const std::string& ruta, const std::string& seccion, const std::string& clave,
                    const std::string& valor);

// One value to store: its section, its key and the text.
struct ValorPerfil {
  std::string seccion;
  std::string clave;
  std::string valor;
};

// Stores every value, in order, in one replace of the file: afterwards it holds all of them, or
// (false) it is as it was. A file the user may not write (read-only) is left alone: false.
bool EscribirPerfiles(const std::string& ruta, const std::vector<ValorPerfil>& valores);

}  // namespace ktz::settings
