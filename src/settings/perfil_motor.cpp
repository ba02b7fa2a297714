#include "settings/perfil_motor.h"

#include <cstring>
#include <vector>

#include "settings/texto.h"

namespace ktz::settings::motor {

namespace {

char Minuscula(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool MismoNombre(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (Minuscula(a[i]) != Minuscula(b[i])) return false;
  return true;
}

// kTexto: neither empty, a comment nor a header; it is a key when it holds "=", which only the
// lines of the section that matters are searched for (ComoClave).
enum class Tipo { kOtra, kSeccion, kTexto, kClave };

// One line of the file: offsets into the content, so a write can keep every other byte.
struct Linea {
  std::size_t inicio = 0;
  std::size_t finTexto = 0;  // where the line end starts
  std::size_t fin = 0;       // past the line end
  Tipo tipo = Tipo::kOtra;
  std::string_view nombre;      // section or key name, without blanks
  std::size_t inicioValor = 0;  // first byte after "=" and its blanks
  std::size_t primero = 0;      // the first byte that is no blank
};

Linea Clasificar(std::string_view contenido, std::size_t inicio, std::size_t finTexto,
                 std::size_t fin) {
  Linea l{inicio, finTexto, fin, Tipo::kOtra, {}, 0, inicio};
  const std::string_view texto = contenido.substr(inicio, finTexto - inicio);
  std::size_t i = 0;
  while (i < texto.size() && EsBlanco(texto[i])) ++i;
  l.primero = inicio + i;
  if (i == texto.size() || texto[i] == ';') return l;
  if (texto[i] == '[') {
    const std::size_t cierre = texto.find(']', i + 1);
    const std::size_t finNombre = cierre == std::string_view::npos ? texto.size() : cierre;
    l.tipo = Tipo::kSeccion;
    l.nombre = SinBlancos(texto.substr(i + 1, finNombre - i - 1));
    return l;
  }
  l.tipo = Tipo::kTexto;
  return l;
}

// A text line read as a key, when it holds "=".
void ComoClave(std::string_view contenido, Linea& l) {
  if (l.tipo != Tipo::kTexto) return;
  const std::string_view texto = contenido.substr(l.primero, l.finTexto - l.primero);
  const std::size_t igual = texto.find('=');
  if (igual == std::string_view::npos) {
    l.tipo = Tipo::kOtra;
    return;
  }
  std::size_t v = igual + 1;
  while (v < texto.size() && EsBlanco(texto[v])) ++v;
  l.tipo = Tipo::kClave;
  l.nombre = SinBlancos(texto.substr(0, igual));
  l.inicioValor = l.primero + v;
}

// Where the line that starts at `inicio` ends: its first CR or LF, or the end of the content.
std::size_t FinDelTexto(std::string_view contenido, std::size_t inicio) {
  const char* datos = contenido.data();
  const std::size_t total = contenido.size();
  const void* lf = std::memchr(datos + inicio, '\n', total - inicio);
  const std::size_t hasta =
      lf ? static_cast<std::size_t>(static_cast<const char*>(lf) - datos) : total;
  const void* cr = std::memchr(datos + inicio, '\r', hasta - inicio);
  return cr ? static_cast<std::size_t>(static_cast<const char*>(cr) - datos) : hasta;
}

// Calls `visitar` with each line of the content that holds anything, in order, until it returns
// false; runs of empty lines are passed over in bulk. One pass, no copy: the time is linear in the
// content and the memory does not depend on it. Returns the content's last line (empty or not)
// when the walk reached the end.
template <typename Visitar>
std::optional<Linea> RecorrerLineas(std::string_view contenido, Visitar&& visitar) {
  const std::size_t total = contenido.size();
  const char* datos = contenido.data();
  const auto esFin = [](char c) { return c == '\r' || c == '\n'; };
  std::optional<Linea> ultima;
  std::size_t inicio = 0;
  while (inicio < total) {
    if (esFin(datos[inicio])) {
      // Empty lines, each nothing but its end (LF, CR or CR LF).
      std::size_t i = inicio;
      std::size_t inicioUltima = inicio;
      while (i < total) {
        if (datos[i] == '\n') {
          while (i < total && datos[i] == '\n') ++i;
          inicioUltima = i - 1;
        } else if (datos[i] == '\r') {
          inicioUltima = i;
          i += (i + 1 < total && datos[i + 1] == '\n') ? 2 : 1;
        } else {
          break;
        }
      }
      ultima = Linea{inicioUltima, inicioUltima, i, Tipo::kOtra, {}, 0};
      inicio = i;
      continue;
    }
    const std::size_t finTexto = FinDelTexto(contenido, inicio);
    std::size_t fin = finTexto;
    if (fin < total) {
      ++fin;
      if (datos[finTexto] == '\r' && fin < total && datos[fin] == '\n') ++fin;
    }
    ultima = Clasificar(contenido, inicio, finTexto, fin);
    if (!visitar(*ultima)) return std::nullopt;
    inicio = fin;
  }
  return ultima;
}

// The first line end of the content, as the file's usual one.
std::optional<std::string_view> PrimerFinDeLinea(std::string_view contenido) {
  const std::size_t i = contenido.find_first_of("\r\n");
  if (i == std::string_view::npos) return std::nullopt;
  const bool crlf = contenido[i] == '\r' && i + 1 < contenido.size() && contenido[i + 1] == '\n';
  return contenido.substr(i, crlf ? 2 : 1);
}

std::string_view ValorLeido(std::string_view contenido, const Linea& l) {
  std::string_view valor = SinBlancos(contenido.substr(l.inicioValor, l.finTexto - l.inicioValor));
  if (valor.size() >= 2 && (valor.front() == '"' || valor.front() == '\'') &&
      valor.back() == valor.front()) {
    valor = valor.substr(1, valor.size() - 2);
  }
  return valor;
}

// The value of `clave` in the first section named `seccion`, as a view into the content.
std::optional<std::string_view> BuscarVista(std::string_view contenido, std::string_view seccion,
                                            std::string_view clave) {
  seccion = SinBlancos(seccion);
  clave = SinBlancos(clave);
  bool enSeccion = false;
  std::optional<std::string_view> valor;
  RecorrerLineas(contenido, [&](const Linea& l) {
    if (l.tipo == Tipo::kSeccion) {
      if (enSeccion) return false;  // the section ended without the key
      enSeccion = MismoNombre(l.nombre, seccion);
      return true;
    }
    if (!enSeccion) return true;
    Linea linea = l;
    ComoClave(contenido, linea);
    if (linea.tipo == Tipo::kClave && MismoNombre(linea.nombre, clave)) {
      valor = ValorLeido(contenido, linea);
      return false;
    }
    return true;
  });
  return valor;
}

bool TieneSaltoDeLinea(std::string_view s) {
  return s.find_first_of("\r\n") != std::string_view::npos;
}

}  // namespace

std::optional<std::string> BuscarValor(std::string_view contenido, std::string_view seccion,
                                       std::string_view clave) {
  const auto valor = BuscarVista(contenido, seccion, clave);
  if (!valor) return std::nullopt;
  return std::string(*valor);
}

std::string Leer(std::optional<std::string_view> contenido, std::string_view seccion,
                 std::string_view clave, std::string_view porDefecto, std::size_t capacidad) {
  if (capacidad == 0) return {};
  std::optional<std::string_view> valor;
  if (contenido) valor = BuscarVista(*contenido, seccion, clave);
  if (!valor) {
    while (!porDefecto.empty() && EsBlanco(porDefecto.back())) porDefecto.remove_suffix(1);
    valor = porDefecto;
  }
  // Only what is handed back is copied, however long the stored value.
  return std::string(valor->substr(0, capacidad - 1));
}

std::optional<Cambio> CambioAlEscribir(std::string_view contenido, std::string_view seccion,
                                       std::string_view clave, std::string_view valor) {
  seccion = SinBlancos(seccion);
  clave = SinBlancos(clave);
  if (seccion.empty() || clave.empty()) return std::nullopt;
  if (TieneSaltoDeLinea(seccion) || TieneSaltoDeLinea(clave) || TieneSaltoDeLinea(valor))
    return std::nullopt;
  if (seccion.find(']') != std::string_view::npos) return std::nullopt;
  if (clave.find('=') != std::string_view::npos || clave.front() == '[' || clave.front() == ';')
    return std::nullopt;

  // One pass gathers what any of the three edits needs.
  std::optional<Linea> tras;       // the header or last key line of the section
  std::optional<Linea> existente;  // the key's own line
  bool enSeccion = false;
  const std::optional<Linea> ultima = RecorrerLineas(contenido, [&](const Linea& l) {
    if (l.tipo == Tipo::kSeccion) {
      // Only the first section of that name counts: the walk ends with it.
      if (enSeccion) return false;
      enSeccion = MismoNombre(l.nombre, seccion);
      if (enSeccion) tras = l;
    } else if (enSeccion) {
      Linea linea = l;
      ComoClave(contenido, linea);
      if (linea.tipo != Tipo::kClave) return true;
      if (MismoNombre(linea.nombre, clave)) {
        existente = linea;
        return false;
      }
      tras = linea;
    }
    return true;
  });

  if (existente) return Cambio{existente->inicioValor, existente->finTexto, std::string(valor)};

  // New lines go after the line `tras` (or into an empty file) and end as that line does, so a
  // lone CR never meets the LF that follows into one line end; a last line without an end gets the
  // file's usual one first.
  const std::string lineaClave = std::string(clave) + "=" + std::string(valor);
  std::vector<std::string> nuevas;
  const Linea* despues = nullptr;
  if (tras) {
    despues = &*tras;
    nuevas = {lineaClave};
  } else {
    despues = ultima ? &*ultima : nullptr;
    nuevas = {"[" + std::string(seccion) + "]", lineaClave};
  }
  const std::size_t hasta = despues ? despues->fin : 0;
  const bool sinFinal = despues && despues->fin == despues->finTexto;
  const std::string_view fdl =
      despues && !sinFinal ? contenido.substr(despues->finTexto, despues->fin - despues->finTexto)
                           : PrimerFinDeLinea(contenido).value_or("\r\n");
  Cambio cambio{hasta, hasta, {}};
  if (sinFinal) cambio.nuevo.append(fdl);
  for (const std::string& n : nuevas) cambio.nuevo.append(n).append(fdl);
  return cambio;
}

std::optional<std::string> Escribir(std::string_view contenido, std::string_view seccion,
                                    std::string_view clave, std::string_view valor) {
  const auto cambio = CambioAlEscribir(contenido, seccion, clave, valor);
  if (!cambio) return std::nullopt;
  std::string resultado;
  resultado.reserve(contenido.size() - (cambio->hasta - cambio->desde) + cambio->nuevo.size());
  resultado.append(contenido.substr(0, cambio->desde));
  resultado.append(cambio->nuevo);
  resultado.append(contenido.substr(cambio->hasta));
  return resultado;
}

}  // namespace ktz::settings::motor
