// Any file content, names and value: reads stay within the content and the capacity, and a write
// changes only the key's own line, reads back as written and leaves every other key as it was.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "settings/perfil_motor.h"

namespace motor = ktz::settings::motor;

namespace {

void Exigir(bool condicion, const char* que) {
  if (condicion) return;
  std::fprintf(stderr, "fuzz_perfil: %s\n", que);
  std::abort();
}

bool EsBlanco(char c) {
  return c == ' ' || c == '\t';
}

std::string_view SinBlancos(std::string_view s) {
  while (!s.empty() && EsBlanco(s.front())) s.remove_prefix(1);
  while (!s.empty() && EsBlanco(s.back())) s.remove_suffix(1);
  return s;
}

bool MismoNombre(std::string_view a, std::string_view b) {
  a = SinBlancos(a);
  b = SinBlancos(b);
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto m = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; };
    if (m(a[i]) != m(b[i])) return false;
  }
  return true;
}

// The value as a read hands it back: without the blanks around it and one pair of quotes.
std::string ComoSeLee(std::string_view valor) {
  valor = SinBlancos(valor);
  if (valor.size() >= 2 && (valor.front() == '"' || valor.front() == '\'') &&
      valor.back() == valor.front())
    valor = valor.substr(1, valor.size() - 2);
  return std::string(valor);
}

std::vector<std::string_view> Lineas(std::string_view s) {
  std::vector<std::string_view> lineas;
  std::size_t inicio = 0;
  while (inicio < s.size()) {
    std::size_t fin = s.find_first_of("\r\n", inicio);
    if (fin == std::string_view::npos) {
      fin = s.size();
    } else {
      fin += (s[fin] == '\r' && fin + 1 < s.size() && s[fin + 1] == '\n') ? 2 : 1;
    }
    lineas.push_back(s.substr(inicio, fin - inicio));
    inicio = fin;
  }
  return lineas;
}

// Outside one stretch, the two files hold the same lines byte for byte; the stretch is at most
// one old line (the key's, or a last line that gained its line end) against at most three new ones.
void ExigirSoloUnaLineaCambiada(std::string_view antes, std::string_view despues) {
  const auto a = Lineas(antes);
  const auto d = Lineas(despues);
  std::size_t prefijo = 0;
  while (prefijo < a.size() && prefijo < d.size() && a[prefijo] == d[prefijo]) ++prefijo;
  std::size_t sufijo = 0;
  while (sufijo < a.size() - prefijo && sufijo < d.size() - prefijo &&
         a[a.size() - 1 - sufijo] == d[d.size() - 1 - sufijo])
    ++sufijo;
  const std::size_t cambiadas = a.size() - prefijo - sufijo;
  const std::size_t nuevas = d.size() - prefijo - sufijo;
  Exigir(cambiadas <= 1, "a write changed more than one existing line");
  Exigir(nuevas <= 3, "a write added more lines than a section and a key");
  if (cambiadas == 1) {
    const std::string_view viejo = a[prefijo];
    const std::string_view nuevo = d[prefijo];
    const bool ganoFinal = prefijo + 1 == a.size() && nuevo.substr(0, viejo.size()) == viejo;
    const std::size_t igual = viejo.find('=');
    const bool mismaClave = nuevas == 1 && igual != std::string_view::npos &&
                            nuevo.substr(0, igual) == viejo.substr(0, igual);
    Exigir(ganoFinal || mismaClave, "a write rewrote a line other than the key's");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* datos, std::size_t tam) {
  FuzzedDataProvider fdp(datos, tam);
  const std::string seccion = fdp.ConsumeRandomLengthString(24);
  const std::string clave = fdp.ConsumeRandomLengthString(24);
  const std::string valor = fdp.ConsumeRandomLengthString(64);
  const std::string otraSeccion = fdp.ConsumeRandomLengthString(24);
  const std::string otraClave = fdp.ConsumeRandomLengthString(24);
  const std::size_t capacidad = fdp.ConsumeIntegralInRange<std::size_t>(0, 300);
  const std::string contenido = fdp.ConsumeRemainingBytesAsString();

  const std::string leido = motor::Leer(contenido, seccion, clave, valor, capacidad);
  Exigir(leido.size() + 1 <= (capacidad == 0 ? 1 : capacidad), "a read passed the capacity");

  const std::optional<std::string> escrito = motor::Escribir(contenido, seccion, clave, valor);
  if (!escrito) return 0;
  ExigirSoloUnaLineaCambiada(contenido, *escrito);
  Exigir(motor::BuscarValor(*escrito, seccion, clave) == ComoSeLee(valor),
         "a written value does not read back");
  if (!(MismoNombre(otraSeccion, seccion) && MismoNombre(otraClave, clave)))
    Exigir(motor::BuscarValor(*escrito, otraSeccion, otraClave) ==
               motor::BuscarValor(contenido, otraSeccion, otraClave),
           "a write changed another key");
  return 0;
}
