// Takes in the sequence window, on the recorded views and the virtual clock against the virtual
// controller over USB: what a take records (sliders, a speed-limited channel's ramp), the steps
// it becomes and their replay, a take of nothing, one undo, the cap, what is refused meanwhile,
// and the tolerance's setting.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "banco_panel.h"
#include "panel/textos.h"
#include "panel/ventana_secuencia.h"
#include "poses/pose.h"
#include "sesion/grabadora.h"

using namespace std::chrono_literals;
using ktz::panel::BotonSecuencia;
using ktz::pruebas::BancoPanel;
using ktz::pruebas::PosicionesDistintas;
using ktz::sim::Enlace;
using Posiciones = std::array<std::uint8_t, 28>;

namespace {

// Channel 6 (index 5) moves at 100 units a second at most: its slider's moves go as ramps.
constexpr const char* kConf = "[Settings]\nModo=1\n[Canales]\nVelocidad6=100\n";

Posiciones Todas(int v) {
  Posiciones p{};
  p.fill(static_cast<std::uint8_t>(v));
  return p;
}

class Banco : public BancoPanel {
 public:
  explicit Banco(const std::string& conf = kConf) {
    EscribirConf(conf);
    FijarPosiciones(PosicionesDistintas(40));
    Cargar();
    Panel().AbrirSecuencia();
  }
  ktz::dobles::VistaSecuenciaGrabada& V() { return *vista.secuencia; }
  const ktz::poses::Secuencia& S() { return Panel().SecuenciaAbierta()->Secuencia(); }
  std::vector<Posiciones> Ts(std::size_t desde) const {
    std::vector<Posiciones> t;
    for (const auto& m : Recibidos(Enlace::Usb, desde)) {
      if (m.size() == 29 && m[0] == 'T') {
        Posiciones p{};
        std::copy(m.begin() + 1, m.end(), p.begin());
        t.push_back(p);
      }
    }
    return t;
  }
  void Esperar(std::chrono::milliseconds lapso) { eventos.Avanzar(lapso); }
};

TEST(Grabar, SlidersAndARampBecomeFewStepsThatReplayAsPerformed) {
  Banco b;
  auto& v = b.V();
  // A first step where the servos stand, to replay the take from its start.
  v.Pulsar(BotonSecuencia::Anadir);
  ASSERT_EQ(b.S().pasos.size(), 1u);
  v.Pulsar(BotonSecuencia::Grabar);
  EXPECT_TRUE(b.Panel().Grabando());
  EXPECT_NE(v.titulo.find(ktz::panel::kMarcaGrabando), std::string::npos);
  EXPECT_TRUE(v.Habilitado(BotonSecuencia::Detener));
  for (const auto boton : {BotonSecuencia::Grabar, BotonSecuencia::Reproducir,
                           BotonSecuencia::Anadir, BotonSecuencia::Abrir}) {
    EXPECT_FALSE(v.Habilitado(boton));
  }
  // Channel 5 by hand, a unit and a half a frame up to 100; channel 6's slider thrown to 90, its
  // ramp taking it there at its speed (0.5 s); then a 0.5 s hold.
  b.vista.Mover(5, 90);
  for (int k = 1; k <= 37; ++k) {
    b.Esperar(20ms);
    b.vista.Mover(4, 44 + (3 * k) / 2);
  }
  b.Esperar(500ms);
  // Ctrl+Z and edits wait for the take's end.
  v.CtrlZ();
  EXPECT_EQ(b.S().pasos.size(), 1u);
  const std::size_t desde = b.CantidadRecibidos();
  v.Escape();
  EXPECT_FALSE(b.Panel().Grabando());
  EXPECT_EQ(v.titulo.find(ktz::panel::kMarcaGrabando), std::string::npos);
  EXPECT_TRUE(b.mensajes.vistos.empty());
  const auto& pasos = b.S().pasos;
  ASSERT_GE(pasos.size(), 3u);
  EXPECT_LE(pasos.size(), 8u);
  std::chrono::milliseconds total{0};
  for (std::size_t k = 1; k < pasos.size(); ++k) {
    EXPECT_EQ(pasos[k].nombre, "Toma 1 · " + std::to_string(k));
    total += pasos[k].duracion;
  }
  EXPECT_NEAR(static_cast<double>(total.count()), 37 * 20 + 500, 40);
  EXPECT_EQ(pasos.back().pose.posiciones[4], 44 + (3 * 37) / 2);
  EXPECT_EQ(pasos.back().pose.posiciones[5], 90);
  EXPECT_TRUE(b.Ts(desde).empty());  // ending a take sends nothing

  // Played from the first step: after its second of standing still, each frame's message is
  // within a unit of where the take had the servos, channel 6 included.
  v.Seleccionar(0);
  const std::size_t antes = b.CantidadRecibidos();
  v.Pulsar(BotonSecuencia::Reproducir);
  const auto ts = b.Ts(antes);
  ASSERT_EQ(ts.size(), 50u + static_cast<std::size_t>(total / 20ms));
  int peor = 0;
  for (std::size_t j = 1; j + 50 <= ts.size(); ++j) {
    const Posiciones& t = ts[49 + j];
    // Frame j of the take: channel 5 holds what was sent up to its end; channel 6 ramps
    // 45 → 90 at 2 units a frame, its first message in frame 2.
    const int cinco =
        j < 2 ? 44 : 44 + (3 * static_cast<int>(std::min<std::size_t>(j - 1, 37))) / 2;
    const int seis = std::min(90, 45 + 2 * (static_cast<int>(j) - 1));
    peor = std::max({peor, std::abs(t[4] - cinco), std::abs(t[5] - seis)});
    for (std::size_t c : {0u, 10u, 27u}) EXPECT_EQ(t[c], 40 + c);
  }
  EXPECT_LE(peor, 1);
}

TEST(Grabar, EnviarATodosAndAPoseAreRecordedAsAnyMove) {
  Banco b("[Settings]\nModo=1\n");
  auto& v = b.V();
  v.Pulsar(BotonSecuencia::Grabar);
  // The sliders set with "No enviar" checked: nothing goes, nothing is recorded...
  b.Esperar(200ms);
  b.vista.check1 = true;
  for (int i = 0; i < 28; ++i) b.vista.Mover(i, 90);
  b.vista.check1 = false;
  b.Esperar(200ms);
  // ...until "Enviar la posición a todos" sends them.
  b.Panel().Command1_Click();
  b.Esperar(400ms);
  ktz::poses::Pose pose;
  pose.posiciones.fill(150);
  const std::string ruta = (b.carpeta.Ruta() / "pose.json").string();
  ASSERT_TRUE(ktz::poses::GuardarPose(ruta, pose));
  b.Panel().CargarPose(ruta);
  b.Esperar(200ms);
  v.Pulsar(BotonSecuencia::Detener);
  // Standing; the jump to 90 in the frame "Enviar" went; standing; the jump to the pose; standing.
  const auto& pasos = b.S().pasos;
  std::vector<long long> duraciones;
  for (const auto& p : pasos) duraciones.push_back(p.duracion.count());
  EXPECT_EQ(duraciones, (std::vector<long long>{400, 20, 380, 20, 180}));
  ASSERT_EQ(pasos.size(), 5u);
  Posiciones inicio{};
  for (std::size_t i = 0; i < 28; ++i) inicio[i] = static_cast<std::uint8_t>(40 + i);
  EXPECT_EQ(pasos[0].pose.posiciones, inicio);
  for (std::size_t k : {1u, 2u}) EXPECT_EQ(pasos[k].pose.posiciones, Todas(90)) << k;
  for (std::size_t k : {3u, 4u}) EXPECT_EQ(pasos[k].pose.posiciones, Todas(150)) << k;
}

TEST(Grabar, ATakeOfNothingAddsNothingAndOneUndoTakesATakeBack) {
  Banco b;
  auto& v = b.V();
  v.Pulsar(BotonSecuencia::Anadir);
  v.Pulsar(BotonSecuencia::Grabar);
  b.Esperar(2s);
  v.Pulsar(BotonSecuencia::Detener);
  EXPECT_EQ(b.S().pasos.size(), 1u);
  EXPECT_EQ(b.mensajes.Textos(), std::vector<std::string>{ktz::panel::kTomaVacia});

  // The next take's steps go after the selected one, and one Ctrl+Z removes them all.
  v.Pulsar(BotonSecuencia::Anadir);
  v.Seleccionar(0);
  v.Pulsar(BotonSecuencia::Grabar);
  for (int k = 1; k <= 20; ++k) {
    b.Esperar(20ms);
    b.vista.Mover(k % 2 == 0 ? 2 : 3, 60 + 3 * k);
  }
  b.Esperar(100ms);
  v.Pulsar(BotonSecuencia::Detener);
  ASSERT_GT(b.S().pasos.size(), 3u);
  EXPECT_EQ(b.S().pasos.front().nombre, "Paso 1");
  EXPECT_EQ(b.S().pasos[1].nombre, "Toma 1 · 1");
  EXPECT_EQ(b.S().pasos.back().nombre, "Paso 2");
  EXPECT_EQ(b.V().filas.size(), b.S().pasos.size());
  v.CtrlZ();
  ASSERT_EQ(b.S().pasos.size(), 2u);
  EXPECT_EQ(b.S().pasos[1].nombre, "Paso 2");
  v.CtrlZ();
  EXPECT_EQ(b.S().pasos.size(), 1u);
}

TEST(Grabar, ATakeEndsByItselfAtItsCapAndPlaybackWaitsForTheTakesEnd) {
  Banco b;
  auto& v = b.V();
  v.Pulsar(BotonSecuencia::Anadir);
  v.Pulsar(BotonSecuencia::Grabar);
  // Playing while recording is refused; so is a second take, from anywhere.
  b.Panel().SecuenciaAbierta()->CmdReproducir_Click();
  EXPECT_EQ(b.mensajes.Textos(), std::vector<std::string>{ktz::panel::kRechazoReproducirGrabando});
  EXPECT_EQ(b.Panel().IniciarToma(), ktz::panel::Principal::RechazoToma::Grabando);
  b.Esperar(1s);
  b.vista.Mover(4, 120);
  b.Esperar(ktz::sesion::Grabadora::kDuracionMaxima);
  EXPECT_TRUE(b.Panel().Grabando());  // nothing moved: nothing ran
  b.vista.Mover(4, 130);              // the first move past the cap ends it
  EXPECT_FALSE(b.Panel().Grabando());
  EXPECT_EQ(b.mensajes.Textos().back(), ktz::panel::kTomaAgotada);
  std::chrono::milliseconds total{0};
  for (std::size_t k = 1; k < b.S().pasos.size(); ++k) total += b.S().pasos[k].duracion;
  EXPECT_EQ(total, ktz::sesion::Grabadora::kDuracionMaxima);
  EXPECT_EQ(b.S().pasos.back().pose.posiciones[4], 120);
}

TEST(Grabar, TheToleranceComesFromTheSettingsAndABadOneIsOneWarning) {
  const struct {
    const char* valor;  // nullptr: no key
    int tolerancia;
    bool aviso;
  } casos[] = {
      {nullptr, 1, false}, {"3", 3, false}, {" 0 ", 0, false}, {"50", 50, false},
      {"51", 1, true},     {"-1", 1, true}, {"1.5", 1, true},  {"uno", 1, true},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.valor ? c.valor : "(none)");
    std::string conf = "[Settings]\nModo=1\n";
    if (c.valor) conf += std::string("ToleranciaGrabacion=") + c.valor + "\n";
    Banco b(conf);
    EXPECT_EQ(b.Panel().ToleranciaToma(), c.tolerancia);
    ASSERT_EQ(b.mensajes.vistos.size(), c.aviso ? 1u : 0u);
    if (c.aviso) {
      EXPECT_NE(b.mensajes.vistos[0].texto.find("ToleranciaGrabacion"), std::string::npos);
      EXPECT_EQ(b.mensajes.vistos[0].icono, ktz::anfitrion::Icono::Advertencia);
    }
  }
}

}  // namespace
