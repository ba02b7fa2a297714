#pragma once

#include <optional>
#include <utility>

namespace ktz::anfitrion {

// The value of an operation, or the failure `F` that says why there is none. Each layer names its
// own: the board's operations fail with links::FallaEnlace, the files with poses::FallaArchivo.
template <typename T, typename F>
class [[nodiscard]] Resultado {
 public:
  Resultado(T valor) : valor_(std::move(valor)) {}  // NOLINT: implicit by design
  Resultado(F falla) : falla_(std::move(falla)) {}  // NOLINT: implicit by design

  bool Bien() const { return valor_.has_value(); }
  explicit operator bool() const { return Bien(); }
  // Only when Bien().
  const T& Valor() const { return *valor_; }
  T& Valor() { return *valor_; }
  const T& operator*() const { return *valor_; }
  const T* operator->() const { return &*valor_; }
  // The value moved out (a handle); only when Bien().
  T Tomar() { return std::move(*valor_); }
  // Only when !Bien().
  const F& Falla() const { return *falla_; }
  // There, and equal to `valor`.
  friend bool operator==(const Resultado& r, const T& valor) { return r.Bien() && *r == valor; }

 private:
  std::optional<T> valor_;
  std::optional<F> falla_;
};

// An operation that returns nothing but may fail. Default-constructed: it went well.
template <typename F>
class [[nodiscard]] Resultado<void, F> {
 public:
  Resultado() = default;
  Resultado(F falla) : falla_(std::move(falla)) {}  // NOLINT: implicit by design

  bool Bien() const { return !falla_.has_value(); }
  explicit operator bool() const { return Bien(); }
  const F& Falla() const { return *falla_; }

 private:
  std::optional<F> falla_;
};

}  // namespace ktz::anfitrion
