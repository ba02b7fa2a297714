#pragma once

#include <optional>
#include <string>
#include <vector>

#include "anfitrion/mensajes.h"
#include "links/canales.h"
#include "links/placa.h"
#include "panel/vista_canales.h"
#include "poses/limites.h"

namespace ktz::panel {

// The operations of the board whose failures the windows may show.
enum class Operacion {
  Abrir,
  LeerPosicion,
  EnviarPosicionServo,
  EnviarPosicion,
  EnviarComandoInicio,
  EnviarVelocidad,
  LeerInicioPWM,
  LeerAnchoPWM,
  EnviarInicioPWM,
  EnviarAnchoPWM,
  LeerID,
};

// One message box: its text, its title (empty: the application's) and its icon.
struct Aviso {
  std::string texto;
  std::string titulo;
  anfitrion::Icono icono = anfitrion::Icono::Ninguno;
};

// A failure of the board that an operation met: what it did, over which kind of link, and why.
// The box the window shows, the observer's failure and a request's answer are all made from it.
struct FallaDeOperacion {
  Operacion operacion;
  links::TipoEnlace tipo;
  links::FallaEnlace falla;
};

// The box a failure of `operacion` over a link of kind `tipo` shows, in the words each link has
// always used; nothing where the window stays quiet (a port not open, an exchange refused while
// another waits, a USB write refused, a position read that timed out: the refresh sums those up).
std::optional<Aviso> AvisoDeFalla(links::TipoEnlace tipo, Operacion operacion,
                                  const links::FallaEnlace& falla);

// A request's words for the failure: the box's, where the window would show one, else what failed
// (`que`, e.g. "enviar la posición") and why.
std::string TextoDeFalla(const FallaDeOperacion& f, const std::string& que);

// A refresh that stopped because the board answered nothing at all, over the link named `enlace`
// (Placa::Nombre).
Aviso AvisoPlacaMuda(links::TipoEnlace tipo, const std::string& enlace);
// A refresh in which `sinRespuesta` of the channels read got no whole answer while others did.
Aviso AvisoCanalesSinRespuesta(int sinRespuesta, const std::string& enlace);

// The start's one warning about channel limits of the settings file that were ignored, naming
// their keys.
Aviso AvisoLimitesIgnorados(const std::vector<std::string>& claves);
// The start's warning about a ToleranciaGrabacion of the settings file that cannot be used
// (`valor` as written): takes keep to 1 position unit.
Aviso AvisoToleranciaIgnorada(const std::string& valor);
// A pose refused because channel `indice` (0..27) asks for `posicion`, outside `canal`'s limits.
// The start's warning for the values of section Mando it ignores.
Aviso AvisoMandoIgnorado(const std::vector<std::string>& claves);
Aviso AvisoPoseFueraDeLimites(int indice, const links::Canal& canal, int posicion);

// The channels window refused the cell of `columna` in row `indice` (0..27) of `canal` for
// `motivo` (one of the kRechazo... texts): nothing was saved.
Aviso AvisoCeldaRechazada(int indice, const links::Canal& canal, ColumnaCanal columna,
                          const std::string& motivo);
// The channels window could not read `cuantos` PWM parameters (the board answered others), or
// send `cuantos` of those the user changed, over the link named `enlace`.
Aviso AvisoPwmSinLeer(int cuantos, const std::string& enlace);
Aviso AvisoPwmSinEnviar(int cuantos, const std::string& enlace);

// A step of a sequence past a channel's limits: `inicio` (what was refused, as
// kFallaAbrirSecuencia) and the facts: the step, the channel, the position and the limit.
Aviso AvisoPasoFueraDeLimites(const std::string& inicio, const poses::PasoFueraDeLimites& fuera);
// A playback stopped because the board failed: what failed, over the link named `enlace`.
Aviso AvisoSecuenciaInterrumpida(const links::FallaEnlace& falla, const std::string& enlace);

// Shows `aviso`, if any, through `mensajes`.
void Mostrar(anfitrion::Mensajes& mensajes, const std::optional<Aviso>& aviso);

// Texts of the link failures, as they stand.
inline constexpr const char* kNoSeDetectaUsb =
    "No se detecta la controladora... Revise la conexión USB";
inline constexpr const char* kErrorLeerPosicionesUsb = "Error... al leer las posiciones";

}  // namespace ktz::panel
