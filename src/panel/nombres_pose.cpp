/*
 * Builds the text of the information box shown when a loaded pose names its channels otherwise
 * than Conf.ini: the pose's bare file name, then up to kNombresListados channels with both names
 * quoted and cut, then a count of the rest.
 */
#include "panel/nombres_pose.h"

#include <algorithm>
#include <string_view>

namespace ktz::panel {

namespace {

// A name as a box shows it: a file may carry a megabyte of one. Cut between characters, never
// inside one's UTF-8 bytes.
std::string Mostrado(std::string_view nombre) {
  constexpr std::size_t kMostrado = 40;
  std::string texto = "\"";
  if (nombre.size() <= kMostrado) {
    texto.append(nombre);
  } else {
    // Backs off over UTF-8 continuation bytes (10xxxxxx), so the cut lands just before a
    // character's first byte.
    std::size_t corte = kMostrado;
    while (corte > 0 && (static_cast<unsigned char>(nombre[corte]) & 0xC0) == 0x80) --corte;
    texto.append(nombre.substr(0, corte));
    texto.append("...");
  }
  texto.append("\"");
  return texto;
}

std::string_view NombreDeArchivo(std::string_view ruta) {
  // Both separators count, so a path written with either kind of slash yields just the file name.
  const auto barra = ruta.find_last_of("/\\");
  return barra == std::string_view::npos ? ruta : ruta.substr(barra + 1);
}

}  // namespace

Aviso AvisoNombresDistintos(const std::string& archivo,
                            const std::vector<links::NombreDistinto>& distintos) {
  std::string texto = "Los nombres de la pose ";
  texto.append(NombreDeArchivo(archivo));
  texto.append(" no son los de Conf.ini: ");
  const std::size_t listados = std::min(distintos.size(), kNombresListados);
  for (std::size_t i = 0; i < listados; ++i) {
    const links::NombreDistinto& d = distintos[i];
    // " y " goes only before the whole list's last entry: with three names that gives "a, b y c";
    // with five, only commas, and the count below adds " y 2 más".
    if (i > 0) texto.append(i + 1 == distintos.size() ? " y " : ", ");
    texto.append("canal " + std::to_string(d.canal) + " " + Mostrado(d.enPose) +
                 " (Conf.ini: " + Mostrado(d.enAjustes) + ")");
  }
  if (distintos.size() > listados) {
    texto.append(" y " + std::to_string(distintos.size() - listados) + " más");
  }
  texto.append("... La pose se cargó; los nombres de Conf.ini no cambian");
  return Aviso{std::move(texto), "", anfitrion::Icono::Informacion};
}

}  // namespace ktz::panel
