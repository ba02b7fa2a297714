#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace ktz::poses {

inline constexpr int kCanales = 28;
inline constexpr int kPosicionMinima = 1;
inline constexpr int kPosicionMaxima = 255;

// The 28 positions of a pose, channel 1 first, and the names the user gave some channels
// (keyed 1..28).
struct Pose {
  std::array<std::uint8_t, kCanales> posiciones{};
  std::map<int, std::string> nombres;
  bool operator==(const Pose&) const = default;
};

// One step of a sequence: move smoothly to `pose` over `duracion`.
struct PasoSecuencia {
  Pose pose;
  std::chrono::milliseconds duracion{0};
};

struct Secuencia {
  std::vector<PasoSecuencia> pasos;
};

inline constexpr const char* kFormatoPose = "ktz-servo28-pose";
inline constexpr const char* kFormatoSecuencia = "ktz-servo28-secuencia";
inline constexpr int kVersionArchivos = 1;
// Longest duration of one step; a longer one is almost surely a typo (milliseconds for seconds).
inline constexpr std::chrono::hours kDuracionMaxima{1};

// Pose file:
//   {"formato": "ktz-servo28-pose", "version": 1,
//    "posiciones": [28 numbers 1..255, channel 1 first],
//    "nombres": {"1": "base", "28": "pinza"}}          (optional)
// Each reader throws FallaArchivo (file, line, what is wrong) and nothing else for a bad file.
Pose LeerPose(const std::string& ruta);
// Writes atomically: the old file stays whole until the new one is complete. Throws FallaArchivo.
void GuardarPose(const std::string& ruta, const Pose& pose);
std::string TextoPose(const Pose& pose);

// Sequence file:
//   {"formato": "ktz-servo28-secuencia", "version": 1,
//    "pasos": [{"pose": "arriba.json", "duracion": 1.5},
//              {"posiciones": [28 numbers], "duracion": 0.5}]}
// A pose by file is found relative to the sequence file's folder; its own errors name that file.
// "duracion" is in seconds, 0 up to an hour.
Secuencia LeerSecuencia(const std::string& ruta);

}  // namespace ktz::poses
