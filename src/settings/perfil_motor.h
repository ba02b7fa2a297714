#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// The initialization-file rules of the profile functions, as pure functions on the file's bytes, so
// the file I/O stays thin and every rule can be tried on any content. Each call makes one pass over
// the content, copies none of it, and holds no more memory for a larger file.
//
// Lines end in CR LF, LF or CR. Blanks are space and tab. A line whose first non-blank byte is ";"
// is a comment; one starting with "[" opens the section named up to "]" (or the line's end); any
// other line with "=" is a key. Names match without regard to ASCII letter case and without the
// blanks around them. A value loses the blanks around it and then one matching pair of quotes
// (" or '). Of duplicate sections or keys the first one counts.
namespace ktz::settings::motor {

// The value of `clave` in `seccion`, or nothing when the section or the key is missing.
std::optional<std::string> BuscarValor(std::string_view contenido, std::string_view seccion,
                                       std::string_view clave);

// What the profile read hands back: the stored value, or `porDefecto` without its trailing blanks
// when the file (`contenido` empty optional), the section or the key is missing; cut to
// `capacidad` - 1 bytes.
std::string Leer(std::optional<std::string_view> contenido, std::string_view seccion,
                 std::string_view clave, std::string_view porDefecto, std::size_t capacidad);

// A write as one splice of the content: the bytes [desde, hasta) give way to `nuevo`.
struct Cambio {
  std::size_t desde = 0;
  std::size_t hasta = 0;
  std::string nuevo;
};

// What storing `valor` under `clave` in `seccion` changes, found in one pass over the content;
// nothing in the same cases as Escribir. The content itself is not copied.
std::optional<Cambio> CambioAlEscribir(std::string_view contenido, std::string_view seccion,
                                       std::string_view clave, std::string_view valor);

// The content after storing `valor` under `clave` in `seccion`. The value of an existing key is
// replaced in place; a new key goes after the last key line of its section; a new section goes at
// the end. Every other line stays byte for byte. New lines end like the line they follow; after a
// last line without an end (which gets one), like the file's first line; CR LF in a file without
// line ends. Nothing when the names or the value cannot be stored so that they read
// back: an empty name, a line break anywhere, "]" in the section, "=" in the key, a key that would
// read as a comment or a section.
std::optional<std::string> Escribir(std::string_view contenido, std::string_view seccion,
                                    std::string_view clave, std::string_view valor);

}  // namespace ktz::settings::motor
