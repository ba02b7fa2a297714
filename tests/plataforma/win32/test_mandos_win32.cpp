// The Windows game controllers' layer over a fake of the system's calls: what it lists, when it
// polls (the servo frame only while a followed controller is present), the changes it reports,
// and plugs and unplugs found by its searches.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "plataforma/win32/mandos_win32.h"

using ktz::win32::MandosWin32;
using ktz::win32::SistemaMandos;
using namespace std::chrono_literals;

namespace {

class SistemaFalso : public SistemaMandos {
 public:
  std::optional<Ejes> EstadoXInput(int ranura) override {
    ++lecturasXInput;
    const auto it = pads.find(ranura);
    if (it == pads.end()) return std::nullopt;
    return it->second;
  }
  int CuantosJoysticks() override { return 16; }
  std::optional<Joystick> DescribirJoystick(int id) override {
    if (!joysticks.count(id)) return std::nullopt;
    Joystick j;
    j.nombre = "Palanca de vuelo";
    j.fabricante = 0x046d;
    j.producto = 0xc215;
    j.recorridos[0] = {0, 65535};
    j.recorridos[1] = {0, 65535};
    j.recorridos[3] = {0, 65535};  // R, the rudder; no Z
    return j;
  }
  std::optional<Ejes> EstadoJoystick(int id) override {
    const auto it = joysticks.find(id);
    if (it == joysticks.end()) return std::nullopt;
    return it->second;
  }
  void IniciarTemporizador(std::chrono::milliseconds intervalo,
                           std::function<void()> alVencer) override {
    this->intervalo = intervalo;
    tic = std::move(alVencer);
    ++inicios;
  }
  void DetenerTemporizador() override {
    intervalo = 0ms;
    tic = nullptr;
  }
  // The timer fires `n` times.
  void Vencer(int n = 1) {
    for (int i = 0; i < n && tic; ++i) tic();
  }

  std::map<int, Ejes> pads;
  std::map<int, Ejes> joysticks;
  std::chrono::milliseconds intervalo{0};
  std::function<void()> tic;
  int inicios = 0;
  int lecturasXInput = 0;
};

struct Oyente : ktz::links::OyenteMandos {
  void MandosCambiados() override { ++listas; }
  void EjeMovido(const std::string& id, int codigo, int valor) override {
    movidos.push_back(id + " " + std::to_string(codigo) + "=" + std::to_string(valor));
  }
  int listas = 0;
  std::vector<std::string> movidos;
};

class MandosWindows : public testing::Test {
 protected:
  SistemaFalso sistema;
  MandosWin32 mandos{sistema};
  Oyente oyente;
};

TEST_F(MandosWindows, ListsXInputPadsAndWinmmJoysticksWithTheirAxesWithoutTimers) {
  sistema.pads[1] = {100, -200, 0, 0, 0, 255};
  sistema.joysticks[3] = {32768, 0, 0, 65535, 0, 0};
  const auto lista = mandos.Listar();
  ASSERT_EQ(lista.size(), 2u);
  EXPECT_EQ(lista[0].id, "XInput 2");
  ASSERT_EQ(lista[0].ejes.size(), 6u);
  EXPECT_EQ(lista[0].ejes[1].valor, -200);
  EXPECT_EQ(lista[0].ejes[0].minimo, -32768);
  EXPECT_EQ(lista[0].ejes[5].maximo, 255);
  EXPECT_EQ(lista[0].ejes[5].valor, 255);
  EXPECT_EQ(lista[1].id, "winmm 046d:c215 Palanca de vuelo");
  ASSERT_EQ(lista[1].ejes.size(), 3u) << "X, Y and R: the axes it has";
  EXPECT_EQ(lista[1].ejes[2].nombre, "R");
  EXPECT_EQ(lista[1].ejes[2].codigo, 3);
  EXPECT_EQ(lista[1].ejes[2].valor, 65535);
  EXPECT_EQ(sistema.inicios, 0) << "a list starts no polling";
}

TEST_F(MandosWindows, PollsAtTheServoFrameOnlyWhileAFollowedControllerIsPresent) {
  mandos.Escuchar(&oyente);
  EXPECT_EQ(sistema.intervalo, 0ms) << "nothing asked: nothing runs";
  mandos.Seguir({}, true);
  EXPECT_EQ(sistema.intervalo, MandosWin32::kBusquedaLenta) << "a window lists them: a slow search";
  mandos.Seguir({"XInput 1"}, false);
  EXPECT_EQ(sistema.intervalo, MandosWin32::kBusquedaLenta) << "followed, not there: looked for";
  sistema.pads[0] = {};
  sistema.Vencer();
  EXPECT_EQ(oyente.listas, 1);
  EXPECT_EQ(sistema.intervalo, MandosWin32::kFrame);
  mandos.Seguir({}, false);
  EXPECT_EQ(sistema.intervalo, 0ms);
  mandos.Seguir({"XInput 1"}, false);
  EXPECT_EQ(sistema.intervalo, MandosWin32::kFrame);
  mandos.Escuchar(nullptr);
  EXPECT_EQ(sistema.intervalo, 0ms) << "nobody listening: nothing runs";
  EXPECT_FALSE(sistema.tic);
}

TEST_F(MandosWindows, ReportsEachChangedAxisOnceAndNothingWhenStill) {
  sistema.pads[0] = {};
  mandos.Escuchar(&oyente);
  mandos.Seguir({"XInput 1"}, false);
  sistema.Vencer(3);
  EXPECT_TRUE(oyente.movidos.empty());
  sistema.pads[0][0] = 32767;
  sistema.pads[0][4] = 200;
  sistema.Vencer(3);
  EXPECT_THAT(oyente.movidos, testing::ElementsAre("XInput 1 0=32767", "XInput 1 4=200"));
  // Another pad: with no plug asked for, never searched: one read a frame, the followed pad's.
  sistema.pads[2] = {};
  int antes = sistema.lecturasXInput;
  sistema.Vencer(2 * MandosWin32::kFramesPorBusqueda);
  EXPECT_EQ(sistema.lecturasXInput - antes, 2 * MandosWin32::kFramesPorBusqueda);
  EXPECT_EQ(oyente.listas, 0);
  // A window lists the controllers: found within a second of frames, and still not read.
  mandos.Seguir({"XInput 1"}, true);
  sistema.Vencer(MandosWin32::kFramesPorBusqueda);
  EXPECT_EQ(oyente.listas, 1);
  EXPECT_EQ(mandos.Listar().size(), 2u);
  antes = sistema.lecturasXInput;
  sistema.Vencer(5);
  EXPECT_EQ(sistema.lecturasXInput - antes, 5);
}

TEST_F(MandosWindows, AnUnpluggedPadIsReportedGoneAtOnceAndAReplugIsFound) {
  sistema.pads[0] = {};
  mandos.Escuchar(&oyente);
  mandos.Seguir({"XInput 1"}, false);
  sistema.pads[0][1] = 5000;
  sistema.Vencer();
  sistema.pads.erase(0);
  sistema.Vencer();
  EXPECT_EQ(oyente.listas, 1);
  EXPECT_TRUE(mandos.Listar().empty());
  EXPECT_EQ(sistema.intervalo, MandosWin32::kBusquedaLenta);
  EXPECT_THAT(oyente.movidos, testing::ElementsAre("XInput 1 1=5000"));
  sistema.pads[0] = {0, -3000, 0, 0, 0, 0};
  sistema.Vencer();
  EXPECT_EQ(oyente.listas, 2);
  EXPECT_EQ(sistema.intervalo, MandosWin32::kFrame);
  EXPECT_EQ(oyente.movidos.size(), 1u) << "back in: its axes report from their next change";
  sistema.pads[0][1] = 0;
  sistema.Vencer();
  EXPECT_EQ(oyente.movidos.back(), "XInput 1 1=0");
}

TEST_F(MandosWindows, AWinmmJoystickIsReadAtTheFrameToo) {
  sistema.joysticks[0] = {0, 0, 0, 0, 0, 0};
  mandos.Escuchar(&oyente);
  const std::string id = "winmm 046d:c215 Palanca de vuelo";
  mandos.Seguir({id}, false);
  EXPECT_EQ(sistema.intervalo, MandosWin32::kFrame);
  sistema.joysticks[0][3] = 40000;
  sistema.joysticks[0][2] = 99;  // Z, which it does not have
  sistema.Vencer();
  EXPECT_THAT(oyente.movidos, testing::ElementsAre(id + " 3=40000"));
}

// A handler that waits in the event loop lets the timer fire inside it: that tick is skipped.
TEST_F(MandosWindows, ATickInsideAHandlerIsSkipped) {
  struct Anidado : Oyente {
    SistemaFalso* sistema = nullptr;
    void EjeMovido(const std::string& id, int codigo, int valor) override {
      Oyente::EjeMovido(id, codigo, valor);
      sistema->pads[0][0] = valor + 1;
      sistema->Vencer();
    }
  } anidado;
  anidado.sistema = &sistema;
  sistema.pads[0] = {};
  mandos.Escuchar(&anidado);
  mandos.Seguir({"XInput 1"}, false);
  sistema.pads[0][0] = 10;
  sistema.Vencer();
  EXPECT_THAT(anidado.movidos, testing::ElementsAre("XInput 1 0=10"));
  sistema.Vencer();
  EXPECT_THAT(anidado.movidos, testing::ElementsAre("XInput 1 0=10", "XInput 1 0=11"));
  mandos.Escuchar(nullptr);
}

}  // namespace

// The system's side: its timer is a waitable timer the event layer watches, so the frame's reads
// come while the loop waits, at their pace, and stop when stopped; a machine without pads (Wine)
// lists none and never fails.
#include "anfitrion/eventos.h"
#include "plataforma/win32/eventos_win32.h"

namespace {

TEST(SistemaMandosWindows, TheTimerTicksAtItsPaceInsideTheLoopsWaitAndStops) {
  ktz::win32::EventosWin32 ev;
  const auto sistema = ktz::win32::SistemaMandosWindows(ev);
  for (int r = 0; r < SistemaMandos::kRanurasXInput; ++r) (void)sistema->EstadoXInput(r);
  EXPECT_GE(sistema->CuantosJoysticks(), 0);
  int tics = 0;
  sistema->IniciarTemporizador(20ms, [&] { ++tics; });
  const auto inicio = ev.Ahora();
  EXPECT_TRUE(ktz::anfitrion::EsperarHasta(
      ev, [&] { return tics >= 5; }, inicio + 2s));
  const auto lapso = ev.Ahora() - inicio;
  EXPECT_GE(lapso, 80ms) << "five ticks of 20 ms came too soon: the timer is not paced";
  sistema->DetenerTemporizador();
  const int detenido = tics;
  ktz::anfitrion::EsperarHasta(
      ev, [] { return false; }, ev.Ahora() + 100ms);
  EXPECT_EQ(tics, detenido) << "a tick after the timer was stopped";
  // Started again with another pace: it replaces the first.
  sistema->IniciarTemporizador(50ms, [&] { tics += 100; });
  EXPECT_TRUE(ktz::anfitrion::EsperarHasta(
      ev, [&] { return tics > detenido; }, ev.Ahora() + 2s));
  EXPECT_EQ((tics - detenido) % 100, 0);
  sistema->DetenerTemporizador();
}

}  // namespace
