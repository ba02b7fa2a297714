// The sequence window's behaviour on the recorded views, against the virtual controller over USB
// on the virtual clock: edits and their undo, what a row says, the preview, playback and every way
// to stop it, the channels' limits, files, and the question about unsaved changes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "banco_panel.h"
#include "panel/dialogo_canales.h"
#include "panel/textos.h"
#include "panel/ventana_secuencia.h"
#include "poses/pose.h"
#include "poses/reproductor.h"

using namespace std::chrono_literals;
using ktz::dobles::VistaSecuenciaGrabada;
using ktz::panel::BotonSecuencia;
using ktz::panel::CampoPaso;
using ktz::panel::Respuesta;
using ktz::poses::Movimiento;
using ktz::pruebas::BancoPanel;
using ktz::pruebas::PosicionesDistintas;
using ktz::sim::Enlace;
using Bytes = std::vector<std::uint8_t>;
using Posiciones = std::array<std::uint8_t, 28>;

namespace {

constexpr const char* kUsb = "[Settings]\nModo=1\n";
// Channel 5 (index 4) is the elbow, 60..120.
constexpr const char* kCodo =
    "[Settings]\nModo=1\n[Canales]\nNombre5=codo\nMinimo5=60\nMaximo5=120\n";

Posiciones Todas(int v) {
  Posiciones p{};
  p.fill(static_cast<std::uint8_t>(v));
  return p;
}

// The panel loaded over USB with the controller reporting 40 + channel, its sequence window open.
class Banco : public BancoPanel {
 public:
  explicit Banco(const std::string& conf = kUsb) {
    EscribirConf(conf);
    FijarPosiciones(PosicionesDistintas(40));
    Cargar();
    Panel().AbrirSecuencia();
    inicio = CantidadRecibidos();
  }
  VistaSecuenciaGrabada& V() { return *vista.secuencia; }
  const ktz::poses::Secuencia& S() { return Panel().SecuenciaAbierta()->Secuencia(); }

  // The sliders moved by the user to `p` with Check1 set, so nothing is sent.
  void Poner(const Posiciones& p) {
    const bool antes = vista.check1;
    vista.check1 = true;
    for (int i = 0; i < 28; ++i) vista.Mover(i, p[static_cast<std::size_t>(i)]);
    vista.check1 = antes;
  }
  // A step captured from the sliders at `p`.
  void Anadir(const Posiciones& p) {
    Poner(p);
    V().Pulsar(BotonSecuencia::Anadir);
  }
  // Three steps: all at 100, all at 200, all at 150 (eased); the last one selected.
  void TresPasos() {
    Anadir(Todas(100));
    Anadir(Todas(200));
    Anadir(Todas(150));
    V().Editar(2, CampoPaso::Movimiento, "Suave");
  }
  // The "T" the controller received since `desde` (default: since the window opened).
  std::vector<Posiciones> Ts(std::size_t desde = 0) const {
    std::vector<Posiciones> t;
    for (const Bytes& m : Recibidos(Enlace::Usb, desde == 0 ? inicio : desde)) {
      if (m.size() == 29 && m[0] == 'T') {
        Posiciones p{};
        std::copy(m.begin() + 1, m.end(), p.begin());
        t.push_back(p);
      }
    }
    return t;
  }
  Posiciones Deslizadores() const {
    Posiciones p{};
    for (int i = 0; i < 28; ++i)
      p[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(vista.Barra(i).valor);
    return p;
  }
  std::string Ruta(const std::string& nombre) const { return (carpeta.Ruta() / nombre).string(); }
  void EscribirArchivo(const std::string& nombre, const std::string& texto) const {
    std::ofstream(carpeta.Ruta() / nombre, std::ios::binary) << texto;
  }
  // Saves through "Guardar como..." to `nombre` in the settings folder.
  void GuardarComo(const std::string& nombre) {
    V().archivosElegidos.push_back(Ruta(nombre));
    V().Pulsar(BotonSecuencia::GuardarComo);
  }

  std::size_t inicio = 0;
};

// ---- Texts ----

TEST(SecuenciaTextos, DurationsReadAsSecondsToTheMillisecondWithinTheirRange) {
  const struct {
    const char* texto;
    long long ms;  // -1: refused
  } casos[] = {
      {"1.5", 1500},    {"1,5", 1500}, {" 2 ", 2000},     {"0.02", 20},
      {".5", 500},      {"3.", 3000},  {"0.0195", 20},    {"0.0194", -1},
      {"0.019", -1},    {"0", -1},     {"3600", 3600000}, {"3600.0004", 3600000},
      {"3600.001", -1}, {"", -1},      {"abc", -1},       {"-1", -1},
      {"1e3", -1},      {"1.2.3", -1}, {"99999999", -1},  {".", -1},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.texto);
    const auto d = ktz::panel::DuracionDeTexto(c.texto);
    if (c.ms < 0) {
      EXPECT_FALSE(d.has_value());
    } else {
      ASSERT_TRUE(d.has_value());
      EXPECT_EQ(d->count(), c.ms);
      // What the cell shows reads back as the same duration.
      EXPECT_EQ(ktz::panel::DuracionDeTexto(ktz::panel::TextoDuracion(*d)), d);
    }
  }
  EXPECT_EQ(ktz::panel::TextoDuracion(1500ms), "1.5");
  EXPECT_EQ(ktz::panel::TextoDuracion(20ms), "0.02");
  EXPECT_EQ(ktz::panel::TextoDuracion(1000ms), "1");
  EXPECT_EQ(ktz::panel::TextoDuracion(3600000ms), "3600");
  EXPECT_EQ(ktz::panel::TextoDuracion(1005ms), "1.005");
}

TEST(SecuenciaTextos, ASummarySaysWhatChangesFromTheStepBeforeWithinItsLength) {
  ktz::links::AjustesCanales canales;
  canales.canales[4].nombre = "codo";
  canales.canales[27].nombre = "una pinza con un nombre muy largo";
  const auto con = [](std::initializer_list<std::pair<int, int>> cambios) {
    Posiciones p = Todas(100);
    for (const auto& [canal, valor] : cambios)
      p[static_cast<std::size_t>(canal - 1)] = static_cast<std::uint8_t>(valor);
    return p;
  };
  const struct {
    Posiciones despues;
    std::string esperado;
  } casos[] = {
      {Todas(100), "sin cambios"},
      {con({{1, 140}}), "1 canal: 1 +40"},
      {con({{5, 88}, {6, 140}, {12, 103}}), "3 canales: codo \u221212, 6 +40, 12 +3"},
      {con({{28, 1}}), "1 canal: una pinza con un nombre muy largo \u221299"},
      {Todas(255), "28 canales: 1 +155, 2 +155, 3 +155, 4 +155, codo +155, …"},
  };
  for (const auto& c : casos) {
    const std::string r = ktz::panel::ResumenPaso(Todas(100), c.despues, canales);
    EXPECT_EQ(r, c.esperado);
  }
  // However many channels and however long their names, the summary keeps its length.
  for (auto& canal : canales.canales) canal.nombre = "articulación larguísima";
  const std::string largo = ktz::panel::ResumenPaso(Todas(1), Todas(255), canales);
  std::size_t caracteres = 0;
  for (const char c : largo) caracteres += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  EXPECT_LE(caracteres, static_cast<std::size_t>(ktz::panel::kLargoMaximoResumen));
  EXPECT_NE(largo.find("…"), std::string::npos);
}

// ---- Edits ----

TEST(SecuenciaEdicion, StepsAreCapturedFromTheSlidersAfterTheSelectedOneAndRowsSayWhatTheyChange) {
  Banco b;
  auto& v = b.V();
  EXPECT_EQ(v.titulo, "Secuencia");
  EXPECT_TRUE(v.filas.empty());
  EXPECT_FALSE(v.Habilitado(BotonSecuencia::Reproducir));
  EXPECT_FALSE(v.Habilitado(BotonSecuencia::Guardar));
  EXPECT_FALSE(v.Habilitado(BotonSecuencia::Quitar));
  EXPECT_TRUE(v.Habilitado(BotonSecuencia::Anadir));

  b.Anadir(Todas(100));
  b.Anadir(Todas(200));
  // A step inserted after the first: the selected one.
  v.Seleccionar(0);
  Posiciones medio = Todas(150);
  medio[4] = 110;
  b.Anadir(medio);
  ASSERT_EQ(b.S().pasos.size(), 3u);
  EXPECT_EQ(b.S().pasos[0].pose.posiciones, Todas(100));
  EXPECT_EQ(b.S().pasos[1].pose.posiciones, medio);
  EXPECT_EQ(b.S().pasos[2].pose.posiciones, Todas(200));
  std::vector<std::string> nombres;
  for (const auto& f : v.filas) nombres.push_back(f.nombre);
  EXPECT_EQ(nombres, (std::vector<std::string>{"Paso 1", "Paso 3", "Paso 2"}));
  EXPECT_EQ(v.seleccion, 1);
  EXPECT_EQ(v.filas[1].duracion, "1");
  EXPECT_EQ(v.filas[1].movimiento, "Recto");
  EXPECT_EQ(v.filas[0].resumen, "punto de partida");
  EXPECT_EQ(v.filas[2].resumen.rfind("28 canales: 1 +50", 0), 0u) << v.filas[2].resumen;
  EXPECT_EQ(v.filas[1].resumen.rfind("28 canales: 1 +50, 2 +50, 3 +50, 4 +50, 5 +10", 0), 0u)
      << v.filas[1].resumen;
  EXPECT_EQ(v.titulo, "Secuencia - sin guardar *");
  EXPECT_TRUE(v.Habilitado(BotonSecuencia::Subir));
  EXPECT_TRUE(v.Habilitado(BotonSecuencia::Bajar));
  EXPECT_FALSE(v.Habilitado(BotonSecuencia::Detener));
  v.Seleccionar(2);
  EXPECT_FALSE(v.Habilitado(BotonSecuencia::Bajar));
}

// Each edit from a saved three-step list, then Ctrl+Z: the list, the selection and the saved
// state come back whole.
TEST(SecuenciaEdicion, EveryEditIsTakenBackByCtrlZ) {
  const struct {
    const char* nombre;
    std::function<void(Banco&)> editar;
    std::function<void(const ktz::poses::Secuencia&)> comprobar;
  } casos[] = {
      {"Añadir", [](Banco& b) { b.Anadir(Todas(7)); },
       [](const auto& s) {
         ASSERT_EQ(s.pasos.size(), 4u);
         EXPECT_EQ(s.pasos[2].pose.posiciones, Todas(7));
         EXPECT_EQ(s.pasos[2].nombre, "Paso 4");
       }},
      {"Actualizar",
       [](Banco& b) {
         b.Poner(Todas(9));
         b.V().Pulsar(BotonSecuencia::Actualizar);
       },
       [](const auto& s) { EXPECT_EQ(s.pasos[1].pose.posiciones, Todas(9)); }},
      {"Quitar", [](Banco& b) { b.V().Pulsar(BotonSecuencia::Quitar); },
       [](const auto& s) {
         ASSERT_EQ(s.pasos.size(), 2u);
         EXPECT_EQ(s.pasos[1].pose.posiciones, Todas(150));
       }},
      {"Subir", [](Banco& b) { b.V().Pulsar(BotonSecuencia::Subir); },
       [](const auto& s) { EXPECT_EQ(s.pasos[0].pose.posiciones, Todas(200)); }},
      {"Bajar", [](Banco& b) { b.V().Pulsar(BotonSecuencia::Bajar); },
       [](const auto& s) { EXPECT_EQ(s.pasos[2].pose.posiciones, Todas(200)); }},
      {"nombre", [](Banco& b) { b.V().Editar(1, CampoPaso::Nombre, "  saludo "); },
       [](const auto& s) { EXPECT_EQ(s.pasos[1].nombre, "saludo"); }},
      {"duración", [](Banco& b) { b.V().Editar(1, CampoPaso::Duracion, "0,25"); },
       [](const auto& s) { EXPECT_EQ(s.pasos[1].duracion, 250ms); }},
      {"movimiento", [](Banco& b) { b.V().Editar(1, CampoPaso::Movimiento, "Suave"); },
       [](const auto& s) { EXPECT_EQ(s.pasos[1].movimiento, Movimiento::Suave); }},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    Banco b;
    b.TresPasos();
    b.GuardarComo("tres.json");
    b.V().Seleccionar(1);
    const auto antes = b.S();
    ASSERT_EQ(b.V().titulo, "Secuencia - tres.json");

    c.editar(b);
    c.comprobar(b.S());
    EXPECT_NE(b.S(), antes);
    EXPECT_TRUE(b.Panel().SecuenciaAbierta()->Cambiada());
    EXPECT_EQ(b.V().titulo, "Secuencia - tres.json *");
    EXPECT_TRUE(b.mensajes.vistos.empty());

    b.V().CtrlZ();
    EXPECT_EQ(b.S(), antes);
    EXPECT_EQ(b.V().seleccion, 1);
    EXPECT_FALSE(b.Panel().SecuenciaAbierta()->Cambiada());
    EXPECT_EQ(b.V().titulo, "Secuencia - tres.json");
    // The rows show the list taken back.
    ASSERT_EQ(b.V().filas.size(), 3u);
    EXPECT_EQ(b.V().filas[1].nombre, "Paso 2");
  }
}

// Ctrl+Z is bounded by edits and by bytes; past either only the oldest edits are forgotten, and
// the list keeps every change.
TEST(SecuenciaEdicion, UndoForgetsOnlyItsOldestEditsPastItsCountOrItsBytes) {
  {
    SCOPED_TRACE("edits: 101 renames");
    Banco b;
    b.TresPasos();
    for (int i = 1; i <= 101; ++i)
      b.V().Editar(0, CampoPaso::Nombre, std::string("n").append(std::to_string(i)));
    EXPECT_EQ(b.S().pasos[0].nombre, "n101");
    for (int i = 0; i < 120; ++i) b.V().CtrlZ();
    // The first rename is forgotten; the three steps and the eased one stay.
    EXPECT_EQ(b.S().pasos[0].nombre, "n1");
    ASSERT_EQ(b.S().pasos.size(), 3u);
    EXPECT_EQ(b.S().pasos[2].movimiento, Movimiento::Suave);
  }
  {
    SCOPED_TRACE("bytes: eight steps of a megabyte's name each, all removed");
    Banco b;
    ktz::poses::Secuencia grande;
    for (int i = 0; i < 8; ++i) {
      ktz::poses::PasoSecuencia paso;
      paso.pose.posiciones = Todas(100 + i);
      paso.duracion = 1s;
      paso.nombre = std::string(1024 * 1024, static_cast<char>('a' + i));
      grande.pasos.push_back(std::move(paso));
    }
    ASSERT_TRUE(ktz::poses::GuardarSecuencia(b.Ruta("grande.json"), grande));
    b.V().archivosElegidos.push_back(b.Ruta("grande.json"));
    b.V().Pulsar(BotonSecuencia::Abrir);
    ASSERT_EQ(b.S(), grande);
    b.V().Seleccionar(0);
    for (int i = 0; i < 8; ++i) b.V().Pulsar(BotonSecuencia::Quitar);
    EXPECT_TRUE(b.S().pasos.empty());
    for (int i = 0; i < 8; ++i) b.V().CtrlZ();
    // What fits in kDeshacerBytesMaximo comes back: the last steps removed, in their order.
    const std::size_t vueltos = b.S().pasos.size();
    EXPECT_GE(vueltos, 1u);
    EXPECT_LE(vueltos * 1024 * 1024, ktz::panel::kDeshacerBytesMaximo);
    for (std::size_t i = 0; i < vueltos; ++i) {
      EXPECT_EQ(b.S().pasos[i], grande.pasos[8 - vueltos + i]) << i;
    }
    EXPECT_TRUE(b.Panel().SecuenciaAbierta()->Cambiada());
  }
}

TEST(SecuenciaEdicion, ARefusedCellIsOneBoxAndKeepsItsValueAndNothingToUndo) {
  const struct {
    CampoPaso campo;
    const char* texto;
    bool caja;
  } casos[] = {
      {CampoPaso::Duracion, "0.01", true}, {CampoPaso::Duracion, "dos", true},
      {CampoPaso::Duracion, "4000", true}, {CampoPaso::Movimiento, "Rápido", true},
      {CampoPaso::Nombre, "   ", false},   {CampoPaso::Duracion, "1.000", false},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.texto);
    Banco b;
    b.TresPasos();
    const auto antes = b.S();
    const auto filas = b.V().filas;
    b.V().Editar(1, c.campo, c.texto);
    EXPECT_EQ(b.S(), antes);
    EXPECT_EQ(b.V().filas, filas) << "the cell shows its value again";
    EXPECT_EQ(b.mensajes.vistos.size(), c.caja ? 1u : 0u);
    // Ctrl+Z takes back the edit before it: the eased third step.
    b.V().CtrlZ();
    EXPECT_EQ(b.S().pasos[2].movimiento, Movimiento::Recto);
  }
}

// ---- Preview ----

TEST(SecuenciaVista, SelectingAStepMovesTheSlidersAndSendsItsPoseInOneT) {
  Banco b;
  b.TresPasos();
  const std::size_t desde = b.CantidadRecibidos();
  b.V().Seleccionar(1);
  EXPECT_EQ(b.Deslizadores(), Todas(200));
  EXPECT_EQ(b.vista.lval[0], "200");
  const auto nuevos = b.Recibidos(Enlace::Usb, desde);
  ASSERT_EQ(nuevos.size(), 1u) << "one T, no S";
  EXPECT_EQ(b.Ts(desde), std::vector<Posiciones>{Todas(200)});

  // With Check1 set the sliders still move; nothing is sent.
  b.vista.MarcarCheck1(true);
  const std::size_t despues = b.CantidadRecibidos();
  b.V().Seleccionar(0);
  EXPECT_EQ(b.Deslizadores(), Todas(100));
  EXPECT_EQ(b.CantidadRecibidos(), despues);
  EXPECT_TRUE(b.mensajes.vistos.empty());
}

TEST(SecuenciaVista, AStepPastAChannelsLimitsIsOneBoxAndNothingMovesOrIsSent) {
  Banco b(kCodo);
  b.TresPasos();  // the elbow's slider stops at 120: every step holds it there
  ASSERT_EQ(b.S().pasos[1].pose.posiciones[4], 120);
  // Narrower limits, as the channels window gives them.
  auto canales = b.Panel().Canales();
  canales.canales[4].maximo = 110;
  b.Panel().AplicarCanales(canales);
  const auto deslizadores = b.Deslizadores();
  const std::size_t desde = b.CantidadRecibidos();
  b.V().Seleccionar(1);
  EXPECT_EQ(b.CantidadRecibidos(), desde);
  EXPECT_EQ(b.Deslizadores(), deslizadores);
  ASSERT_EQ(b.mensajes.vistos.size(), 1u);
  EXPECT_EQ(b.mensajes.vistos[0].texto,
            "No se muestra el paso: el paso 2 (Paso 2) pide 120 en el canal 5 (codo), cuyo máximo "
            "es 110... No se envió nada");

  // Playback is refused whole, naming the first step past them.
  b.V().Pulsar(BotonSecuencia::Reproducir);
  EXPECT_EQ(b.CantidadRecibidos(), desde);
  ASSERT_EQ(b.mensajes.vistos.size(), 2u);
  EXPECT_THAT(b.mensajes.vistos[1].texto,
              testing::StartsWith("No se reproduce la secuencia: el paso 2 (Paso 2)"));
}

// ---- Playback ----

TEST(SecuenciaReproducir,
     PlaysFromTheSelectedStepWithTheSlidersAndRowFollowingAndTheMainWindowBusy) {
  Banco b;
  b.TresPasos();
  b.V().Seleccionar(1);  // the sliders at step 2: all at 200
  const std::size_t desde = b.CantidadRecibidos();
  b.V().selecciones.clear();
  struct Vistazo {
    bool ocupado, detener, reproducir, abrir;
    Posiciones deslizadores;
    std::size_t ts;
  };
  std::vector<Vistazo> vistazos;
  const auto mirar = [&] {
    vistazos.push_back({b.vista.ocupado, b.V().Habilitado(BotonSecuencia::Detener),
                        b.V().Habilitado(BotonSecuencia::Reproducir),
                        b.V().Habilitado(BotonSecuencia::Abrir), b.Deslizadores(),
                        b.Ts(desde).size()});
  };
  b.eventos.Programar(500ms, mirar);
  b.eventos.Programar(1500ms, mirar);
  const auto t0 = b.eventos.Ahora();
  b.V().Pulsar(BotonSecuencia::Reproducir);

  const auto ts = b.Ts(desde);
  // Steps 2 and 3 only, a second each at one "T" per 20 ms servo frame.
  EXPECT_EQ(ts.size(), 100u);
  EXPECT_EQ(ts.front(), Todas(200)) << "step 2 from where the sliders stand: nowhere to go";
  EXPECT_EQ(ts[49], Todas(200));
  EXPECT_EQ(ts.back(), Todas(150));
  for (const auto& t : ts) EXPECT_GE(t[0], 150) << "step 1 is never played";
  EXPECT_GE(b.eventos.Ahora() - t0, 2s);
  EXPECT_LT(b.eventos.Ahora() - t0, 2s + 40ms);
  // Eased: the third step leaves gently and arrives gently, behind a straight line (190 a fifth
  // of the way in, 160 at four fifths) at first and ahead of it at the end.
  EXPECT_GE(ts[50][0], 199);
  EXPECT_GE(ts[59][0], 194);
  EXPECT_LE(ts[89][0], 156);
  for (std::size_t i = 51; i < 100; ++i) EXPECT_LE(ts[i][0], ts[i - 1][0]) << i;

  ASSERT_EQ(vistazos.size(), 2u);
  for (const Vistazo& v : vistazos) {
    EXPECT_TRUE(v.ocupado);
    EXPECT_TRUE(v.detener);
    EXPECT_FALSE(v.reproducir);
    EXPECT_FALSE(v.abrir);
    // The sliders stand where one of the messages of the last 33 ms put the servos (they are
    // repainted no more often than that, one message in two at 50 a second).
    ASSERT_GE(v.ts, 2u);
    EXPECT_TRUE(v.deslizadores == b.Ts(desde)[v.ts - 1] || v.deslizadores == b.Ts(desde)[v.ts - 2])
        << v.ts;
  }
  EXPECT_EQ(b.V().selecciones, (std::vector<int>{2})) << "the row follows into step 3";
  EXPECT_FALSE(b.vista.ocupado);
  EXPECT_TRUE(b.V().Habilitado(BotonSecuencia::Reproducir));
  EXPECT_FALSE(b.V().Habilitado(BotonSecuencia::Detener));
  EXPECT_EQ(b.Deslizadores(), Todas(150));
  EXPECT_TRUE(b.mensajes.vistos.empty());
  // Only "T" went out: the sliders that followed sent nothing of their own.
  EXPECT_EQ(b.Recibidos(Enlace::Usb, desde).size(), ts.size());
}

// Channel 5, the elbow, moves at most 100 units a second: the rows say which steps it stretches,
// before anything plays, and the playback takes that long.
TEST(SecuenciaVista, RowsShowTheTimeAStepTakesWithinTheChannelsSpeedAndThePlaybackTakesIt) {
  Banco b("[Settings]\nModo=1\n[Canales]\nNombre5=codo\nVelocidad5=100\n");
  auto& v = b.V();
  b.Anadir(Todas(100));
  b.Anadir(Todas(250));
  b.Anadir(Todas(100));
  v.Editar(2, CampoPaso::Movimiento, "Suave");
  const auto resumenes = [&] {
    std::vector<std::string> r;
    for (const auto& f : v.filas) {
      const auto fin = f.resumen.find(" · ");
      r.push_back(fin == std::string::npos ? f.resumen : f.resumen.substr(0, fin + 4));
    }
    return r;
  };
  // From the sliders (all at 100) nowhere to go; 150 units straight: 1.5 s; eased: 2.25 s.
  ASSERT_EQ(v.filas.size(), 3u);
  EXPECT_EQ(v.filas[0].resumen, "punto de partida");
  EXPECT_EQ(v.filas[1].resumen.rfind("1 s → 1.5 s (codo) · 28 canales: 1 +150", 0), 0u)
      << v.filas[1].resumen;
  EXPECT_EQ(v.filas[2].resumen.rfind("1 s → 2.25 s (codo) · 28 canales: 1 −150", 0), 0u)
      << v.filas[2].resumen;
  EXPECT_EQ(v.filas[1].duracion, "1") << "the cell keeps the file's duration, to edit";

  // An edit works it out again: two seconds are enough.
  v.Editar(1, CampoPaso::Duracion, "2");
  EXPECT_EQ(v.filas[1].resumen.rfind("28 canales", 0), 0u) << v.filas[1].resumen;

  // So do the channels' rules: an unnamed channel goes by its number, and no limit stretches
  // nothing.
  ktz::links::AjustesCanales reglas = b.Panel().Canales();
  reglas.canales[4] = {"", 1, 255, 50, 0};
  b.Panel().AplicarCanales(reglas);
  EXPECT_EQ(resumenes(), (std::vector<std::string>{"punto de partida", "2 s → 3 s (canal 5) · ",
                                                   "1 s → 4.5 s (canal 5) · "}));
  reglas.canales[4].velocidad = 0;
  b.Panel().AplicarCanales(reglas);
  EXPECT_EQ(v.filas[2].resumen.rfind("28 canales", 0), 0u) << v.filas[2].resumen;

  // Played at 100 a second: 1 s, 2 s and 2.25 s at a "T" per 20 ms, the elbow never faster.
  reglas.canales[4] = {"codo", 1, 255, 100, 0};
  b.Panel().AplicarCanales(reglas);
  v.Seleccionar(0);
  const std::size_t desde = b.CantidadRecibidos();
  b.V().Pulsar(BotonSecuencia::Reproducir);
  const auto ts = b.Ts(desde);
  EXPECT_EQ(ts.size(), 50u + 100u + 112u);
  ASSERT_FALSE(ts.empty());
  EXPECT_EQ(ts.back(), Todas(100));
  for (std::size_t i = 1; i < ts.size(); ++i) {
    EXPECT_LE(std::abs(ts[i][4] - ts[i - 1][4]), 100 * 0.02 + 1) << i;
  }
  EXPECT_TRUE(b.mensajes.vistos.empty());
}

// A playback starts each servo from where it stands: mid-ramp, where the ramp's last message left
// it, not at the slider the ramp was heading for.
TEST(SecuenciaReproducir, StartsFromWhereARampLeftTheServoNotFromItsSlider) {
  Banco b("[Settings]\nModo=1\n[Canales]\nVelocidad1=50\n");
  b.Anadir(Todas(100));
  b.vista.Mover(0, 240);  // from 40 towards 240 at 50 a second
  b.eventos.Avanzar(500ms);
  const int enCamino = b.Panel().Rampas().Posicion(0);
  ASSERT_GT(enCamino, 55);
  ASSERT_LT(enCamino, 75);
  const std::size_t desde = b.CantidadRecibidos();
  b.V().Pulsar(BotonSecuencia::Reproducir);
  const auto ts = b.Ts(desde);
  ASSERT_FALSE(ts.empty());
  EXPECT_LE(std::abs(ts.front()[0] - enCamino), 2) << "the first message jumped";
  EXPECT_EQ(ts.back()[0], 100);
}

// Once a playback has ended, the servos stand where its last message left them: a ramp started
// afterwards goes from there, never from where the servo stood before the playback (a jump back).
TEST(SecuenciaReproducir, ARampAfterAPlaybackStartsFromWhereThePlaybackLeftTheServo) {
  Banco b("[Settings]\nModo=1\n[Canales]\nVelocidad1=50\n");
  b.Anadir(Todas(100));
  b.Anadir(Todas(160));
  b.V().Pulsar(BotonSecuencia::Reproducir);
  ASSERT_EQ(b.Panel().Rampas().Posicion(0), 160) << "where the last message left it";
  const std::size_t desde = b.CantidadRecibidos();
  b.vista.Mover(0, 200);  // towards 200 at 50 a second, an "S" a frame
  b.eventos.Avanzar(100ms);
  const auto mensajes = b.Recibidos(Enlace::Usb, desde);
  ASSERT_FALSE(mensajes.empty());
  ASSERT_EQ(mensajes.front().size(), 3u);
  EXPECT_EQ(mensajes.front()[0], 'S');
  EXPECT_GE(mensajes.front()[2], 160) << "the ramp went back to where the servo stood before";
  EXPECT_LE(mensajes.front()[2], 163);
}

// Three seconds at a "T" per 20 ms: the value labels and sliders follow at about 30 repaints a
// second, and show exactly the last positions sent once it ends, or once a slider the user took
// stops it (that slider keeping the user's value).
TEST(SecuenciaReproducir, TheSlidersFollowAtAScreensPaceAndEndOnTheLastPositionsSent) {
  for (const bool parada : {false, true}) {
    SCOPED_TRACE(parada ? "stopped by a slider" : "to the end");
    Banco b;
    b.Anadir(Todas(10));
    b.Anadir(Todas(250));
    b.V().Editar(1, CampoPaso::Duracion, "3");
    // Selected by hand, the step is sent: the servos stand there when the playback starts.
    b.V().Seleccionar(0);
    b.V().Seleccionar(1);
    const std::size_t desde = b.CantidadRecibidos();
    const auto antes = b.vista.textosValorFijados;
    if (parada) b.eventos.Programar(1500ms, [&] { b.vista.Mover(3, 200); });
    b.V().Pulsar(BotonSecuencia::Reproducir);
    const auto ts = b.Ts(desde);
    ASSERT_GE(ts.size(), parada ? 70u : 150u);
    const int repintados = b.vista.textosValorFijados[0] - antes[0];
    EXPECT_LE(repintados, static_cast<int>(ts.size() * 20 / 33) + 2) << ts.size();
    EXPECT_GE(repintados, static_cast<int>(ts.size() / 2) - 2) << "the labels did not follow";
    for (std::size_t i = 0; i < 28; ++i) {
      SCOPED_TRACE(i);
      const int esperado = parada && i == 3 ? 200 : ts.back()[i];
      EXPECT_EQ(b.vista.Barra(static_cast<int>(i)).valor, esperado);
      EXPECT_EQ(b.vista.lval[i], std::to_string(esperado));
    }
    if (!parada) {
      EXPECT_EQ(ts.back(), Todas(250));
    }
  }
}

TEST(SecuenciaReproducir, RepetirLoopsBackToTheFirstStep) {
  Banco b;
  b.TresPasos();
  b.V().Seleccionar(2);
  b.V().selecciones.clear();
  const std::size_t desde = b.CantidadRecibidos();
  b.eventos.Programar(4500ms, [&] { b.V().Pulsar(BotonSecuencia::Detener); });
  b.V().Pulsar(BotonSecuencia::Repetir);
  const auto ts = b.Ts(desde);
  // Step 3, then 1, 2, 3, then into step 1 again.
  ASSERT_GE(ts.size(), 220u);
  EXPECT_LE(ts.size(), 226u);
  EXPECT_EQ(ts[49], Todas(150));
  EXPECT_EQ(ts[99], Todas(100));
  EXPECT_EQ(ts[149], Todas(200));
  EXPECT_EQ(b.V().selecciones, (std::vector<int>{0, 1, 2, 0}));
}

// Every way a playback stops: nothing more leaves once it has (over USB the message in flight has
// left when the call returns), the handler returns, and only a failure shows a box.
TEST(SecuenciaReproducir, EveryWayToStopStopsAtOnce) {
  const struct {
    const char* nombre;
    std::function<void(Banco&)> accion;
    std::size_t cajas;
    bool ventanaAbierta;
  } casos[] = {
      {"Detener", [](Banco& b) { b.V().Pulsar(BotonSecuencia::Detener); }, 0, true},
      {"Escape", [](Banco& b) { b.V().Escape(); }, 0, true},
      {"slider", [](Banco& b) { b.vista.Mover(3, 90); }, 0, true},
      {"slider dragged", [](Banco& b) { b.vista.Arrastrar(7, 30); }, 0, true},
      {"edit", [](Banco& b) { b.V().Editar(0, CampoPaso::Duracion, "2"); }, 0, true},
      {"Añadir", [](Banco& b) { b.V().Pulsar(BotonSecuencia::Anadir); }, 0, true},
      {"Ctrl+Z", [](Banco& b) { b.V().CtrlZ(); }, 0, true},
      {"row selected", [](Banco& b) { b.V().Seleccionar(0); }, 0, true},
      {"window closed", [](Banco& b) { b.V().CajaDeCierre(); }, 0, false},
      {"main window closed", [](Banco& b) { b.vista.Cerrar(); }, 0, false},
      {"link failure", [](Banco& b) { b.hid.FallarEscrituras(b.idPlaca, true); }, 1, true},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    Banco b;
    b.TresPasos();
    b.GuardarComo("tres.json");  // nothing to ask about on closing
    b.V().Seleccionar(0);
    const std::size_t desde = b.CantidadRecibidos();
    std::size_t enElMomento = 0;
    b.eventos.Programar(1300ms, [&] {
      enElMomento = b.Ts(desde).size();
      c.accion(b);
    });
    // A stop that fails would loop for ever: the program's end comes at last.
    const auto limite = b.eventos.Ahora() + 10s;
    b.eventos.Programar(10s, [&] { b.eventos.Terminar(); });
    b.V().Pulsar(BotonSecuencia::Repetir);  // endless but for the stop
    EXPECT_GT(enElMomento, 50u);
    // The row selected by hand previews its step with one "T" of its own.
    const std::size_t propios = std::string(c.nombre) == "row selected" ? 1 : 0;
    EXPECT_EQ(b.Ts(desde).size(), enElMomento + propios);
    EXPECT_LT(b.eventos.Ahora(), limite) << "still playing when the test gave up";
    EXPECT_EQ(b.mensajes.vistos.size(), c.cajas);
    if (c.cajas > 0) {
      EXPECT_THAT(b.mensajes.vistos[0].texto, testing::StartsWith("Se detuvo la secuencia ("));
    }
    EXPECT_EQ(b.V().abierta, c.ventanaAbierta);
    if (c.ventanaAbierta) {
      EXPECT_FALSE(b.vista.ocupado);
      EXPECT_TRUE(b.V().Habilitado(BotonSecuencia::Reproducir));
    }
  }
}

// Máximo5 narrowed to 120 in "Canales..." while channel 5 swings 60..200 on a loop: the playback
// goes on, and from the next message on channel 5 is held at the new limit while the others keep
// their whole swing.
TEST(SecuenciaReproducir, ALimitNarrowedWhilePlayingHoldsFromTheNextMessage) {
  Banco b;
  b.Anadir(Todas(60));
  b.Anadir(Todas(200));
  b.Panel().AbrirCanales();
  ASSERT_TRUE(b.vista.canales && b.vista.canales->abierta);
  b.V().Seleccionar(0);
  const std::size_t desde = b.CantidadRecibidos();
  std::size_t antesDelCambio = 0;
  // Each step takes a second: channel 5 has been at 200 and is on its way down again.
  b.eventos.Programar(2300ms, [&] {
    b.vista.canales->Escribir({4, ktz::panel::ColumnaCanal::Maximo}, "120");
    b.vista.canales->PulsarAceptar();
    antesDelCambio = b.Ts(desde).size();
  });
  b.eventos.Programar(6000ms, [&] { b.V().Pulsar(BotonSecuencia::Detener); });
  b.V().Pulsar(BotonSecuencia::Repetir);
  EXPECT_EQ(b.Panel().Canales().canales[4].maximo, 120);
  EXPECT_FALSE(b.vista.canales->abierta) << "Aceptar did not take the new limit";
  const auto ts = b.Ts(desde);
  ASSERT_GT(antesDelCambio, 0u);
  ASSERT_GT(ts.size(), antesDelCambio + 100) << "the playback did not go on after the change";
  const auto pasada = [](const Posiciones& p) { return p[4] > 120; };
  EXPECT_TRUE(std::any_of(ts.begin(), ts.begin() + static_cast<long>(antesDelCambio), pasada))
      << "channel 5 never went past 120 before the change: the test shows nothing";
  int enElLimite = 0, otroArriba = 0;
  for (std::size_t i = antesDelCambio; i < ts.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_LE(ts[i][4], 120);
    enElLimite += ts[i][4] == 120;
    otroArriba += ts[i][0] == 200;
  }
  EXPECT_GT(enElLimite, 0) << "channel 5 was not held at its new limit";
  EXPECT_GT(otroArriba, 0) << "the other channels lost their swing";
  EXPECT_TRUE(b.mensajes.vistos.empty());
}

// ---- Files ----

TEST(SecuenciaArchivos, SavedAndOpenedAgainTheListIsTheSameAndTheToolReadsIt) {
  Banco b;
  b.TresPasos();
  b.V().Editar(0, CampoPaso::Nombre, "agacharse");
  b.V().Editar(1, CampoPaso::Duracion, "0.35");
  const auto hecha = b.S();
  b.GuardarComo("ida");  // no extension: it is added
  EXPECT_EQ(b.Panel().SecuenciaAbierta()->Archivo(), b.Ruta("ida.json"));
  EXPECT_EQ(b.V().titulo, "Secuencia - ida.json");
  EXPECT_EQ(b.V().nombresOfrecidos, std::vector<std::string>{"secuencia.json"});

  // What the tool reads is what the window holds.
  const auto leida = ktz::poses::LeerSecuencia(b.Ruta("ida.json"));
  ASSERT_TRUE(leida) << leida.Falla().Texto();
  EXPECT_EQ(*leida, hecha);

  b.V().Pulsar(BotonSecuencia::Quitar);
  b.V().respuestas.push_back(Respuesta::No);
  b.V().archivosElegidos.push_back(b.Ruta("ida.json"));
  b.V().Pulsar(BotonSecuencia::Abrir);
  EXPECT_EQ(b.S(), hecha);
  EXPECT_EQ(b.V().seleccion, -1);
  EXPECT_FALSE(b.Panel().SecuenciaAbierta()->Cambiada());
  // Nothing to take back across a file opened.
  b.V().CtrlZ();
  EXPECT_EQ(b.S(), hecha);
  // "Guardar..." writes the same file again, asking nothing.
  b.V().Editar(2, CampoPaso::Duracion, "3");
  b.V().Pulsar(BotonSecuencia::Guardar);
  EXPECT_EQ(ktz::poses::LeerSecuencia(b.Ruta("ida.json"))->pasos[2].duracion, 3s);
  EXPECT_TRUE(b.mensajes.vistos.empty());
  // The folder is kept for the next chooser, in the settings.
  EXPECT_EQ(b.ValorConf("CarpetaSecuencias"), b.carpeta.Ruta().string());
  EXPECT_EQ(b.V().carpetasOfrecidas.back(), b.carpeta.Ruta().string());
}

TEST(SecuenciaArchivos, TheToolsPlayerSendsWhatThePanelSentForTheFileThePanelSaved) {
  Banco b;
  b.TresPasos();
  b.V().Editar(1, CampoPaso::Duracion, "0.37");
  b.GuardarComo("ida.json");
  b.vista.MarcarCheck1(true);
  b.V().Seleccionar(0);  // the sliders at the first step, nothing sent
  // Both start from where the servos stand, as the tool reads it from the board.
  Posiciones desde{};
  for (int i = 0; i < 28; ++i)
    desde[static_cast<std::size_t>(i)] = *b.Panel().Placa().LeerPosicion(i);
  EXPECT_NE(desde, b.Deslizadores());
  const std::size_t antes = b.CantidadRecibidos();
  b.V().Pulsar(BotonSecuencia::Reproducir);
  const auto delPanel = b.Ts(antes);

  // As `ktz-servo28-cli play ida.json` plays it: the file read, the player over the board.
  const auto leida = ktz::poses::LeerSecuencia(b.Ruta("ida.json"));
  ASSERT_TRUE(leida);
  const std::size_t luego = b.CantidadRecibidos();
  ktz::poses::Reproductor herramienta(
      b.Panel().Placa(), b.eventos, [] { return 0; }, b.Panel().Canales());
  ASSERT_TRUE(herramienta.Reproducir(*leida, 1, desde).Bien());
  EXPECT_EQ(b.Ts(luego), delPanel);
  EXPECT_EQ(delPanel.size(), 50u + 18u + 50u);
}

TEST(SecuenciaArchivos, AnOlderFileWithPosesByFileAndNoNewFieldsOpensAndPlays) {
  Banco b;
  b.EscribirArchivo("arriba.json",
                    R"({"formato": "ktz-servo28-pose", "version": 1, "posiciones": [)"
                    "90,90,90,90,90,90,90,90,90,90,90,90,90,90,90,90,90,90,90,90,90,90,90,90,90,"
                    "90,90,90]}");
  b.EscribirArchivo("vieja.json", R"({"formato": "ktz-servo28-secuencia", "version": 1,
    "pasos": [{"pose": "arriba.json", "duracion": 0.5},
              {"pose": "arriba.json", "duracion": 0, "nombre": "quieto"}]})");
  b.V().archivosElegidos.push_back(b.Ruta("vieja.json"));
  b.V().Pulsar(BotonSecuencia::Abrir);
  ASSERT_TRUE(b.mensajes.vistos.empty()) << b.mensajes.vistos[0].texto;
  ASSERT_EQ(b.S().pasos.size(), 2u);
  EXPECT_EQ(b.V().filas[0].nombre, "Paso 1");
  EXPECT_EQ(b.V().filas[1].nombre, "quieto");
  EXPECT_EQ(b.V().filas[1].duracion, "0");
  EXPECT_EQ(b.V().filas[0].movimiento, "Recto");
  EXPECT_EQ(b.V().filas[1].resumen, "sin cambios");
  const std::size_t desde = b.CantidadRecibidos();
  b.V().Pulsar(BotonSecuencia::Reproducir);
  // Half a second of 20 ms frames, then the step of no duration as one message.
  EXPECT_EQ(b.Ts(desde).size(), 26u);
  EXPECT_EQ(b.Ts(desde).back(), Todas(90));
}

TEST(SecuenciaArchivos, ABadFileOrOnePastTheLimitsIsOneBoxAndTheListStays) {
  const std::string pasado =
      R"({"formato": "ktz-servo28-secuencia", "version": 1, "pasos": [)"
      R"({"posiciones": [1,2,3,4,90,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26,27,28], "duracion": 1},)"
      "\n"
      R"({"nombre": "estirar", "posiciones": [1,2,3,4,130,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26,27,28], "duracion": 1}]})";
  const struct {
    const char* nombre;
    std::string texto;
    std::string caja;
  } casos[] = {
      {"past a limit", pasado,
       "No se pudo abrir la secuencia: el paso 2 (estirar) pide 130 en el canal 5 (codo), cuyo "
       "máximo es 120... No se envió nada"},
      {"bad way of moving",
       R"({"formato": "ktz-servo28-secuencia", "version": 1, "pasos": [)"
       "\n"
       R"({"posiciones": [1,2,3,4,90,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26,27,28], "duracion": 1, "movimiento": "rapido"}]})",
       "No se pudo abrir la secuencia: "},
      {"not JSON", "{", "No se pudo abrir la secuencia: "},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    Banco b(kCodo);
    b.TresPasos();
    const auto antes = b.S();
    b.EscribirArchivo("mala.json", c.texto);
    b.V().respuestas.push_back(Respuesta::No);
    b.V().archivosElegidos.push_back(b.Ruta("mala.json"));
    const std::size_t desde = b.CantidadRecibidos();
    b.V().Pulsar(BotonSecuencia::Abrir);
    EXPECT_EQ(b.S(), antes);
    EXPECT_EQ(b.CantidadRecibidos(), desde);
    ASSERT_EQ(b.mensajes.vistos.size(), 1u);
    EXPECT_THAT(b.mensajes.vistos[0].texto, testing::StartsWith(c.caja));
    if (std::string(c.nombre) == "bad way of moving") {
      EXPECT_THAT(b.mensajes.vistos[0].texto, testing::HasSubstr("mala.json:2"));
    }
  }
}

TEST(SecuenciaArchivos, AFileThatCannotBeWrittenIsOneBoxAndStaysUnsaved) {
  Banco b;
  b.TresPasos();
  std::filesystem::create_directory(b.carpeta.Ruta() / "carpeta.json");
  b.GuardarComo("carpeta.json");
  ASSERT_EQ(b.mensajes.vistos.size(), 1u);
  EXPECT_THAT(b.mensajes.vistos[0].texto, testing::StartsWith("No se pudo guardar la secuencia: "));
  EXPECT_TRUE(b.Panel().SecuenciaAbierta()->Cambiada());
  EXPECT_EQ(b.Panel().SecuenciaAbierta()->Archivo(), "");
}

// ---- Unsaved changes ----

TEST(SecuenciaCambios, TheQuestionBeforeChangesAreLostGoesEachWayTheUserAnswers) {
  enum class Salida { Cierra, SeQueda };
  const struct {
    const char* nombre;
    bool conArchivo;  // saved once, then changed
    Respuesta respuesta;
    std::optional<std::string> elegido;  // the save chooser's answer, when one opens
    Salida salida;
    bool escrito;  // the changes reached a file
  } casos[] = {
      {"Sí, with a file", true, Respuesta::Si, std::nullopt, Salida::Cierra, true},
      {"Sí, a name chosen", false, Respuesta::Si, "nueva.json", Salida::Cierra, true},
      {"Sí, chooser cancelled", false, Respuesta::Si, std::nullopt, Salida::SeQueda, false},
      {"No", true, Respuesta::No, std::nullopt, Salida::Cierra, false},
      {"Cancelar", true, Respuesta::Cancelar, std::nullopt, Salida::SeQueda, false},
  };
  for (const bool principal : {false, true}) {
    for (const auto& c : casos) {
      SCOPED_TRACE(std::string(c.nombre) + (principal ? ", main window" : ", its window"));
      Banco b;
      b.TresPasos();
      if (c.conArchivo) b.GuardarComo("nueva.json");
      b.V().Editar(0, CampoPaso::Duracion, "2.5");
      b.V().respuestas.push_back(c.respuesta);
      if (c.elegido) b.V().archivosElegidos.push_back(b.Ruta(*c.elegido));
      const bool cerrada = principal ? b.vista.Cerrar() : b.V().CajaDeCierre();
      ASSERT_EQ(b.V().preguntas.size(), 1u);
      EXPECT_EQ(b.V().preguntas[0],
                c.conArchivo
                    ? "La secuencia «nueva.json» tiene cambios sin guardar. ¿Desea guardarlos?"
                    : "La secuencia tiene cambios sin guardar. ¿Desea guardarlos?");
      EXPECT_EQ(cerrada, c.salida == Salida::Cierra);
      EXPECT_EQ(b.V().abierta, c.salida == Salida::SeQueda);
      EXPECT_EQ(b.vista.visible, !(principal && cerrada));
      const auto archivo = ktz::poses::LeerSecuencia(b.Ruta("nueva.json"));
      EXPECT_EQ(archivo && archivo->pasos[0].duracion == 2500ms, c.escrito);
    }
  }
}

TEST(SecuenciaCambios, OpeningAnotherFileAsksFirstAndCancelLeavesEverything) {
  Banco b;
  b.TresPasos();
  const auto antes = b.S();
  b.V().respuestas.push_back(Respuesta::Cancelar);
  b.V().archivosElegidos.push_back(b.Ruta("otra.json"));
  b.V().Pulsar(BotonSecuencia::Abrir);
  EXPECT_EQ(b.V().preguntas.size(), 1u);
  EXPECT_TRUE(b.V().carpetasOfrecidas.empty()) << "no chooser after Cancelar";
  EXPECT_EQ(b.S(), antes);
  b.V().archivosElegidos.clear();

  // Nothing changed since a save: nothing to ask.
  b.GuardarComo("tres.json");
  b.V().archivosElegidos.push_back(b.Ruta("tres.json"));
  b.V().Pulsar(BotonSecuencia::Abrir);
  EXPECT_EQ(b.V().preguntas.size(), 1u);
  // A window with nothing in it closes without a word.
  Banco vacio;
  EXPECT_TRUE(vacio.V().CajaDeCierre());
  EXPECT_TRUE(vacio.V().preguntas.empty());
}

TEST(SecuenciaVentana, OneWindowAtATimeOpenedAgainAfterItClosedAndGoneWithTheProgram) {
  Banco b;
  b.Panel().AbrirSecuencia();
  EXPECT_EQ(b.vista.vecesSecuenciaMostrada, 2);
  auto* primera = b.vista.secuencia.get();
  EXPECT_TRUE(primera->abierta);
  EXPECT_TRUE(b.V().CajaDeCierre());
  EXPECT_EQ(b.Panel().SecuenciaAbierta(), nullptr);
  b.Panel().AbrirSecuencia();
  EXPECT_TRUE(b.V().abierta);
  EXPECT_TRUE(b.V().filas.empty()) << "a new window starts empty";
  b.Anadir(Todas(100));
  b.vista.Cerrar();
  // Closed with the program: asked first (the default answer keeps it, so the test says No).
  EXPECT_EQ(b.V().preguntas.size(), 1u);
  EXPECT_TRUE(b.vista.visible);
  b.V().respuestas.push_back(Respuesta::No);
  EXPECT_TRUE(b.vista.Cerrar());
  EXPECT_FALSE(b.V().abierta);
}

}  // namespace
