#include "links/canales.h"

#include <optional>
#include <string>
#include <string_view>

namespace ktz::links {

namespace {
// Unlike the other settings, a limit is never rounded or read up to its first bad character: a
// servo's stop is either written as a plain whole number or not trusted at all.
// Motion limits are read the same way.
std::optional<int> Entero(std::string_view texto, int maximo) {
  while (!texto.empty() && (texto.front() == ' ' || texto.front() == '\t')) texto.remove_prefix(1);
  while (!texto.empty() && (texto.back() == ' ' || texto.back() == '\t')) texto.remove_suffix(1);
  // No more digits than the largest value has: the number is never taken from a longer text.
  if (texto.empty() || texto.size() > std::to_string(maximo).size()) return std::nullopt;
  int valor = 0;
  for (const char c : texto) {
    if (c < '0' || c > '9') return std::nullopt;
    valor = valor * 10 + (c - '0');
  }
  if (valor < 1 || valor > maximo) return std::nullopt;
  return valor;
}

std::optional<int> Limite(std::string_view texto) {
  return Entero(texto, 255);
}

// A motion limit: 0 when the key is missing, nothing when it holds no valid value.
std::optional<int> LimiteDeMarcha(const settings::Funciones& funciones, const std::string& archivo,
                                  const std::string& clave, int maximo) {
  const std::string texto = funciones.LeerIni(archivo, kSeccionCanales, clave, "");
  if (texto.empty()) return 0;
  return Entero(texto, maximo);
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
    if (minimo && maximo && *minimo <= *maximo) {
      canal.minimo = *minimo;
      canal.maximo = *maximo;
    } else {
      // A minimum above its maximum: neither is trusted.
      const bool ambas = minimo && maximo;
      if (!minimo || ambas) a.clavesIgnoradas.push_back(claveMinimo);
      if (!maximo || ambas) a.clavesIgnoradas.push_back(claveMaximo);
    }

    // The motion limits stand apart from the range: a bad one unlimits only its own motion.
    const std::string claveVelocidad = kClaveVelocidad + numero;
    const std::string claveAceleracion = kClaveAceleracion + numero;
    const auto velocidad = LimiteDeMarcha(funciones, archivo, claveVelocidad, kVelocidadMaxima);
    const auto aceleracion =
        LimiteDeMarcha(funciones, archivo, claveAceleracion, kAceleracionMaxima);
    if (!velocidad) a.clavesIgnoradas.push_back(claveVelocidad);
    if (!aceleracion) a.clavesIgnoradas.push_back(claveAceleracion);
    canal.velocidad = velocidad.value_or(0);
    canal.aceleracion = aceleracion.value_or(0);
  }
  return a;
}

}  // namespace ktz::links
