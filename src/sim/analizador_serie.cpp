/*
 * Turns each command letter into its argument count and, across calls, gathers a letter and its
 * arguments byte by byte. A message is handed back as soon as its last argument arrives.
 */
#include "sim/analizador_serie.h"

#include <utility>

namespace ktz::sim {

std::optional<int> ArgumentosDe(std::uint8_t letra) {
  switch (letra) {
    case 'P':
    case 'A':
    case 'Q':
    case 'R':
    case 'Z':
      return 1;
    case 'S':
    case 'I':
    case 'O':
    case 'N':
      return 2;
    case 'T':
      return 28;
    default:
      return std::nullopt;
  }
}

std::vector<std::vector<std::uint8_t>> AnalizadorSerie::Agregar(
    std::span<const std::uint8_t> bytes) {
  std::vector<std::vector<std::uint8_t>> completos;
  for (std::uint8_t b : bytes) {
    if (actual_.empty()) {
      const auto argumentos = ArgumentosDe(b);
      if (!argumentos) continue;
      actual_.push_back(b);
      faltan_ = *argumentos;
    } else {
      actual_.push_back(b);
      --faltan_;
    }
    // Every count is at least 1, so a letter alone never completes. For example, 'S' plus two
    // bytes completes on the second argument with 3 bytes.
    if (faltan_ == 0) completos.push_back(std::exchange(actual_, {}));
  }
  return completos;
}

}  // namespace ktz::sim
