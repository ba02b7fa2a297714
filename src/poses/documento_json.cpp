#include "poses/documento_json.h"

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

namespace ktz::poses {

namespace {

std::string Componer(const std::string& archivo, int linea, const std::string& que) {
  std::string texto = archivo;
  if (linea > 0) texto += ":" + std::to_string(linea);
  return texto + ": " + que;
}

// An input iterator over the text that notes how far the parser has read: when a SAX event comes,
// the value it reports ends there (the parser looks at most one character past a number).
class IteradorContado {
 public:
  using iterator_category = std::input_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  IteradorContado() = default;
  IteradorContado(const char* p, std::size_t* leidos) : p_(p), leidos_(leidos) {}
  reference operator*() const { return *p_; }
  IteradorContado& operator++() {
    ++p_;
    if (leidos_ != nullptr) ++*leidos_;
    return *this;
  }
  IteradorContado operator++(int) {
    IteradorContado antes = *this;
    ++*this;
    return antes;
  }
  bool operator==(const IteradorContado& o) const { return p_ == o.p_; }

 private:
  const char* p_ = nullptr;
  std::size_t* leidos_ = nullptr;
};

using json = nlohmann::json;

// Builds the document and notes, for every value, the line where the parser found it.
class Constructor : public nlohmann::json_sax<json> {
 public:
  Constructor(const std::string& texto, const std::size_t& leidos, std::map<std::string, int>& l)
      : texto_(texto), leidos_(leidos), lineas_(l) {}

  json raiz;
  std::string error;
  int lineaError = 0;

  bool null() override { return Valor(nullptr); }
  bool boolean(bool v) override { return Valor(v); }
  bool number_integer(number_integer_t v) override { return Valor(v); }
  bool number_unsigned(number_unsigned_t v) override { return Valor(v); }
  bool number_float(number_float_t v, const string_t&) override { return Valor(v); }
  bool string(string_t& v) override { return Valor(v); }
  bool binary(binary_t& v) override { return Valor(json::binary(v)); }
  bool start_object(std::size_t) override {
    pilas_.push_back(Colocar(json::object()));
    return true;
  }
  bool key(string_t& clave) override {
    clave_ = clave;
    return true;
  }
  bool end_object() override {
    pilas_.pop_back();
    return true;
  }
  bool start_array(std::size_t) override {
    pilas_.push_back(Colocar(json::array()));
    return true;
  }
  bool end_array() override {
    pilas_.pop_back();
    return true;
  }
  bool parse_error(std::size_t posicion, const std::string&,
                   const nlohmann::detail::exception& e) override {
    lineaError = LineaDe(posicion == 0 ? 0 : posicion - 1);
    error = e.what();
    return false;
  }

 private:
  struct Marco {
    json* valor;
    std::string puntero;
  };

  int LineaDe(std::size_t desplazamiento) const {
    const auto fin =
        texto_.begin() + static_cast<std::ptrdiff_t>(std::min(desplazamiento, texto_.size()));
    return 1 + static_cast<int>(std::count(texto_.begin(), fin, '\n'));
  }

  static std::string Escapar(const std::string& clave) {
    std::string s;
    for (char c : clave) {
      if (c == '~') {
        s += "~0";
      } else if (c == '/') {
        s += "~1";
      } else {
        s += c;
      }
    }
    return s;
  }

  // Places a new value inside the enclosing one and notes its line; returns where it went.
  Marco Colocar(json valor) {
    const int linea = LineaDe(leidos_ == 0 ? 0 : leidos_ - 1);
    if (pilas_.empty()) {
      raiz = std::move(valor);
      lineas_[""] = linea;
      return {&raiz, ""};
    }
    Marco& arriba = pilas_.back();
    std::string puntero;
    json* puesto = nullptr;
    if (arriba.valor->is_array()) {
      puntero = arriba.puntero + "/" + std::to_string(arriba.valor->size());
      arriba.valor->push_back(std::move(valor));
      puesto = &arriba.valor->back();
    } else {
      puntero = arriba.puntero + "/" + Escapar(clave_);
      // A repeated key keeps its last value, as the library itself does.
      puesto = &((*arriba.valor)[clave_] = std::move(valor));
    }
    lineas_[puntero] = linea;
    return {puesto, puntero};
  }

  bool Valor(json valor) {
    Colocar(std::move(valor));
    return true;
  }

  const std::string& texto_;
  const std::size_t& leidos_;
  std::map<std::string, int>& lineas_;
  std::vector<Marco> pilas_;
  std::string clave_;
};

// The library's message without its "[json.exception.parse_error.101] parse error at line 3,
// column 5: " prefix, which repeats what the line number already says.
std::string Explicacion(const std::string& mensaje) {
  const auto dosPuntos = mensaje.find(": ");
  std::string texto = dosPuntos == std::string::npos ? mensaje : mensaje.substr(dosPuntos + 2);
  if (texto.rfind("syntax error while parsing value - ", 0) == 0) texto.erase(0, 35);
  return "JSON no válido: " + texto;
}

}  // namespace

FallaArchivo::FallaArchivo(std::string archivo, int linea, const std::string& que)
    : std::runtime_error(Componer(archivo, linea, que)),
      archivo_(std::move(archivo)),
      linea_(linea),
      que_(que) {}

DocumentoJson DocumentoJson::Leer(const std::string& texto, const std::string& archivo) {
  DocumentoJson d;
  d.archivo_ = archivo;
  std::size_t leidos = 0;
  Constructor constructor(texto, leidos, d.lineas_);
  const IteradorContado inicio(texto.data(), &leidos);
  const IteradorContado fin(texto.data() + texto.size(), nullptr);
  const bool bien = json::sax_parse(inicio, fin, &constructor);
  if (!bien) throw FallaArchivo(archivo, constructor.lineaError, Explicacion(constructor.error));
  d.raiz_ = std::move(constructor.raiz);
  return d;
}

DocumentoJson DocumentoJson::LeerArchivo(const std::string& ruta) {
  std::ifstream f{std::filesystem::path(ruta), std::ios::binary};
  if (!f) throw FallaArchivo(ruta, 0, "no se puede leer el archivo");
  std::string texto((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  if (f.bad()) throw FallaArchivo(ruta, 0, "no se puede leer el archivo");
  return Leer(texto, ruta);
}

int DocumentoJson::Linea(const std::string& puntero) const {
  std::string p = puntero;
  for (;;) {
    const auto it = lineas_.find(p);
    if (it != lineas_.end()) return it->second;
    if (p.empty()) return 0;
    p.erase(p.rfind('/'));
  }
}

void DocumentoJson::Fallar(const std::string& puntero, const std::string& que) const {
  throw FallaArchivo(archivo_, Linea(puntero), que);
}

}  // namespace ktz::poses
