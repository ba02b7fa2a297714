#pragma once

#include <chrono>
#include <cstdint>
#include <exception>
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
//
// A port found gone (hung up, unplugged) when an operation fails is closed and `PuertoAbierto`
// cleared, so that failure shows its message once and everything after it stays silent until the
// port is opened again. After an exchange that ended without its whole answer, the next one first
// lets the late answer in and drops it (until its carriage return, or until the line has been
// quiet for the time-out), so that no answer is taken for the next command's.
class ModuloRs232 {
 public:
  ModuloRs232(settings::Variables& variables, ControlSerie& puertoSerie,
              anfitrion::Eventos& eventos, anfitrion::Mensajes& mensajes,
              const Deslizadores& deslizadores);

  bool AbrirPuerto(bool mostrarMensaje);
  void CerrarPuerto();
  // `leida`, when given, tells whether the position came in a whole answer (its value and the
  // carriage return); false when the read timed out, failed, or was not made (port not open,
  // another exchange waits, the program is closing).
  std::uint8_t LeerPosicion(int canal, bool mostrarTimeOut, bool* leida = nullptr);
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

  // True when the answer came whole.
  bool Intercambiar(const protocol::Mensaje& mensaje, const Forma& forma, bool mostrarTimeOut,
                    std::uint8_t& valor);
  void Pausa();
  // Drops the rest of the answer that the last exchange did not wait for.
  void Resincronizar();
  bool RespuestaCompleta(const Forma& forma) const;
  bool PuedeEnviar() const;
  void Escribir(const protocol::Mensaje& mensaje);
  void MostrarError(const std::string& texto);
  // The message of a failure, after closing a port that turned out to be gone.
  void Fallo(const std::exception& falla, const char* sufijo);

  settings::Variables& variables_;
  ControlSerie& puerto_;
  anfitrion::Eventos& eventos_;
  anfitrion::Mensajes& mensajes_;
  const Deslizadores& deslizadores_;

  bool finEspera_ = false;
  std::string respuesta_;  // the answer gathered over all reads of the current exchange
  bool enIntercambio_ = false;

  // The last exchange ended before its answer did: its rest may still come.
  bool desfasado_ = false;
  bool faltaValor_ = false;  // ... and that rest starts with a value byte, whatever its code
  anfitrion::Instante finDesfasado_{};  // when that exchange ended
};

}  // namespace ktz::links
