#pragma once

#include <cstddef>
#include <string>

#include "poses/documento_json.h"

namespace ktz::poses {

// Reads the whole of a regular file (a UTF-8 path), of at most `limite` bytes. A folder, a
// device, a FIFO or a socket is refused by what it is, before it is opened for reading, so nothing
// blocks on it or reads it without end; a file over `limite` is refused before it is read whole,
// and one that grows while it is read stops at `limite` + 1. `interrumpido` is asked between
// blocks. A failure names `ruta` with no line, and its text is the reason only ("no existe", "es
// una carpeta"): the caller says what it was reading. Never throws but std::bad_alloc.
ResultadoArchivo<std::string> LeerArchivoAcotado(const std::string& ruta, std::size_t limite,
                                                 const Interrupcion& interrumpido);

// "1 MB", "16 MB", "300 bytes": a size limit in the user's words.
inline std::string TextoTamano(std::size_t bytes) {
  constexpr std::size_t kMega = 1024 * 1024;
  if (bytes >= kMega && bytes % kMega == 0) return std::to_string(bytes / kMega) + " MB";
  return std::to_string(bytes) + " bytes";
}

}  // namespace ktz::poses
