// The serial settings dialog's behaviour on the recorded views: what it shows, what "Aceptar"
// does in each link mode, and what leaving it without accepting does not do.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "banco_panel.h"
#include "links/nombre_puerto.h"

using namespace std::chrono_literals;
using ktz::anfitrion::Icono;
using ktz::dobles::VistaPuertoGrabada;
using ktz::pruebas::BancoPanel;
using ktz::pruebas::Lecturas28;
using ktz::sim::Enlace;
using Bytes = std::vector<std::uint8_t>;

namespace {

// Each test works on its own bench through `b`. Cargar records how many messages had been received
// and how many serial writes had been made once loading ends, so later checks count only what the
// dialog caused. Reiniciar swaps in a new bench, so Cargar must run again after it to refresh
// `desde` and `escritosAntes`.
class Dialogo : public testing::Test {
 protected:
  // The baselines are taken after Cargar on the bench, so the traffic caused by loading the window
  // is left out of every later count.
  void Cargar(const std::string& conf) {
    b->EscribirConf(conf);
    b->FijarPosiciones(ktz::pruebas::PosicionesDistintas(40));
    b->Cargar();
    desde = b->CantidadRecibidos();
    escritosAntes = b->serie.escritos.size();
  }
  // Opens the dialog from its button; `usuario` acts while it is open. Returns the dialog as it
  // closed.
  VistaPuertoGrabada& Abrir(std::function<void(VistaPuertoGrabada&)> usuario) {
    // The callback is stored before the click because the recorded view runs it while the dialog
    // is up. Abrir only returns after that.
    b->vista.alAbrirDialogo = std::move(usuario);
    b->vista.PulsarCommand3();
    EXPECT_NE(b->vista.ultimoDialogo, nullptr) << "the dialog did not open";
    return *b->vista.ultimoDialogo;
  }
  // Messages on one link since the window was loaded.
  std::vector<Bytes> Nuevos(Enlace enlace) const { return b->Recibidos(enlace, desde); }

  // A fresh bench, for tables whose every case starts from scratch.
  void Reiniciar() { b = std::make_unique<BancoPanel>(); }

  // Replaced as a whole by Reiniciar. References taken from an older bench are stale after that.
  std::unique_ptr<BancoPanel> b = std::make_unique<BancoPanel>();
  // Index into the bench's received messages where the window's own loading ended. Nuevos and
  // CantidadRecibidos comparisons start here.
  std::size_t desde = 0;
  // Serial writes made up to the end of loading. A test that expects no serial traffic compares
  // against this.
  std::size_t escritosAntes = 0;
};

}  // namespace

TEST_F(Dialogo, OpensWithThePortAndSpeedHeldInMemory) {
  struct Caso {
    int puerto;
    const char* baudios;
    int entradaPuerto;
    int entradaVelocidad;
  };
  // Each case holds the port and speed in memory, then the list entries expected to be selected on
  // opening, with -1 for none. Port 3 selects entry 2 (COM3). Ports 0, 17 and -2 fall outside COM1
  // to COM16, so nothing is selected. "4800" and " 9600", with its leading space, match no listed
  // speed.
  const Caso casos[] = {
      {3, "19200", 2, 1},   {16, "115200", 15, 4}, {0, "9600", -1, 0},
      {17, "57600", -1, 3}, {-2, "4800", -1, -1},  {1, " 9600", 0, -1},
  };
  // One load serves every case: the dialog is opened and cancelled once per case on the same
  // bench.
  Cargar("[Settings]\nModo=1\n");
  for (const Caso& c : casos) {
    b->variables.Puerto = static_cast<std::int16_t>(c.puerto);
    b->variables.Baudios = c.baudios;
    // The dummy value makes the later check prove that opening copies Baudios into
    // BaudiosAnterior, even when the dialog is then cancelled.
    b->variables.BaudiosAnterior = "otra";
    std::vector<int> alAbrir;
    Abrir([&](VistaPuertoGrabada& d) {
      alAbrir = {d.puerto, d.velocidad};
      // Cancelling leaves the held values as the next case sets them.
      d.PulsarCancelar();
    });
    EXPECT_EQ(alAbrir, (std::vector<int>{c.entradaPuerto, c.entradaVelocidad})) << c.puerto;
    EXPECT_EQ(b->variables.BaudiosAnterior, c.baudios);
  }
  // The lists, in the order they were filled, each time afresh.
  std::vector<std::string> puertos;
  for (int n = 1; n <= 16; ++n) puertos.push_back("COM" + std::to_string(n));
  // Only the last dialog is checked. A list appended to on every opening would hold six times as
  // many entries here.
  EXPECT_EQ(b->vista.ultimoDialogo->puertos, puertos);
  EXPECT_THAT(b->vista.ultimoDialogo->velocidades,
              testing::ElementsAre("9600", "19200", "38400", "57600", "115200"));
}

TEST_F(Dialogo, PortEntriesNameTheDeviceTheyOpen) {
  // COM2 is mapped to a device in the file's [Puertos] section. The other entries keep their
  // default names.
  Cargar("[Settings]\nModo=1\n[Puertos]\nCOM2=/dev/ttyUSB0\n");
  auto& d = Abrir([](VistaPuertoGrabada& d) { d.PulsarCancelar(); });
  ASSERT_EQ(d.dispositivos.size(), 16u);
  const ktz::links::MapaPuertos mapa{{2, "/dev/ttyUSB0"}};
  for (int n = 1; n <= 16; ++n) {
    // Entry n sits at index n - 1, and its device name must equal NombrePuerto for the same number
    // and map.
    EXPECT_EQ(d.dispositivos[static_cast<std::size_t>(n - 1)], ktz::links::NombrePuerto(n, mapa));
  }
  // The panel keeps the map it read from the file.
  EXPECT_EQ(b->Panel().Puertos(), mapa);
}

TEST_F(Dialogo, SerialSpeedChangeGoesOutOnTheOldPortThenTheNewPortIsReadAtItsSpeed) {
  Cargar("[Settings]\nModo=0\nPuerto=1\nBaudios=9600\n");

  std::vector<std::string> alMostrar;
  VistaPuertoGrabada* abierto = nullptr;
  bool abiertoConLaCaja = false;
  // Captures the state at the moment the box appears: the open port, its settings, the last bytes
  // written, and both file keys. This shows what was already done before the user was asked.
  b->mensajes.alMostrar = [&](const auto&) {
    alMostrar = {std::to_string(b->serie.commPort), b->serie.settings, b->serie.escritos.back(),
                 b->ValorConf("Puerto"), b->ValorConf("Baudios")};
    // Also records whether the dialog was still up when the box showed.
    abiertoConLaCaja = abierto && !abierto->cerrado;
  };
  // The dialog stays up through the refresh.
  std::vector<bool> abiertoAlLeer;
  // The bench's existing responder is captured by value before it is replaced, so the board still
  // answers. Each 'P' read also logs whether the dialog was still open.
  b->serie.alEscribir = [&, responder = b->serie.alEscribir](const std::string& bytes) {
    if (bytes.at(0) == 'P') abiertoAlLeer.push_back(abierto && !abierto->cerrado);
    responder(bytes);
  };
  auto& d = Abrir([&](VistaPuertoGrabada& d) {
    abierto = &d;
    d.ElegirPuerto(2);     // COM3
    d.ElegirVelocidad(4);  // 115200
    d.PulsarAceptar();
  });

  // "A" 4 went out over COM1 at 9600 before the box; the file's keys were written by then.
  EXPECT_EQ(alMostrar,
            (std::vector<std::string>{"1", "9600,N,8,1", std::string("A\x04", 2), "3", "115200"}));
  // The box is shown while the dialog is still on screen.
  EXPECT_TRUE(abiertoConLaCaja);
  ASSERT_EQ(b->mensajes.vistos.size(), 1u);
  EXPECT_EQ(b->mensajes.vistos[0].texto, "Inicialice su controladora y pulse aceptar...");
  EXPECT_EQ(b->mensajes.vistos[0].titulo, "Inicialización...");
  EXPECT_EQ(b->mensajes.vistos[0].icono, Icono::Informacion);

  EXPECT_EQ(b->serie.commPort, 3);
  EXPECT_EQ(b->serie.settings, "115200,N,8,1");
  EXPECT_TRUE(b->variables.PuertoAbierto);
  // The serial traffic is the "A" with speed index 4, followed by the refresh's reads.
  EXPECT_EQ(Nuevos(Enlace::Serie), Lecturas28({{'A', 4}}));
  EXPECT_EQ(b->variables.Puerto, 3);
  EXPECT_EQ(b->variables.Baudios, "115200");
  // After a successful change, the previous speed equals the new one.
  EXPECT_EQ(b->variables.BaudiosAnterior, "115200");
  // The simulated board itself has switched to speed index 4.
  EXPECT_EQ(b->placa.IndiceVelocidad(), 4);
  // All 28 position reads ran before the dialog closed.
  EXPECT_EQ(abiertoAlLeer, std::vector<bool>(28, true));
  EXPECT_EQ(d.cerrado, true);
}

TEST_F(Dialogo, OnlyASpeedChangeShowsTheMessageButEveryAcceptanceDoesTheRest) {
  struct Caso {
    int entradaPuerto, entradaVelocidad;
    bool mensaje;
  };
  // Each case gives a port entry, a speed entry and whether the box is expected. Speed entry 0 is
  // 9600, the speed already loaded, so no box appears. Entries 2 and 3 differ from it. A port
  // change alone (entry 4, COM5) shows no box.
  const Caso casos[] = {{0, 0, false}, {4, 0, false}, {0, 2, true}, {4, 3, true}};
  for (const Caso& c : casos) {
    Reiniciar();
    Cargar("[Settings]\nModo=0\nPuerto=1\nBaudios=9600\n");
    auto& d = Abrir([&](VistaPuertoGrabada& d) {
      d.ElegirPuerto(c.entradaPuerto);
      d.ElegirVelocidad(c.entradaVelocidad);
      d.PulsarAceptar();
    });

    // at() throws if a case's speed entry is outside the list, rather than reading past it.
    const std::string velocidad = d.velocidades.at(static_cast<std::size_t>(c.entradaVelocidad));
    EXPECT_EQ(b->mensajes.vistos.size(), c.mensaje ? 1u : 0u) << velocidad;
    // The file stores the port number, not the entry: entry 4 is written as "5".
    EXPECT_EQ(b->ValorConf("Puerto"), std::to_string(c.entradaPuerto + 1));
    EXPECT_EQ(b->ValorConf("Baudios"), velocidad);
    // An "A" with the chosen index and the refresh go out even when the speed is unchanged.
    EXPECT_EQ(Nuevos(Enlace::Serie),
              Lecturas28({{'A', static_cast<std::uint8_t>(c.entradaVelocidad)}}));
    // The serial port ends up reopened on the chosen port at the chosen speed.
    EXPECT_EQ(b->serie.commPort, c.entradaPuerto + 1);
    EXPECT_EQ(b->serie.settings, velocidad + ",N,8,1");
    EXPECT_EQ(d.cerrado, true);
  }
}

TEST_F(Dialogo, UsbModeSendsTheSpeedOverUsbAndReopensIt) {
  Cargar("[Settings]\nModo=1\nPuerto=1\nBaudios=9600\n");
  // Number of USB device searches before the dialog, to show that exactly one more happens on
  // accepting.
  const auto listas = b->hid.ListadosHechos();
  Abrir([](VistaPuertoGrabada& d) {
    d.ElegirVelocidad(1);
    d.PulsarAceptar();
  });
  // In USB mode the speed command and the refresh go over USB, and nothing goes over serial.
  EXPECT_EQ(Nuevos(Enlace::Usb), Lecturas28({{'A', 1}}));
  EXPECT_TRUE(Nuevos(Enlace::Serie).empty());
  EXPECT_EQ(b->mensajes.vistos.size(), 1u);
  EXPECT_EQ(b->hid.ListadosHechos(), listas + 1) << "closed and searched again";
  EXPECT_EQ(b->hid.HandlesAbiertos(), 1);
  // Speed entry 1 is saved as "19200".
  EXPECT_EQ(b->ValorConf("Baudios"), "19200");
  EXPECT_EQ(b->serie.escritos.size(), escritosAntes);
}

TEST_F(Dialogo, Modo2SendsNoSpeedCommandAndReopensUsb) {
  // Modo=2 with no port or speed keys at all.
  Cargar("[Settings]\nModo=2\n");
  const auto listas = b->hid.ListadosHechos();
  Abrir([](VistaPuertoGrabada& d) {
    d.ElegirVelocidad(4);
    d.PulsarAceptar();
  });
  // No "A" is sent, but the refresh's reads still run over USB.
  EXPECT_EQ(Nuevos(Enlace::Usb), Lecturas28({}));
  EXPECT_TRUE(Nuevos(Enlace::Serie).empty());
  EXPECT_EQ(b->hid.ListadosHechos(), listas + 1);
  // The chosen speed is still saved to the file.
  EXPECT_EQ(b->ValorConf("Baudios"), "115200");
}

TEST_F(Dialogo, NoPortChosenWritesZero) {
  // Port 0 matches no COM entry.
  Cargar("[Settings]\nModo=1\nPuerto=0\n");
  int alAbrir = 0;
  auto& d = Abrir([&](VistaPuertoGrabada& d) {
    alAbrir = d.puerto;
    d.PulsarAceptar();
  });
  // No entry is selected on opening.
  EXPECT_EQ(alAbrir, -1);
  // Accepting with no port selected stores 0 both in the file and in memory.
  EXPECT_EQ(b->ValorConf("Puerto"), "0");
  EXPECT_EQ(b->variables.Puerto, 0);
  EXPECT_EQ(d.cerrado, true);
}

TEST_F(Dialogo, NoSpeedChosenKeepsTheSpeedInForceAndSendsNoSpeedCommand) {
  // "4800" is not among the listed speeds, so the speed list opens with nothing selected.
  Cargar("[Settings]\nModo=1\nBaudios=4800\n");
  int alAbrir = 0;
  Abrir([&](VistaPuertoGrabada& d) {
    alAbrir = d.velocidad;
    d.PulsarAceptar();
  });
  EXPECT_EQ(alAbrir, -1);
  EXPECT_EQ(b->ValorConf("Baudios"), "4800");
  EXPECT_EQ(b->variables.Baudios, "4800");
  // No speed command is sent, only the refresh.
  EXPECT_EQ(Nuevos(Enlace::Usb), Lecturas28({}));
  EXPECT_TRUE(b->mensajes.vistos.empty());
}

TEST_F(Dialogo, LeavingWithoutAcceptingChangesNothing) {
  // The two ways out are the Cancelar button and the window's close box. Each starts from a fresh
  // bench.
  for (const bool cajaDeCierre : {false, true}) {
    Reiniciar();
    Cargar("[Settings]\nModo=0\nPuerto=1\nBaudios=9600\n");
    // Snapshot of the settings file and the serial call count, to compare after leaving.
    const std::string archivo = b->LeerConf();
    const auto llamadas = b->serie.llamadas.size();
    auto& d = Abrir([&](VistaPuertoGrabada& d) {
      // Choices are made but never accepted.
      d.ElegirPuerto(5);
      d.ElegirVelocidad(3);
      if (cajaDeCierre) {
        // The close box is allowed to close the window here.
        EXPECT_TRUE(d.CajaDeCierre());
      } else {
        d.PulsarCancelar();
      }
    });
    // False rather than true: the dialog was left without accepting.
    EXPECT_EQ(d.cerrado, false) << cajaDeCierre;
    EXPECT_EQ(b->LeerConf(), archivo);
    EXPECT_EQ(b->variables.Puerto, 1);
    EXPECT_EQ(b->variables.Baudios, "9600");
    EXPECT_EQ(b->variables.BaudiosAnterior, "9600");
    EXPECT_EQ(b->serie.llamadas.size(), llamadas);
    // No message of any kind has been received since the window loaded.
    EXPECT_EQ(b->CantidadRecibidos(), desde);
    EXPECT_TRUE(b->mensajes.vistos.empty());
  }
}

TEST_F(Dialogo, WhileAcceptingBothButtonsAndTheCloseBoxDoNothing) {
  Cargar("[Settings]\nModo=0\nPuerto=1\nBaudios=9600\n");
  ktz::sim::Fallas lento;
  // Each board exchange is delayed by 100 ms, so an event at 50 ms falls inside the acceptance.
  lento.retardo = 100ms;
  b->placa.FijarFallas(lento);
  std::vector<bool> durante;
  auto& d = Abrir([&](VistaPuertoGrabada& d) {
    b->eventos.Programar(50ms, [&] {
      // Captured inside the acceptance: dialog buttons enabled, main view busy, close box allowed.
      durante = {d.botonesHabilitados, b->vista.ocupado, d.CajaDeCierre()};
      // Even a click that reached the handlers would start nothing.
      d.PulsarCancelar();
      d.PulsarAceptar();
    });
    // This click starts the slow acceptance, and the scheduled event runs during it.
    d.PulsarAceptar();
  });
  // During acceptance the buttons are disabled, the view is busy, and the close box is refused.
  EXPECT_EQ(durante, (std::vector<bool>{false, true, false}));
  EXPECT_EQ(d.cerrado, true);
  EXPECT_FALSE(b->vista.ocupado);
  // Only one "A" and one refresh went out, so the extra clicks started nothing.
  EXPECT_EQ(Nuevos(Enlace::Serie), Lecturas28({{'A', 0}}));
}

TEST_F(Dialogo, HandlersCalledDirectlyDuringAcceptanceStartNothing) {
  Cargar("[Settings]\nModo=0\nPuerto=1\nBaudios=9600\n");
  ktz::sim::Fallas lento;
  lento.retardo = 100ms;
  b->placa.FijarFallas(lento);
  std::optional<bool> cerradoDurante;
  // Clicks that reach the dialog's handlers, without the view's disabled buttons in between.
  ktz::panel::DialogoPuerto logica(b->Panel());
  VistaPuertoGrabada vista(logica);
  logica.Form_Load(vista);
  const auto antes = b->CantidadRecibidos();
  b->eventos.Programar(50ms, [&] {
    // Both handlers are called while the first acceptance is still waiting on the slow board.
    logica.Command2_Click();
    logica.Command1_Click();
    cerradoDurante = vista.cerrado;
  });
  logica.Command1_Click();
  // The closing state was still unset inside the acceptance, so neither call closed the dialog.
  EXPECT_EQ(cerradoDurante, std::nullopt);
  EXPECT_EQ(vista.cerrado, true);
  // 29 messages: the one "A" and the refresh's 28 reads. A second acceptance would have added
  // more.
  EXPECT_EQ(b->CantidadRecibidos() - antes, 29u) << "one \"A\" and one refresh";
}

TEST_F(Dialogo, ClosingTheProgramDuringAcceptanceEndsItWithoutReopeningOrReading) {
  struct Caso {
    const char* cuando;
    int velocidad;
  };
  // During the speed exchange with a silent board, or while the speed change's box is up.
  for (const Caso& c : {Caso{"A", 0}, Caso{"caja", 2}}) {
    Reiniciar();
    Cargar("[Settings]\nModo=0\nPuerto=1\nBaudios=9600\n");
    if (std::string(c.cuando) == "A") {
      ktz::sim::Fallas silencio;
      silencio.silencioso = true;
      b->placa.FijarFallas(silencio);
      // The close is scheduled at 100 ms, while the exchange is still waiting for a reply.
      b->eventos.Programar(100ms, [&] { b->vista.Cerrar(); });
    } else {
      b->mensajes.alMostrar = [&](const auto&) { b->vista.Cerrar(); };
    }
    const auto llamadas = b->serie.llamadas.size();
    auto& d = Abrir([&](VistaPuertoGrabada& d) {
      d.ElegirPuerto(2);
      d.ElegirVelocidad(c.velocidad);
      d.PulsarAceptar();
    });
    // The dialog counts as left without accepting.
    EXPECT_EQ(d.cerrado, false) << c.cuando;
    // No serial call is made after the close, so the port is not reopened at the new settings.
    EXPECT_EQ(b->serie.llamadas.size(), llamadas) << c.cuando << ": the port is not opened again";
    // Only the "A" went out. No refresh reads follow the close.
    EXPECT_EQ(Nuevos(Enlace::Serie),
              (std::vector<Bytes>{{'A', static_cast<std::uint8_t>(c.velocidad)}}))
        << c.cuando;
    // The busy state is cleared even though acceptance was cut short.
    EXPECT_FALSE(b->vista.ocupado);
  }
}
