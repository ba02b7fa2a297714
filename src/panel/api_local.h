#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "anfitrion/canal_local.h"
#include "anfitrion/resultado.h"
#include "api/protocolo.h"
#include "poses/tiempo_de_paso.h"

namespace ktz::panel {

// The steps a playback stretched for a channel's motion limits, as "play" answers them and the
// tool's --json prints them: [{"paso": 2, "duracion": 1.0, "real": 1.4, "canal": 5, "nombre":
// "codo"}], the step and the channel numbered from 1, the times in seconds.
api::Json EstiradosJson(const std::vector<poses::PasoEstirado>& estirados);

class Principal;

// The panel's local API (docs/api-local.md): reads the clients' request lines from the server,
// carries each out through the main window's behaviour, as the window's own controls would, and
// answers; sends events to the clients that asked for them. Everything runs on the
// user-interface thread, from the event loop; a playback a client asked for runs in the loop's
// nested waits, during which every client, that one included, is still served.
class ApiLocal : public anfitrion::ServidorLocal::Oyente {
 public:
  // Listens on `servidor` at once. Both outlive this object. `demo`: the board is the virtual
  // controller, as the answers to "state" say.
  ApiLocal(Principal& principal, anfitrion::ServidorLocal& servidor, bool demo = false);
  ~ApiLocal() override;
  ApiLocal(const ApiLocal&) = delete;
  ApiLocal& operator=(const ApiLocal&) = delete;

  void Conectada(int conexion) override;
  void Recibido(int conexion, std::string_view bytes) override;
  void Cerrada(int conexion) override;

 private:
  struct Estado;
  std::unique_ptr<Estado> estado_;
};

// A window's local API, over the endpoint the platform opened for it or without one: the window
// runs on either way. Why not is said on standard error, and, unless another panel of the user's
// serves already (which is normal), kept in `sinApi` for the warning box the window shows once up.
// Declared in this order so that the API goes before its server.
struct ApiDeVentana {
  std::unique_ptr<anfitrion::ServidorLocal> servidor;
  std::unique_ptr<ApiLocal> api;
  std::string sinApi;
};
ApiDeVentana ServirApiDeVentana(
    Principal& principal,
    anfitrion::Resultado<std::unique_ptr<anfitrion::ServidorLocal>, anfitrion::FallaCanal> servido,
    bool demo);

}  // namespace ktz::panel
