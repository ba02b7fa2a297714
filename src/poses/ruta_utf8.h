#pragma once

#include <filesystem>
#include <string>

namespace ktz::poses {

// File names reach the pose files in UTF-8 on every system. A std::string path is read in the
// narrow code page on Windows, where a folder such as "C:\Users\José" would not be found.
inline std::filesystem::path RutaDeUtf8(const std::string& utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

inline std::string Utf8DeRuta(const std::filesystem::path& ruta) {
  const std::u8string texto = ruta.u8string();
  return std::string(texto.begin(), texto.end());
}

}  // namespace ktz::poses
