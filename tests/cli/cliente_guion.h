#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "anfitrion/canal_local.h"
#include "api/protocolo.h"
#include "dobles/eventos_falsos.h"

namespace ktz::prueba {

// A connection to a panel that answers as the test scripts it, on the fake event loop: each
// request line is kept and handed to `responder`, whose lines (each a whole line without its
// '\n') arrive `retardo` later. The panel may hang up at any moment.
class ClienteGuion : public anfitrion::ClienteLocal {
 public:
  explicit ClienteGuion(dobles::EventosFalsos& ev) : ev_(ev) {}

  bool Enviar(std::string_view bytes, anfitrion::Instante) override {
    if (colgado) return false;
    pendiente_ += bytes;
    for (std::size_t nl; (nl = pendiente_.find('\n')) != std::string::npos;) {
      const api::Json peticion = api::Json::parse(pendiente_.substr(0, nl));
      pendiente_.erase(0, nl + 1);
      peticiones.push_back(peticion);
      std::string respuesta;
      for (const auto& linea : responder ? responder(peticion) : std::vector<std::string>{}) {
        respuesta += linea + "\n";
      }
      if (!respuesta.empty()) {
        // Owned with the event: a client gone by then (its run ended) takes nothing.
        ev_.Programar(retardo, [entrante = entrante_, respuesta] { *entrante += respuesta; });
      }
    }
    return true;
  }

  bool Recibir(std::string& destino, anfitrion::Instante limite) override {
    anfitrion::EsperarHasta(
        ev_, [this] { return !entrante_->empty() || colgado; }, limite);
    destino += *entrante_;
    const bool algo = !entrante_->empty();
    entrante_->clear();
    return algo || !colgado;
  }

  // A line from the panel that answers no request of this moment (a late answer).
  void Entregar(const std::string& linea) { *entrante_ += linea + "\n"; }

  // The answer to `peticion` with these members.
  static std::string Bien(const api::Json& peticion, api::Json resultado = api::Json::object()) {
    std::string linea = api::Respuesta(peticion["id"], std::move(resultado));
    linea.pop_back();
    return linea;
  }

  std::function<std::vector<std::string>(const api::Json&)> responder;
  std::chrono::microseconds retardo{300};
  bool colgado = false;
  std::vector<api::Json> peticiones;

 private:
  dobles::EventosFalsos& ev_;
  std::string pendiente_;
  std::shared_ptr<std::string> entrante_ = std::make_shared<std::string>();
};

}  // namespace ktz::prueba
