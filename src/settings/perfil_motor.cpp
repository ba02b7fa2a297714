#include "settings/perfil_motor.h"

#include <initializer_list>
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

enum class Tipo { kOtra, kSeccion, kClave };

// One line of the file: offsets into the content, so a write can keep every other byte.
struct Linea {
  std::size_t inicio = 0;
  std::size_t finTexto = 0;  // where the line end starts
  std::size_t fin = 0;       // past the line end
  Tipo tipo = Tipo::kOtra;
  std::string_view nombre;      // section or key name, without blanks
  std::size_t inicioValor = 0;  // first byte after "=" and its blanks
};

Linea Clasificar(std::string_view contenido, std::size_t inicio, std::size_t finTexto,
                 std::size_t fin) {
  Linea l{inicio, finTexto, fin, Tipo::kOtra, {}, 0};
  const std::string_view texto = contenido.substr(inicio, finTexto - inicio);
  std::size_t i = 0;
  while (i < texto.size() && EsBlanco(texto[i])) ++i;
  if (i == texto.size() || texto[i] == ';') return l;
  if (texto[i] == '[') {
    const std::size_t cierre = texto.find(']', i + 1);
    const std::size_t finNombre = cierre == std::string_view::npos ? texto.size() : cierre;
    l.tipo = Tipo::kSeccion;
    l.nombre = SinBlancos(texto.substr(i + 1, finNombre - i - 1));
    return l;
  }
  const std::size_t igual = texto.find('=', i);
  if (igual == std::string_view::npos) return l;
  std::size_t v = igual + 1;
  while (v < texto.size() && EsBlanco(texto[v])) ++v;
  l.tipo = Tipo::kClave;
  l.nombre = SinBlancos(texto.substr(i, igual - i));
  l.inicioValor = inicio + v;
  return l;
}

std::vector<Linea> Lineas(std::string_view contenido) {
  std::vector<Linea> lineas;
  std::size_t inicio = 0;
  while (inicio < contenido.size()) {
    const std::size_t finTexto = contenido.find_first_of("\r\n", inicio);
    if (finTexto == std::string_view::npos) {
      lineas.push_back(Clasificar(contenido, inicio, contenido.size(), contenido.size()));
      break;
    }
    std::size_t fin = finTexto + 1;
    if (contenido[finTexto] == '\r' && fin < contenido.size() && contenido[fin] == '\n') ++fin;
    lineas.push_back(Clasificar(contenido, inicio, finTexto, fin));
    inicio = fin;
  }
  return lineas;
}

std::string_view ValorLeido(std::string_view contenido, const Linea& l) {
  std::string_view valor = SinBlancos(contenido.substr(l.inicioValor, l.finTexto - l.inicioValor));
  if (valor.size() >= 2 && (valor.front() == '"' || valor.front() == '\'') &&
      valor.back() == valor.front()) {
    valor = valor.substr(1, valor.size() - 2);
  }
  return valor;
}

// The lines of the first section named `seccion`: [header, end) indices, header = npos if none.
struct Rango {
  std::size_t cabecera = std::string_view::npos;
  std::size_t fin = 0;
};

Rango BuscarSeccion(const std::vector<Linea>& lineas, std::string_view seccion) {
  Rango r;
  for (std::size_t i = 0; i < lineas.size(); ++i) {
    if (lineas[i].tipo != Tipo::kSeccion) continue;
    if (r.cabecera != std::string_view::npos) {
      r.fin = i;
      return r;
    }
    if (MismoNombre(lineas[i].nombre, seccion)) r.cabecera = i;
  }
  r.fin = lineas.size();
  return r;
}

std::string_view FinDeLinea(std::string_view contenido, const std::vector<Linea>& lineas) {
  for (const Linea& l : lineas)
    if (l.fin > l.finTexto) return contenido.substr(l.finTexto, l.fin - l.finTexto);
  return "\r\n";
}

bool TieneSaltoDeLinea(std::string_view s) {
  return s.find_first_of("\r\n") != std::string_view::npos;
}

}  // namespace

std::optional<std::string> BuscarValor(std::string_view contenido, std::string_view seccion,
                                       std::string_view clave) {
  seccion = SinBlancos(seccion);
  clave = SinBlancos(clave);
  const std::vector<Linea> lineas = Lineas(contenido);
  const Rango r = BuscarSeccion(lineas, seccion);
  if (r.cabecera == std::string_view::npos) return std::nullopt;
  for (std::size_t i = r.cabecera + 1; i < r.fin; ++i) {
    const Linea& l = lineas[i];
    if (l.tipo == Tipo::kClave && MismoNombre(l.nombre, clave))
      return std::string(ValorLeido(contenido, l));
  }
  return std::nullopt;
}

std::string Leer(std::optional<std::string_view> contenido, std::string_view seccion,
                 std::string_view clave, std::string_view porDefecto, std::size_t capacidad) {
  if (capacidad == 0) return {};
  std::optional<std::string> valor;
  if (contenido) valor = BuscarValor(*contenido, seccion, clave);
  if (!valor) {
    while (!porDefecto.empty() && EsBlanco(porDefecto.back())) porDefecto.remove_suffix(1);
    valor = std::string(porDefecto);
  }
  if (valor->size() > capacidad - 1) valor->resize(capacidad - 1);
  return *std::move(valor);
}

std::optional<std::string> Escribir(std::string_view contenido, std::string_view seccion,
                                    std::string_view clave, std::string_view valor) {
  seccion = SinBlancos(seccion);
  clave = SinBlancos(clave);
  if (seccion.empty() || clave.empty()) return std::nullopt;
  if (TieneSaltoDeLinea(seccion) || TieneSaltoDeLinea(clave) || TieneSaltoDeLinea(valor))
    return std::nullopt;
  if (seccion.find(']') != std::string_view::npos) return std::nullopt;
  if (clave.find('=') != std::string_view::npos || clave.front() == '[' || clave.front() == ';')
    return std::nullopt;

  const std::vector<Linea> lineas = Lineas(contenido);
  const Rango r = BuscarSeccion(lineas, seccion);
  std::string resultado;
  resultado.reserve(contenido.size() + seccion.size() + clave.size() + valor.size() + 8);

  // Inserts `nuevas` after the line `tras` (or into an empty file). The new lines end as that line
  // does, so a lone CR never meets the LF that follows into one line end; a last line without an
  // end gets the file's usual one first.
  auto insertarTras = [&](const Linea* tras, std::initializer_list<std::string_view> nuevas) {
    const std::size_t hasta = tras ? tras->fin : 0;
    const bool sinFinal = tras && tras->fin == tras->finTexto;
    const std::string_view fdl = tras && !sinFinal
                                     ? contenido.substr(tras->finTexto, tras->fin - tras->finTexto)
                                     : FinDeLinea(contenido, lineas);
    resultado.append(contenido.substr(0, hasta));
    if (sinFinal) resultado.append(fdl);
    for (std::string_view n : nuevas) resultado.append(n).append(fdl);
    resultado.append(contenido.substr(hasta));
  };
  const std::string lineaClave = std::string(clave) + "=" + std::string(valor);

  if (r.cabecera == std::string_view::npos) {
    const std::string cabecera = "[" + std::string(seccion) + "]";
    insertarTras(lineas.empty() ? nullptr : &lineas.back(), {cabecera, lineaClave});
    return resultado;
  }

  std::size_t ultima = r.cabecera;
  for (std::size_t i = r.cabecera + 1; i < r.fin; ++i) {
    const Linea& l = lineas[i];
    if (l.tipo != Tipo::kClave) continue;
    if (MismoNombre(l.nombre, clave)) {
      resultado.append(contenido.substr(0, l.inicioValor));
      resultado.append(valor);
      resultado.append(contenido.substr(l.finTexto));
      return resultado;
    }
    ultima = i;
  }
  insertarTras(&lineas[ultima], {lineaClave});
  return resultado;
}

}  // namespace ktz::settings::motor
