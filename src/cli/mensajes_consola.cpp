/*
 * Turns a failure of the link to the board into the tool's Spanish sentence and its JSON detail.
 * Que picks the sentence from the failure's kind. It adds the device in parentheses only when that
 * device is a node path, and the system's description only where the case uses one. A serial port
 * (a device starting "COM" that has a description) first gets a shorter form built on that
 * description. Detalle returns the sentence; DetalleJson builds the part for programs and adds
 * each optional field only when it is present.
 */
#include "cli/mensajes_consola.h"

namespace ktz::cli {

namespace {
using links::Motivo;

// System descriptions start with a capital; the tool's sentences go on in lower case after a
// colon.
std::string EnMinuscula(std::string texto) {
  // Lowers the first letter only when it is a capital followed by a character above 'Z' (a
  // lower-case letter, among others), so an acronym keeps its case: "Access denied" becomes
  // "access denied", while "COM3 busy" stays as it is because 'O' is not above 'Z'. A text of one
  // character is left alone.
  if (texto.size() > 1 && texto[0] >= 'A' && texto[0] <= 'Z' && texto[1] > 'Z') {
    texto[0] = static_cast<char>(texto[0] - 'A' + 'a');
  }
  return texto;
}

std::string Que(const links::FallaEnlace& f) {
  // The sentence names the link already; the device goes in where it says more (a USB node).
  const bool nodo =
      !f.dispositivo.empty() && f.dispositivo != "USB" && f.dispositivo.find("COM") != 0;
  const std::string en = nodo ? " (" + f.dispositivo + ")" : "";
  const std::string porque = f.descripcion.empty() ? "" : " (" + EnMinuscula(f.descripcion) + ")";
  // A serial port's device is "COMn", with the device it names when the settings name one. Its
  // description names the device (and who holds it) already: the advice follows it.
  const bool serie = f.dispositivo.find("COM") == 0 && !f.descripcion.empty();
  // Only NoEncontrada, NoEsSerie, SinPermiso and EnUso get the serial form; every other kind falls
  // through to the general switch below.
  if (serie) {
    const std::string dicho = EnMinuscula(f.descripcion);
    switch (f.motivo) {
      case Motivo::NoEncontrada:
      case Motivo::NoEsSerie:
        return dicho + "; revise el puerto elegido";
      case Motivo::SinPermiso:
        return dicho +
               "; este usuario no puede abrir el puerto: añádalo al grupo del dispositivo "
               "(dialout o uucp) y vuelva a iniciar la sesión";
      case Motivo::EnUso:
        return dicho + "; ciérrelo y vuelva a intentarlo";
      default:
        break;
    }
  }
  switch (f.motivo) {
    case Motivo::NoEncontrada:
      // An empty device or "USB" means the USB search found nothing; any other device is a named
      // port or node that does not exist.
      return f.dispositivo == "USB" || f.dispositivo.empty()
                 ? "no se detecta la controladora por USB (1562:2312); revise el cable y que "
                   "esté encendida"
                 : "no existe el dispositivo" + porque + "; revise el puerto elegido";
    case Motivo::SinPermiso:
      return "la controladora está conectada" + en +
             ", pero este usuario no tiene permiso para abrirla; instale la regla udev "
             "69-ktz-servo28.rules en /etc/udev/rules.d y vuelva a conectarla";
    case Motivo::EnUso:
      return "otro programa está usando la controladora" + en + "; ciérrelo y vuelva a intentarlo";
    case Motivo::SinRespuesta:
      return "la controladora no respondió a tiempo; revise que esté encendida, el cable y la "
             "velocidad";
    case Motivo::RespuestaIncompleta:
      return "la respuesta de la controladora llegó incompleta; revise la velocidad y el cable";
    case Motivo::Perdida:
      return "se perdió la conexión con la controladora" + porque +
             "; revise el cable y vuelva a intentarlo";
    case Motivo::NoConstruible:
      return "la orden no se puede enviar" + porque;
    case Motivo::NoDisponible:
      return "esa orden solo va por USB; use --usb";
    case Motivo::NoAbierta:
      return "la conexión no está abierta";
    case Motivo::Ocupada:
      return "la controladora está atendiendo otra orden";
    case Motivo::Configuracion:
      return "la configuración no indica un puerto o velocidad válidos" + porque;
    case Motivo::NoEsSerie:
      return "el dispositivo no es un puerto serie" + porque + "; revise el puerto elegido";
    // Sistema leaves the switch and ends below: the lowered description, or a generic sentence
    // when the description is empty.
    case Motivo::Sistema:
      break;
  }
  return f.descripcion.empty() ? std::string("falló el sistema") : EnMinuscula(f.descripcion);
}
}  // namespace

std::string Detalle(const links::FallaEnlace& falla) {
  return Que(falla);
}

api::Json DetalleJson(const links::FallaEnlace& falla) {
  // motivo is always present. dispositivo is added only when it is non-empty, and poseedor only
  // for a positive process id, so a holder with pid 0 is left out.
  api::Json detalle = {{"motivo", api::NombreMotivo(falla.motivo)}};
  if (!falla.dispositivo.empty()) detalle["dispositivo"] = falla.dispositivo;
  if (falla.poseedor.pid > 0) detalle["poseedor"] = api::PoseedorJson(falla.poseedor);
  return detalle;
}

}  // namespace ktz::cli
