#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

// The two forms as every front end builds them: each control's kind, place and size in twips,
// caption, alignment, font, colour, tab order and default button. The one description of the
// layout; front ends and their tests read it from here.
namespace ktz::panel {

// At 96 dots per inch 15 twips make one pixel.
inline constexpr int kTwipsPorPixel = 15;
constexpr int Pixeles(int twips) {
  return twips / kTwipsPorPixel;
}

// The channel sliders' range once refreshed, and their step for arrow and trough clicks.
inline constexpr int kMinimoDeslizador = 1;
inline constexpr int kMaximoDeslizador = 255;
inline constexpr int kPasoDeslizador = 1;

enum class Tipo {
  Deslizador,  // vertical scroll bar, minimum at the top
  Etiqueta,
  Imagen,   // a picture shown at its own size; the text names the resource
  Opcion,   // option button; all those of a form make one group
  Casilla,  // check box, clear at start
  Boton,
  Lista,  // drop-down list that allows only a pick
  Caja,   // one-line edit box; its text starts as `texto`
  Tabla,  // a list of rows in columns (ColumnasTabla), one row selected; some cells edited in place
};

enum class Alineacion { Izquierda, Centro, Derecha };

struct Fuente {
  std::string_view nombre;
  double puntos;
  bool negrita;
};

struct Color {
  std::uint8_t rojo, verde, azul;
  bool operator==(const Color&) const = default;
};

// Twips from the client area's top left corner.
struct Rectangulo {
  int izquierda, arriba, ancho, alto;
  bool operator==(const Rectangulo&) const = default;
};

struct Control {
  std::string_view nombre;  // "VS1", "Lval", "Command1"...
  int indice;               // index in its control array; -1 for a control that stands alone
  Tipo tipo;
  Rectangulo rect;
  std::string_view texto;  // caption or initial text; for a picture, its resource's name
  Alineacion alineacion;
  std::optional<Fuente> fuente;  // none: the form's font
  std::optional<Color> fondo;    // none: the form's background
  int ordenTab;                  // place in the keyboard focus order; -1 for none
  bool porDefecto;               // the default button: Enter presses it
};

enum class Borde {
  FijoSimple,       // caption bar with a close box, no minimise or maximise box; fixed size
  HerramientaFija,  // narrow caption bar with a close box; fixed size; no taskbar entry
};

struct Formulario {
  std::string_view nombre;  // "frmMain", "FrmPuerto", "FrmCanales"
  std::string_view titulo;
  int ancho, alto;  // client area, twips
  Borde borde;
  Fuente fuente;           // of every control that names none
  std::string_view icono;  // resource name of the window's icon; empty: none of its own
  std::span<const Control> controles;
  // The control that has the keyboard focus when the form opens.
  std::string_view foco;
  int indiceFoco;
  // Whether the Escape key closes the form (as its close box does).
  bool escapeCierra;
};

// Families drawn to the same widths as `familia`, for a system that lacks it: a front end asks
// for them, in this order, after the family itself, so every text keeps the room the layout gives
// it. Empty for a family without one.
std::span<const std::string_view> GemelasMetricas(std::string_view familia);

const Formulario& FormularioPrincipal();
const Formulario& FormularioPuerto();
// The channels window: one row per channel, "LCanal"(i) its number, "TNombre"(i), "TMinimo"(i),
// "TMaximo"(i), "TVelocidad"(i) and "TAceleracion"(i) edit boxes, "LPosicion"(i) where its servo
// stands, "TInicio"(i) and "TAncho"(i) the board's PWM parameters; "LTitulo"(0..8) head the
// columns; "CmdTomar", "CmdAceptar" (default) and "CmdCancelar" below. Escape closes it.
const Formulario& FormularioCanales();

// The sequence window: "LstPasos", the list of steps (columns ColumnasPasos()); below it the
// buttons "CmdAnadir", "CmdActualizar", "CmdQuitar", "CmdSubir", "CmdBajar" in one row and
// "CmdReproducir", "CmdRepetir", "CmdDetener", "CmdAbrir", "CmdGuardar", "CmdGuardarComo" in the
// next. No default button; Escape stops a playback and does not close it.
const Formulario& FormularioSecuencia();

// The game controllers' window: "LstMandos" (columns ColumnasMandos()) the controllers present,
// "LstAsignaciones" (ColumnasAsignaciones()) the mappings, "LTitulo"(0..1) above them; "CboCanal",
// "ChkInvertido" and "CmdAprender" (default) in a row, "LEstado" below, then "CmdQuitar" and
// "CmdCerrar". Escape closes it.
const Formulario& FormularioMando();

// One column of a list control: its title, its width in twips, and whether the user edits its
// cells in place (as text, or as a pick among `opciones` when there are some).
struct ColumnaTabla {
  std::string_view titulo;
  int ancho;
  Alineacion alineacion;
  bool editable;
  std::span<const std::string_view> opciones;
};
// The list of steps' columns, in order: name, duration, way of moving, summary (CampoPaso's order,
// then the summary).
std::span<const ColumnaTabla> ColumnasPasos();
std::span<const ColumnaTabla> ColumnasMandos();
std::span<const ColumnaTabla> ColumnasAsignaciones();

// The control `nombre` (member `indice` of an array) of `formulario`; throws std::out_of_range
// when there is none.
const Control& ControlDe(const Formulario& formulario, std::string_view nombre, int indice = -1);

}  // namespace ktz::panel
