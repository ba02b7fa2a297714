#include <gtest/gtest.h>

#include <QTimer>
#include <atomic>
#include <map>
#include <thread>
#include <vector>

#include "apoyo/directorio_temporal.h"
#include "plataforma/posix/canal_unix.h"
#include "ui/qt/eventos_qt.h"

using namespace std::chrono_literals;
using ktz::anfitrion::EsperarHasta;
using ktz::ui::EventosQt;

TEST(EventosQt, AWaitEndsByItsEventOrItsDeadline) {
  EventosQt ev;
  bool listo = false;
  QTimer::singleShot(30, [&] { listo = true; });
  auto antes = ev.Ahora();
  EXPECT_TRUE(EsperarHasta(
      ev, [&] { return listo; }, ev.Ahora() + 10s));
  EXPECT_GE(ev.Ahora() - antes, 30ms);
  EXPECT_LT(ev.Ahora() - antes, 5s);

  antes = ev.Ahora();
  EXPECT_FALSE(EsperarHasta(
      ev, [] { return false; }, ev.Ahora() + 40ms));
  EXPECT_GE(ev.Ahora() - antes, 40ms);
}

TEST(EventosQt, TimerRepeatsUntilStoppedAndRestartReplacesIt) {
  EventosQt ev;
  int a = 0;
  int b = 0;
  ASSERT_TRUE(ev.IniciarTemporizador(5ms, [&] { ++a; }));
  EsperarHasta(
      ev, [&] { return a >= 3; }, ev.Ahora() + 10s);
  EXPECT_GE(a, 3);
  ASSERT_TRUE(ev.IniciarTemporizador(5ms, [&] { ++b; }));
  const int aAlCambiar = a;
  EsperarHasta(
      ev, [&] { return b >= 2; }, ev.Ahora() + 10s);
  EXPECT_EQ(a, aAlCambiar);
  ev.DetenerTemporizador();
  const int bAlParar = b;
  EsperarHasta(
      ev, [] { return false; }, ev.Ahora() + 30ms);
  EXPECT_EQ(b, bAlParar);
}

TEST(EventosQt, TheRampsTimerAndTheLinksAreIndependent) {
  EventosQt ev;
  int enlace = 0;
  int rampas = 0;
  ASSERT_TRUE(ev.IniciarTemporizador(10ms, [&] { ++enlace; }));
  ASSERT_TRUE(ev.IniciarTemporizadorRampas(25ms, [&] { ++rampas; }));
  ASSERT_TRUE(EsperarHasta(
      ev, [&] { return enlace >= 6 && rampas >= 2; }, ev.Ahora() + 10s));
  ev.DetenerTemporizador();
  const int alDetener = enlace;
  const int rampasAntes = rampas;
  ASSERT_TRUE(EsperarHasta(
      ev, [&] { return rampas >= rampasAntes + 2; }, ev.Ahora() + 10s));
  EXPECT_EQ(enlace, alDetener) << "the stopped link timer ticked";
  int otra = 0;
  ASSERT_TRUE(ev.IniciarTemporizadorRampas(5ms, [&] { ++otra; }));
  ASSERT_TRUE(ev.IniciarTemporizador(10ms, [&] { ++enlace; }));
  const int rampasAlReemplazar = rampas;
  ASSERT_TRUE(EsperarHasta(
      ev, [&] { return otra >= 2 && enlace >= alDetener + 2; }, ev.Ahora() + 10s));
  EXPECT_EQ(rampas, rampasAlReemplazar) << "starting again replaces the callback";
  ev.DetenerTemporizadorRampas();
  const int otraAlDetener = otra;
  const int enlaceAntes = enlace;
  ASSERT_TRUE(EsperarHasta(
      ev, [&] { return enlace >= enlaceAntes + 3; }, ev.Ahora() + 10s));
  EXPECT_EQ(otra, otraAlDetener) << "the stopped ramps timer ticked";
  ev.DetenerTemporizador();
}

TEST(EventosQt, TerminarEndsNestedWaitsAtOnce) {
  EventosQt ev;
  bool interiorTermino = false;
  QTimer::singleShot(10, [&] {
    // A handler that waits, as a read started from a click does, closed during its wait.
    QTimer::singleShot(20, [&] { ev.Terminar(); });
    EsperarHasta(
        ev, [] { return false; }, ev.Ahora() + 30s);
    interiorTermino = true;
  });
  const auto antes = ev.Ahora();
  EsperarHasta(
      ev, [] { return false; }, ev.Ahora() + 30s);
  EXPECT_TRUE(interiorTermino);
  EXPECT_LT(ev.Ahora() - antes, 5s);
  EXPECT_TRUE(ev.Terminando());
  EXPECT_FALSE(EsperarHasta(
      ev, [] { return false; }, ev.Ahora() + 30s));
}

TEST(EventosQt, ADeadlineBeyondWhatATimerCountsDoesNotWakeTheWaitOverAndOver) {
  EventosQt ev;
  // 2^32 ms and 1 ms: cut to a timer's int, it would ring every millisecond until the event.
  const auto lejos = std::chrono::milliseconds((std::int64_t{1} << 32) + 1);
  for (const auto limite : {ev.Ahora() + lejos, ktz::anfitrion::Instante::max()}) {
    bool listo = false;
    QTimer::singleShot(100, [&] { listo = true; });
    int pruebas = 0;
    EXPECT_TRUE(EsperarHasta(
        ev,
        [&] {
          ++pruebas;
          return listo;
        },
        limite));
    EXPECT_LT(pruebas, 20) << "woken without an event";
  }
}

// Despertar comes from another thread: it ends a wait blocked in the event loop at once, and one
// that comes before the wait blocks is not lost.
TEST(EventosQt, AWakeUpFromAnotherThreadEndsTheWaitAtOnce) {
  EventosQt ev;
  for (const auto retraso : {0ms, 50ms}) {
    SCOPED_TRACE(retraso.count());
    std::atomic<bool> hecho{false};
    const auto antes = ev.Ahora();
    std::thread trabajador([&] {
      std::this_thread::sleep_for(retraso);
      hecho = true;
      ev.Despertar();
    });
    // A wait with no event due: only the wake-up can end it before its deadline.
    EXPECT_TRUE(EsperarHasta(
        ev, [&] { return hecho.load(); }, ev.Ahora() + 30s));
    trabajador.join();
    EXPECT_LT(ev.Ahora() - antes, 10s);
  }
}

// The panel serves its local API from this loop: a socket's output is sent as the socket takes it
// (the write notifier on only while some is queued), and a client dropped from inside its own
// notice, or hanging up with output queued, leaves the others served.
TEST(EventosQt, ServesTheLocalSocketBothWaysWithOutputQueuedAndClientsDroppedMidNotice) {
  EventosQt ev;
  ktz::prueba::DirectorioTemporal dir;
  const std::string ruta = dir.Archivo("api/panel.sock");
  struct Oido : ktz::anfitrion::ServidorLocal::Oyente {
    ktz::anfitrion::ServidorLocal* servidor = nullptr;
    std::vector<int> conectadas, cerradas;
    std::map<int, std::string> recibido;
    void Conectada(int c) override { conectadas.push_back(c); }
    void Recibido(int c, std::string_view b) override {
      recibido[c].append(b);
      if (b.find('!') != std::string_view::npos) servidor->Cerrar(c);
    }
    void Cerrada(int c) override { cerradas.push_back(c); }
  } oido;
  auto s = ktz::cli::ServirLocal(ev, ruta);
  ASSERT_TRUE(s) << s.Falla().descripcion;
  auto servidor = s.Tomar();
  oido.servidor = servidor.get();
  servidor->Escuchar(oido);
  auto lento = ktz::cli::ConectarLocal(ev, ruta).Tomar();
  auto cortado = ktz::cli::ConectarLocal(ev, ruta).Tomar();
  ASSERT_TRUE(EsperarHasta(
      ev, [&] { return oido.conectadas.size() == 2; }, ev.Ahora() + 10s));

  // Dropped by the listener inside the notice of its own bytes.
  ASSERT_TRUE(cortado->Enviar("adios!", ev.Ahora() + 5s));
  std::string resto;
  EXPECT_TRUE(EsperarHasta(
      ev, [&] { return !cortado->Recibir(resto, ev.Ahora()); }, ev.Ahora() + 10s));

  // 4 MiB to a reader that takes it in its own time: queued, then all of it, in order.
  std::string grande(4 << 20, '\0');
  for (std::size_t i = 0; i < grande.size(); ++i) grande[i] = static_cast<char>(i % 251);
  const int c = oido.conectadas[0];
  ASSERT_TRUE(servidor->Enviar(c, grande));
  EXPECT_GT(servidor->PorEnviar(c), 0u);
  std::string llegado;
  while (llegado.size() < grande.size()) {
    const std::size_t antes = llegado.size();
    ASSERT_TRUE(lento->Recibir(llegado, ev.Ahora() + 10s));
    ASSERT_GT(llegado.size(), antes) << "nothing more came in 10 s";
  }
  EXPECT_TRUE(llegado == grande);
  EXPECT_EQ(servidor->PorEnviar(c), 0u);
  ASSERT_TRUE(lento->Enviar("sigo", ev.Ahora() + 5s));
  EXPECT_TRUE(EsperarHasta(
      ev, [&] { return oido.recibido[c] == "sigo"; }, ev.Ahora() + 10s));

  // Hanging up with output queued.
  ASSERT_TRUE(servidor->Enviar(c, grande));
  lento.reset();
  EXPECT_TRUE(EsperarHasta(
      ev, [&] { return oido.cerradas == std::vector<int>{c}; }, ev.Ahora() + 10s));
}
