/*
 * Implements the channel rules: checking a position against its channel's minimum and maximum,
 * clamping positions into them, and comparing channel names without regard to letter case in
 * UTF-8. FueraDeLimite is the single check that PrimeraFueraDeLimites repeats in channel order.
 * EnMinusculas decodes only two-byte sequences led by C3..C5, lowers them through Minuscula and
 * re-encodes them with Escribir; MismoNombre, CanalesLlamados and NombresDistintos all compare
 * through it. The two name-merging helpers ignore surrounding spaces and tabs when deciding, yet
 * keep and report names as written.
 */
#include "links/reglas_canales.h"

#include <algorithm>
#include <cstddef>

namespace ktz::links {

std::optional<FueraDeLimites> FueraDeLimite(const AjustesCanales& ajustes, int canal,
                                            int posicion) {
  // A channel number outside 1..kCanales is answered with nothing rather than with a violation.
  if (canal < 1 || canal > protocol::kCanales) return std::nullopt;
  const Canal& c = ajustes.canales[static_cast<std::size_t>(canal - 1)];
  if (c.Admite(posicion)) return std::nullopt;
  // Only which limit is broken is decided here: with minimo 10 and maximo 200, position 5 reports
  // Minimo with valor 10, and any other refused position reports the maximum.
  const bool bajo = posicion < c.minimo;
  return FueraDeLimites{canal, c.nombre, posicion, bajo ? Limite::Minimo : Limite::Maximo,
                        bajo ? c.minimo : c.maximo};
}

std::optional<FueraDeLimites> PrimeraFueraDeLimites(const AjustesCanales& ajustes,
                                                    const Posiciones& posiciones) {
  for (int canal = 1; canal <= protocol::kCanales; ++canal) {
    // Stops at the first refused channel; later channels are not examined.
    if (auto f = FueraDeLimite(ajustes, canal, posiciones[static_cast<std::size_t>(canal - 1)])) {
      return f;
    }
  }
  return std::nullopt;
}

Posiciones DentroDeLimites(const AjustesCanales& ajustes, Posiciones posiciones) {
  for (std::size_t i = 0; i < posiciones.size(); ++i) {
    const Canal& c = ajustes.canales[i];
    // With minimo 20 and maximo 200, 250 becomes 200 and 5 becomes 20; std::clamp needs minimo not
    // above maximo.
    posiciones[i] = static_cast<std::uint8_t>(std::clamp<int>(posiciones[i], c.minimo, c.maximo));
  }
  return posiciones;
}

namespace {

// The lower-case letter of a code point of Latin-1 or Latin Extended-A; others unchanged.
char32_t Minuscula(char32_t c) {
  // ASCII capitals sit 0x20 below their small letters.
  if (c >= U'A' && c <= U'Z') return c + 0x20;
  // 0xD7 is the multiplication sign, not a letter; 0xDF lies outside the range and stays as it is.
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 0x20;  // À..Þ but ×
  if (c == 0x130) return U'i';                               // İ
  if (c == 0x178) return 0xFF;                               // Ÿ
  // Latin Extended-A pairs its letters, upper case first; where a lone letter (ı, ĸ, ŉ) sits, the
  // pairs after it start on the other parity.
  const bool parImpar =
      (c >= 0x100 && c <= 0x12F) || (c >= 0x132 && c <= 0x137) || (c >= 0x14A && c <= 0x177);
  const bool imparPar = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
  // 0x100 is even inside a par-impar range and becomes 0x101; 0x139 is odd inside an impar-par
  // range and becomes 0x13A.
  if (parImpar && c % 2 == 0) return c + 1;
  if (imparPar && c % 2 == 1) return c + 1;
  return c;
}

// Encodes a code point below 0x800: one byte under 0x80, else a two-byte sequence; every value
// Minuscula can return here is below 0x180.
void Escribir(std::string& s, char32_t c) {
  if (c < 0x80) {
    s += static_cast<char>(c);
  } else {
    s += static_cast<char>(0xC0 | (c >> 6));
    s += static_cast<char>(0x80 | (c & 0x3F));
  }
}

}  // namespace

std::string EnMinusculas(std::string_view texto) {
  std::string s;
  s.reserve(texto.size());
  for (std::size_t i = 0; i < texto.size(); ++i) {
    const auto b = static_cast<unsigned char>(texto[i]);
    if (b < 0x80) {
      Escribir(s, Minuscula(b));
      continue;
    }
    // Latin-1 and Latin Extended-A are the two-byte sequences led by C3, C4 and C5.
    if (b >= 0xC3 && b <= 0xC5 && i + 1 < texto.size()) {
      const auto sigue = static_cast<unsigned char>(texto[i + 1]);
      // The second byte must be a continuation byte; otherwise the lead byte is copied unchanged
      // and the next byte is handled on its own.
      if ((sigue & 0xC0) == 0x80) {
        // C3 91 decodes to ((0x03)<<6)|0x11 = 0xD1, lowers to 0xF1 and is written back as C3 B1.
        Escribir(s, Minuscula(static_cast<char32_t>(((b & 0x1F) << 6) | (sigue & 0x3F))));
        ++i;
        continue;
      }
    }
    // Three- and four-byte sequences, stray continuation bytes, other lead bytes and a C3..C5 lead
    // at the very end are copied one byte at a time, untouched.
    s += texto[i];
  }
  return s;
}

bool MismoNombre(std::string_view a, std::string_view b) {
  return EnMinusculas(a) == EnMinusculas(b);
}

std::vector<int> CanalesLlamados(const AjustesCanales& ajustes, std::string_view nombre) {
  std::vector<int> canales;
  // Returns early: an empty name never matches, even though unnamed channels hold empty names.
  if (nombre.empty()) return canales;
  const std::string buscado = EnMinusculas(nombre);
  for (int canal = 1; canal <= protocol::kCanales; ++canal) {
    const std::string& suyo = ajustes.canales[static_cast<std::size_t>(canal - 1)].nombre;
    // Unnamed channels never match; the whole lowered text is compared, blanks included, with no
    // trimming.
    if (!suyo.empty() && EnMinusculas(suyo) == buscado) canales.push_back(canal);
  }
  return canales;
}

namespace {

std::string_view SinBlancosNombre(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

}  // namespace

std::map<int, std::string> NombresAGuardar(const AjustesCanales& ajustes,
                                           const std::map<int, std::string>& enArchivo) {
  std::map<int, std::string> nombres;
  for (int canal = 1; canal <= protocol::kCanales; ++canal) {
    const std::string& ajuste = ajustes.canales[static_cast<std::size_t>(canal - 1)].nombre;
    // A name of blanks only counts as none, so the file's name for that channel is kept; a name
    // with content is stored as written, untrimmed.
    if (!SinBlancosNombre(ajuste).empty()) {
      nombres[canal] = ajuste;
    } else if (const auto a = enArchivo.find(canal); a != enArchivo.end()) {
      nombres[canal] = a->second;
    }
  }
  return nombres;
}

std::vector<NombreDistinto> NombresDistintos(const AjustesCanales& ajustes,
                                             const std::map<int, std::string>& enPose) {
  std::vector<NombreDistinto> distintos;
  for (const auto& [canal, nombre] : enPose) {
    // Entries keyed outside 1..kCanales are skipped, not reported.
    if (canal < 1 || canal > protocol::kCanales) continue;
    const std::string& ajuste = ajustes.canales[static_cast<std::size_t>(canal - 1)].nombre;
    const auto a = SinBlancosNombre(ajuste);
    const auto p = SinBlancosNombre(nombre);
    if (a.empty() || p.empty()) continue;
    // Compared trimmed and lowered, but the entry carries both names as originally written.
    if (!MismoNombre(a, p)) distintos.push_back({canal, nombre, ajuste});
  }
  return distintos;
}

}  // namespace ktz::links
