/*
 * Static descriptions of the panel's forms: the main window, the serial dialog, the channels,
 * sequence and game controller windows. Each description is a Formulario holding its controls'
 * rectangles, texts, fonts and focus numbers. Builder functions compute each control's rectangle
 * from the constants. The public accessors keep the result in function-local statics, so each form
 * is built once, on the first call, and the references they return stay valid. The main and port
 * forms give their coordinates in twips directly; the others are laid out in pixels and converted
 * by EnTwips. ControlDe looks a control up by name and index.
 */
#include "panel/disposicion.h"

#include <array>
#include <stdexcept>
#include <string>
#include <vector>

#include "panel/textos.h"
#include "protocol/comandos.h"

namespace ktz::panel {

namespace {

// The font the forms use; the slider labels use the smaller one below.
constexpr Fuente kFuenteFormularios{"Arial", 8, false};
constexpr Fuente kFuenteEtiquetas{"Arial", 6.75, false};
// Light grey, used for the channel number labels under the sliders.
constexpr Color kGrisClaro{192, 192, 192};

// The 28 channels stand in three rows of sliders, each with its value label above and its number
// label below; columns are 660 twips apart from 120 on.
struct Fila {
  // The first and last channel of the row, then the tops of its sliders, value labels and number
  // labels, in twips.
  int primero, ultimo, arribaDeslizador, arribaValor, arribaNumero;
};
// The rows hold 10, 10 and 8 channels, 28 in all. Each row's value labels sit above its sliders
// and its number labels below them. For example, row 1's sliders run from 360 to 2295 and its
// numbers start at 2340.
constexpr std::array<Fila, 3> kFilas{{
    {0, 9, 360, 120, 2340},
    {10, 19, 2910, 2700, 4860},
    {20, 27, 5430, 5220, 7380},
}};
constexpr int kIzquierdaFamilia = 120;
constexpr int kPasoColumna = 660;
constexpr int kAnchoFamilia = 495;
constexpr int kAltoDeslizador = 1935;
constexpr int kAltoEtiqueta = 195;
// Value labels 5 to 9 stand 30 twips higher than the rest of their row.
constexpr int kPrimeroValorAlto = 5;
constexpr int kUltimoValorAlto = 9;
constexpr int kArribaValorAlto = 90;

std::vector<Control> ControlesPrincipal() {
  std::vector<Control> c;
  for (const Fila& fila : kFilas) {
    for (int i = fila.primero; i <= fila.ultimo; ++i) {
      // The column restarts at each row. For example, channel 13 is the fourth of row 2, so its
      // left edge is 120 + 660 * 3 = 2100.
      const int izquierda = kIzquierdaFamilia + kPasoColumna * (i - fila.primero);
      const bool valorAlto = i >= kPrimeroValorAlto && i <= kUltimoValorAlto;
      // The ninth value is the slider's channel number, so the 28 sliders take focus numbers 0 to
      // 27, ahead of every other control; labels get -1.
      c.push_back({"VS1",
                   i,
                   Tipo::Deslizador,
                   {izquierda, fila.arribaDeslizador, kAnchoFamilia, kAltoDeslizador},
                   "",
                   Alineacion::Izquierda,
                   std::nullopt,
                   std::nullopt,
                   i,
                   false});
      c.push_back({"Lval",
                   i,
                   Tipo::Etiqueta,
                   {izquierda, valorAlto ? kArribaValorAlto : fila.arribaValor, kAnchoFamilia,
                    kAltoEtiqueta},
                   "0",
                   Alineacion::Centro,
                   kFuenteEtiquetas,
                   std::nullopt,
                   -1,
                   false});
      c.push_back({"LNum",
                   i,
                   Tipo::Etiqueta,
                   {izquierda, fila.arribaNumero, kAnchoFamilia, kAltoEtiqueta},
                   "0",
                   Alineacion::Centro,
                   kFuenteEtiquetas,
                   kGrisClaro,
                   -1,
                   false});
    }
  }
  constexpr int n = protocol::kCanales;
  const Control resto[] = {
      {"Label1",
       -1,
       Tipo::Etiqueta,
       {6840, 300, 2415, 195},
       "KTZ-SERVO 28 USB/RS232",
       Alineacion::Izquierda,
       std::nullopt,
       std::nullopt,
       -1,
       false},
      {"Image1",
       -1,
       Tipo::Imagen,
       {6720, 720, 3000, 2700},
       "placa.gif",
       Alineacion::Izquierda,
       std::nullopt,
       std::nullopt,
       -1,
       false},
      {"Label2",
       -1,
       Tipo::Etiqueta,
       {7200, 3720, 2115, 195},
       "www.ktz-servo.example",
       Alineacion::Derecha,
       std::nullopt,
       std::nullopt,
       -1,
       false},
      {"Option1",
       0,
       Tipo::Opcion,
       {6960, 4320, 975, 255},
       "USB",
       Alineacion::Izquierda,
       std::nullopt,
       std::nullopt,
       n + 4,
       false},
      {"Option1",
       1,
       Tipo::Opcion,
       {8220, 4320, 1155, 255},
       "RS232",
       Alineacion::Izquierda,
       std::nullopt,
       std::nullopt,
       n + 5,
       false},
      {"Check1",
       -1,
       Tipo::Casilla,
       {6960, 5160, 2895, 255},
       "No enviar la posicion con el fader",
       Alineacion::Izquierda,
       std::nullopt,
       std::nullopt,
       n + 1,
       false},
      {"Command1",
       -1,
       Tipo::Boton,
       {6960, 5520, 2745, 615},
       "Enviar la posición a todos",
       Alineacion::Centro,
       std::nullopt,
       std::nullopt,
       n,
       false},
      {"Command2",
       -1,
       Tipo::Boton,
       {6960, 6240, 2745, 615},
       "Establecer como inicio",
       Alineacion::Centro,
       std::nullopt,
       std::nullopt,
       n + 2,
       false},
      {"Command3",
       -1,
       Tipo::Boton,
       {6960, 6960, 2745, 615},
       "Propiedades RS232",
       Alineacion::Centro,
       std::nullopt,
       std::nullopt,
       n + 3,
       false},
  };
  // They are appended after all 84 slider, value and number controls.
  c.insert(c.end(), std::begin(resto), std::end(resto));
  return c;
}

// In the serial dialog's table, the buttons take focus numbers 0 and 1 first; each label comes
// just before its list (2 before 3, 4 before 5).
const Control kControlesPuerto[] = {
    {"Label1",
     -1,
     Tipo::Etiqueta,
     {180, 240, 915, 255},
     "Puerto",
     Alineacion::Derecha,
     std::nullopt,
     std::nullopt,
     2,
     false},
    {"Combo1",
     -1,
     Tipo::Lista,
     {1200, 180, 1515, 315},
     "",
     Alineacion::Izquierda,
     std::nullopt,
     std::nullopt,
     3,
     false},
    {"Label2",
     -1,
     Tipo::Etiqueta,
     {180, 900, 915, 255},
     "Velocidad",
     Alineacion::Derecha,
     std::nullopt,
     std::nullopt,
     4,
     false},
    {"Combo2",
     -1,
     Tipo::Lista,
     {1200, 840, 1515, 315},
     "",
     Alineacion::Izquierda,
     std::nullopt,
     std::nullopt,
     5,
     false},
    {"Command1",
     -1,
     Tipo::Boton,
     {3420, 180, 1395, 615},
     "Aceptar",
     Alineacion::Centro,
     std::nullopt,
     std::nullopt,
     0,
     true},
    {"Command2",
     -1,
     Tipo::Boton,
     {3420, 1080, 1395, 435},
     "Cancelar",
     Alineacion::Centro,
     std::nullopt,
     std::nullopt,
     1,
     false},
};

// The channels window, in pixels (a row is 22 high, 28 of them fit a 768-pixel screen): the
// number, the name, both limits, the slider's position and both PWM parameters, one column each.
struct Columna {
  std::string_view nombre;
  std::string_view titulo;
  int izquierda, ancho;
  Tipo tipo;
  Alineacion alineacion;
};
// Each column starts 4 pixels after the previous one ends: 8 + 40 + 4 = 52, then 52 + 140 + 4 =
// 196, and so on up to 596. The last column ends at 668, which leaves the same 8-pixel margin as
// on the left inside the 676-pixel width.
constexpr std::array<Columna, 9> kColumnasCanales{{
    {"LCanal", "Canal", 8, 40, Tipo::Etiqueta, Alineacion::Centro},
    {"TNombre", "Nombre", 52, 140, Tipo::Caja, Alineacion::Izquierda},
    {"TMinimo", "Mínimo", 196, 52, Tipo::Caja, Alineacion::Centro},
    {"TMaximo", "Máximo", 252, 52, Tipo::Caja, Alineacion::Centro},
    {"TVelocidad", "Velocidad", 308, 64, Tipo::Caja, Alineacion::Centro},
    {"TAceleracion", "Aceleración", 376, 76, Tipo::Caja, Alineacion::Centro},
    {"LPosicion", "Posición", 456, 60, Tipo::Etiqueta, Alineacion::Centro},
    {"TInicio", "Inicio PWM", 520, 72, Tipo::Caja, Alineacion::Centro},
    {"TAncho", "Ancho PWM", 596, 72, Tipo::Caja, Alineacion::Centro},
}};
constexpr int kArribaTitulos = 8;
constexpr int kAltoTexto = 16;
constexpr int kArribaFilas = 28;
constexpr int kPasoFila = 22;
constexpr int kAltoCaja = 20;
// The buttons start at 28 + 22 * 28 + 12 = 656 pixels, which makes the window 656 + 28 + 12 = 696
// pixels high.
constexpr int kArribaBotones = kArribaFilas + kPasoFila * protocol::kCanales + 12;
constexpr int kAltoBoton = 28;
constexpr int kAnchoCanales = 676;
constexpr int kAltoCanales = kArribaBotones + kAltoBoton + 12;
// Every edit box of a row, then the buttons, in the focus order.
constexpr int kCajasPorFila = 7;

// Multiplies every pixel value by kTwipsPorPixel.
constexpr Rectangulo EnTwips(int izquierda, int arriba, int ancho, int alto) {
  return {izquierda * kTwipsPorPixel, arriba * kTwipsPorPixel, ancho * kTwipsPorPixel,
          alto * kTwipsPorPixel};
}

// "1" to "28": the number labels' texts, which the table only points at.
const std::array<std::string, protocol::kCanales>& NumerosDeCanal() {
  // Built once by the lambda. Because the array is static, the views stored in the Control entries
  // stay valid for the whole program.
  static const auto numeros = [] {
    std::array<std::string, protocol::kCanales> n;
    for (int i = 0; i < protocol::kCanales; ++i)
      n[static_cast<std::size_t>(i)] = std::to_string(i + 1);
    return n;
  }();
  return numeros;
}

std::vector<Control> ControlesCanales() {
  std::vector<Control> c;
  for (std::size_t k = 0; k < kColumnasCanales.size(); ++k) {
    const Columna& col = kColumnasCanales[k];
    // One title per column, told apart by the column's index.
    c.push_back({"LTitulo", static_cast<int>(k), Tipo::Etiqueta,
                 EnTwips(col.izquierda, kArribaTitulos, col.ancho, kAltoTexto), col.titulo,
                 Alineacion::Centro, std::nullopt, std::nullopt, -1, false});
  }
  int orden = 0;
  for (int i = 0; i < protocol::kCanales; ++i) {
    const int arriba = kArribaFilas + kPasoFila * i;
    for (const Columna& col : kColumnasCanales) {
      const bool caja = col.tipo == Tipo::Caja;
      // Labels stand level with the text of the boxes beside them.
      const Rectangulo rect = caja ? EnTwips(col.izquierda, arriba, col.ancho, kAltoCaja)
                                   : EnTwips(col.izquierda, arriba + 3, col.ancho, kAltoTexto);
      // Boxes start empty and labels show "0"; the channel label alone shows its number.
      std::string_view texto = caja ? "" : "0";
      if (col.nombre == "LCanal") texto = NumerosDeCanal()[static_cast<std::size_t>(i)];
      // `orden` counts boxes only, left to right and row by row: row 0 gets 0 to 6, row 1 gets 7
      // to 13, and the last row gets 189 to 195.
      c.push_back({col.nombre, i, col.tipo, rect, texto, col.alineacion, std::nullopt, std::nullopt,
                   caja ? orden++ : -1, false});
    }
  }
  const int botones = kCajasPorFila * protocol::kCanales;
  // The buttons take 196, 197 and 198. Cancelar's right edge, 576 + 92 = 668, lines up with the
  // last column.
  c.push_back({"CmdTomar", -1, Tipo::Boton, EnTwips(8, kArribaBotones, 120, kAltoBoton),
               "Tomar posición", Alineacion::Centro, std::nullopt, std::nullopt, botones, false});
  c.push_back({"CmdAceptar", -1, Tipo::Boton, EnTwips(476, kArribaBotones, 92, kAltoBoton),
               "Aceptar", Alineacion::Centro, std::nullopt, std::nullopt, botones + 1, true});
  c.push_back({"CmdCancelar", -1, Tipo::Boton, EnTwips(576, kArribaBotones, 92, kAltoBoton),
               "Cancelar", Alineacion::Centro, std::nullopt, std::nullopt, botones + 2, false});
  return c;
}

// The sequence window, in pixels: the list above, two rows of six buttons' places below it.
constexpr int kMargenSecuencia = 8;
constexpr int kAnchoBotonSecuencia = 92;
constexpr int kPasoBotonSecuencia = 98;
constexpr int kBotonesPorFila = 6;
// The width is 2 * 8 + 98 * 5 + 92 = 598 pixels.
constexpr int kAnchoSecuencia =
    2 * kMargenSecuencia + kPasoBotonSecuencia * (kBotonesPorFila - 1) + kAnchoBotonSecuencia;
constexpr int kAltoLista = 300;
constexpr int kArribaBotonesSecuencia = kMargenSecuencia + kAltoLista + 10;
constexpr int kPasoFilaBotones = kAltoBoton + 6;
// The buttons start at 8 + 300 + 10 = 318, and the rows are 34 apart. The height is 318 + 68 + 8 -
// 6 = 388, which is the second row's bottom (380) plus the margin; the 6 removes the gap counted
// after the last row.
constexpr int kAltoSecuencia =
    kArribaBotonesSecuencia + 2 * kPasoFilaBotones + kMargenSecuencia - 6;

struct BotonSecuencia {
  std::string_view nombre, texto;
};
constexpr std::array<std::array<BotonSecuencia, kBotonesPorFila>, 2> kBotonesSecuencia{{
    {{{"CmdAnadir", "Añadir"},
      {"CmdActualizar", "Actualizar"},
      {"CmdQuitar", "Quitar"},
      {"CmdSubir", "Subir"},
      {"CmdBajar", "Bajar"},
      {"CmdGrabar", "Grabar"}}},
    {{{"CmdReproducir", "Reproducir"},
      {"CmdRepetir", "Repetir"},
      {"CmdDetener", "Detener"},
      {"CmdAbrir", "Abrir..."},
      {"CmdGuardar", "Guardar..."},
      {"CmdGuardarComo", "Guardar como..."}}},
}};

std::vector<Control> ControlesSecuencia() {
  std::vector<Control> c;
  int orden = 0;
  c.push_back({"LstPasos", -1, Tipo::Tabla,
               EnTwips(kMargenSecuencia, kMargenSecuencia, kAnchoSecuencia - 2 * kMargenSecuencia,
                       kAltoLista),
               "", Alineacion::Izquierda, std::nullopt, std::nullopt, orden++, false});
  for (std::size_t fila = 0; fila < kBotonesSecuencia.size(); ++fila) {
    for (std::size_t k = 0; k < kBotonesSecuencia[fila].size(); ++k) {
      const BotonSecuencia& b = kBotonesSecuencia[fila][k];
      // An entry with an empty name leaves its place empty; the others keep their places, since
      // `izquierda` comes from the entry's position and not from a count.
      if (b.nombre.empty()) continue;
      // For example, the fourth button of the second row (k = 3) stands at x 8 + 294 = 302 and y
      // 318 + 34 = 352.
      const int izquierda = kMargenSecuencia + kPasoBotonSecuencia * static_cast<int>(k);
      const int arriba = kArribaBotonesSecuencia + kPasoFilaBotones * static_cast<int>(fila);
      c.push_back({b.nombre, -1, Tipo::Boton,
                   EnTwips(izquierda, arriba, kAnchoBotonSecuencia, kAltoBoton), b.texto,
                   Alineacion::Centro, std::nullopt, std::nullopt, orden++, false});
    }
  }
  return c;
}

constexpr std::array<std::string_view, 2> kOpcionesMovimiento{kTextoRecto, kTextoSuave};
// In twips: 598 - 16 = 582 pixels converted.
constexpr int kAnchoLista = (kAnchoSecuencia - 2 * kMargenSecuencia) * kTwipsPorPixel;
// The summary takes what the others leave, less a vertical scroll bar's width.
constexpr int kAnchoNombre = 130 * kTwipsPorPixel;
constexpr int kAnchoDuracion = 80 * kTwipsPorPixel;
constexpr int kAnchoMovimiento = 80 * kTwipsPorPixel;
// The remainder is 582 - 130 - 80 - 80 - 24 = 268 pixels.
constexpr int kAnchoResumen =
    kAnchoLista - kAnchoNombre - kAnchoDuracion - kAnchoMovimiento - 24 * kTwipsPorPixel;
const std::array<ColumnaTabla, 4> kColumnasPasos{{
    {kColumnaNombre, kAnchoNombre, Alineacion::Izquierda, true, {}},
    {kColumnaDuracion, kAnchoDuracion, Alineacion::Derecha, true, {}},
    {kColumnaMovimiento, kAnchoMovimiento, Alineacion::Izquierda, true, kOpcionesMovimiento},
    {kColumnaResumen, kAnchoResumen, Alineacion::Izquierda, false, {}},
}};

// The game controllers' window: the controllers present above, the mappings below them, and a
// row to pick a channel, its direction and learn its control.
constexpr int kAnchoMando = 420;
constexpr int kMargenMando = 8;
constexpr int kAltoListaMandos = 70;
constexpr int kAltoListaAsignaciones = 150;
constexpr int kAltoTextoMando = 16;
constexpr int kAnchoBotonMando = 90;

// Laid out top to bottom: `arriba` advances past each item, and the `etiqueta` lambda captures it
// by reference and moves it on by itself.
std::vector<Control> ControlesMando() {
  std::vector<Control> c;
  int orden = 0;
  int arriba = kMargenMando;
  const int ancho = kAnchoMando - 2 * kMargenMando;
  const auto etiqueta = [&](int indice, std::string_view texto) {
    c.push_back({"LTitulo", indice, Tipo::Etiqueta,
                 EnTwips(kMargenMando, arriba, ancho, kAltoTextoMando), texto,
                 Alineacion::Izquierda, std::nullopt, std::nullopt, -1, false});
    arriba += kAltoTextoMando + 2;
  };
  etiqueta(0, "Mandos conectados:");
  c.push_back({"LstMandos", -1, Tipo::Tabla, EnTwips(kMargenMando, arriba, ancho, kAltoListaMandos),
               "", Alineacion::Izquierda, std::nullopt, std::nullopt, orden++, false});
  arriba += kAltoListaMandos + kMargenMando;
  etiqueta(1, "Canales que mueve un mando:");
  c.push_back({"LstAsignaciones", -1, Tipo::Tabla,
               EnTwips(kMargenMando, arriba, ancho, kAltoListaAsignaciones), "",
               Alineacion::Izquierda, std::nullopt, std::nullopt, orden++, false});
  arriba += kAltoListaAsignaciones + kMargenMando;
  int izquierda = kMargenMando;
  // The channel list, the check box and the "learn" button share one row. The list and the box are
  // moved down 2 and 4 pixels to stand level with the 28-pixel button.
  c.push_back({"CboCanal", -1, Tipo::Lista, EnTwips(izquierda, arriba + 2, 150, 24), "",
               Alineacion::Izquierda, std::nullopt, std::nullopt, orden++, false});
  izquierda += 150 + kMargenMando;
  c.push_back({"ChkInvertido", -1, Tipo::Casilla, EnTwips(izquierda, arriba + 4, 80, 20),
               "Invertido", Alineacion::Izquierda, std::nullopt, std::nullopt, orden++, false});
  izquierda += 80 + kMargenMando;
  c.push_back({"CmdAprender", -1, Tipo::Boton,
               EnTwips(izquierda, arriba, kAnchoBotonMando, kAltoBoton), kAprender,
               Alineacion::Centro, std::nullopt, std::nullopt, orden++, true});
  arriba += kAltoBoton + kMargenMando;
  c.push_back({"LEstado", -1, Tipo::Etiqueta, EnTwips(kMargenMando, arriba, ancho, kAltoTextoMando),
               "", Alineacion::Izquierda, std::nullopt, std::nullopt, -1, false});
  arriba += kAltoTextoMando + kMargenMando;
  const int derecha = kAnchoMando - kMargenMando;
  c.push_back({"CmdQuitar", -1, Tipo::Boton,
               EnTwips(kMargenMando, arriba, kAnchoBotonMando, kAltoBoton), "Quitar",
               Alineacion::Centro, std::nullopt, std::nullopt, orden++, false});
  // "Cerrar" is aligned to the right margin: 420 - 8 - 90 = 322 pixels from the left.
  c.push_back({"CmdCerrar", -1, Tipo::Boton,
               EnTwips(derecha - kAnchoBotonMando, arriba, kAnchoBotonMando, kAltoBoton), "Cerrar",
               Alineacion::Centro, std::nullopt, std::nullopt, orden++, false});
  return c;
}
// This repeats the steps ControlesMando adds to `arriba`. It gives 376 pixels, with the last
// buttons ending at 368 plus the margin, so a change to one spacing must be made in both places.
constexpr int kAltoMando = kMargenMando + 2 * (kAltoTextoMando + 2) + kAltoListaMandos +
                           kMargenMando + kAltoListaAsignaciones + kMargenMando + kAltoBoton +
                           kMargenMando + kAltoTextoMando + kMargenMando + kAltoBoton +
                           kMargenMando;

const std::array<ColumnaTabla, 1> kColumnasMandos{{
    {"Mando",
     (kAnchoMando - 2 * kMargenMando - 24) * kTwipsPorPixel,
     Alineacion::Izquierda,
     false,
     {}},
}};
const std::array<ColumnaTabla, 1> kColumnasAsignaciones{{
    {"Asignación",
     (kAnchoMando - 2 * kMargenMando - 24) * kTwipsPorPixel,
     Alineacion::Izquierda,
     false,
     {}},
}};

}  // namespace

std::span<const std::string_view> GemelasMetricas(std::string_view familia) {
  // Liberation Sans (Debian's fonts-liberation) and Arimo have Arial's widths glyph by glyph.
  static constexpr std::string_view kArial[] = {"Liberation Sans", "Arimo"};
  // Only this family has alternatives; any other family gets an empty span.
  if (familia == "Arial") return kArial;
  return {};
}

const Formulario& FormularioSecuencia() {
  // Function-local statics are built once, on the first call, in a thread-safe way. The vector is
  // declared first, so it already exists when the form is built from it.
  static const std::vector<Control> controles = ControlesSecuencia();
  static const Formulario formulario{"FrmSecuencia",
                                     kTituloSecuencia,
                                     kAnchoSecuencia * kTwipsPorPixel,
                                     kAltoSecuencia * kTwipsPorPixel,
                                     Borde::HerramientaFija,
                                     kFuenteFormularios,
                                     "",
                                     controles,
                                     "LstPasos",
                                     -1,
                                     false};
  return formulario;
}

const Formulario& FormularioMando() {
  static const std::vector<Control> controles = ControlesMando();
  static const Formulario formulario{"FrmMando",
                                     kTituloMando,
                                     kAnchoMando * kTwipsPorPixel,
                                     kAltoMando * kTwipsPorPixel,
                                     Borde::HerramientaFija,
                                     kFuenteFormularios,
                                     "",
                                     controles,
                                     "LstMandos",
                                     -1,
                                     true};
  return formulario;
}

std::span<const ColumnaTabla> ColumnasMandos() {
  return kColumnasMandos;
}

std::span<const ColumnaTabla> ColumnasAsignaciones() {
  return kColumnasAsignaciones;
}

std::span<const ColumnaTabla> ColumnasPasos() {
  return kColumnasPasos;
}

const Formulario& FormularioPrincipal() {
  static const std::vector<Control> controles = ControlesPrincipal();
  // Unlike the other forms, the main window's size is given directly in twips.
  static const Formulario formulario{"frmMain",
                                     "Demostracion controladora KTZ-Servo 28 USB-RS232",
                                     9930,
                                     7710,
                                     Borde::FijoSimple,
                                     kFuenteFormularios,
                                     "icono.ico",
                                     controles,
                                     "VS1",
                                     0,
                                     false};
  return formulario;
}

const Formulario& FormularioPuerto() {
  // This form takes the fixed table directly, since no builder function is needed for it.
  static const Formulario formulario{"FrmPuerto",
                                     "Configuración RS232",
                                     5025,
                                     1680,
                                     Borde::HerramientaFija,
                                     kFuenteFormularios,
                                     "",
                                     kControlesPuerto,
                                     "Command1",
                                     -1,
                                     false};
  return formulario;
}

const Formulario& FormularioCanales() {
  static const std::vector<Control> controles = ControlesCanales();
  static const Formulario formulario{"FrmCanales",
                                     "Canales",
                                     kAnchoCanales * kTwipsPorPixel,
                                     kAltoCanales * kTwipsPorPixel,
                                     Borde::HerramientaFija,
                                     kFuenteFormularios,
                                     "",
                                     controles,
                                     "TNombre",
                                     0,
                                     true};
  return formulario;
}

// A linear search that must match both the name and the index; controls outside an array carry
// index -1, so they are looked up with -1. Any miss throws std::out_of_range naming the form, the
// control and the index.
const Control& ControlDe(const Formulario& formulario, std::string_view nombre, int indice) {
  for (const Control& c : formulario.controles) {
    if (c.nombre == nombre && c.indice == indice) return c;
  }
  throw std::out_of_range(std::string(formulario.nombre) + " has no control " +
                          std::string(nombre) + "(" + std::to_string(indice) + ")");
}

}  // namespace ktz::panel
