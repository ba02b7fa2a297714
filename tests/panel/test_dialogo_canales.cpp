// The channels window's behaviour on the recorded views, against the virtual controller: what it
// shows, what it refuses, what it writes to the settings and the board, and what it changes in the
// main window.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "banco_panel.h"
#include "panel/textos.h"
#include "settings/perfil.h"
#include "settings/variables.h"

using ktz::panel::Celda;
using ktz::panel::ColumnaCanal;
using ktz::pruebas::BancoPanel;
using ktz::pruebas::PosicionesDistintas;
using ktz::sim::Enlace;
using Bytes = std::vector<std::uint8_t>;

namespace {

// Short names for the ColumnaCanal columns, used as the second half of each Celda and as the
// column argument of Texto and Habilitada in the tests below.
constexpr auto kNombre = ColumnaCanal::Nombre;
constexpr auto kMinimo = ColumnaCanal::Minimo;
constexpr auto kMaximo = ColumnaCanal::Maximo;
constexpr auto kInicio = ColumnaCanal::InicioPwm;
constexpr auto kAncho = ColumnaCanal::AnchoPwm;
constexpr auto kVelocidad = ColumnaCanal::Velocidad;
constexpr auto kAceleracion = ColumnaCanal::Aceleracion;

// Channel 5 (index 4) is the elbow, 60..120.
constexpr const char* kCodo = "[Canales]\nNombre5=codo\nMinimo5=60\nMaximo5=120\n";

// Builds a settings file: Modo=1 in section Settings for USB and Modo=0 for any other link,
// followed by `canales` as given. Passing "" leaves the file with no Canales section at all, which
// several cases rely on.
std::string Conf(Enlace enlace, const std::string& canales = kCodo) {
  return std::string(enlace == Enlace::Usb ? "[Settings]\nModo=1\n" : "[Settings]\nModo=0\n") +
         canales;
}

// The board's PWM parameters: start 20 + channel, width 100 + channel.
int InicioDe(int canal) {
  // For channel index 3 this gives start 23 and width 103. Over the 28 channels the values stay at
  // or below 47 and 127, so the uint8_t casts in Abrir keep them whole.
  return 20 + canal;
}
int AnchoDe(int canal) {
  return 100 + canal;
}

// The panel loaded with the controller reporting 40 + channel, then its channels window opened.
class Banco : public BancoPanel {
 public:
  // The order matters. The board is given its PWM values and the positions are set before Cargar.
  // The file and the message count are then taken after loading but before the window opens, so
  // confAntes is the loaded file and Nuevos sees only what the window itself sends.
  void Abrir(const std::string& conf) {
    EscribirConf(conf);
    // Sends an O and an N command per channel to the simulated board over USB, so that each
    // channel holds InicioDe and AnchoDe when the window reads them back.
    for (int i = 0; i < ktz::sim::kCanales; ++i) {
      const auto canal = static_cast<std::uint8_t>(i);
      placa.AtenderUsb(Bytes{'O', canal, static_cast<std::uint8_t>(InicioDe(i))}, 65);
      placa.AtenderUsb(Bytes{'N', canal, static_cast<std::uint8_t>(AnchoDe(i))}, 65);
    }
    // Channel index i stands at 40 + i, so the elbow (index 4) is at 44, below its minimum of 60,
    // and the last channel is at 67.
    FijarPosiciones(PosicionesDistintas(40));
    Cargar();
    confAntes = LeerConf();
    inicio = CantidadRecibidos();
    Panel().AbrirCanales();
  }
  // Dereferences the recorded channels view without a check, so call it only once the window has
  // been opened.
  ktz::dobles::VistaCanalesGrabada& V() { return *vista.canales; }
  // Counts from `inicio`, so the window's own reads at opening are part of what it returns.
  std::vector<Bytes> Nuevos(Enlace enlace) const { return Recibidos(enlace, inicio); }
  // The value of `clave` in section "Canales" of the file, "<none>" when it is not there.
  std::string Canales(const std::string& clave) const {
    // Reads the key straight from the file on disk rather than from the panel, so the assertions
    // see what was actually written.
    return ktz::settings::LeerPerfil(
        (carpeta.Ruta() / ktz::settings::kArchivoConfiguracion).string(), "Canales", clave,
        "<none>", 255);
  }
  // Every key of section "Canales" present in the file, with its value.
  std::map<std::string, std::string> ClavesCanales() const {
    // Only the five limit and name keys of channels 1..28 are looked for, so PWM values never
    // appear here. A key present with an empty value is kept, which is how a lifted speed shows up
    // as "".
    std::map<std::string, std::string> claves;
    for (int i = 1; i <= 28; ++i) {
      for (const char* base : {"Nombre", "Minimo", "Maximo", "Velocidad", "Aceleracion"}) {
        const std::string clave = base + std::to_string(i);
        if (const auto valor = Canales(clave); valor != "<none>") claves[clave] = valor;
      }
    }
    return claves;
  }

  // The file as it stood just before the window opened; refusal and cancel cases compare it byte
  // for byte.
  std::string confAntes;
  // How many messages the board had received when the window was opened.
  std::size_t inicio = 0;
};

// The reads expected from the window over USB: a Q then an R for each channel in channel order, 56
// messages in all.
std::vector<Bytes> LecturasPwm() {
  std::vector<Bytes> lecturas;
  for (std::uint8_t i = 0; i < 28; ++i) {
    lecturas.push_back({'Q', i});
    lecturas.push_back({'R', i});
  }
  return lecturas;
}

TEST(CanalesVentana, OverUsbTheRowsShowTheSettingsInForceThePositionsAndThePwmTheBoardHolds) {
  Banco b;
  b.Abrir(Conf(Enlace::Usb));
  ASSERT_TRUE(b.vista.canales);
  auto& v = b.V();
  EXPECT_EQ(v.Texto(4, kNombre), "codo");
  EXPECT_EQ(v.Texto(4, kMinimo), "60");
  EXPECT_EQ(v.Texto(4, kMaximo), "120");
  // Channel 1 has no keys in the file, so it shows an empty name and the full range 1..255.
  EXPECT_EQ(v.Texto(0, kNombre), "");
  EXPECT_EQ(v.Texto(0, kMinimo), "1");
  EXPECT_EQ(v.Texto(0, kMaximo), "255");
  // The elbow's servo stands at 44, below its minimum: the row says where it stands.
  EXPECT_EQ(v.filas[4].posicion, "44");
  // The last channel, index 27, stands at 40 + 27.
  EXPECT_EQ(v.filas[27].posicion, "67");
  EXPECT_TRUE(v.pwmHabilitadas);
  for (int i = 0; i < 28; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(v.Texto(i, kInicio), std::to_string(InicioDe(i)));
    EXPECT_EQ(v.Texto(i, kAncho), std::to_string(AnchoDe(i)));
    EXPECT_TRUE(v.Habilitada(i, kInicio));
    EXPECT_TRUE(v.Habilitada(i, kAncho));
  }
  // The output stream must hold exactly the 56 reads, with no position or PWM write mixed in.
  EXPECT_EQ(b.Nuevos(Enlace::Usb), LecturasPwm()) << "one Q and one R per channel, nothing else";
  EXPECT_TRUE(b.mensajes.vistos.empty());
  EXPECT_TRUE(v.botonesHabilitados);
  EXPECT_FALSE(b.vista.ocupado);
  // The reads kept the main window busy.
  EXPECT_THAT(b.vista.registro,
              testing::IsSupersetOf({std::string("Canales"), std::string("Ocupado(1)")}));

  // "Tomar posición" takes where the servo stands, below the minimum as it is.
  v.Enfocar({4, kMinimo});
  // The focused cell decides which limit is taken.
  v.PulsarTomar();
  EXPECT_EQ(v.Texto(4, kMinimo), "44");

  // The row follows its slider.
  b.vista.Mover(4, 90);
  EXPECT_EQ(v.filas[4].posicion, "90");
}

TEST(CanalesVentana, OverRs232ThePwmColumnsAreOffSayingWhyAndTheBoardIsNotAsked) {
  Banco b;
  b.Abrir(Conf(Enlace::Serie));
  auto& v = b.V();
  EXPECT_FALSE(v.pwmHabilitadas);
  EXPECT_EQ(v.motivoPwm, "Los parámetros PWM sólo se leen y escriben por USB");
  for (int i = 0; i < 28; ++i) {
    EXPECT_EQ(v.Texto(i, kInicio), "");
    EXPECT_EQ(v.Texto(i, kAncho), "");
  }
  // Opening over RS-232 sends nothing at all, not even a position read.
  EXPECT_TRUE(b.Nuevos(Enlace::Serie).empty());
  EXPECT_TRUE(b.mensajes.vistos.empty());

  // A new limit is taken; no PWM command goes anywhere.
  v.Escribir({4, kMaximo}, "100");
  v.PulsarAceptar();
  EXPECT_FALSE(v.abierta);
  EXPECT_EQ(b.Canales("Maximo5"), "100");
  EXPECT_TRUE(b.Nuevos(Enlace::Serie).empty());
  EXPECT_TRUE(b.Nuevos(Enlace::Usb).empty());
}

// `senalada` is the cell the window is expected to point at. It can differ from `celda`: when a
// typed name clashes with an existing one, the later channel of the two is the one flagged.
struct CasoRechazo {
  Celda celda;
  std::string texto;
  Celda senalada;
  std::string mensaje;
};

// Each case types one bad cell and checks the refusal message, the cell pointed at, and that
// nothing was saved or sent.
TEST(CanalesVentana, EachRefusalNamesTheChannelAndColumnPointsAtTheCellAndChangesNothing) {
  // Limits accept a plain integer from 1 to 255. The cases show that "0", "256", "12.5", "-3",
  // "1e2", an empty cell and the leading zero in "0200" are all refused.
  const std::string limite = "escriba un número entero de 1 a 255... No se guardó nada";
  // The PWM start and width columns accept 0..255, so 0 is valid there, as the accepted "0" in a
  // later test shows.
  const std::string pwm = "escriba un número entero de 0 a 255... No se guardó nada";
  const std::string velocidad =
      "escriba un número entero de 1 a 2550 (unidades por segundo), o déjela vacía: sin límite... "
      "No se guardó nada";
  const std::string aceleracion =
      "escriba un número entero de 1 a 65535 (unidades por segundo cada segundo), o déjela vacía: "
      "sin límite... No se guardó nada";
  const std::string caracteres =
      "el nombre no puede llevar «=», comillas ni caracteres de control... No se guardó nada";
  // Case 9 types 121 as the elbow's minimum against its maximum of 120. Case "02550" is refused
  // only for its leading zero, since 2550 itself is the highest speed allowed.
  const std::vector<CasoRechazo> casos = {
      {{4, kMinimo}, "abc", {4, kMinimo}, "Canal 5 (codo), Mínimo: " + limite},
      {{4, kMinimo}, "0", {4, kMinimo}, "Canal 5 (codo), Mínimo: " + limite},
      {{4, kMaximo}, "256", {4, kMaximo}, "Canal 5 (codo), Máximo: " + limite},
      {{0, kMinimo}, "", {0, kMinimo}, "Canal 1, Mínimo: " + limite},
      {{0, kMaximo}, "12.5", {0, kMaximo}, "Canal 1, Máximo: " + limite},
      {{0, kMinimo}, "-3", {0, kMinimo}, "Canal 1, Mínimo: " + limite},
      {{0, kMinimo}, "1e2", {0, kMinimo}, "Canal 1, Mínimo: " + limite},
      {{0, kMaximo}, "0200", {0, kMaximo}, "Canal 1, Máximo: " + limite},
      {{4, kMinimo},
       "121",
       {4, kMinimo},
       "Canal 5 (codo), Mínimo: el mínimo es mayor que el máximo... No se guardó nada"},
      {{2, kInicio}, "256", {2, kInicio}, "Canal 3, Inicio PWM: " + pwm},
      {{2, kAncho}, "", {2, kAncho}, "Canal 3, Ancho PWM: " + pwm},
      {{27, kAncho}, "x", {27, kAncho}, "Canal 28, Ancho PWM: " + pwm},
      {{4, kVelocidad}, "0", {4, kVelocidad}, "Canal 5 (codo), Velocidad: " + velocidad},
      {{4, kVelocidad}, "2551", {4, kVelocidad}, "Canal 5 (codo), Velocidad: " + velocidad},
      {{0, kVelocidad}, "12.5", {0, kVelocidad}, "Canal 1, Velocidad: " + velocidad},
      {{0, kVelocidad}, "-50", {0, kVelocidad}, "Canal 1, Velocidad: " + velocidad},
      {{0, kVelocidad}, "02550", {0, kVelocidad}, "Canal 1, Velocidad: " + velocidad},
      {{27, kAceleracion}, "65536", {27, kAceleracion}, "Canal 28, Aceleración: " + aceleracion},
      {{27, kAceleracion}, "0", {27, kAceleracion}, "Canal 28, Aceleración: " + aceleracion},
      {{27, kAceleracion}, "1e3", {27, kAceleracion}, "Canal 28, Aceleración: " + aceleracion},
      {{27, kAceleracion}, "mucha", {27, kAceleracion}, "Canal 28, Aceleración: " + aceleracion},
      {{1, kNombre},
       std::string(33, 'a'),
       {1, kNombre},
       "Canal 2, Nombre: el nombre tiene más de 32 caracteres... No se guardó nada"},
      {{1, kNombre}, "a=b", {1, kNombre}, "Canal 2, Nombre: " + caracteres},
      {{1, kNombre}, "mano \"izq\"", {1, kNombre}, "Canal 2, Nombre: " + caracteres},
      {{1, kNombre}, "'mano'", {1, kNombre}, "Canal 2, Nombre: " + caracteres},
      {{1, kNombre}, "mano\tizq", {1, kNombre}, "Canal 2, Nombre: " + caracteres},
      {{1, kNombre}, "mano\nizq", {1, kNombre}, "Canal 2, Nombre: " + caracteres},
      {{1, kNombre},
       "12",
       {1, kNombre},
       "Canal 2, Nombre: un nombre de sólo cifras se confundiría con un número de canal... No se "
       "guardó nada"},
      // The tool finds channels by name whatever the case: the later of two alike is refused.
      {{1, kNombre},
       "CODO",
       {4, kNombre},
       "Canal 5 (codo), Nombre: ese nombre ya es el del canal 2... No se guardó nada"},
      {{7, kNombre},
       "  Codo ",
       {7, kNombre},
       "Canal 8, Nombre: ese nombre ya es el del canal 5... No se guardó nada"},
  };
  // A fresh bench per case, so an earlier refusal cannot leave state behind for the next one.
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.mensaje);
    Banco b;
    b.Abrir(Conf(Enlace::Usb));
    auto& v = b.V();
    const std::size_t tras = b.CantidadRecibidos();
    // Good changes around the bad cell go nowhere either.
    v.Escribir({9, kMaximo}, "200");
    v.Escribir({10, kInicio}, "7");
    v.Escribir(caso.celda, caso.texto);
    bool ocupadaDurante = false;
    bool botonesDurante = true;
    // The hook runs while the warning box is up, capturing the busy state and the buttons at that
    // moment rather than after Aceptar returns.
    b.mensajes.alMostrar = [&](const auto&) {
      ocupadaDurante = b.vista.ocupado;
      botonesDurante = v.botonesHabilitados;
    };
    v.PulsarAceptar();

    // Exactly one box: the first bad cell found stops the check, and no second message follows.
    ASSERT_EQ(b.mensajes.vistos.size(), 1u);
    EXPECT_EQ(b.mensajes.vistos[0].texto, caso.mensaje);
    EXPECT_EQ(b.mensajes.vistos[0].icono, ktz::anfitrion::Icono::Advertencia);
    EXPECT_TRUE(ocupadaDurante) << "the main window is busy while Aceptar runs";
    EXPECT_FALSE(botonesDurante);
    ASSERT_FALSE(v.senaladas.empty());
    EXPECT_EQ(v.senaladas.back(), caso.senalada);
    // After a refusal the window stays open with its buttons back on, and the main window is no
    // longer busy.
    EXPECT_TRUE(v.abierta);
    EXPECT_TRUE(v.botonesHabilitados);
    EXPECT_FALSE(b.vista.ocupado);
    EXPECT_EQ(b.LeerConf(), b.confAntes);
    EXPECT_EQ(b.CantidadRecibidos(), tras) << "nothing sent";
    // Checked both on the slider and in the panel's channel table, so neither was updated halfway.
    EXPECT_EQ(b.vista.Barra(9).maximo, 255) << "no limit applied";
    EXPECT_EQ(b.Panel().Canales().canales[9].maximo, 255);
  }
}

// Only keys whose value differs from what the window showed are written, and only PWM cells whose
// value differs from what was read are sent.
TEST(CanalesVentana, AceptarWritesTheChangedKeysOnlyAndSendsThePwmValuesChangedOnly) {
  Banco b;
  b.Abrir(Conf(Enlace::Usb));
  auto& v = b.V();
  // The 32-character name limit counts characters, not bytes; 33 plain letters are refused
  // elsewhere, but this name passes.
  const std::string nombreLargo = "muñeca izquierda de la mano ñañ";  // 32 characters, 34 bytes
  v.Escribir({2, kNombre}, "  pinza ");
  // Leading and trailing blanks are trimmed before saving: "  pinza " is stored as "pinza".
  v.Escribir({3, kNombre}, nombreLargo);
  v.Escribir({4, kMaximo}, "150");
  // Typing the same value again, or the same value surrounded by blanks as on the next line,
  // writes no key; Minimo10 and Maximo10 stay absent from the file.
  v.Escribir({9, kMinimo}, "1");  // typed again as it was
  v.Escribir({9, kMaximo}, " 255 ");
  // A minimum equal to the maximum is accepted. Only Maximo12 is written because the minimum of 1
  // equals what was shown.
  v.Escribir({11, kMinimo}, "1");
  v.Escribir({11, kMaximo}, "1");
  v.Escribir({1, kInicio}, "0");
  v.Escribir({6, kAncho}, "255");
  // Retyping the start value that was read sends no O command for channel 3.
  v.Escribir({3, kInicio}, std::to_string(InicioDe(3)));  // as read
  v.PulsarAceptar();

  EXPECT_TRUE(b.mensajes.vistos.empty());
  EXPECT_FALSE(v.abierta);
  EXPECT_EQ(b.Panel().DialogoCanalesAbierto(), nullptr);
  // The elbow's existing keys stay in the file though untouched. Unchanged channels without keys
  // gain none.
  const std::map<std::string, std::string> esperadas = {
      {"Nombre3", "pinza"}, {"Nombre4", nombreLargo}, {"Nombre5", "codo"},
      {"Minimo5", "60"},    {"Maximo5", "150"},       {"Maximo12", "1"},
  };
  EXPECT_EQ(b.ClavesCanales(), esperadas);
  EXPECT_EQ(b.ValorConf("Modo"), "1") << "the other sections stay";
  // The 56 reads from opening plus exactly two writes: O for channel 2 set to 0, and N for channel
  // 7 set to 255.
  EXPECT_EQ(b.Nuevos(Enlace::Usb).size(), 56u + 2u);
  EXPECT_THAT(b.Nuevos(Enlace::Usb), testing::IsSupersetOf({Bytes{'O', 1, 0}, Bytes{'N', 6, 255}}));
  EXPECT_EQ(b.placa.InicioPwm(1), 0);
  EXPECT_EQ(b.placa.AnchoPwm(6), 255);
  EXPECT_EQ(b.placa.InicioPwm(3), InicioDe(3));

  // The main window has the new settings in force.
  EXPECT_EQ(b.Panel().Canales().canales[4].maximo, 150);
  EXPECT_EQ(b.vista.Barra(4).maximo, 150);
  EXPECT_EQ(b.vista.Barra(11).minimo, 1);
  EXPECT_EQ(b.vista.Barra(11).maximo, 1);
  EXPECT_EQ(b.vista.nombres[2], "pinza");
  EXPECT_EQ(b.vista.nombres[3], nombreLargo);
  EXPECT_FALSE(b.vista.ocupado);

  // Opened again, it shows what was accepted.
  b.Panel().AbrirCanales();
  EXPECT_EQ(b.V().Texto(2, kNombre), "pinza");
  EXPECT_EQ(b.V().Texto(4, kMaximo), "150");
  EXPECT_EQ(b.V().Texto(1, kInicio), "0");
}

// Speed and acceleration use an empty cell for no limit; an emptied cell writes the key with an
// empty value, and the change takes effect in the panel at once.
TEST(CanalesVentana,
     SpeedAndAccelerationShowEmptyForNoneAreSavedAndHoldAtOnceAndAnEmptiedCellLifts) {
  Banco b;
  b.Abrir(Conf(Enlace::Serie, std::string(kCodo) + "Velocidad5=50\nAceleracion5=400\n"
                                                   "Velocidad7=2550\nAceleracion28=65535\n"));
  auto& v = b.V();
  EXPECT_EQ(v.Texto(4, kVelocidad), "50");
  EXPECT_EQ(v.Texto(4, kAceleracion), "400");
  EXPECT_EQ(v.Texto(6, kVelocidad), "2550");
  EXPECT_EQ(v.Texto(27, kAceleracion), "65535");
  // A missing key shows as an empty cell, not as 0.
  EXPECT_EQ(v.Texto(0, kVelocidad), "") << "no limit is an empty cell";
  EXPECT_EQ(v.Texto(0, kAceleracion), "");

  // Each change pairs a cell with the text typed into it.
  const struct {
    Celda celda;
    const char* texto;
  } cambios[] = {
      {{4, kVelocidad}, " 2550 "},    // the highest
      {{4, kAceleracion}, ""},        // lifted: the key left empty
      {{6, kVelocidad}, "  "},        // blanks only are empty too
      {{0, kVelocidad}, "1"},         // the lowest
      {{0, kAceleracion}, "65535"},   // the highest
      {{27, kAceleracion}, "65535"},  // as it was: not written
  };
  // Typed over RS-232, since speed and acceleration involve no board command.
  for (const auto& c : cambios) v.Escribir(c.celda, c.texto);
  v.PulsarAceptar();

  EXPECT_TRUE(b.mensajes.vistos.empty());
  EXPECT_FALSE(v.abierta);
  // Velocidad7 is written empty because its cell held only blanks. Aceleracion28 keeps the value
  // it had, and the other untouched channels gain no keys.
  const std::map<std::string, std::string> esperadas = {
      {"Nombre5", "codo"},    {"Minimo5", "60"},         {"Maximo5", "120"},
      {"Velocidad5", "2550"}, {"Aceleracion5", ""},      {"Velocidad7", ""},
      {"Velocidad1", "1"},    {"Aceleracion1", "65535"}, {"Aceleracion28", "65535"},
  };
  EXPECT_EQ(b.ClavesCanales(), esperadas);
  // Nothing goes to the board: these limits only pace what the panel itself sends.
  EXPECT_TRUE(b.Nuevos(Enlace::Serie).empty()) << "nothing sent";

  // In force at once, as the settings read again would give them.
  const auto leidos = ktz::links::LeerCanales(*b.funciones, ktz::settings::kArchivoConfiguracion);
  EXPECT_TRUE(leidos.clavesIgnoradas.empty());
  for (int i = 0; i < 28; ++i) {
    SCOPED_TRACE(i);
    const auto k = static_cast<std::size_t>(i);
    EXPECT_EQ(b.Panel().Canales().canales[k].velocidad, leidos.canales[k].velocidad);
    EXPECT_EQ(b.Panel().Canales().canales[k].aceleracion, leidos.canales[k].aceleracion);
  }
  // An empty key reads as 0, as channel 5's acceleration and channel 7's speed show.
  EXPECT_EQ(leidos.canales[4].velocidad, 2550);
  EXPECT_EQ(leidos.canales[4].aceleracion, 0);
  EXPECT_EQ(leidos.canales[6].velocidad, 0);
  EXPECT_EQ(leidos.canales[0].velocidad, 1);
  EXPECT_EQ(leidos.canales[0].aceleracion, 65535);
}

// A channel whose position was never answered shows "?". Its first move is sent directly rather
// than paced from an unknown starting point.
TEST(CanalesVentana, APositionNeverKnownShowsAQuestionMarkUntilTheFirstMoveSendsIt) {
  Banco b;
  // A board that hears but never answers: no position is known after the start.
  ktz::sim::Fallas fallas;
  // With a silent board no position comes back at load, so every row starts unknown.
  fallas.silencioso = true;
  b.placa.FijarFallas(fallas);
  // Velocidad3=50 makes channel index 2 paced at 50 units a second.
  b.Abrir(Conf(Enlace::Serie, std::string(kCodo) + "Velocidad3=50\n"));
  auto& v = b.V();
  EXPECT_EQ(v.filas[1].posicion, "?");
  EXPECT_EQ(v.filas[2].posicion, "?");
  // Its first move goes at once, not paced from a guess, and from then on it is known.
  std::size_t antes = b.CantidadRecibidos();
  b.vista.Mover(2, 90);
  // Exactly one S command carrying the target, with no ramp, because there was no known position
  // to ramp from.
  EXPECT_EQ(b.Recibidos(Enlace::Serie, antes), (std::vector<Bytes>{{'S', 2, 90}}));
  EXPECT_EQ(v.filas[2].posicion, "90");
  // Only the moved channel becomes known; the others stay "?".
  EXPECT_EQ(v.filas[1].posicion, "?");
  // The next one is paced: nothing at once, then at most 50 units a second (+1 of rounding), a
  // frame of 31 ms at 9600 baud.
  antes = b.CantidadRecibidos();
  // A move from the known 90 to 95 is paced, so nothing is sent at the moment of the move.
  b.vista.Mover(2, 95);
  EXPECT_EQ(b.CantidadRecibidos(), antes);
  b.eventos.Avanzar(std::chrono::seconds(1));
  const auto ramp = b.Recibidos(Enlace::Serie, antes);
  ASSERT_FALSE(ramp.empty());
  ASSERT_EQ(ramp.front().size(), 3u);
  EXPECT_EQ(ramp.front()[0], 'S');
  // Worked numbers: 50 units a second over one 31 ms frame is 1.55 units, so the first step lands
  // on 91 or 92, never beyond 92.
  EXPECT_GT(ramp.front()[2], 90);
  EXPECT_LE(ramp.front()[2], 92);
  // The ramp ends on the exact target.
  EXPECT_EQ(ramp.back(), (Bytes{'S', 2, 95}));
  EXPECT_EQ(v.filas[2].posicion, "95");
}

// A named starting file plus what to do in the open window, for cases that must leave the file and
// the board untouched.
struct CasoSinCambio {
  const char* nombre;
  std::string conf;
  std::function<void(ktz::dobles::VistaCanalesGrabada&)> accion;
};

TEST(CanalesVentana, CancelarTheCloseBoxAndAnAceptarWithNothingChangedLeaveFileAndBoardAlone) {
  const std::vector<CasoSinCambio> casos = {
      {"Cancelar", Conf(Enlace::Usb),
       [](ktz::dobles::VistaCanalesGrabada& v) {
         v.Escribir({4, kMinimo}, "70");
         v.Escribir({1, kInicio}, "9");
         v.PulsarCancelar();
       }},
      {"close box", Conf(Enlace::Usb),
       [](ktz::dobles::VistaCanalesGrabada& v) {
         v.Escribir({0, kNombre}, "base");
         // The close box is expected to allow the close; the typed name is discarded.
         EXPECT_TRUE(v.CajaDeCierre());
       }},
      // A file of the earlier version: no section Canales.
      {"Cancelar, no section", Conf(Enlace::Usb, ""),
       [](ktz::dobles::VistaCanalesGrabada& v) {
         v.Escribir({4, kMinimo}, "70");
         v.PulsarCancelar();
       }},
      {"Aceptar unchanged, no section", Conf(Enlace::Usb, ""),
       [](ktz::dobles::VistaCanalesGrabada& v) { v.PulsarAceptar(); }},
      {"Aceptar unchanged, serial, no section", Conf(Enlace::Serie, ""),
       [](ktz::dobles::VistaCanalesGrabada& v) { v.PulsarAceptar(); }},
  };
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.nombre);
    Banco b;
    b.Abrir(caso.conf);
    const std::size_t tras = b.CantidadRecibidos();
    // The elbow's minimum in the panel before the action, compared afterwards so a discarded 70
    // cannot have taken effect.
    const auto canalesAntes = b.Panel().Canales().canales[4].minimo;
    caso.accion(b.V());
    EXPECT_FALSE(b.V().abierta);
    EXPECT_EQ(b.Panel().DialogoCanalesAbierto(), nullptr);
    EXPECT_EQ(b.LeerConf(), b.confAntes) << "the file, byte for byte";
    EXPECT_EQ(b.CantidadRecibidos(), tras);
    EXPECT_EQ(b.Panel().Canales().canales[4].minimo, canalesAntes);
    EXPECT_EQ(b.vista.nombres[0], "");
    // Channel 2's start on the board keeps its read value, so the typed 9 was never sent.
    EXPECT_EQ(b.placa.InicioPwm(1), InicioDe(1));
    EXPECT_TRUE(b.mensajes.vistos.empty());
  }
}

// With a silent board, opening stops asking after three reads and shows one box. The PWM cells
// stay empty and disabled, and Aceptar never sends O or N.
TEST(CanalesVentana, ASilentBoardCostsThreeReadsAndOneBoxAndItsCellsAreEmptyOffAndNeverWritten) {
  Banco b;
  b.EscribirConf(Conf(Enlace::Usb));
  b.Cargar();
  ktz::sim::Fallas fallas;
  fallas.silencioso = true;
  // Silenced only after Cargar, so loading still got its answers.
  b.placa.FijarFallas(fallas);
  const std::size_t tras = b.CantidadRecibidos();
  b.Panel().AbrirCanales();
  auto& v = b.V();
  // Q and R for channel 1, then Q for channel 2; after that no further read goes out.
  EXPECT_EQ(b.Recibidos(Enlace::Usb, tras), (std::vector<Bytes>{{'Q', 0}, {'R', 0}, {'Q', 1}}));
  ASSERT_EQ(b.mensajes.vistos.size(), 1u);
  EXPECT_EQ(b.mensajes.vistos[0].texto,
            "La controladora no responde (USB)... Revise que esté encendida y conectada");
  for (int i = 0; i < 28; ++i) {
    SCOPED_TRACE(i);
    for (const auto columna : {kInicio, kAncho}) {
      EXPECT_EQ(v.Texto(i, columna), "");
      EXPECT_FALSE(v.Habilitada(i, columna));
    }
  }
  EXPECT_TRUE(v.botonesHabilitados);
  EXPECT_FALSE(b.vista.ocupado);

  // The limits still go in; not one O or N goes out.
  const std::size_t antesDeAceptar = b.CantidadRecibidos();
  // Limits are still saved, and the message count before and after Aceptar must match.
  v.Escribir({4, kMinimo}, "61");
  v.PulsarAceptar();
  EXPECT_FALSE(v.abierta);
  EXPECT_EQ(b.Canales("Minimo5"), "61");
  EXPECT_EQ(b.CantidadRecibidos(), antesDeAceptar);
}

// When the board stops answering partway through the reads, the cells already read stay usable and
// the rest go empty and disabled, with a single box.
TEST(CanalesVentana, ReadsThatFailAfterSomeAnsweredLeaveThoseCellsOffWithOneBoxCountingThem) {
  Banco b;
  b.EscribirConf(Conf(Enlace::Usb));
  b.FijarPosiciones(PosicionesDistintas(40));
  // Channel 1's start is set to 33 before loading, so its read value can be checked.
  b.placa.AtenderUsb(Bytes{'O', 0, 33}, 65);
  b.Cargar();
  // Ten reads answered, then the board is gone.
  ktz::sim::Fallas fallas;
  // Ten more messages answered means Q and R for channels at index 0..4. So index 4's width is
  // enabled and index 5 onward is empty.
  fallas.desconectarTras = b.placa.MensajesAtendidos() + 10;
  b.placa.FijarFallas(fallas);
  b.Panel().AbrirCanales();
  auto& v = b.V();
  EXPECT_EQ(v.Texto(0, kInicio), "33");
  EXPECT_TRUE(v.Habilitada(4, kAncho));
  EXPECT_EQ(v.Texto(5, kInicio), "");
  EXPECT_FALSE(v.Habilitada(5, kInicio));
  EXPECT_FALSE(v.Habilitada(27, kAncho));
  ASSERT_EQ(b.mensajes.vistos.size(), 1u);
  // The message starts with a count of failed reads that is not checked here; only its ending is.
  EXPECT_THAT(b.mensajes.vistos[0].texto,
              testing::EndsWith(" parámetros PWM no se pudieron leer (USB)... Sus celdas quedan "
                                "vacías y no se escribirán"));
}

// Repeated on both links, since limits involve no board command.
TEST(CanalesVentana, NewLimitsHoldTheSlidersAtThemWithoutASendAndTheLabelsKeepWhereTheServosStand) {
  for (const Enlace enlace : {Enlace::Usb, Enlace::Serie}) {
    SCOPED_TRACE(enlace == Enlace::Usb ? "USB" : "RS-232");
    Banco b;
    b.Abrir(Conf(enlace, ""));
    const std::size_t tras = b.CantidadRecibidos();
    auto& v = b.V();
    v.Escribir({4, kMinimo}, "50");  // the servo stands at 44
    v.Escribir({0, kMaximo}, "30");  // at 40
    v.Escribir({7, kNombre}, "pinza");
    v.PulsarAceptar();
    // Tightening limits moves the sliders onto them without sending anything, so the servos stay
    // where they were.
    EXPECT_EQ(b.CantidadRecibidos(), tras) << "nothing sent";
    EXPECT_EQ(b.vista.Barra(4).valor, 50);
    // The label under slider 4 keeps 44, the servo's real position, while the slider sits at 50.
    EXPECT_EQ(b.vista.lval[4], "44");
    EXPECT_EQ(b.vista.Barra(0).valor, 30);
    EXPECT_EQ(b.vista.lval[0], "40");
    EXPECT_EQ(b.vista.nombres[7], "pinza");
    EXPECT_EQ(b.Panel().PosicionMostrada(4), 44);

    // From now on the limits hold every entry point.
    b.vista.Mover(4, 10);
    b.vista.Mover(4, 51);
    // Dragging to 200 past the maximum of 30 sends only on release, and stops at 30.
    b.vista.Arrastrar(0, 200);
    b.vista.Soltar(0);
    b.vista.PulsarCommand1();
    const auto nuevos = b.Recibidos(enlace, tras);
    ASSERT_EQ(nuevos.size(), 3u);
    EXPECT_EQ(nuevos[0], (Bytes{'S', 4, 51}));
    EXPECT_EQ(nuevos[1], (Bytes{'S', 0, 30})) << "the thumb dragged past the end stops at it";
    // T carries one byte per channel after the letter, 29 bytes in all; byte 1 is channel 1 and
    // byte 5 is channel index 4.
    ASSERT_EQ(nuevos[2].size(), 29u);
    EXPECT_EQ(nuevos[2][0], 'T');
    EXPECT_EQ(nuevos[2][1], 30);
    EXPECT_EQ(nuevos[2][5], 51);
  }
}

TEST(CanalesVentana, TomarPosicionPutsTheRowsPositionInTheCurrentLimitCellOnly) {
  Banco b;
  b.Abrir(Conf(Enlace::Usb, ""));
  auto& v = b.V();
  // Moving first gives the row a known position of 77 to take.
  b.vista.Mover(4, 77);
  v.Enfocar({4, kMinimo});
  v.PulsarTomar();
  EXPECT_EQ(v.Texto(4, kMinimo), "77");
  EXPECT_EQ(v.foco, (Celda{4, kMinimo})) << "the focus stays in the cell";
  // Any value the row shows can be taken; with no Canales section the maximum was 255, so 130 is
  // within range.
  b.vista.Mover(4, 130);
  v.Enfocar({4, kMaximo});
  v.PulsarTomar();
  EXPECT_EQ(v.Texto(4, kMaximo), "130");
  EXPECT_TRUE(b.mensajes.vistos.empty());

  // Any other cell takes nothing and says how it works.
  for (const Celda celda : {Celda{4, kNombre}, Celda{4, kInicio}}) {
    v.Enfocar(celda);
    const std::string antes = v.Texto(celda.canal, celda.columna);
    b.mensajes.vistos.clear();
    v.PulsarTomar();
    EXPECT_EQ(v.Texto(celda.canal, celda.columna), antes);
    ASSERT_EQ(b.mensajes.vistos.size(), 1u);
    EXPECT_EQ(b.mensajes.vistos[0].texto,
              "Haga clic primero en la celda Mínimo o Máximo del canal y pulse otra vez Tomar "
              "posición");
  }
  // What Tomar put in the cells is saved like typed text.
  v.PulsarAceptar();
  EXPECT_EQ(b.Canales("Minimo5"), "77");
  EXPECT_EQ(b.Canales("Maximo5"), "130");
}

TEST(CanalesVentana, TheLinkChangingWhileItIsOpenTurnsThePwmOffOrReadsItAgain) {
  Banco b;
  b.Abrir(Conf(Enlace::Usb, ""));
  auto& v = b.V();
  // A start typed before the switch is lost: switching to RS-232 empties the PWM cells.
  v.Escribir({1, kInicio}, "9");
  b.vista.PulsarOpcion(1);  // RS232
  EXPECT_FALSE(v.pwmHabilitadas);
  EXPECT_EQ(v.motivoPwm, "Los parámetros PWM sólo se leen y escriben por USB");
  EXPECT_EQ(v.Texto(1, kInicio), "");

  const std::size_t tras = b.CantidadRecibidos();
  // Switching back to USB reads every channel again, so the cell shows the board's 21 rather than
  // the typed 9.
  b.vista.PulsarOpcion(0);  // USB again
  EXPECT_TRUE(v.pwmHabilitadas);
  EXPECT_EQ(v.Texto(1, kInicio), std::to_string(InicioDe(1)));
  const auto nuevos = b.Recibidos(Enlace::Usb, tras);
  // Other messages may come first, from the main window's refresh; the last 56 must be the
  // window's reads.
  ASSERT_GE(nuevos.size(), 56u);
  EXPECT_EQ(std::vector<Bytes>(nuevos.end() - 56, nuevos.end()), LecturasPwm())
      << "the reads come after the refresh";
  EXPECT_TRUE(v.abierta);
}

TEST(CanalesVentana, OneWindowAtATimeRaisedWhenAskedAgainAndClosedWithTheMainWindow) {
  Banco b;
  b.Abrir(Conf(Enlace::Usb, ""));
  auto* primera = &b.V();
  const std::size_t tras = b.CantidadRecibidos();
  // Asking again raises the same window: the same object, shown a second time, with no new reads.
  b.Panel().AbrirCanales();
  EXPECT_EQ(&b.V(), primera);
  EXPECT_EQ(b.vista.vecesCanalesMostrada, 2);
  EXPECT_EQ(b.CantidadRecibidos(), tras) << "raising reads nothing again";

  // Closing the main window also closes the channels window.
  b.vista.Cerrar();
  EXPECT_FALSE(primera->abierta);
  EXPECT_EQ(b.Panel().DialogoCanalesAbierto(), nullptr);
  // After the main window is closed, opening does nothing; the count of times shown stays at 2.
  b.Panel().AbrirCanales();
  EXPECT_EQ(b.vista.vecesCanalesMostrada, 2) << "a closing program opens nothing";
}

TEST(CanalesVentana, KeysTheStartIgnoredAreWrittenAsTheWindowShowedThem) {
  Banco b;
  // At load, channel 7's minimum above its maximum and channel 3's non-numeric minimum are ignored
  // with one warning, and the window shows the defaults instead.
  b.Abrir(Conf(Enlace::Usb, "[Canales]\nMinimo7=200\nMaximo7=40\nMinimo3=abc\n"));
  ASSERT_EQ(b.mensajes.vistos.size(), 1u) << "the start's warning";
  auto& v = b.V();
  EXPECT_EQ(v.Texto(6, kMinimo), "1");
  EXPECT_EQ(v.Texto(6, kMaximo), "255");
  v.Escribir({6, kNombre}, "muñeca");
  v.PulsarAceptar();
  // On Aceptar the ignored keys are rewritten with what the window showed, even though those cells
  // were not touched, so the next load has nothing to ignore.
  const std::map<std::string, std::string> esperadas = {
      {"Minimo3", "1"}, {"Minimo7", "1"}, {"Maximo7", "255"}, {"Nombre7", "muñeca"}};
  EXPECT_EQ(b.ClavesCanales(), esperadas);
  EXPECT_TRUE(b.Panel().Canales().clavesIgnoradas.empty());
}

TEST(CanalesVentana, ASettingsFileThatCannotBeWrittenKeepsEverythingAsItWas) {
  Banco b;
  // A folder where the file should be: it reads as missing and cannot be written.
  std::filesystem::create_directory(b.carpeta.Ruta() / ktz::settings::kArchivoConfiguracion);
  b.FijarPosiciones(PosicionesDistintas(40));
  b.Cargar();
  b.Panel().AbrirCanales();
  auto& v = b.V();
  const std::size_t tras = b.CantidadRecibidos();
  v.Escribir({4, kMaximo}, "42");
  v.PulsarAceptar();
  ASSERT_EQ(b.mensajes.vistos.size(), 1u);
  EXPECT_EQ(b.mensajes.vistos[0].texto,
            "No se pudieron guardar los canales en Conf.ini... No se cambió nada");
  EXPECT_TRUE(v.abierta);
  EXPECT_TRUE(v.botonesHabilitados);
  // A failed save changes nothing in force: the slider keeps its range of 255 and its value of 44,
  // and nothing is sent.
  EXPECT_EQ(b.vista.Barra(4).maximo, 255);
  EXPECT_EQ(b.vista.Barra(4).valor, 44);
  EXPECT_EQ(b.CantidadRecibidos(), tras);
}

}  // namespace

namespace {

// The panel loaded over USB, its board then silent, so the window's first PWM read waits and
// whatever the test stages runs inside that wait.
class DuranteLaLectura : public testing::Test {
 protected:
  // Each test starts with a bench already prepared; table tests call Preparar again per case.
  void SetUp() override { Preparar(); }
  // A fresh bench, for tables whose every case starts from scratch.
  void Preparar() {
    // Replaces any earlier bench, so a case never inherits the window or the faults of the one
    // before.
    b = std::make_unique<Banco>();
    b->EscribirConf(Conf(Enlace::Usb, ""));
    b->Cargar();
    // The file as loaded, before anything in the window runs.
    archivo = b->LeerConf();
    ktz::sim::Fallas silencio;
    silencio.silencioso = true;
    // Silenced after loading and before the window opens, so the window's first read is the one
    // that waits.
    b->placa.FijarFallas(silencio);
    tras = b->CantidadRecibidos();
  }
  // Dereferences the open dialog without a check; it is only called while the window exists.
  ktz::panel::DialogoCanales& Dialogo() { return *b->Panel().DialogoCanalesAbierto(); }

  std::unique_ptr<Banco> b;
  std::string archivo;
  std::size_t tras = 0;
};

}  // namespace

// Clicks that reach the window or the panel while the first read waits are ignored. Only the inner
// open takes effect, and it only raises the window.
TEST_F(DuranteLaLectura, NeitherAceptarNorALinkSwitchNorAnotherOpeningStartsMeanwhile) {
  std::vector<bool> durante;
  // Scheduled at zero delay, the callback runs inside the wait for the board's first answer.
  b->eventos.Programar(std::chrono::microseconds(0), [&] {
    auto& v = b->V();
    // Taken first, before the calls below can change anything: buttons off and main window busy.
    durante = {v.botonesHabilitados, b->vista.ocupado};
    v.Escribir({4, kMinimo}, "70");
    Dialogo().Aceptar_Click();     // as a click that came before the buttons went off
    b->Panel().Option1_Click();    // likewise for the option button
    b->Panel().AbrirCanales();     // raises the window, reads nothing more
    b->Panel().Leer_Posiciones();  // the board is in use: no read of it goes out
  });
  b->Panel().AbrirCanales();
  // Buttons were off and the main window busy during the read.
  EXPECT_EQ(durante, (std::vector<bool>{false, true}));
  EXPECT_TRUE(b->V().abierta);
  EXPECT_EQ(b->LeerConf(), archivo);
  // The option click was ignored: the link is still USB.
  EXPECT_EQ(b->variables.Modo, 1);
  EXPECT_EQ(b->Letras(Enlace::Usb, tras), "QRQ") << "only the window's own three reads";
  // The inner open counts as a second showing, with no reads of its own.
  EXPECT_EQ(b->vista.vecesCanalesMostrada, 2);
  EXPECT_FALSE(b->vista.ocupado);
  EXPECT_TRUE(b->V().botonesHabilitados);

  // Once the reads are over, the same click goes through.
  b->V().PulsarAceptar();
  EXPECT_FALSE(b->V().abierta);
  EXPECT_EQ(b->Canales("Minimo5"), "70");
}

// Any of the three closes during the first read ends the reads at once: only the first Q is sent,
// with no box and no file change.
TEST_F(DuranteLaLectura, ClosingTheWindowOrTheProgramEndsTheReadsAtOnceWithoutABox) {
  enum class Cierre { Cancelar, CajaDeCierre, Programa };
  for (const Cierre cierre : {Cierre::Cancelar, Cierre::CajaDeCierre, Cierre::Programa}) {
    // Replaces the bench SetUp built, so each kind of close starts from a fresh, silent board.
    Preparar();
    b->eventos.Programar(std::chrono::microseconds(0), [&] {
      switch (cierre) {
        case Cierre::Cancelar:
          // Called on the dialog directly, since its button is off during the read.
          Dialogo().Cancelar_Click();  // the button is off; Escape is not
          break;
        case Cierre::CajaDeCierre:
          EXPECT_TRUE(b->V().CajaDeCierre());
          break;
        case Cierre::Programa:
          b->vista.Cerrar();
          break;
      }
    });
    b->Panel().AbrirCanales();
    EXPECT_FALSE(b->V().abierta);
    EXPECT_EQ(b->Panel().DialogoCanalesAbierto(), nullptr);
    EXPECT_EQ(b->Letras(Enlace::Usb, tras), "Q") << "no read after the first";
    EXPECT_TRUE(b->mensajes.vistos.empty());
    EXPECT_FALSE(b->vista.ocupado);
    EXPECT_EQ(b->LeerConf(), archivo);
    // After the program closes, opening does nothing, so reopening is only checked for the other
    // two closes.
    if (cierre != Cierre::Programa) {
      // The window opens afresh.
      b->placa.FijarFallas(ktz::sim::Fallas());
      b->Panel().AbrirCanales();
      EXPECT_TRUE(b->V().abierta);
      // Preparar never gives the board PWM values, and this cell shows the 0 the board answers for
      // them.
      EXPECT_EQ(b->V().Texto(27, kAncho), "0");
    }
  }
}
