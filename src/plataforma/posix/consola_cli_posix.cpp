#include <iostream>
#include <optional>

#include "cli/sistema.h"
#include "links/hid/plataforma_del_sistema.h"
#include "plataforma/consola_cli.h"
#include "plataforma/posix/control_serie_termios.h"
#include "plataforma/posix/directorios_posix.h"
#include "plataforma/posix/eventos_posix.h"
#include "sim/demo_pty.h"

namespace ktz::app {

namespace {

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
    links::hid::Plataforma& hid = demo ? demo_->Hid() : *sistema_;
    recursos_.emplace(
        cli::Recursos{eventos_, puerto_,
                      [this](const std::map<int, std::string>& mapa) {
                        // In the demo every port opens the virtual board.
                        puerto_.FijarPuertos(demo_ ? demo_->Puertos() : mapa);
                      },
                      hid,
                      [this]() -> std::vector<cli::PuertoDelSistema> {
                        if (demo_) return {{1, demo_->Puertos().at(1)}};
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
  std::optional<sim::DemoPty> demo_;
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
