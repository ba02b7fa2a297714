#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <vector>

#include "links/canales.h"
#include "poses/pose.h"

// A recorded motion made into sequence steps: the fewest straight steps whose playback keeps to
// the recording.
namespace ktz::poses {

// The 28 positions a take holds during one servo frame, channel 1 first.
using Cuadro = std::array<std::uint8_t, kCanales>;
inline constexpr std::chrono::milliseconds kCuadroToma{20};

// Steps (Recto, unnamed) that Reproductor plays from `cuadros[0]` so that at the end of every
// frame k (k·20 ms after the start) each channel stands within `tolerancia` position units of
// `cuadros[k]`: every channel shares the steps' boundaries, each step ends exactly on a recorded
// frame and lasts whole frames (20 ms at least). Greedy: each step reaches as far as any straight
// line from where the one before ended can, found for all channels at once by narrowing the range
// of slopes that keeps every frame so far within the tolerance, so a take costs about one pass
// over its frames. A step too short for a channel's speed in `reglas` would be stretched by the
// player, and a channel with an acceleration limit is played rest to rest (PerfilRecto): each step
// is checked as played and shortened while that helps; where even one frame is too short for a
// channel's speed (a ramp paced slower than a frame can put two of its moves in one), the step
// reaches to the first frame the player can keep time to, the recorded time kept over the
// tolerance inside it. A channel with an acceleration limit that
// was recorded moving through a step boundary cannot replay rest to rest on time: its steps keep
// to the recording as well as one-frame steps can, not always within the tolerance. Nothing when
// fewer than two frames or when no frame differs from the first.
std::vector<PasoSecuencia> PasosDeToma(const std::vector<Cuadro>& cuadros, int tolerancia,
                                       const links::AjustesCanales& reglas = {});

}  // namespace ktz::poses
