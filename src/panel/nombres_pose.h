#pragma once

#include <map>
#include <string>
#include <vector>

#include "links/canales.h"
#include "panel/textos_falla.h"

// The channel names a pose file carries, against those of the settings.
namespace ktz::panel {

// The names a saved pose carries: those of the settings, and for a channel the settings leave
// unnamed the name the file saved over gave it (`enArchivo`, keyed 1..28), so a save never drops
// what a user wrote.
std::map<int, std::string> NombresAGuardar(const links::AjustesCanales& canales,
                                           const std::map<int, std::string>& enArchivo);

// A channel that the pose names otherwise than the settings.
struct NombreDistinto {
  int canal;  // 1..28
  std::string enPose;
  std::string enAjustes;
  bool operator==(const NombreDistinto&) const = default;
};

// The channels both name, differently, in channel order. A name on one side only is no
// difference: a pose saved before the channels had names, or one that names a channel the settings
// leave unnamed, says nothing against them. Case and surrounding blanks do not count, as the tool
// finds a channel by name.
std::vector<NombreDistinto> NombresDistintos(const links::AjustesCanales& canales,
                                             const std::map<int, std::string>& enPose);

// The channels the box lists by name; the rest are counted.
inline constexpr std::size_t kNombresListados = 3;

// The one information box of a pose `archivo` (its path) loaded although its names differ.
Aviso AvisoNombresDistintos(const std::string& archivo,
                            const std::vector<NombreDistinto>& distintos);

}  // namespace ktz::panel
