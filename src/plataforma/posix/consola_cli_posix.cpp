#include <iostream>
#include <optional>

#include "cli/sistema.h"
#include "links/hid/plataforma_del_sistema.h"
#include "plataforma/consola_cli.h"
#include "plataforma/posix/control_serie_termios.h"
#include "plataforma/posix/directorios_posix.h"
#include "plataforma/posix/eventos_posix.h"
#include "sim/controlador.h"
#include "sim/hid_virtual.h"
#include "sim/pty_serie.h"

namespace ktz::app {

namespace {

// The virtual board of --demo: one model that answers on a pseudo-terminal, which every port
// number opens, and over the in-process HID stack.
struct Demo {
  Demo() : serie(modelo) { hid.AgregarControlador(modelo); }
  sim::Controlador modelo;
  sim::PlataformaHidVirtual hid;
  sim::PtySerie serie;
};

class ConsolaPosix : public ConsolaCli {
 public:
  explicit ConsolaPosix(bool demo) {
    // Before the demo's thread starts, so that it inherits the signals blocked.
    eventos_.CapturarSenales();
    if (demo) {
      demo_.emplace();
    } else {
      sistema_ = links::hid::PlataformaDelSistema();
    }
    links::hid::Plataforma& hid =
        demo ? static_cast<links::hid::Plataforma&>(demo_->hid) : *sistema_;
    recursos_.emplace(
        cli::Recursos{eventos_, puerto_,
                      [this](const std::map<int, std::string>& mapa) {
                        if (!demo_) {
                          puerto_.FijarPuertos(mapa);
                          return;
                        }
                        std::map<int, std::string> todos;
                        for (int n = 1; n <= 255; ++n) todos[n] = demo_->serie.RutaEsclavo();
                        puerto_.FijarPuertos(todos);
                      },
                      hid,
                      [this]() -> std::vector<cli::PuertoDelSistema> {
                        if (demo_) return {{1, demo_->serie.RutaEsclavo()}};
                        return cli::PuertosDelSistema();
                      },
                      [this] { return eventos_.Senal(); },
                      demo ? cli::DirectorioConfiguracionDemo() : cli::DirectorioConfiguracion(),
                      std::cout, std::cerr, demo});
  }

  cli::Recursos& Recursos() override { return *recursos_; }

 private:
  cli::EventosPosix eventos_;
  cli::ControlSerieTermios puerto_{eventos_};
  std::optional<Demo> demo_;
  std::unique_ptr<links::hid::Plataforma> sistema_;
  std::optional<cli::Recursos> recursos_;
};

}  // namespace

std::unique_ptr<ConsolaCli> CrearConsola(bool demo) {
  return std::make_unique<ConsolaPosix>(demo);
}

std::vector<std::string> Argumentos(int argc, char** argv) {
  return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}

}  // namespace ktz::app
