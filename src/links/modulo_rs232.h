#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "anfitrion/eventos.h"
#include "anfitrion/mensajes.h"
#include "links/control_serie.h"
#include "links/deslizadores.h"
#include "protocol/comandos.h"
#include "settings/variables.h"

namespace ktz::links {

// The controller over an RS-232 port. Every operation catches its own failures: it shows its
// message where one is due and returns 0 or false; nothing else reaches the caller.
class ModuloRs232 {
 public:
  ModuloRs232(settings::Variables& variables, ControlSerie& puertoSerie,
              anfitrion::Eventos& eventos, anfitrion::Mensajes& mensajes,
              const Deslizadores& deslizadores);

  bool AbrirPuerto(bool mostrarMensaje);
  void CerrarPuerto();
  std::uint8_t LeerPosicion(int canal, bool mostrarTimeOut);
  void EnviarPosicionServo(int canal, int posicion);
  void EnviarPosicion();
  void EnviarComandoInicio(int canal, int posicion);
  void EnviarVelocidad(int indiceVelocidad);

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
    const char* textoTimeOut;
    const char* sufijoFalla;
  };
  static const Forma kFormaPosicion;
  static const Forma kFormaInicio;
  static const Forma kFormaVelocidad;

  void Intercambiar(const protocol::Mensaje& mensaje, const Forma& forma, bool mostrarTimeOut,
                    std::uint8_t& valor);
  void Pausa();
  bool RespuestaCompleta(const Forma& forma) const;
  bool PuedeEnviar() const;
  void Escribir(const protocol::Mensaje& mensaje);
  void MostrarError(const std::string& texto);

  settings::Variables& variables_;
  ControlSerie& puerto_;
  anfitrion::Eventos& eventos_;
  anfitrion::Mensajes& mensajes_;
  const Deslizadores& deslizadores_;

  bool finEspera_ = false;
  std::string respuesta_;  // the answer gathered over all reads of the current exchange
  bool enIntercambio_ = false;
};

}  // namespace ktz::links
