#pragma once

#include <map>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

namespace ktz::poses {

// A file that cannot be used as it is: which file, which line (0 when no line applies) and what is
// wrong with it, in words for the user.
class FallaArchivo : public std::runtime_error {
 public:
  FallaArchivo(std::string archivo, int linea, const std::string& que);
  const std::string& Archivo() const { return archivo_; }
  int Linea() const { return linea_; }
  const std::string& Que() const { return que_; }

 private:
  std::string archivo_;
  int linea_;
  std::string que_;
};

// A JSON document together with the line each of its values starts on, so that whatever checks it
// afterwards can point the user at the right line.
class DocumentoJson {
 public:
  // Parses `texto`; a syntax error throws FallaArchivo naming `archivo` and the line.
  static DocumentoJson Leer(const std::string& texto, const std::string& archivo);
  // Reads and parses a file; a file that cannot be read throws FallaArchivo too.
  static DocumentoJson LeerArchivo(const std::string& ruta);

  const nlohmann::json& Raiz() const { return raiz_; }
  const std::string& Archivo() const { return archivo_; }
  // The line of the value at `puntero` (a JSON pointer such as "/posiciones/3"), or of its
  // nearest enclosing value that has one.
  int Linea(const std::string& puntero) const;
  // Throws FallaArchivo for the value at `puntero`.
  [[noreturn]] void Fallar(const std::string& puntero, const std::string& que) const;

 private:
  nlohmann::json raiz_;
  std::string archivo_;
  std::map<std::string, int> lineas_;
};

}  // namespace ktz::poses
