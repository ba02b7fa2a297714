/*
 * Parses the serial control's line settings text into ConfiguracionLinea, and estimates how long
 * bytes take on the wire. Parsing splits the text on commas, trims each field, then checks the
 * four fields in order. The first bad field returns the same failure, quoting the whole text.
 */
#include "links/configuracion_linea.h"

#include <charconv>
#include <string>
#include <vector>

#include "anfitrion/texto_visible.h"
#include "settings/texto.h"

namespace ktz::links {

namespace {

// Every comma starts a new field, so "9600,N,8,1," gives five fields, the last one empty, and
// fails the count; a text with no comma gives one field.
std::vector<std::string_view> Campos(std::string_view texto) {
  std::vector<std::string_view> campos;
  for (;;) {
    const auto coma = texto.find(',');
    campos.push_back(settings::SinBlancos(texto.substr(0, coma)));
    if (coma == std::string_view::npos) return campos;
    texto.remove_prefix(coma + 1);
  }
}

// Digits only: from_chars alone would take a sign and stop silently at trailing junk.
bool Entero(std::string_view campo, int& valor) {
  // At most nine digits keep the value within int, so from_chars cannot overflow: 999999999 still
  // fits.
  if (campo.empty() || campo.size() > 9) return false;
  for (char c : campo) {
    if (c < '0' || c > '9') return false;
  }
  std::from_chars(campo.data(), campo.data() + campo.size(), valor);
  return true;
}

}  // namespace

Resultado<ConfiguracionLinea> LeerConfiguracionLinea(std::string_view texto) {
  // The text comes from the settings file: quoted whole, whatever bytes it holds.
  const auto falla = [texto] {
    return FallaEnlace{
        Motivo::Configuracion,
        "Configuración de puerto no válida: \"" + anfitrion::TextoVisible(texto) + "\"",
        {}};
  };
  const auto campos = Campos(texto);
  if (campos.size() != 4) return falla();

  ConfiguracionLinea c;
  // "0" passes the digit check, hence the separate test for a positive baud rate.
  if (!Entero(campos[0], c.baudios) || c.baudios <= 0) return falla();

  if (campos[1].size() != 1) return falla();
  switch (campos[1][0]) {
    case 'N':
    case 'n':
      c.paridad = Paridad::Ninguna;
      break;
    case 'E':
    case 'e':
      c.paridad = Paridad::Par;
      break;
    case 'O':
    case 'o':
      c.paridad = Paridad::Impar;
      break;
    case 'M':
    case 'm':
      c.paridad = Paridad::Marca;
      break;
    case 'S':
    case 's':
      c.paridad = Paridad::Espacio;
      break;
    default:
      return falla();
  }

  if (!Entero(campos[2], c.bitsDatos) || c.bitsDatos < 5 || c.bitsDatos > 8) return falla();

  // Stop bits compare as exact text, so "1.0" or "2.0" do not read.
  if (campos[3] == "1") {
    c.bitsParada = BitsParada::Uno;
  } else if (campos[3] == "1.5") {
    c.bitsParada = BitsParada::UnoYMedio;
  } else if (campos[3] == "2") {
    c.bitsParada = BitsParada::Dos;
  } else {
    return falla();
  }
  return c;
}

std::chrono::microseconds TiempoEnSerie(std::string_view baudios, std::size_t bytes) {
  long long porSegundo = 0;
  // from_chars stops at the first non-digit, so "9600x" reads 9600; a text with no leading digit
  // leaves 0, and a sign gives a negative value, both of which become 9600.
  std::from_chars(baudios.data(), baudios.data() + baudios.size(), porSegundo);
  if (porSegundo <= 0) porSegundo = 9600;
  // Ten bits a byte, rounded up: 3 bytes at 9600 give (30,000,000 + 9,599) / 9600 = 3125 µs.
  return std::chrono::microseconds(
      (static_cast<long long>(bytes) * 10 * 1'000'000 + porSegundo - 1) / porSegundo);
}

}  // namespace ktz::links
