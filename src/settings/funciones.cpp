#include "settings/funciones.h"

#include <charconv>
#include <cmath>
#include <limits>

#include "settings/perfil.h"
#include "settings/texto.h"

namespace ktz::settings {

namespace {
#ifdef _WIN32
constexpr char kSeparador = '\\';
#else
constexpr char kSeparador = '/';
#endif

// Longest value LeerIni hands back is one less than this, as the profile read keeps a terminator.
constexpr std::size_t kCapacidadLectura = 255;

bool EsDigito(char c) {
  return c >= '0' && c <= '9';
}
}  // namespace

std::int16_t Numero(std::string_view texto) {
  std::size_t i = 0;
  while (i < texto.size() && EsBlanco(texto[i])) ++i;
  bool negativo = false;
  if (i < texto.size() && (texto[i] == '-' || texto[i] == '+')) negativo = texto[i++] == '-';
  const std::size_t inicio = i;
  bool hayDigitos = false;
  bool enteroNoNulo = false;
  while (i < texto.size() && EsDigito(texto[i])) {
    enteroNoNulo = enteroNoNulo || texto[i] != '0';
    ++i;
    hayDigitos = true;
  }
  if (i < texto.size() && texto[i] == '.') {
    ++i;
    while (i < texto.size() && EsDigito(texto[i])) {
      ++i;
      hayDigitos = true;
    }
  }
  if (!hayDigitos) return 0;

  double valor = 0;
  const auto [fin, error] =
      std::from_chars(texto.data() + inicio, texto.data() + i, valor, std::chars_format::fixed);
  // Out of a double's range either way: too large when the integer part is not zero, else too
  // small to be anything but 0.
  if (error == std::errc::result_out_of_range)
    valor = enteroNoNulo ? std::numeric_limits<double>::infinity() : 0.0;
  (void)fin;
  if (negativo) valor = -valor;

  // nearbyint rounds in the default mode, to nearest with halves to even.
  constexpr double kMinimo = std::numeric_limits<std::int16_t>::min();
  constexpr double kMaximo = std::numeric_limits<std::int16_t>::max();
  const double redondeado = std::nearbyint(valor);
  if (redondeado <= kMinimo) return std::numeric_limits<std::int16_t>::min();
  if (redondeado >= kMaximo) return std::numeric_limits<std::int16_t>::max();
  return static_cast<std::int16_t>(redondeado);
}

std::string RutaEnDirectorio(const std::string& directorio, const std::string& archivo) {
  if (directorio.empty()) return archivo;
  const char ultimo = directorio.back();
  if (ultimo == '/' || ultimo == kSeparador) return directorio + archivo;
  return directorio + kSeparador + archivo;
}

Funciones::Funciones(std::string directorioPrograma, anfitrion::Eventos& eventos)
    : directorio_(std::move(directorioPrograma)), eventos_(eventos) {}

std::string Funciones::LeerIni(const std::string& archivo, const std::string& seccion,
                               const std::string& clave, const std::string& porDefecto) const {
  return LeerPerfil(RutaEnDirectorio(directorio_, archivo), seccion, clave, porDefecto,
                    kCapacidadLectura);
}

void Funciones::EscribirIni(const std::string& archivo, const std::string& seccion,
                            const std::string& clave, const std::string& valor) const {
  EscribirPerfil(RutaEnDirectorio(directorio_, archivo), seccion, clave, valor);
}

bool Funciones::EscribirValores(const std::string& archivo,
                                const std::vector<ValorPerfil>& valores) const {
  return EscribirPerfiles(RutaEnDirectorio(directorio_, archivo), valores);
}

std::int16_t Funciones::Esperar(float segundos) {
  // Measured on the monotonic clock, so a wait across midnight lasts as long as asked.
  if (!(segundos > 0)) return 0;
  const anfitrion::Instante ahora = eventos_.Ahora();
  // A wait beyond what the clock can represent ends at its last instant instead of overflowing;
  // the one-second margin absorbs the rounding of the conversion below.
  const double restante = std::chrono::duration<double>(anfitrion::Instante::max() - ahora).count();
  const anfitrion::Instante fin =
      static_cast<double>(segundos) >= restante - 1.0
          ? anfitrion::Instante::max()
          : ahora + std::chrono::duration_cast<anfitrion::Reloj::duration>(
                        std::chrono::duration<double>(static_cast<double>(segundos)));
  anfitrion::EsperarHasta(
      eventos_, [] { return false; }, fin);
  return 0;
}

}  // namespace ktz::settings
