/*
 * Rewords CLI11's English usage errors in Spanish. Each Forma pairs a regex for one English shape
 * with a Spanish template whose $1, $2 take the captured parts. RazonEnEspanol tries the shapes in
 * table order and uses the first one that matches the whole text, so an earlier entry wins when
 * two could match. The one shape flagged palabrasAlReves has its captured words put back in the
 * order the user typed them, substituted by hand.
 */
#include "cli/razones_uso.h"

#include <regex>
#include <utility>
#include <vector>

namespace ktz::cli {

namespace {

// The regex must match the whole reason: matching uses regex_match, not regex_search.
struct Forma {
  std::regex ingles;
  const char* espanol;  // $1, $2...: what the English reason carried
  // CLI11 lists unexpected arguments last to first: they are given back in the order typed.
  bool palabrasAlReves = false;
};

// Walks from the end, taking the text after each space found by rfind. For "c b a": "a", then "b",
// then "c", giving "a b c".
std::string PalabrasAlReves(const std::string& texto) {
  std::string resultado;
  std::size_t fin = texto.size();
  while (fin > 0) {
    const std::size_t espacio = texto.rfind(' ', fin - 1);
    const std::size_t inicio = espacio == std::string::npos ? 0 : espacio + 1;
    if (!resultado.empty()) resultado += ' ';
    resultado += texto.substr(inicio, fin - inicio);
    fin = espacio == std::string::npos ? 0 : espacio;
  }
  return resultado;
}

// The shapes of CLI11 2.x's parse errors and of the checks the tool uses (IsMember, Range).
const std::vector<Forma>& Formas() {
  // Built and compiled on the first call only, then reused by every later call.
  static const std::vector<Forma> formas = [] {
    const auto forma = [](const char* ingles, const char* espanol, bool alReves = false) {
      return Forma{std::regex(ingles), espanol, alReves};
    };
    return std::vector<Forma>{
        forma(R"(^(.+) is required$)", "falta $1"),
        forma(R"(^A subcommand$)", "falta la orden"),
        forma(R"(^The following arguments? (?:was|were) not expected: (.*)$)", "no se esperaba: $1",
              true),
        forma(R"(^(.+) excludes (.+)$)", "$1 no va con $2"),
        forma(R"(^(.+) requires (.+)$)", "$1 necesita $2"),
        forma(R"(^The value (.*) is not an allowed value for (.+)$)", "$2 no admite el valor $1"),
        forma(R"(^Could not convert: (.+) = (.*)$)", "$1 no admite el valor $2"),
        forma(R"(^(.+): too many inputs for a flag$)", "$1 no lleva valor"),
        forma(R"(^(.+): Should be true/false or a number$)", "$1 lleva true, false o un número"),
        forma(R"(^(.+) was given a disallowed flag override$)", "$1 no lleva valor"),
        forma(R"(^(.+): (.*) not in (\{.*\})$)", "$1: «$2» no es uno de $3"),
        forma(R"(^(.+): Value (.*) not in range (.+) to (.+)$)", "$1: «$2» no está entre $3 y $4"),
        forma(R"(^(.+): Value (.*) could not be converted.*$)", "$1: «$2» no es un número"),
        forma(R"(^Expected exactly (\d+) arguments? to (.+), got (\d+)$)",
              "$2 lleva $1 valor(es) y se dieron $3"),
        forma(R"(^Expected at least (\d+) arguments? to (.+), got (\d+)$)",
              "$2 lleva al menos $1 valor(es) y se dieron $3"),
        forma(R"(^(.+): At least (\d+) required but received (\d+)$)",
              "$1 lleva al menos $2 valor(es) y se dieron $3"),
        forma(R"(^(.+): At Most (\d+) required but received (\d+)$)",
              "$1 lleva a lo sumo $2 valor(es) y se dieron $3"),
        forma(R"(^(.+): (\d+) required .* missing$)", "$1 lleva $2 valor(es)"),
    };
  }();
  return formas;
}

}  // namespace

std::string RazonEnEspanol(const std::string& razon) {
  std::smatch partes;
  for (const auto& forma : Formas()) {
    if (!std::regex_match(razon, partes, forma.ingles)) continue;
    // format() replaces each $n in the template with the n-th captured group.
    if (!forma.palabrasAlReves) return partes.format(forma.espanol);
    // Not through format(): what the user typed may hold "$".
    std::string texto = forma.espanol;
    // Only the first "$1" is replaced, which is enough because the one reversed template holds a
    // single "$1".
    texto.replace(texto.find("$1"), 2, PalabrasAlReves(partes[1].str()));
    return texto;
  }
  // An unknown shape gives empty text; the header says why.
  return "";
}

}  // namespace ktz::cli
