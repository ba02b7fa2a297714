#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "poses/documento_json.h"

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

// How a step moves the servos from where the step before left them: at an even pace, or easing
// out of the start and into the end (a joint that starts and stops gently, not with a jerk).
enum class Movimiento { Recto, Suave };

// One step of a sequence: move to `pose` over `duracion`, as `movimiento` says. A step read from
// a file that names a pose file keeps its positions only, not the channels' names in it.
struct PasoSecuencia {
  Pose pose;
  std::chrono::milliseconds duracion{0};
  std::string nombre{};  // what the user calls it; may be empty
  Movimiento movimiento = Movimiento::Recto;
  bool operator==(const PasoSecuencia&) const = default;
};

struct Secuencia {
  std::vector<PasoSecuencia> pasos;
  bool operator==(const Secuencia&) const = default;
};

inline constexpr const char* kFormatoPose = "ktz-servo28-pose";
inline constexpr const char* kFormatoSecuencia = "ktz-servo28-secuencia";
inline constexpr int kVersionArchivos = 1;
// The values of a step's "movimiento".
inline constexpr const char* kMovimientoRecto = "recto";
inline constexpr const char* kMovimientoSuave = "suave";
// Longest duration of one step; a longer one is almost surely a typo (milliseconds for seconds).
inline constexpr std::chrono::hours kDuracionMaxima{1};

// Largest files read: a pose is about 200 bytes, and 16 MB of sequence are hours of steps.
inline constexpr std::size_t kTamanoMaximoPose = 1024 * 1024;
inline constexpr std::size_t kTamanoMaximoSecuencia = 16 * 1024 * 1024;
// The pose files one sequence names, each counted once however often it is named.
inline constexpr std::size_t kTamanoMaximoPosesDeSecuencia = 16 * 1024 * 1024;

// Pose file:
//   {"formato": "ktz-servo28-pose", "version": 1,
//    "posiciones": [28 numbers 1..255, channel 1 first],
//    "nombres": {"1": "base", "28": "pinza"}}          (optional)
// Each reader returns the value or why the file cannot be used (file, line, what is wrong), and
// throws nothing. Only regular files are read (see LeerArchivoAcotado); `interrumpido` stops a
// long read.
ResultadoArchivo<Pose> LeerPose(const std::string& ruta, const Interrupcion& interrumpido = {});
// A pose from its text, as if read from `archivo`.
ResultadoArchivo<Pose> PoseDeTexto(std::string texto, const std::string& archivo,
                                   const Interrupcion& interrumpido = {});
// Writes atomically: the old file stays whole until the new one is complete. A symbolic link is
// followed, and the file it names is replaced; a folder, a device or a FIFO is not written.
ResultadoArchivo<void> GuardarPose(const std::string& ruta, const Pose& pose);
std::string TextoPose(const Pose& pose);

// Sequence file:
//   {"formato": "ktz-servo28-secuencia", "version": 1,
//    "pasos": [{"pose": "arriba.json", "duracion": 1.5},
//              {"posiciones": [28 numbers], "duracion": 0.5, "nombre": "saludo"}]}
// "nombre" is optional, and so is "movimiento": "recto" (the default) or "suave". A pose by file is
// found relative to the sequence file's folder, read once however many steps name it, and only
// its positions are kept; its own errors name that file. "duracion" is in
// seconds, 0 up to an hour.
ResultadoArchivo<Secuencia> LeerSecuencia(const std::string& ruta,
                                          const Interrupcion& interrumpido = {});
// A sequence from its text, as if read from `ruta` (poses by file are looked for beside it).
ResultadoArchivo<Secuencia> SecuenciaDeTexto(std::string texto, const std::string& ruta,
                                             const Interrupcion& interrumpido = {});
// A sequence with every pose inside it ("posiciones"), so one file carries it; "nombre" where a
// step has one, "movimiento" where it is not straight (a file any reader of this format takes
// when nothing is eased). Written as GuardarPose writes.
ResultadoArchivo<void> GuardarSecuencia(const std::string& ruta, const Secuencia& secuencia);
std::string TextoSecuencia(const Secuencia& secuencia);

}  // namespace ktz::poses
