#include "panel/nombres_pose.h"

#include <algorithm>
#include <string_view>

namespace ktz::panel {

namespace {

std::string_view SinBlancos(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

char Minuscula(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool MismoNombre(std::string_view a, std::string_view b) {
  a = SinBlancos(a);
  b = SinBlancos(b);
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (Minuscula(a[i]) != Minuscula(b[i])) return false;
  }
  return true;
}

// A name as a box shows it: a file may carry a megabyte of one. Cut between characters, never
// inside one's UTF-8 bytes.
std::string Mostrado(std::string_view nombre) {
  constexpr std::size_t kMostrado = 40;
  std::string texto = "\"";
  if (nombre.size() <= kMostrado) {
    texto.append(nombre);
  } else {
    std::size_t corte = kMostrado;
    while (corte > 0 && (static_cast<unsigned char>(nombre[corte]) & 0xC0) == 0x80) --corte;
    texto.append(nombre.substr(0, corte));
    texto.append("...");
  }
  texto.append("\"");
  return texto;
}

std::string_view NombreDeArchivo(std::string_view ruta) {
  const auto barra = ruta.find_last_of("/\\");
  return barra == std::string_view::npos ? ruta : ruta.substr(barra + 1);
}

}  // namespace

std::map<int, std::string> NombresAGuardar(const links::AjustesCanales& canales,
                                           const std::map<int, std::string>& enArchivo) {
  std::map<int, std::string> nombres;
  for (int canal = 1; canal <= protocol::kCanales; ++canal) {
    const std::string& ajuste = canales.canales[static_cast<std::size_t>(canal - 1)].nombre;
    if (!SinBlancos(ajuste).empty()) {
      nombres[canal] = ajuste;
    } else if (const auto a = enArchivo.find(canal); a != enArchivo.end()) {
      nombres[canal] = a->second;
    }
  }
  return nombres;
}

std::vector<NombreDistinto> NombresDistintos(const links::AjustesCanales& canales,
                                             const std::map<int, std::string>& enPose) {
  std::vector<NombreDistinto> distintos;
  for (const auto& [canal, nombre] : enPose) {
    if (canal < 1 || canal > protocol::kCanales) continue;
    const std::string& ajuste = canales.canales[static_cast<std::size_t>(canal - 1)].nombre;
    if (SinBlancos(ajuste).empty() || SinBlancos(nombre).empty()) continue;
    if (!MismoNombre(ajuste, nombre)) distintos.push_back({canal, nombre, ajuste});
  }
  return distintos;
}

Aviso AvisoNombresDistintos(const std::string& archivo,
                            const std::vector<NombreDistinto>& distintos) {
  std::string texto = "Los nombres de la pose ";
  texto.append(NombreDeArchivo(archivo));
  texto.append(" no son los de Conf.ini: ");
  const std::size_t listados = std::min(distintos.size(), kNombresListados);
  for (std::size_t i = 0; i < listados; ++i) {
    const NombreDistinto& d = distintos[i];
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
