#pragma once

#include <cstddef>
#include <cstdint>
#include <random>
#include <string>

#include "poses/pose.h"

namespace ktz::prueba {

// Texts a hostile or clumsy user may hand over as a pose or a sequence.

// Lists inside lists, `niveles` deep: tiny on disk, a tree as deep as the file is long.
inline std::string Anidado(std::size_t niveles) {
  return std::string(niveles, '[') + std::string(niveles, ']');
}

// A pose whose "posiciones" holds numbers up to about `bytes` of text.
inline std::string MuchosNumeros(std::size_t bytes) {
  std::string s = R"({"formato": "ktz-servo28-pose", "version": 1, "posiciones": [1)";
  s.reserve(bytes + 8);
  while (s.size() + 8 < bytes) s += ",1";
  return s + "]}";
}

// A sequence of `bytes` or a little less, whose steps all say where to go inline.
inline std::string SecuenciaGrande(std::size_t bytes, double duracion = 0.5) {
  std::string paso = R"({"posiciones": [)";
  for (int i = 0; i < poses::kCanales; ++i) {
    if (i > 0) paso += ',';
    paso += std::to_string(100 + i);
  }
  paso += R"(], "duracion": )" + std::to_string(duracion) + "}";
  std::string s = R"({"formato": "ktz-servo28-secuencia", "version": 1, "pasos": [)";
  s.reserve(bytes);
  s += paso;
  while (s.size() + paso.size() + 4 < bytes) s += "," + paso;
  return s + "]}";
}

// Bytes of anything, the same for the same seed.
inline std::string Ruido(std::size_t bytes, std::uint32_t semilla = 22) {
  std::mt19937 azar(semilla);
  std::string s(bytes, '\0');
  for (char& c : s) c = static_cast<char>(azar() & 0xff);
  return s;
}

// A well-formed pose padded with blanks to `bytes`.
inline std::string PoseRellena(std::size_t bytes) {
  std::string s = R"({"formato": "ktz-servo28-pose", "version": 1, "posiciones": [)";
  for (int i = 0; i < poses::kCanales; ++i) s += i > 0 ? ",90" : "90";
  s += "]}";
  if (s.size() < bytes) s += std::string(bytes - s.size(), ' ');
  return s;
}

}  // namespace ktz::prueba
