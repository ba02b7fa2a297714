#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <iostream>
#include <optional>

#include "cli/sistema.h"
#include "links/hid/plataforma_del_sistema.h"
#include "plataforma/consola_cli.h"
#include "plataforma/posix/canal_unix.h"
#include "plataforma/posix/control_serie_termios.h"
#include "plataforma/posix/directorios_posix.h"
#include "plataforma/posix/eventos_posix.h"
#include "sim/demo_pty.h"

namespace ktz::app {

namespace {

// Standard input watched by the console's loop: each time poll() says it can be read, one read,
// which then does not block.
class EntradaPosix : public cli::FuentePosix {
 public:
  explicit EntradaPosix(cli::EventosPosix& eventos) : eventos_(eventos) {}
  ~EntradaPosix() override {
    if (vigilada_) eventos_.Quitar(*this);
  }
  EntradaPosix(const EntradaPosix&) = delete;
  EntradaPosix& operator=(const EntradaPosix&) = delete;

  // Appends what came; false at the end of input, or once SIGINT or SIGTERM came.
  bool Leer(std::string& destino) {
    if (!vigilada_) {
      eventos_.Agregar(*this);
      vigilada_ = true;
    }
    const auto listo = [this] { return !bytes_.empty() || fin_ || eventos_.Senal() != 0; };
    while (!anfitrion::EsperarHasta(eventos_, listo, eventos_.Ahora() + std::chrono::hours(1))) {
      if (eventos_.Terminando()) return false;
    }
    if (eventos_.Senal() != 0) return false;
    destino += bytes_;
    bytes_.clear();
    return !destino.empty() || !fin_;
  }
  // Its end came, whether or not what preceded it was read.
  bool Acabada() const { return fin_; }

 private:
  int Descriptor() const override { return fin_ ? -1 : STDIN_FILENO; }
  std::optional<anfitrion::Instante> Revision() const override { return std::nullopt; }
  void Atender(short) override {
    char trozo[65536];
    const ssize_t n = ::read(STDIN_FILENO, trozo, sizeof trozo);
    if (n > 0) {
      bytes_.append(trozo, static_cast<std::size_t>(n));
    } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
      fin_ = true;
    }
  }

  cli::EventosPosix& eventos_;
  std::string bytes_;
  bool fin_ = false;
  bool vigilada_ = false;
};

// Standard output's reader has closed its end (a pipe or a socket): nothing written there will
// ever be read. A terminal or a file never reports that.
bool SalidaCerrada() {
  pollfd p{STDOUT_FILENO, 0, 0};
  return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLERR | POLLHUP)) != 0;
}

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
    const std::string direccion = cli::DireccionPanel();
    recursos_->direccionPanel = direccion;
    recursos_->conectarPanel = [this, direccion] {
      return cli::ConectarLocal(eventos_, direccion);
    };
    recursos_->servirPanel = [this, direccion] { return cli::ServirLocal(eventos_, direccion); };
    recursos_->leerEntrada = [this](std::string& destino) { return entrada_.Leer(destino); };
    recursos_->clienteIdo = [this] { return entrada_.Acabada() && SalidaCerrada(); };
  }

  cli::Recursos& Recursos() override { return *recursos_; }

 private:
  cli::EventosPosix eventos_;
  cli::ControlSerieTermios puerto_{eventos_};
  std::optional<sim::DemoPty> demo_;
  std::unique_ptr<links::hid::Plataforma> sistema_;
  EntradaPosix entrada_{eventos_};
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
