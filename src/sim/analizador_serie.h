#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace ktz::sim {

// How many argument bytes follow each command letter; nothing for a byte that is no command.
std::optional<int> ArgumentosDe(std::uint8_t letra);

// Cuts the serial byte stream into messages. Bytes arrive in arbitrary pieces; a message is
// complete once its letter's argument bytes have all arrived. Bytes that cannot start a message
// are skipped, as the board skips them.
class AnalizadorSerie {
 public:
  std::vector<std::vector<std::uint8_t>> Agregar(std::span<const std::uint8_t> bytes);

 private:
  std::vector<std::uint8_t> actual_;  // the letter and the arguments received so far
  int faltan_ = 0;
};

}  // namespace ktz::sim
