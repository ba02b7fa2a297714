// The layout table's own consistency; each front end's tests check its real controls against it.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <stdexcept>
#include <string>

#include "panel/disposicion.h"

using ktz::panel::Control;
using ktz::panel::Formulario;
using ktz::panel::Tipo;

namespace {

// Array controls get their index in parentheses and single controls, with a negative index, get
// just the name. For example, VS1 at index 3 gives "VS1(3)".
std::string Nombre(const Control& c) {
  return std::string(c.nombre) + (c.indice < 0 ? "" : "(" + std::to_string(c.indice) + ")");
}

// Rectangles are treated as half-open, so controls that only share an edge do not overlap. A at
// left 0 with width 15 and B at left 15: 15 < 15 is false.
bool Solapan(const ktz::panel::Rectangulo& a, const ktz::panel::Rectangulo& b) {
  return a.izquierda < b.izquierda + b.ancho && b.izquierda < a.izquierda + a.ancho &&
         a.arriba < b.arriba + b.alto && b.arriba < a.arriba + a.alto;
}

// The parameter is a function returning the form, called at the start of each test.
class Formularios : public testing::TestWithParam<const Formulario& (*)()> {};

}  // namespace

TEST_P(Formularios, ControlsAreNamedOnceFallOnWholePixelsInsideTheWindowAndDoNotOverlap) {
  const Formulario& f = GetParam()();
  // The window size must be a whole number of pixels, in twips.
  EXPECT_EQ(f.ancho % ktz::panel::kTwipsPorPixel, 0);
  EXPECT_EQ(f.alto % ktz::panel::kTwipsPorPixel, 0);
  std::set<std::string> nombres;
  for (const Control& c : f.controles) {
    SCOPED_TRACE(Nombre(c));
    // insert returns false when the name is already in the set.
    EXPECT_TRUE(nombres.insert(Nombre(c)).second) << "named twice";
    for (int medida : {c.rect.izquierda, c.rect.arriba, c.rect.ancho, c.rect.alto}) {
      EXPECT_EQ(medida % ktz::panel::kTwipsPorPixel, 0);
    }
    EXPECT_GT(c.rect.ancho, 0);
    EXPECT_GT(c.rect.alto, 0);
    EXPECT_GE(c.rect.izquierda, 0);
    EXPECT_GE(c.rect.arriba, 0);
    EXPECT_LE(c.rect.izquierda + c.rect.ancho, f.ancho);
    EXPECT_LE(c.rect.arriba + c.rect.alto, f.alto);
    // Every pair is compared in both orders. Comparing addresses skips the control itself.
    for (const Control& otro : f.controles) {
      if (&otro != &c) {
        EXPECT_FALSE(Solapan(c.rect, otro.rect)) << "overlaps " << Nombre(otro);
      }
    }
  }
}

TEST_P(Formularios, TheFocusOrderIsOneUnbrokenSequenceAndStartsOnTheFocusControl) {
  const Formulario& f = GetParam()();
  std::vector<int> orden;
  for (const Control& c : f.controles) {
    // Controls with a negative tab order are outside the focus order and are not collected.
    if (c.ordenTab >= 0) orden.push_back(c.ordenTab);
    // Buttons, lists, option buttons, check boxes and sliders all take part.
    if (c.tipo != Tipo::Etiqueta && c.tipo != Tipo::Imagen) {
      EXPECT_GE(c.ordenTab, 0) << Nombre(c);
    }
  }
  std::sort(orden.begin(), orden.end());
  // After sorting, the orders must read 0, 1, 2 and so on, with no gaps or repeats. For example,
  // {0, 2} fails at position 1.
  for (std::size_t i = 0; i < orden.size(); ++i) EXPECT_EQ(orden[i], static_cast<int>(i));

  const Control& foco = ktz::panel::ControlDe(f, f.foco, f.indiceFoco);
  // Start value above any real tab order.
  int primero = 1 << 30;
  for (const Control& c : f.controles) {
    // Labels can hold a tab order but cannot take focus, so they are skipped when finding the
    // first stop.
    if (c.ordenTab >= 0 && c.tipo != Tipo::Etiqueta) primero = std::min(primero, c.ordenTab);
  }
  // The control focused on opening must be the first focusable stop.
  EXPECT_EQ(foco.ordenTab, primero);
  // Only the channels window, which holds nothing until "Aceptar", and the game controllers'
  // window, whose changes are saved as they are made, close on Escape.
  EXPECT_EQ(f.escapeCierra,
            &f == &ktz::panel::FormularioCanales() || &f == &ktz::panel::FormularioMando());
  // At most one control may answer Enter.
  EXPECT_LE(std::count_if(f.controles.begin(), f.controles.end(),
                          [](const Control& c) { return c.porDefecto; }),
            1);
}

// All five forms go through both checks above.
INSTANTIATE_TEST_SUITE_P(Todos, Formularios,
                         testing::Values(&ktz::panel::FormularioPrincipal,
                                         &ktz::panel::FormularioPuerto,
                                         &ktz::panel::FormularioCanales,
                                         &ktz::panel::FormularioSecuencia,
                                         &ktz::panel::FormularioMando));

TEST(Principal, EachChannelHasItsSliderWithTheValueLabelAboveAndTheNumberLabelBelow) {
  const Formulario& f = ktz::panel::FormularioPrincipal();
  std::map<int, int> porFila;  // slider top -> sliders in that row
  int anteriorIzquierda = -1;
  int anteriorArriba = -1;
  // Channels 0 to 27. Each uses index i in the VS1, Lval and LNum arrays.
  for (int i = 0; i < 28; ++i) {
    SCOPED_TRACE(i);
    const Control& vs1 = ktz::panel::ControlDe(f, "VS1", i);
    const Control& lval = ktz::panel::ControlDe(f, "Lval", i);
    const Control& lnum = ktz::panel::ControlDe(f, "LNum", i);
    EXPECT_EQ(vs1.tipo, Tipo::Deslizador);
    EXPECT_EQ(vs1.ordenTab, i) << "the sliders come first in the focus order, by channel";
    for (const Control* etiqueta : {&lval, &lnum}) {
      EXPECT_EQ(etiqueta->tipo, Tipo::Etiqueta);
      EXPECT_EQ(etiqueta->rect.izquierda, vs1.rect.izquierda);
      EXPECT_EQ(etiqueta->rect.ancho, vs1.rect.ancho);
      EXPECT_EQ(etiqueta->alineacion, ktz::panel::Alineacion::Centro);
      ASSERT_TRUE(etiqueta->fuente.has_value());
      EXPECT_EQ(etiqueta->fuente->nombre, "Arial");
      EXPECT_EQ(etiqueta->texto, "0");
    }
    // The value label ends at or above the slider's top. The number label starts at or below its
    // bottom.
    EXPECT_LE(lval.rect.arriba + lval.rect.alto, vs1.rect.arriba);
    EXPECT_GE(lnum.rect.arriba, vs1.rect.arriba + vs1.rect.alto);
    // Only the number label has a background of its own.
    EXPECT_FALSE(lval.fondo.has_value());
    EXPECT_TRUE(lnum.fondo.has_value());
    // Left to right along a row, then the next row further down from the left again.
    if (vs1.rect.arriba == anteriorArriba) {
      EXPECT_GT(vs1.rect.izquierda, anteriorIzquierda);
    } else {
      EXPECT_GT(vs1.rect.arriba, anteriorArriba);
      // Each new row starts where channel 0's slider does.
      EXPECT_EQ(vs1.rect.izquierda, ktz::panel::ControlDe(f, "VS1", 0).rect.izquierda);
    }
    anteriorIzquierda = vs1.rect.izquierda;
    anteriorArriba = vs1.rect.arriba;
    ++porFila[vs1.rect.arriba];
  }
  std::vector<int> filas;
  for (const auto& [arriba, cuantos] : porFila) filas.push_back(cuantos);
  // The map orders rows by their top edge, so this reads rows top to bottom: 10, 10 and 8, which
  // is 28 sliders.
  EXPECT_EQ(filas, (std::vector<int>{10, 10, 8}));
}

TEST(Principal, OnlyTheChannelLabelsHaveAFontOfTheirOwn) {
  for (const Formulario* f :
       {&ktz::panel::FormularioPrincipal(), &ktz::panel::FormularioPuerto()}) {
    for (const Control& c : f->controles) {
      const bool familia = c.nombre == "Lval" || c.nombre == "LNum";
      EXPECT_EQ(c.fuente.has_value(), familia) << Nombre(c);
    }
  }
}

TEST(Canales, OneRowPerChannelItsBoxesInTheFocusOrderRowByRowThenTheButtons) {
  const Formulario& f = ktz::panel::FormularioCanales();
  EXPECT_EQ(f.titulo, "Canales");
  EXPECT_EQ(f.borde, ktz::panel::Borde::HerramientaFija);
  // With its caption, on a 768-pixel screen with room to spare.
  EXPECT_LE(ktz::panel::Pixeles(f.alto), 720);
  const char* const titulos[] = {"Canal",       "Nombre",   "Mínimo",     "Máximo",   "Velocidad",
                                 "Aceleración", "Posición", "Inicio PWM", "Ancho PWM"};
  // The nine column headings are held in the LTitulo array in this order.
  for (int k = 0; k < 9; ++k) {
    EXPECT_EQ(ktz::panel::ControlDe(f, "LTitulo", k).texto, titulos[k]);
  }
  const char* const cajas[] = {"TNombre",      "TMinimo", "TMaximo", "TVelocidad",
                               "TAceleracion", "TInicio", "TAncho"};
  // The tab order runs across the rows: the box at position k in row i gets 7 × i + k. For
  // example, row 1's TNombre is 7. After 28 rows the buttons follow at 196, 197 and 198.
  int orden = 0;
  for (int i = 0; i < 28; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(ktz::panel::ControlDe(f, "LCanal", i).texto, std::to_string(i + 1));
    const Control& posicion = ktz::panel::ControlDe(f, "LPosicion", i);
    EXPECT_EQ(posicion.tipo, Tipo::Etiqueta);
    for (const char* nombre : cajas) {
      const Control& caja = ktz::panel::ControlDe(f, nombre, i);
      EXPECT_EQ(caja.tipo, Tipo::Caja);
      EXPECT_EQ(caja.texto, "");
      EXPECT_EQ(caja.ordenTab, orden++);
      // Each row's controls stand on one line, below the one before.
      EXPECT_LT(caja.rect.arriba, posicion.rect.arriba + posicion.rect.alto);
      EXPECT_GT(caja.rect.arriba + caja.rect.alto, posicion.rect.arriba);
      if (i > 0) {
        // Each box starts at or below the bottom of the same box in the row above.
        EXPECT_GE(caja.rect.arriba, ktz::panel::ControlDe(f, nombre, i - 1).rect.arriba +
                                        ktz::panel::ControlDe(f, nombre, i - 1).rect.alto);
      }
    }
  }
  // Only Aceptar is the default button. The buttons' tab orders continue where the boxes left off.
  const struct {
    const char* nombre;
    const char* texto;
    bool porDefecto;
  } botones[] = {{"CmdTomar", "Tomar posición", false},
                 {"CmdAceptar", "Aceptar", true},
                 {"CmdCancelar", "Cancelar", false}};
  for (const auto& b : botones) {
    const Control& c = ktz::panel::ControlDe(f, b.nombre);
    EXPECT_EQ(c.texto, b.texto);
    EXPECT_EQ(c.porDefecto, b.porDefecto);
    EXPECT_EQ(c.ordenTab, orden++);
  }
}

TEST(Disposicion, TheSequenceWindowIsItsListThenTwoRowsOfButtonsInTheFocusOrder) {
  const Formulario& f = ktz::panel::FormularioSecuencia();
  EXPECT_EQ(f.titulo, "Secuencia");
  const Control& lista = ktz::panel::ControlDe(f, "LstPasos");
  EXPECT_EQ(lista.tipo, Tipo::Tabla);
  EXPECT_EQ(lista.ordenTab, 0);
  const struct {
    const char* nombre;
    const char* texto;
  } botones[] = {
      {"CmdAnadir", "Añadir"},         {"CmdActualizar", "Actualizar"},
      {"CmdQuitar", "Quitar"},         {"CmdSubir", "Subir"},
      {"CmdBajar", "Bajar"},           {"CmdGrabar", "Grabar"},
      {"CmdReproducir", "Reproducir"}, {"CmdRepetir", "Repetir"},
      {"CmdDetener", "Detener"},       {"CmdAbrir", "Abrir..."},
      {"CmdGuardar", "Guardar..."},    {"CmdGuardarComo", "Guardar como..."},
  };
  // The list takes tab order 0, so the buttons number from 1 in the listed order.
  int orden = 1;
  for (const auto& b : botones) {
    SCOPED_TRACE(b.nombre);
    const Control& c = ktz::panel::ControlDe(f, b.nombre);
    EXPECT_EQ(c.tipo, Tipo::Boton);
    EXPECT_EQ(c.texto, b.texto);
    EXPECT_FALSE(c.porDefecto) << "Enter belongs to the cell being edited";
    EXPECT_EQ(c.ordenTab, orden++);
    // Every button sits below the bottom of the list.
    EXPECT_GT(c.rect.arriba, lista.rect.arriba + lista.rect.alto);
  }
  // The window holds exactly the list and these twelve buttons.
  EXPECT_EQ(f.controles.size(), 1u + std::size(botones));

  // Name, duration and way of moving are edited in place, the last by a pick of two; the summary
  // is the window's. Together they fit the list's width.
  const auto columnas = ktz::panel::ColumnasPasos();
  ASSERT_EQ(columnas.size(), 4u);
  const char* titulos[] = {"Nombre", "Duración (s)", "Movimiento", "Cambios"};
  int ancho = 0;
  for (std::size_t i = 0; i < columnas.size(); ++i) {
    EXPECT_EQ(columnas[i].titulo, titulos[i]);
    // The first three columns are editable. The fourth, the summary, is not.
    EXPECT_EQ(columnas[i].editable, i < 3);
    EXPECT_GT(columnas[i].ancho, 0);
    ancho += columnas[i].ancho;
  }
  // The column widths added together must fit within the list's width.
  EXPECT_LE(ancho, lista.rect.ancho);
  ASSERT_EQ(columnas[2].opciones.size(), 2u);
  EXPECT_EQ(columnas[2].opciones[0], "Recto");
  EXPECT_EQ(columnas[2].opciones[1], "Suave");
  EXPECT_TRUE(columnas[0].opciones.empty());
}

TEST(Disposicion, AControlThatIsNotThereIsAnError) {
  // There are only 28 sliders, indexes 0 to 27, so index 28 must throw.
  EXPECT_THROW(ktz::panel::ControlDe(ktz::panel::FormularioPrincipal(), "VS1", 28),
               std::out_of_range);
  // A name absent from the form throws rather than returning some other control.
  EXPECT_THROW(ktz::panel::ControlDe(ktz::panel::FormularioPuerto(), "Command3"),
               std::out_of_range);
  // Called without an index, ControlDe finds a single control.
  EXPECT_EQ(ktz::panel::ControlDe(ktz::panel::FormularioPuerto(), "Command1").porDefecto, true);
}
