#include "poses/documento_json.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <vector>

namespace ktz::poses {

namespace {

using json = nlohmann::json;

// What an input iterator has read so far: how many characters and how many line ends.
struct Lectura {
  const char* inicio = nullptr;
  std::size_t tamano = 0;
  std::size_t leidos = 0;
  std::size_t finesDeLinea = 0;

  // The line of the last character read: when a parser event comes, the value it reports ends
  // there (the parser looks at most one character past a number).
  int Linea() const {
    const bool ultimoEsFin = leidos > 0 && inicio[leidos - 1] == '\n';
    return 1 + static_cast<int>(finesDeLinea - (ultimoEsFin ? 1 : 0));
  }

  // The line of the character at `desplazamiento` (the end of the text counts as one past it).
  int LineaEn(std::size_t desplazamiento) const {
    const char* fin = inicio + std::min(desplazamiento, tamano);
    return 1 + static_cast<int>(std::count(inicio, fin, '\n'));
  }
};

class IteradorContado {
 public:
  using iterator_category = std::input_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  IteradorContado() = default;
  IteradorContado(const char* p, Lectura* lectura) : p_(p), lectura_(lectura) {}
  reference operator*() const { return *p_; }
  IteradorContado& operator++() {
    if (lectura_ != nullptr) {
      lectura_->finesDeLinea += *p_ == '\n' ? 1 : 0;
      ++lectura_->leidos;
    }
    ++p_;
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
  Lectura* lectura_ = nullptr;
};

// Stops a parse when the user asks, looking only now and then: the question may cost a call.
class Vigia {
 public:
  explicit Vigia(const Interrupcion& interrumpido) : interrumpido_(interrumpido) {}
  bool Parar() {
    if (!interrumpido_ || (++eventos_ & 0x3fff) != 0) return false;
    return interrumpido_();
  }

 private:
  const Interrupcion& interrumpido_;
  std::uint32_t eventos_ = 0;
};

// Builds the document, no deeper than kProfundidadMaxima.
class Constructor : public nlohmann::json_sax<json> {
 public:
  Constructor(const Lectura& lectura, const Interrupcion& interrumpido)
      : lectura_(lectura), vigia_(interrumpido) {}

  json raiz;
  std::string error;
  int lineaError = 0;

  bool null() override { return Valor(nullptr); }
  bool boolean(bool v) override { return Valor(v); }
  bool number_integer(number_integer_t v) override { return Valor(v); }
  bool number_unsigned(number_unsigned_t v) override { return Valor(v); }
  bool number_float(number_float_t v, const string_t&) override { return Valor(v); }
  bool string(string_t& v) override { return Valor(std::move(v)); }
  bool binary(binary_t& v) override { return Valor(json::binary(v)); }
  bool start_object(std::size_t) override { return Abrir(json::object()); }
  bool key(string_t& clave) override {
    clave_ = std::move(clave);
    return true;
  }
  bool end_object() override {
    pila_.pop_back();
    return true;
  }
  bool start_array(std::size_t) override { return Abrir(json::array()); }
  bool end_array() override {
    pila_.pop_back();
    return true;
  }
  bool parse_error(std::size_t posicion, const std::string&,
                   const nlohmann::detail::exception& e) override {
    // `posicion` counts the end of the text as a character read.
    lineaError = lectura_.LineaEn(posicion == 0 ? 0 : posicion - 1);
    error = e.what();
    return false;
  }

 private:
  bool Abrir(json valor) {
    if (pila_.size() >= kProfundidadMaxima) {
      return Rechazar("más de " + std::to_string(kProfundidadMaxima) +
                      " niveles de listas u objetos, uno dentro de otro");
    }
    json* puesto = Colocar(std::move(valor));
    if (puesto == nullptr) return false;
    pila_.push_back(puesto);
    return true;
  }

  bool Valor(json valor) { return Colocar(std::move(valor)) != nullptr; }

  // Places a value inside the enclosing one; nothing when the user stopped the reading.
  json* Colocar(json valor) {
    if (vigia_.Parar()) {
      Rechazar("lectura interrumpida");
      return nullptr;
    }
    if (pila_.empty()) {
      raiz = std::move(valor);
      return &raiz;
    }
    json& arriba = *pila_.back();
    if (arriba.size() >= kValoresPorListaMaximo) {
      Rechazar("más de " + std::to_string(kValoresPorListaMaximo) +
               " valores en una lista u objeto");
      return nullptr;
    }
    if (arriba.is_array()) {
      arriba.push_back(std::move(valor));
      return &arriba.back();
    }
    // A repeated key keeps its last value, as the library itself does.
    return &(arriba[clave_] = std::move(valor));
  }

  bool Rechazar(std::string que) {
    lineaError = lectura_.Linea();
    error = std::move(que);
    return false;
  }

  const Lectura& lectura_;
  Vigia vigia_;
  std::vector<json*> pila_;
  std::string clave_;
};

// Reads the text again to find the line of one value: follows the path as the parser walks and
// notes the line of every value on the way to `puntero`. Memory: the stack of open values only.
class Localizador : public nlohmann::json_sax<json> {
 public:
  Localizador(const Lectura& lectura, const std::string& puntero) : lectura_(lectura) {
    // "/a/b~1c" -> "a", "b/c".
    std::size_t i = 0;
    while (i < puntero.size() && puntero[i] == '/') {
      const std::size_t fin = std::min(puntero.find('/', i + 1), puntero.size());
      std::string token;
      for (std::size_t k = i + 1; k < fin; ++k) {
        if (puntero[k] == '~' && k + 1 < fin && (puntero[k + 1] == '0' || puntero[k + 1] == '1')) {
          token += puntero[++k] == '0' ? '~' : '/';
        } else {
          token += puntero[k];
        }
      }
      std::optional<std::size_t> indice;
      if (!token.empty() && token.size() < 18 &&
          std::all_of(token.begin(), token.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        indice = std::stoull(token);
      }
      tokens_.push_back({std::move(token), indice});
      i = fin;
    }
    lineas_.assign(tokens_.size() + 1, 0);
  }

  // The line of the deepest value found on the way.
  int Linea() const {
    for (std::size_t n = lineas_.size(); n-- > 0;) {
      if (lineas_[n] != 0) return lineas_[n];
    }
    return 0;
  }

  bool null() override { return Valor(false, false); }
  bool boolean(bool) override { return Valor(false, false); }
  bool number_integer(number_integer_t) override { return Valor(false, false); }
  bool number_unsigned(number_unsigned_t) override { return Valor(false, false); }
  bool number_float(number_float_t, const string_t&) override { return Valor(false, false); }
  bool string(string_t&) override { return Valor(false, false); }
  bool binary(binary_t&) override { return Valor(false, false); }
  bool start_object(std::size_t) override { return Valor(true, false); }
  bool key(string_t& clave) override {
    clave_ = std::move(clave);
    return true;
  }
  bool end_object() override {
    pila_.pop_back();
    return true;
  }
  bool start_array(std::size_t) override { return Valor(true, true); }
  bool end_array() override {
    pila_.pop_back();
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }

 private:
  struct Token {
    std::string texto;
    std::optional<std::size_t> indice;
  };
  struct Marco {
    bool lista;
    std::size_t siguiente;  // index of a list's next value
    bool enCamino;          // this value is on the way to `puntero`
  };

  bool Valor(bool abre, bool lista) {
    const std::size_t nivel = pila_.size();
    bool enCamino = nivel == 0;
    if (nivel > 0) {
      Marco& m = pila_.back();
      const std::size_t indice = m.siguiente++;
      if (m.enCamino && nivel <= tokens_.size()) {
        const Token& t = tokens_[nivel - 1];
        enCamino = m.lista ? t.indice == indice : t.texto == clave_;
      }
    }
    if (enCamino) lineas_[nivel] = lectura_.Linea();
    if (abre) pila_.push_back({lista, 0, enCamino && nivel < tokens_.size()});
    return true;
  }

  const Lectura& lectura_;
  std::vector<Token> tokens_;
  std::vector<int> lineas_;  // by depth: the line of the value on the way at that depth
  std::vector<Marco> pila_;
  std::string clave_;
};

// The library's message without its "[json.exception.parse_error.101] parse error at line 3,
// column 5: " prefix, which repeats what the line number already says, and with the text it last
// read kept short and printable: in a file of noise it may be a megabyte of anything.
std::string Explicacion(const std::string& mensaje) {
  const auto dosPuntos = mensaje.find(": ");
  std::string texto = dosPuntos == std::string::npos ? mensaje : mensaje.substr(dosPuntos + 2);
  if (texto.rfind("syntax error while parsing value - ", 0) == 0) texto.erase(0, 35);
  const std::string marca = "; last read: '";
  const auto leido = texto.find(marca);
  if (leido != std::string::npos) {
    std::string ultimo = texto.substr(leido + marca.size());
    if (!ultimo.empty() && ultimo.back() == '\'') ultimo.pop_back();
    constexpr std::size_t kMostrado = 40;
    const bool largo = ultimo.size() > kMostrado;
    ultimo.resize(std::min(ultimo.size(), kMostrado));
    for (char& c : ultimo) {
      const auto u = static_cast<unsigned char>(c);
      if (u < 0x20 || u >= 0x7f) c = '?';
    }
    texto = texto.substr(0, leido + marca.size()) + ultimo + (largo ? "...'" : "'");
  }
  return "JSON no válido: " + texto;
}

}  // namespace

std::string FallaArchivo::Texto() const {
  std::string texto = archivo_;
  if (linea_ > 0) texto += ":" + std::to_string(linea_);
  return texto + ": " + que_;
}

ResultadoArchivo<DocumentoJson> DocumentoJson::Leer(std::string texto, const std::string& archivo,
                                                    const Interrupcion& interrumpido) {
  DocumentoJson d;
  d.archivo_ = archivo;
  d.texto_ = std::move(texto);
  Lectura lectura{d.texto_.data(), d.texto_.size()};
  Constructor constructor(lectura, interrumpido);
  const IteradorContado inicio(d.texto_.data(), &lectura);
  const IteradorContado fin(d.texto_.data() + d.texto_.size(), nullptr);
  if (!json::sax_parse(inicio, fin, &constructor)) {
    const bool deLaBiblioteca = constructor.error.rfind("[json.exception", 0) == 0;
    return FallaArchivo(archivo, constructor.lineaError,
                        deLaBiblioteca ? Explicacion(constructor.error) : constructor.error);
  }
  d.raiz_ = std::move(constructor.raiz);
  return d;
}

int DocumentoJson::Linea(const std::string& puntero) const {
  Lectura lectura{texto_.data(), texto_.size()};
  Localizador localizador(lectura, puntero);
  const IteradorContado inicio(texto_.data(), &lectura);
  const IteradorContado fin(texto_.data() + texto_.size(), nullptr);
  (void)json::sax_parse(inicio, fin, &localizador);
  return localizador.Linea();
}

}  // namespace ktz::poses
