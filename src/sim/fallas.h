#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

namespace ktz::sim {

// One channel whose reads always answer the same value, whatever its servo does.
struct ValorFijo {
  int canal = 0;
  std::uint8_t valor = 0;
};

// Ways the virtual controller misbehaves. All off by default: a healthy board.
struct Fallas {
  // Hears and obeys every message but never answers (a broken transmit line).
  bool silencioso = false;
  // Time between a message's arrival and the first byte (or report) of its answer.
  std::chrono::milliseconds retardo{0};
  // Serial answers leave one byte at a time, this long apart.
  bool troceado = false;
  std::chrono::milliseconds pausaEntreBytes{20};
  // Serial answers lose their closing carriage return.
  bool sinRetornoDeCarro = false;
  // Answers are replaced by noise that holds no carriage return.
  bool basura = false;
  // Sent unsolicited after every message handled (after its answer, if any).
  std::vector<std::uint8_t> rafaga;
  std::optional<ValorFijo> valorFijo;
  // The first N messages are handled, answers included; then the link drops.
  std::optional<int> desconectarTras;
};

}  // namespace ktz::sim
