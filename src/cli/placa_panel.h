#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "anfitrion/canal_local.h"
#include "anfitrion/eventos.h"
#include "api/protocolo.h"
#include "links/placa.h"

namespace ktz::cli {

// A refusal of the panel that is not a failure of the board (busy, a limit, a command its link
// does not carry): the tool says it in its own words and exit status.
struct RechazoPanel {
  std::string codigo;  // the error's "codigo"
  std::string mensaje;
  api::Json error;  // the whole "error" object
};

// Why a request to the panel came to nothing, and whose fault it was.
struct FallaPanel {
  enum class Origen {
    Placa,     // the panel's board failed (as it would directly), or a position it never knew
    Rechazo,   // the panel refused the request: nothing was sent
    Conexion,  // the panel did not answer, went away, or answered what is no answer
  };
  Origen origen = Origen::Conexion;
  links::FallaEnlace falla;
  RechazoPanel rechazo;  // with Origen::Rechazo
};

using ResultadoPanel = anfitrion::Resultado<api::Json, FallaPanel>;

// The board the running panel holds, reached through its local API: the verbs ask for the panel's
// whole operations (Operar), under its names, limits and busy rules; as a board, each of its
// operations is one request. A request is answered before the next goes. Answers are matched by id
// (one that comes after its request gave up is never taken for a later one's), events are skipped,
// and every wait blocks in the event loop until a deadline. A panel that stops answering fails as
// Motivo::SinRespuesta; one that goes away, as Motivo::Perdida. The panel's failures of the board
// come back as they were.
class PlacaPanel : public links::Placa {
 public:
  PlacaPanel(std::unique_ptr<anfitrion::ClienteLocal> cliente, anfitrion::Eventos& eventos,
             std::string direccion);

  // One request and its answer's members, or why it failed and whose fault it was. A failure is
  // also kept for TomarFalla, a refusal for TomarRechazo.
  ResultadoPanel Operar(const std::string& op, api::Json campos,
                        std::chrono::milliseconds plazo = kPlazo);
  // A request that takes as long as it takes (a playback): no deadline. Once `detener` holds the
  // panel is asked to "stop", and the answer is awaited kPlazo more.
  ResultadoPanel OperarHastaElFin(const std::string& op, api::Json campos,
                                  const std::function<bool()>& detener);
  // Operar, its failure as the board's.
  links::Resultado<api::Json> Pedir(const std::string& op, api::Json campos,
                                    std::chrono::milliseconds plazo = kPlazo);
  // Asks for the panel's state and keeps it: its link, board name, speed and channels.
  links::Resultado<void> LeerEstado();
  const api::Json& Estado() const { return estado_; }
  // The panel runs on its virtual controller.
  bool Demo() const;
  // The last refusal that was not the board's own failure, taken once.
  std::optional<RechazoPanel> TomarRechazo();
  // The last failure of a request (or of reading its answer), taken once: how a board operation
  // that failed through the panel tells whose fault it was.
  std::optional<FallaPanel> TomarFalla();
  // A position the panel never knew (its read failed, nothing was sent to it since): as failed a
  // read as a silent board's.
  static links::FallaEnlace NoLeida() {
    return {links::Motivo::SinRespuesta, "el panel no ha podido leerla", ""};
  }
  // Where the panel serves, for messages.
  const std::string& Direccion() const { return direccion_; }

  links::TipoEnlace Tipo() const override;
  // The connection is made; the board is the panel's to open.
  links::Resultado<void> Abrir() override;
  void Cerrar() override {}
  bool Conectada() const override;
  std::string Nombre() const override;

  links::Resultado<std::uint8_t> LeerPosicion(int canal) override;
  links::Resultado<void> EnviarPosicionServo(int canal, int posicion) override;
  links::Resultado<void> EnviarPosicion(const links::Posiciones& posiciones) override;
  links::Resultado<void> EnviarComandoInicio(int canal, int posicion) override;
  links::Resultado<void> EnviarVelocidad(int indiceVelocidad) override;
  links::Resultado<std::uint8_t> LeerInicioPWM(int canal) override;
  links::Resultado<std::uint8_t> LeerAnchoPWM(int canal) override;
  links::Resultado<void> EnviarInicioPWM(int canal, int valor) override;
  links::Resultado<void> EnviarAnchoPWM(int canal, int valor) override;
  links::Resultado<std::string> LeerID() override;

  // The panel hands each request to its link before it answers.
  int BytesPorEnviar() override { return 0; }
  // As the panel's link: a report per 1 ms frame over USB, ten bits a byte at its speed over
  // RS-232.
  std::chrono::microseconds TiempoEnLinea(std::size_t bytes) const override;

  // A move the panel took but did not send ("No enviar la posicion con el fader" checked): how
  // many since the last call.
  int TomarNoEnviados();

  // Longest wait for an answer; a speed change re-opens the panel's link and refreshes its
  // sliders, which takes longer.
  static constexpr std::chrono::milliseconds kPlazo{5000};
  static constexpr std::chrono::milliseconds kPlazoVelocidad{30000};
  // How often a request without deadline looks whether it is to stop: a signal wakes the event
  // loop, not the connection's wait.
  static constexpr std::chrono::milliseconds kVistazo{100};

 private:
  links::FallaEnlace Falla(links::Motivo motivo, std::string descripcion) const;
  // A failure of the connection (or of an answer that is none), kept for TomarFalla.
  FallaPanel DeConexion(links::Motivo motivo, std::string descripcion);
  ResultadoPanel Intercambiar(const std::string& op, api::Json campos, anfitrion::Instante limite,
                              const std::function<bool()>& detener);
  // Sends one request; its id, or the failure.
  anfitrion::Resultado<std::int64_t, FallaPanel> Mandar(const std::string& op, api::Json campos,
                                                        anfitrion::Instante limite);
  links::Resultado<void> Hecho(const std::string& op, api::Json campos);
  links::Resultado<std::uint8_t> Byte(const api::Json& valor);
  links::Resultado<api::Json> Pwm(int canal);

  std::unique_ptr<anfitrion::ClienteLocal> cliente_;
  anfitrion::Eventos& eventos_;
  std::string direccion_;
  api::Renglones renglones_;
  std::vector<std::string> lineas_;  // come, not yet read
  std::size_t leidas_ = 0;
  std::int64_t siguienteId_ = 1;
  bool perdida_ = false;
  api::Json estado_ = api::Json::object();
  std::optional<RechazoPanel> rechazo_;
  std::optional<FallaPanel> falla_;
  int noEnviados_ = 0;
  // The width read along with a start, for the read of the width that follows it.
  std::optional<std::pair<int, std::uint8_t>> ancho_;
};

}  // namespace ktz::cli
