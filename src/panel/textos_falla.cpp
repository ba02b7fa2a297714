/*
 * Turns board failures and settings problems into the message boxes (Aviso) that the windows show.
 * AvisoDeFalla picks the serial or the USB wording by link kind. Each wording chooses, per
 * operation and failure reason, either a box or nothing where the window stays quiet. TextoDeFalla
 * reuses that box's text as a request's answer and falls back to a generic sentence when there is
 * no box. Every other builder assembles one warning from counts, keys, channels or steps, always
 * with the error title and the warning icon. Mostrar shows an optional box only when there is one.
 */
#include "panel/textos_falla.h"

#include <algorithm>

#include "panel/textos.h"

namespace ktz::panel {

namespace {
using anfitrion::Icono;
using anfitrion::kTituloError;
using links::Motivo;

// A reply that never came and a reply that came short are treated alike as a time-out.
bool EsTimeOut(const links::FallaEnlace& falla) {
  return falla.motivo == Motivo::SinRespuesta || falla.motivo == Motivo::RespuestaIncompleta;
}

// Nothing was tried: the window says nothing of it.
bool NadaIntentado(const links::FallaEnlace& falla) {
  return falla.motivo == Motivo::NoAbierta || falla.motivo == Motivo::Ocupada;
}

// The failure's own description comes first and the fixed suffix follows, so the box names both
// why and what failed.
Aviso Compuesto(const links::FallaEnlace& falla, const char* sufijo, std::string titulo,
                Icono icono) {
  std::string texto = falla.descripcion;
  texto.append(sufijo);
  return Aviso{std::move(texto), std::move(titulo), icono};
}

// Abrir is checked before NadaIntentado, so opening always gets a box. After that, a port not open
// or busy stays silent, and so does a timed-out position read. Time-outs of the start command and
// of the speed get their own fixed sentence without the description.
std::optional<Aviso> Serie(Operacion operacion, const links::FallaEnlace& falla) {
  const auto error = [&](const char* sufijo) {
    return Compuesto(falla, sufijo, kTituloError, Icono::Informacion);
  };
  const auto timeOut = [](const char* texto) {
    return Aviso{texto, kTituloError, Icono::Informacion};
  };
  if (operacion == Operacion::Abrir) return error("... Abrir puerto");
  if (NadaIntentado(falla)) return std::nullopt;
  switch (operacion) {
    case Operacion::LeerPosicion:
      if (EsTimeOut(falla)) return std::nullopt;
      return error("... Leer posicion");
    case Operacion::EnviarPosicionServo:
      return error("... Enviar posicion Servo");
    case Operacion::EnviarPosicion:
      return error("... Enviar posicion");
    case Operacion::EnviarComandoInicio:
      if (EsTimeOut(falla)) return timeOut("Error de Time Out en el comando de inicio");
      return error("... Enviar comando de inicio");
    case Operacion::EnviarVelocidad:
      if (EsTimeOut(falla))
        return timeOut("Error de Time Out enviando la velocidad al puerto serie");
      return error("... Enviando velocidad de inicio");
    // Abrir already returned above; it is listed here so the switch names every operation.
    case Operacion::Abrir:
    // The serial link does not carry the PWM commands; the channels window never asks it to.
    case Operacion::LeerInicioPWM:
    case Operacion::LeerAnchoPWM:
    case Operacion::EnviarInicioPWM:
    case Operacion::EnviarAnchoPWM:
    case Operacion::LeerID:
      break;
  }
  return std::nullopt;
}

// When opening, three cases get critical boxes: missing permission (naming the device), a device
// held by another program, and any other reason, which reads as not detected. For every other
// operation, only a NoConstruible failure gets a box.
std::optional<Aviso> Usb(Operacion operacion, const links::FallaEnlace& falla) {
  if (operacion == Operacion::Abrir) {
    switch (falla.motivo) {
      case Motivo::SinPermiso:
        return Aviso{"La controladora está conectada (" + falla.dispositivo +
                         "), pero este usuario no tiene permiso para abrirla... Instale la regla "
                         "udev 69-ktz-servo28.rules en /etc/udev/rules.d, desconecte y vuelva a "
                         "conectar la controladora",
                     kTituloError, Icono::Critico};
      case Motivo::EnUso:
        return Aviso{
            "La controladora está conectada, pero la está usando otro programa... "
            "Cierre ese programa y vuelva a intentarlo",
            kTituloError, Icono::Critico};
      default:
        return Aviso{kNoSeDetectaUsb, kTituloError, Icono::Critico};
    }
  }
  // Only a command that could not be built has a box over USB: refused writes search again
  // silently, and failed reads are summed up by the refresh.
  if (falla.motivo != Motivo::NoConstruible) return std::nullopt;
  switch (operacion) {
    case Operacion::LeerPosicion:
      return Aviso{kErrorLeerPosicionesUsb, kTituloError, Icono::Advertencia};
    case Operacion::EnviarPosicionServo:
      // These texts carry no description, an empty title (which per Aviso means the application's)
      // and no icon.
      return Aviso{"Error en la funcion EnviarPosiciónServo...", "", Icono::Ninguno};
    case Operacion::EnviarComandoInicio:
      return Aviso{"Error en el sub EnviarComandoInicio...", "", Icono::Ninguno};
    case Operacion::EnviarVelocidad:
      return Compuesto(falla, "... Enviar velocidad RS232", "", Icono::Ninguno);
    case Operacion::LeerInicioPWM:
      return Compuesto(falla, "... Leyendo el parametro de inicio  del PWM", "", Icono::Ninguno);
    case Operacion::LeerAnchoPWM:
      return Compuesto(falla, "...Leyendo el parametro de Ancho del PWM", "", Icono::Ninguno);
    case Operacion::EnviarInicioPWM:
      return Compuesto(falla, "... Enviando el parametro de Inicio  del PWM", "", Icono::Ninguno);
    case Operacion::EnviarAnchoPWM:
      return Compuesto(falla, "... Enviando el parametro de Ancho del PWM", "", Icono::Ninguno);
    case Operacion::EnviarPosicion:  // "T" has no message of its own
    case Operacion::LeerID:          // nor the identification, which only a request reads
    case Operacion::Abrir:
      break;
  }
  return std::nullopt;
}
}  // namespace

// Example: a failure without a box, description "sin respuesta" and que "enviar la posición" gives
// "la placa falló al enviar la posición: sin respuesta". An empty description drops the colon and
// everything after it.
std::string TextoDeFalla(const FallaDeOperacion& f, const std::string& que) {
  if (const auto aviso = AvisoDeFalla(f.tipo, f.operacion, f.falla)) return aviso->texto;
  return f.falla.descripcion.empty() ? "la placa falló al " + que
                                     : "la placa falló al " + que + ": " + f.falla.descripcion;
}

std::optional<Aviso> AvisoDeFalla(links::TipoEnlace tipo, Operacion operacion,
                                  const links::FallaEnlace& falla) {
  // Any kind other than Serie takes the USB wording.
  return tipo == links::TipoEnlace::Serie ? Serie(operacion, falla) : Usb(operacion, falla);
}

Aviso AvisoPlacaMuda(links::TipoEnlace tipo, const std::string& enlace) {
  std::string texto = "La controladora no responde (";
  texto.append(enlace);
  // Only the serial text also asks the user to check the port and the speed.
  texto.append(tipo == links::TipoEnlace::Serie
                   ? ")... Revise que esté encendida, que el cable vaya a ese puerto y que la "
                     "velocidad sea la de la controladora"
                   : ")... Revise que esté encendida y conectada");
  return Aviso{std::move(texto), anfitrion::kTituloError, Icono::Advertencia};
}

Aviso AvisoCanalesSinRespuesta(int sinRespuesta, const std::string& enlace) {
  std::string texto = std::to_string(sinRespuesta);
  // One channel gives "1 canal no respondió (...", and three give "3 canales no respondieron
  // (...".
  texto.append(sinRespuesta == 1 ? " canal no respondió (" : " canales no respondieron (");
  texto.append(enlace);
  texto.append(")... Sus deslizadores conservan el valor anterior");
  return Aviso{std::move(texto), anfitrion::kTituloError, Icono::Advertencia};
}

Aviso AvisoLimitesIgnorados(const std::vector<std::string>& claves) {
  std::string texto = "Conf.ini, sección Canales: se ignora";
  // The appended "n" turns the verb plural: one key reads "se ignora X", several read "se ignoran
  // X, Y y Z".
  texto.append(claves.size() == 1 ? " " : "n ");
  for (std::size_t i = 0; i < claves.size(); ++i) {
    // Commas go between keys and " y " goes before the last one: keys A, B, C become "A, B y C".
    if (i > 0) texto.append(i + 1 == claves.size() ? " y " : ", ");
    texto.append(claves[i]);
  }
  // Keys for which links::EsClaveDeMarcha holds take the speed and acceleration sentence. Any
  // other key counts as a travel limit and takes the limits sentence. A mixed list gets both
  // sentences, joined by ". ".
  const auto marcha = std::count_if(claves.begin(), claves.end(), links::EsClaveDeMarcha);
  const bool deRecorrido = marcha < static_cast<std::ptrdiff_t>(claves.size());
  texto.append("... ");
  if (deRecorrido) {
    texto.append(
        "Los límites van de 1 a 255, el mínimo no mayor que el máximo; esos canales conservan el "
        "recorrido completo");
  }
  if (deRecorrido && marcha > 0) texto.append(". ");
  if (marcha > 0) {
    texto.append("La velocidad va de 1 a " + std::to_string(links::kVelocidadMaxima) +
                 " y la aceleración de 1 a " + std::to_string(links::kAceleracionMaxima) +
                 "; sin ellas el canal se mueve sin ese límite");
  }
  return Aviso{std::move(texto), anfitrion::kTituloError, Icono::Advertencia};
}

Aviso AvisoMandoIgnorado(const std::vector<std::string>& claves) {
  // The list follows the same form as in AvisoLimitesIgnorados, and the expected mapping format
  // comes after it.
  std::string texto = kMandoIgnorado;
  texto.append(claves.size() == 1 ? " " : "n ");
  for (std::size_t i = 0; i < claves.size(); ++i) {
    if (i > 0) texto.append(i + 1 == claves.size() ? " y " : ", ");
    texto.append(claves[i]);
  }
  texto.append(kMandoFormato);
  return Aviso{std::move(texto), anfitrion::kTituloError, Icono::Advertencia};
}

Aviso AvisoToleranciaIgnorada(const std::string& valor) {
  std::string texto = "Conf.ini, sección Settings: se ignora ";
  // The key is quoted with the value exactly as written in the file.
  texto.append(kClaveToleranciaGrabacion).append("=").append(valor);
  texto.append("... La tolerancia de grabación es un número entero de 0 a ");
  texto.append(std::to_string(kToleranciaGrabacionMaxima));
  texto.append("; se usa ").append(std::to_string(kToleranciaGrabacion));
  return Aviso{std::move(texto), anfitrion::kTituloError, Icono::Advertencia};
}

Aviso AvisoPoseFueraDeLimites(int indice, const links::Canal& canal, int posicion) {
  std::string texto = kFallaCargarPose;
  // indice counts from 0, while the text counts channels from 1.
  texto.append("el canal " + std::to_string(indice + 1));
  if (!canal.nombre.empty()) texto.append(" (" + canal.nombre + ")");
  texto.append(" pide " + std::to_string(posicion));
  // The minimum is named only when the position is below it; any other refused position is
  // reported against the maximum.
  texto.append(posicion < canal.minimo ? " y su mínimo es " + std::to_string(canal.minimo)
                                       : " y su máximo es " + std::to_string(canal.maximo));
  texto.append("... No se envió nada");
  return Aviso{std::move(texto), anfitrion::kTituloError, Icono::Advertencia};
}

Aviso AvisoCeldaRechazada(int indice, const links::Canal& canal, ColumnaCanal columna,
                          const std::string& motivo) {
  // Example: row 4 named "codo", column Mínimo, motivo kRechazoLimite gives "Canal 5 (codo),
  // Mínimo: escriba un número entero de 1 a 255... No se guardó nada".
  std::string texto = "Canal " + std::to_string(indice + 1);
  if (!canal.nombre.empty()) texto.append(" (" + canal.nombre + ")");
  switch (columna) {
    case ColumnaCanal::Nombre:
      texto.append(", Nombre: ");
      break;
    case ColumnaCanal::Minimo:
      texto.append(", Mínimo: ");
      break;
    case ColumnaCanal::Maximo:
      texto.append(", Máximo: ");
      break;
    case ColumnaCanal::InicioPwm:
      texto.append(", Inicio PWM: ");
      break;
    case ColumnaCanal::AnchoPwm:
      texto.append(", Ancho PWM: ");
      break;
    case ColumnaCanal::Velocidad:
      texto.append(", Velocidad: ");
      break;
    case ColumnaCanal::Aceleracion:
      texto.append(", Aceleración: ");
      break;
  }
  texto.append(motivo);
  texto.append(kNadaGuardado);
  return Aviso{std::move(texto), anfitrion::kTituloError, Icono::Advertencia};
}

Aviso AvisoPwmSinLeer(int cuantos, const std::string& enlace) {
  std::string texto = std::to_string(cuantos);
  // The singular or plural wording follows the count, as in AvisoCanalesSinRespuesta.
  texto.append(cuantos == 1 ? " parámetro PWM no se pudo leer ("
                            : " parámetros PWM no se pudieron leer (");
  texto.append(enlace);
  texto.append(")... Sus celdas quedan vacías y no se escribirán");
  return Aviso{std::move(texto), anfitrion::kTituloError, Icono::Advertencia};
}

Aviso AvisoPwmSinEnviar(int cuantos, const std::string& enlace) {
  std::string texto = std::to_string(cuantos);
  texto.append(cuantos == 1 ? " parámetro PWM no llegó a la controladora ("
                            : " parámetros PWM no llegaron a la controladora (");
  texto.append(enlace);
  texto.append(")... Conserva los valores anteriores; los canales se guardaron");
  return Aviso{std::move(texto), anfitrion::kTituloError, Icono::Advertencia};
}

// A nullopt, such as one of the quiet cases of AvisoDeFalla, shows nothing.
void Mostrar(anfitrion::Mensajes& mensajes, const std::optional<Aviso>& aviso) {
  if (aviso) mensajes.Mostrar(aviso->texto, aviso->titulo, aviso->icono);
}

Aviso AvisoPasoFueraDeLimites(const std::string& inicio, const poses::PasoFueraDeLimites& fuera) {
  std::string texto = inicio;
  // Step and channel numbers are printed exactly as PasoFueraDeLimites holds them; nothing is
  // added here.
  texto.append("el paso " + std::to_string(fuera.paso));
  if (!fuera.nombre.empty()) texto.append(" (" + fuera.nombre + ")");
  texto.append(" pide " + std::to_string(fuera.fuera.posicion) + " en el canal " +
               std::to_string(fuera.fuera.canal));
  if (!fuera.fuera.nombre.empty()) texto.append(" (" + fuera.fuera.nombre + ")");
  // Limite::Minimo names the minimum; any other limit is named as the maximum.
  texto.append(fuera.fuera.limite == links::Limite::Minimo ? ", cuyo mínimo es "
                                                           : ", cuyo máximo es ");
  texto.append(std::to_string(fuera.fuera.valor) + "... No se envió nada");
  return Aviso{std::move(texto), anfitrion::kTituloError, Icono::Advertencia};
}

Aviso AvisoSecuenciaInterrumpida(const links::FallaEnlace& falla, const std::string& enlace) {
  std::string texto = kSecuenciaInterrumpida;
  texto.append(" (" + enlace + "): ");
  // The link's own description wins; a sentence is chosen from the reason only when the
  // description is empty.
  if (!falla.descripcion.empty()) {
    texto.append(falla.descripcion);
  } else {
    switch (falla.motivo) {
      case Motivo::NoAbierta:
        texto.append("la conexión con la controladora no está abierta");
        break;
      case Motivo::Perdida:
        texto.append("se perdió la controladora");
        break;
      case Motivo::Ocupada:
        texto.append("la conexión estaba ocupada con otra orden");
        break;
      default:
        texto.append("no se pudo enviar la posición");
        break;
    }
  }
  texto.append("... Los servos quedan donde los dejó el último mensaje");
  return Aviso{std::move(texto), anfitrion::kTituloError, Icono::Advertencia};
}

}  // namespace ktz::panel
