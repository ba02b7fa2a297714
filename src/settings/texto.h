#pragma once

#include <string_view>

// Blanks as the settings and the serial line settings see them: space and tab.
namespace ktz::settings {

constexpr bool EsBlanco(char c) {
  return c == ' ' || c == '\t';
}

// `texto` without the blanks at either end.
constexpr std::string_view SinBlancos(std::string_view texto) {
  while (!texto.empty() && EsBlanco(texto.front())) texto.remove_prefix(1);
  while (!texto.empty() && EsBlanco(texto.back())) texto.remove_suffix(1);
  return texto;
}

}  // namespace ktz::settings
