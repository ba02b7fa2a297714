#include "links/canales.h"

#include <optional>
#include <string_view>

namespace ktz::links {

namespace {
// Unlike the other settings, a limit is never rounded or read up to its first bad character: a
// servo's stop is either written as a plain whole number or not trusted at all.
std::optional<int> Limite(std::string_view texto) {
  while (!texto.empty() && (texto.front() == ' ' || texto.front() == '\t')) texto.remove_prefix(1);
  while (!texto.empty() && (texto.back() == ' ' || texto.back() == '\t')) texto.remove_suffix(1);
  if (texto.empty() || texto.size() > 3) return std::nullopt;
  int valor = 0;
  for (const char c : texto) {
    if (c < '0' || c > '9') return std::nullopt;
    valor = valor * 10 + (c - '0');
  }
  if (valor < 1 || valor > 255) return std::nullopt;
  return valor;
}
}  // namespace

AjustesCanales LeerCanales(const settings::Funciones& funciones, const std::string& archivo) {
  AjustesCanales a;
  for (int i = 0; i < protocol::kCanales; ++i) {
    const std::string numero = std::to_string(i + 1);
    Canal& canal = a.canales[static_cast<std::size_t>(i)];
    canal.nombre = funciones.LeerIni(archivo, kSeccionCanales, kClaveNombre + numero, "");

    const std::string claveMinimo = kClaveMinimo + numero;
    const std::string claveMaximo = kClaveMaximo + numero;
    // An empty default tells a missing key from a written one.
    const std::string textoMinimo = funciones.LeerIni(archivo, kSeccionCanales, claveMinimo, "");
    const std::string textoMaximo = funciones.LeerIni(archivo, kSeccionCanales, claveMaximo, "");
    const auto minimo = textoMinimo.empty() ? std::optional<int>(1) : Limite(textoMinimo);
    const auto maximo = textoMaximo.empty() ? std::optional<int>(255) : Limite(textoMaximo);

    if (!minimo) a.clavesIgnoradas.push_back(claveMinimo);
    if (!maximo) a.clavesIgnoradas.push_back(claveMaximo);
    if (!minimo || !maximo) continue;
    if (*minimo > *maximo) {
      a.clavesIgnoradas.push_back(claveMinimo);
      a.clavesIgnoradas.push_back(claveMaximo);
      continue;
    }
    canal.minimo = *minimo;
    canal.maximo = *maximo;
  }
  return a;
}

}  // namespace ktz::links
