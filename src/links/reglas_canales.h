#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "links/canales.h"
#include "links/placa.h"

// What the channel settings demand of every program that moves a servo: positions inside the
// channel's limits, and channels found by the names the user gave them. The programs phrase the
// facts in their own words.
namespace ktz::links {

enum class Limite { Minimo, Maximo };

// A position that its channel's limits do not admit.
struct FueraDeLimites {
  int canal = 0;       // 1..28, as the window numbers it
  std::string nombre;  // the channel's name; empty when it has none
  int posicion = 0;
  Limite limite = Limite::Minimo;  // the limit it breaks
  int valor = 0;                   // that limit's value
  bool operator==(const FueraDeLimites&) const = default;
};

// Channel `canal` (1..28) and `posicion`: nothing when its limits admit it, else the facts.
std::optional<FueraDeLimites> FueraDeLimite(const AjustesCanales& ajustes, int canal, int posicion);
// The first channel, in channel order, whose position its limits do not admit.
std::optional<FueraDeLimites> PrimeraFueraDeLimites(const AjustesCanales& ajustes,
                                                    const Posiciones& posiciones);
// Each position moved to the nearest one its channel admits.
Posiciones DentroDeLimites(const AjustesCanales& ajustes, Posiciones posiciones);

// `texto` with its letters in lower case, for comparing names: ASCII and the Latin letters of
// Unicode's Latin-1 and Latin Extended-A blocks (á, Ñ, Ü, Ç, Ł, Ő...) in UTF-8. Anything else,
// bytes that are not UTF-8 included, stays as it is.
std::string EnMinusculas(std::string_view texto);
// Whether two names are the same but for the case of their letters.
bool MismoNombre(std::string_view a, std::string_view b);
// The channels (1..28, in order) whose name is `nombre`, but for case; an empty name is no one's.
std::vector<int> CanalesLlamados(const AjustesCanales& ajustes, std::string_view nombre);

// The names a saved pose carries: those of the settings, and for a channel the settings leave
// unnamed the name the file saved over gave it (`enArchivo`, keyed 1..28), so a save never drops
// what a user wrote.
std::map<int, std::string> NombresAGuardar(const AjustesCanales& ajustes,
                                           const std::map<int, std::string>& enArchivo);

// A channel that a pose names otherwise than the settings.
struct NombreDistinto {
  int canal;  // 1..28
  std::string enPose;
  std::string enAjustes;
  bool operator==(const NombreDistinto&) const = default;
};

// The channels both name, differently, in channel order. A name on one side only is no
// difference: a pose saved before the channels had names, or one that names a channel the settings
// leave unnamed, says nothing against them. Case and surrounding blanks do not count, as a channel
// is found by name.
std::vector<NombreDistinto> NombresDistintos(const AjustesCanales& ajustes,
                                             const std::map<int, std::string>& enPose);

}  // namespace ktz::links
