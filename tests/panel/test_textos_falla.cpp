// Every box a failure of the board brings, in the words each link has always used.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "panel/textos_falla.h"

using ktz::anfitrion::Icono;
using ktz::links::FallaEnlace;
using ktz::links::Motivo;
using ktz::links::TipoEnlace;
using ktz::panel::Aviso;
using ktz::panel::AvisoDeFalla;
using ktz::panel::Operacion;

namespace {

// One row of the table: the link, the operation that failed and the reason, with the box expected
// for them. `nombre` becomes the generated test's name through the naming lambda at the end of the
// instantiation, so each must be unique and made only of letters, digits and underscores, as
// googletest requires.
struct CasoTexto {
  const char* nombre;
  TipoEnlace tipo;
  Operacion operacion;
  Motivo motivo;
  // Nothing: the window stays quiet.
  std::optional<std::string> texto;
  // Compared only when a box is expected; the silent rows never reach this check.
  std::string titulo;
  Icono icono;
};

// Holds no state of its own. Every row of the table runs the single parameterized test below.
class TextoDeFalla : public testing::TestWithParam<CasoTexto> {};

// Builds one failure from the row's reason, asks for its box, and checks first whether a box
// exists at all. Text, title and icon are compared only when both sides have one.
TEST_P(TextoDeFalla, TextTitleAndIcon) {
  const auto& c = GetParam();
  // The second field is the system's description and the third the port's text. Serial rows expect
  // the description as their prefix, for example "Input/output error... Abrir puerto". The USB
  // permission row expects the port's text inside its parentheses.
  const FallaEnlace falla{c.motivo, "Input/output error", "COM1 (/dev/ttyS0)"};
  const auto aviso = AvisoDeFalla(c.tipo, c.operacion, falla);
  // ASSERT rather than EXPECT: when presence differs, the test stops here, before `*c.texto` or
  // `aviso->` could be read on an empty optional.
  ASSERT_EQ(aviso.has_value(), c.texto.has_value());
  // A silent row ends here, so its title and icon are never checked.
  if (!aviso) return;
  EXPECT_EQ(aviso->texto, *c.texto);
  EXPECT_EQ(aviso->titulo, c.titulo);
  EXPECT_EQ(aviso->icono, c.icono);
}

// Short aliases keep each row of the table on few lines.
constexpr auto S = TipoEnlace::Serie;
constexpr auto U = TipoEnlace::Usb;
const char* const E = "Error";
// Must equal the description passed in `falla`, so that `D + "... Enviar posicion"` spells exactly
// the text the serial link builds from it.
const std::string D = "Input/output error";

// The same failure gives different boxes by link and reason. A serial time-out on a read is
// silent, but on the start command it has its own text. USB commands show a box only when the
// reason is NoConstruible.
INSTANTIATE_TEST_SUITE_P(
    Textos, TextoDeFalla,
    testing::Values(
        // The serial link: the system's description and a suffix, or a time-out text.
        CasoTexto{"SerieAbrir", S, Operacion::Abrir, Motivo::Sistema, D + "... Abrir puerto", E,
                  Icono::Informacion},
        CasoTexto{"SerieLeer", S, Operacion::LeerPosicion, Motivo::Perdida, D + "... Leer posicion",
                  E, Icono::Informacion},
        CasoTexto{"SerieLeerTimeOut", S, Operacion::LeerPosicion, Motivo::SinRespuesta,
                  std::nullopt, "", Icono::Ninguno},
        CasoTexto{"SerieLeerIncompleta", S, Operacion::LeerPosicion, Motivo::RespuestaIncompleta,
                  std::nullopt, "", Icono::Ninguno},
        CasoTexto{"SerieServo", S, Operacion::EnviarPosicionServo, Motivo::Sistema,
                  D + "... Enviar posicion Servo", E, Icono::Informacion},
        CasoTexto{"SerieServoNoConstruible", S, Operacion::EnviarPosicionServo,
                  Motivo::NoConstruible, D + "... Enviar posicion Servo", E, Icono::Informacion},
        CasoTexto{"SerieTodos", S, Operacion::EnviarPosicion, Motivo::Perdida,
                  D + "... Enviar posicion", E, Icono::Informacion},
        CasoTexto{"SerieInicioTimeOut", S, Operacion::EnviarComandoInicio, Motivo::SinRespuesta,
                  "Error de Time Out en el comando de inicio", E, Icono::Informacion},
        CasoTexto{"SerieInicioIncompleta", S, Operacion::EnviarComandoInicio,
                  Motivo::RespuestaIncompleta, "Error de Time Out en el comando de inicio", E,
                  Icono::Informacion},
        CasoTexto{"SerieInicio", S, Operacion::EnviarComandoInicio, Motivo::Sistema,
                  D + "... Enviar comando de inicio", E, Icono::Informacion},
        CasoTexto{"SerieVelocidadTimeOut", S, Operacion::EnviarVelocidad, Motivo::SinRespuesta,
                  "Error de Time Out enviando la velocidad al puerto serie", E, Icono::Informacion},
        CasoTexto{"SerieVelocidad", S, Operacion::EnviarVelocidad, Motivo::Sistema,
                  D + "... Enviando velocidad de inicio", E, Icono::Informacion},
        // A port not open, an exchange refused: nothing was tried, nothing is said.
        CasoTexto{"SerieNoAbierta", S, Operacion::EnviarPosicionServo, Motivo::NoAbierta,
                  std::nullopt, "", Icono::Ninguno},
        CasoTexto{"SerieOcupada", S, Operacion::EnviarComandoInicio, Motivo::Ocupada, std::nullopt,
                  "", Icono::Ninguno},
        // USB: a board absent, present but not permitted, or held by another program.
        CasoTexto{"UsbNoEncontrada", U, Operacion::Abrir, Motivo::NoEncontrada,
                  "No se detecta la controladora... Revise la conexión USB", E, Icono::Critico},
        CasoTexto{"UsbSinPermiso", U, Operacion::Abrir, Motivo::SinPermiso,
                  "La controladora está conectada (COM1 (/dev/ttyS0)), pero este usuario no tiene "
                  "permiso para abrirla... Instale la regla udev 69-ktz-servo28.rules en "
                  "/etc/udev/rules.d, desconecte y vuelva a conectar la controladora",
                  E, Icono::Critico},
        CasoTexto{"UsbEnUso", U, Operacion::Abrir, Motivo::EnUso,
                  "La controladora está conectada, pero la está usando otro programa... Cierre "
                  "ese programa y vuelva a intentarlo",
                  E, Icono::Critico},
        // USB commands: only one that cannot be built has a box.
        CasoTexto{"UsbLeer", U, Operacion::LeerPosicion, Motivo::NoConstruible,
                  "Error... al leer las posiciones", E, Icono::Advertencia},
        CasoTexto{"UsbLeerSinRespuesta", U, Operacion::LeerPosicion, Motivo::SinRespuesta,
                  std::nullopt, "", Icono::Ninguno},
        CasoTexto{"UsbServo", U, Operacion::EnviarPosicionServo, Motivo::NoConstruible,
                  "Error en la funcion EnviarPosiciónServo...", "", Icono::Ninguno},
        CasoTexto{"UsbServoRechazado", U, Operacion::EnviarPosicionServo, Motivo::Perdida,
                  std::nullopt, "", Icono::Ninguno},
        CasoTexto{"UsbTodos", U, Operacion::EnviarPosicion, Motivo::NoConstruible, std::nullopt, "",
                  Icono::Ninguno},
        CasoTexto{"UsbInicio", U, Operacion::EnviarComandoInicio, Motivo::NoConstruible,
                  "Error en el sub EnviarComandoInicio...", "", Icono::Ninguno},
        CasoTexto{"UsbVelocidad", U, Operacion::EnviarVelocidad, Motivo::NoConstruible,
                  D + "... Enviar velocidad RS232", "", Icono::Ninguno},
        CasoTexto{"UsbVelocidadRechazada", U, Operacion::EnviarVelocidad, Motivo::NoAbierta,
                  std::nullopt, "", Icono::Ninguno},
        // The PWM parameters, in their own words (with their doubled blanks).
        CasoTexto{"UsbLeerInicioPwm", U, Operacion::LeerInicioPWM, Motivo::NoConstruible,
                  D + "... Leyendo el parametro de inicio  del PWM", "", Icono::Ninguno},
        CasoTexto{"UsbLeerAnchoPwm", U, Operacion::LeerAnchoPWM, Motivo::NoConstruible,
                  D + "...Leyendo el parametro de Ancho del PWM", "", Icono::Ninguno},
        CasoTexto{"UsbEnviarInicioPwm", U, Operacion::EnviarInicioPWM, Motivo::NoConstruible,
                  D + "... Enviando el parametro de Inicio  del PWM", "", Icono::Ninguno},
        CasoTexto{"UsbEnviarAnchoPwm", U, Operacion::EnviarAnchoPWM, Motivo::NoConstruible,
                  D + "... Enviando el parametro de Ancho del PWM", "", Icono::Ninguno},
        CasoTexto{"UsbLeerPwmSinRespuesta", U, Operacion::LeerAnchoPWM, Motivo::SinRespuesta,
                  std::nullopt, "", Icono::Ninguno},
        CasoTexto{"UsbEnviarPwmRechazado", U, Operacion::EnviarInicioPWM, Motivo::Perdida,
                  std::nullopt, "", Icono::Ninguno},
        CasoTexto{"SeriePwm", S, Operacion::EnviarAnchoPWM, Motivo::NoDisponible, std::nullopt, "",
                  Icono::Ninguno}),
    [](const auto& info) { return std::string(info.param.nombre); });

// The link's description is put in parentheses, and the advice depends on the link. Serial names
// the cable, the port and the speed; USB asks only that the board be on and connected.
TEST(TextoDeRefresco, ASilentBoardAndChannelsWithoutAnswerNameTheLink) {
  const Aviso serie = ktz::panel::AvisoPlacaMuda(S, "COM3 (/dev/ttyUSB0) a 9600 baudios");
  EXPECT_EQ(serie.texto,
            "La controladora no responde (COM3 (/dev/ttyUSB0) a 9600 baudios)... Revise que esté "
            "encendida, que el cable vaya a ese puerto y que la velocidad sea la de la "
            "controladora");
  EXPECT_EQ(serie.titulo, "Error");
  EXPECT_EQ(serie.icono, Icono::Advertencia);
  // The description is passed through as given, here just "USB".
  EXPECT_EQ(ktz::panel::AvisoPlacaMuda(U, "USB").texto,
            "La controladora no responde (USB)... Revise que esté encendida y conectada");
  // The count picks the grammar: 1 gives "canal no respondió", while 5 gives "canales no
  // respondieron".
  EXPECT_EQ(ktz::panel::AvisoCanalesSinRespuesta(1, "USB").texto,
            "1 canal no respondió (USB)... Sus deslizadores conservan el valor anterior");
  EXPECT_EQ(ktz::panel::AvisoCanalesSinRespuesta(5, "USB").texto,
            "5 canales no respondieron (USB)... Sus deslizadores conservan el valor anterior");
}

// The channel is given as a zero-based index and shown one higher: 4 becomes "Canal 5" and 27
// becomes "Canal 28". The column appears by its label, and the reason is put before "... No se
// guardó nada".
TEST(TextoDeCanales, RefusalsNameChannelAndColumnAndPwmFailuresAreCounted) {
  ktz::links::Canal codo;
  codo.nombre = "codo";
  const Aviso rechazo =
      ktz::panel::AvisoCeldaRechazada(4, codo, ktz::panel::ColumnaCanal::AnchoPwm, "motivo");
  // A channel with a name shows it in parentheses after the number.
  EXPECT_EQ(rechazo.texto, "Canal 5 (codo), Ancho PWM: motivo... No se guardó nada");
  EXPECT_EQ(rechazo.titulo, "Error");
  EXPECT_EQ(rechazo.icono, Icono::Advertencia);
  // A default channel has no name, so the text goes straight from "Canal 28" to the comma, with no
  // empty parentheses.
  EXPECT_EQ(ktz::panel::AvisoCeldaRechazada(27, {}, ktz::panel::ColumnaCanal::Maximo, "x").texto,
            "Canal 28, Máximo: x... No se guardó nada");
  // PWM counts are pluralized in the same way: 1 gives "parámetro", 2 gives "parámetros". Each
  // message ends by saying what happens to the cells or values affected.
  EXPECT_EQ(ktz::panel::AvisoPwmSinLeer(1, "USB").texto,
            "1 parámetro PWM no se pudo leer (USB)... Sus celdas quedan vacías y no se escribirán");
  EXPECT_EQ(ktz::panel::AvisoPwmSinEnviar(2, "USB").texto,
            "2 parámetros PWM no llegaron a la controladora (USB)... Conserva los valores "
            "anteriores; los canales se guardaron");
}

}  // namespace
