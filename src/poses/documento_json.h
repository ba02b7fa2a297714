#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "anfitrion/resultado.h"

namespace ktz::poses {

// A file that cannot be used as it is: which file, which line (0 when no line applies) and what is
// wrong with it, in words for the user.
class FallaArchivo {
 public:
  FallaArchivo(std::string archivo, int linea, std::string que)
      : archivo_(std::move(archivo)), linea_(linea), que_(std::move(que)) {}
  const std::string& Archivo() const { return archivo_; }
  int Linea() const { return linea_; }
  const std::string& Que() const { return que_; }
  // "archivo:linea: que", or "archivo: que" when no line applies.
  std::string Texto() const;

 private:
  std::string archivo_;
  int linea_;
  std::string que_;
};

// The value a file gave, or why it could not.
template <typename T>
using ResultadoArchivo = anfitrion::Resultado<T, FallaArchivo>;

// Asked now and then during a long read: true when the user wants it stopped (a signal came).
using Interrupcion = std::function<bool()>;

// Lists and objects inside one another; a pose or sequence needs four levels.
inline constexpr std::size_t kProfundidadMaxima = 32;
// Values in one list or object: the longest list of a sequence of 16 MB, its steps, has fewer.
inline constexpr std::size_t kValoresPorListaMaximo = 1'000'000;

// A JSON document that can point the user at the line of any of its values. The line is found
// when asked for, by reading the text again: only a fault needs it, and so reading costs time and
// memory in proportion to the text however deep or long it is.
class DocumentoJson {
 public:
  // Parses `texto`; a syntax error, nesting deeper than kProfundidadMaxima, a list or object of
  // more than kValoresPorListaMaximo values or an interruption is a failure naming `archivo` (and
  // the line, where one applies).
  static ResultadoArchivo<DocumentoJson> Leer(std::string texto, const std::string& archivo,
                                              const Interrupcion& interrumpido = {});

  const nlohmann::json& Raiz() const { return raiz_; }
  const std::string& Archivo() const { return archivo_; }
  // The line of the value at `puntero` (a JSON pointer such as "/posiciones/3"), or of its nearest
  // enclosing value that has one.
  int Linea(const std::string& puntero) const;
  // The failure of the value at `puntero`.
  FallaArchivo Falla(const std::string& puntero, const std::string& que) const {
    return FallaArchivo(archivo_, Linea(puntero), que);
  }

 private:
  nlohmann::json raiz_;
  std::string archivo_;
  std::string texto_;
};

}  // namespace ktz::poses
