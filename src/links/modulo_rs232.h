#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "anfitrion/eventos.h"
#include "links/control_serie.h"
#include "links/nombre_puerto.h"
#include "links/placa.h"
#include "protocol/comandos.h"
#include "settings/variables.h"

namespace ktz::links {

// The board over an RS-232 port, configured from `Puerto` and `Baudios`; `PuertoAbierto` tells
// whether the last Abrir opened it (and it was not lost since). Every operation returns its value
// or why it failed, and shows nothing.
//
// A port found gone (hung up, unplugged) when an operation fails is closed and `PuertoAbierto`
// cleared: that failure is Motivo::Perdida, and everything after it Motivo::NoAbierta until the
// port is opened again. After an exchange that ended without its whole answer, the next one first
// lets the late answer in and drops it (until its carriage return, or until the line has been
// quiet for the time-out), so that no answer is taken for the next command's.
class ModuloRs232 : public Placa {
 public:
  ModuloRs232(settings::Variables& variables, ControlSerie& puertoSerie,
              anfitrion::Eventos& eventos);

  TipoEnlace Tipo() const override { return TipoEnlace::Serie; }
  Resultado<void> Abrir() override;
  void Cerrar() override;
  bool Conectada() const override { return variables_.PuertoAbierto; }
  std::string Nombre() const override;

  Resultado<std::uint8_t> LeerPosicion(int canal) override;
  Resultado<void> EnviarPosicionServo(int canal, int posicion) override;
  Resultado<void> EnviarPosicion(const Posiciones& posiciones) override;
  Resultado<void> EnviarComandoInicio(int canal, int posicion) override;
  Resultado<void> EnviarVelocidad(int indiceVelocidad) override;
  Resultado<std::uint8_t> LeerInicioPWM(int canal) override;
  Resultado<std::uint8_t> LeerAnchoPWM(int canal) override;
  Resultado<void> EnviarInicioPWM(int canal, int valor) override;
  Resultado<void> EnviarAnchoPWM(int canal, int valor) override;
  Resultado<std::string> LeerID() override;

  int BytesPorEnviar() override;
  std::chrono::microseconds TiempoEnLinea(std::size_t bytes) const override;

  // The "Puertos" map of the settings, for the device a port's number names in Nombre and in the
  // failures ("COM3 (/dev/ttyUSB0)"; "COM3" for a port the map does not name).
  void FijarPuertos(MapaPuertos puertos) { puertos_ = std::move(puertos); }

  // True while an exchange waits for the controller's answer.
  bool EnIntercambio() const;

  // Callbacks of the link's timer: the end of the pause after "P", and the answer's time-out.
  void EsperaProc();
  void TimeOutProc();

  static constexpr std::chrono::milliseconds kPausa{15};
  static constexpr std::chrono::milliseconds kTiempoLimite{300};

 private:
  // How one command with an answer ("P", "I", "A") is exchanged.
  struct Forma {
    bool pausa;          // the 15 ms pause after the write ("P")
    bool esperaBuffers;  // wait for the output to drain and a first byte ("P", "I")
    bool tomaValor;      // the answer's first byte is the result ("P")
  };
  static constexpr Forma kFormaPosicion{true, true, true};
  static constexpr Forma kFormaInicio{false, true, false};
  static constexpr Forma kFormaVelocidad{false, false, false};

  // The answer's first byte when the forma takes one (0 otherwise), or why there is none.
  Resultado<std::uint8_t> Intercambiar(const protocol::Mensaje& mensaje, const Forma& forma);
  // The message, or why it cannot be built.
  template <typename F>
  Resultado<protocol::Mensaje> Construir(F construir) const;
  // A command without an answer, built and written in one write.
  template <typename F>
  Resultado<void> Enviar(F construir);
  void Pausa();
  // Drops the rest of the answer that the last exchange did not wait for.
  Resultado<void> Resincronizar();
  bool RespuestaCompleta(const Forma& forma) const;
  Resultado<void> Escribir(const protocol::Mensaje& mensaje);
  // The link's failure for one of the port met while it was in use, after closing a port that
  // turned out to be gone.
  FallaEnlace Fallo(const FallaEnlace& falla);
  // The port's failure, naming the device.
  FallaEnlace DelPuerto(FallaEnlace falla) const;
  std::string Dispositivo() const;
  FallaEnlace Falla(Motivo motivo, std::string descripcion = {}) const;

  settings::Variables& variables_;
  ControlSerie& puerto_;
  anfitrion::Eventos& eventos_;
  MapaPuertos puertos_;

  bool finEspera_ = false;
  std::string respuesta_;  // the answer gathered over all reads of the current exchange
  bool enIntercambio_ = false;

  // The last exchange ended before its answer did: its rest may still come.
  bool desfasado_ = false;
  bool faltaValor_ = false;  // ... and that rest starts with a value byte, whatever its code
  anfitrion::Instante finDesfasado_{};  // when that exchange ended
};

}  // namespace ktz::links
