#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <memory>

#include "banco_falso.h"
#include "casos_ordenes.h"
#include "cliente_guion.h"
#include "links/modulo_usb.h"
#include "panel_doble.h"
#include "poses/pose.h"
#include "settings/funciones.h"

using namespace std::chrono_literals;
using ktz::api::Json;
using ktz::prueba::BancoFalso;
using ktz::prueba::CasoOrden;
using ktz::prueba::ClienteGuion;
using ktz::prueba::PanelDoble;
using ::testing::AllOf;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

constexpr const char* kAviso = "ktz-servo28-cli: a través del panel abierto (USB)";

// A bench whose tool finds a panel: the panel holds the same virtual board over USB (its own
// link), and answers through a scripted connection.
struct BancoConPanel : BancoFalso {
  BancoConPanel() {
    EnchufarUsb();
    panel.placa = &placaPanel;
    panel.eventos = &ev;
    recursos.direccionPanel = "/run/user/1000/ktz-servo28/panel.sock";
    recursos.conectarPanel =
        [this]() -> ktz::anfitrion::Resultado<std::unique_ptr<ktz::anfitrion::ClienteLocal>,
                                              ktz::anfitrion::FallaCanal> {
      ++conexiones;
      if (falla) return *falla;
      auto c = std::make_unique<ClienteGuion>(ev);
      c->responder = [this](const Json& p) {
        peticiones.push_back(p);
        return panel.Atender(p);
      };
      cliente = c.get();
      return std::unique_ptr<ktz::anfitrion::ClienteLocal>(std::move(c));
    };
  }

  std::vector<std::string> Ops() const {
    std::vector<std::string> ops;
    for (const auto& p : peticiones) ops.push_back(p["op"]);
    return ops;
  }

  ktz::links::ModuloUSB placaPanel{hid, ev};
  PanelDoble panel;
  std::optional<ktz::anfitrion::FallaCanal> falla;
  ClienteGuion* cliente = nullptr;
  std::vector<Json> peticiones;
  int conexiones = 0;
};

std::vector<std::string> ConArchivo(std::vector<std::string> args, const std::string& ruta) {
  for (auto& a : args) {
    if (a == "POSE") a = ruta;
  }
  return args;
}

void GuardarPoseDePrueba(const std::string& ruta) {
  ktz::poses::Pose pose;
  for (int c = 0; c < 28; ++c) pose.posiciones[static_cast<std::size_t>(c)] = 1 + c;
  ASSERT_TRUE(ktz::poses::GuardarPose(ruta, pose));
}

// Every verb gives, through the panel, the output, JSON and exit status it gives directly, and
// the board behind the panel receives what the tool sends it directly.
class EveryVerbThroughThePanel : public ::testing::TestWithParam<std::tuple<CasoOrden, bool>> {};

TEST_P(EveryVerbThroughThePanel, GivesWhatItGivesDirectly) {
  const auto& [caso, json] = GetParam();
  BancoFalso directo;
  directo.EnchufarUsb();
  BancoConPanel conPanel;
  const auto args = [&](BancoFalso& b) {
    const std::string ruta = b.dir.Archivo("pose.json");
    GuardarPoseDePrueba(ruta);
    auto a = ConArchivo(caso.argumentos, ruta);
    a.insert(a.begin(), "--usb");
    if (json) a.insert(a.begin(), "--json");
    return a;
  };
  ASSERT_TRUE(conPanel.placaPanel.Abrir());
  const int estadoDirecto = directo.Correr(args(directo));
  const int estadoPanel = conPanel.Correr(args(conPanel));
  ASSERT_EQ(estadoDirecto, 0) << directo.errores.str();
  EXPECT_EQ(estadoPanel, estadoDirecto) << conPanel.errores.str();
  EXPECT_EQ(conPanel.salida.str(), directo.salida.str());
  EXPECT_EQ(conPanel.Recibidos(), directo.Recibidos());
  EXPECT_EQ(directo.errores.str(), "");
  EXPECT_THAT(conPanel.LineasError(), ElementsAre(kAviso));
  EXPECT_EQ(conPanel.conexiones, 1);
  EXPECT_EQ(conPanel.Ops().front(), "state");
}

INSTANTIATE_TEST_SUITE_P(Table, EveryVerbThroughThePanel,
                         ::testing::Combine(::testing::ValuesIn(ktz::prueba::CasosOrdenes()),
                                            ::testing::Bool()),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).nombre) +
                                  (std::get<1>(info.param) ? "Json" : "Text");
                         });

class ThroughThePanel : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(banco.placaPanel.Abrir()); }
  BancoConPanel banco;
};

// Each verb is one operation of the panel, whatever it sends the board: a command the panel
// refuses midway can have sent nothing. store and pose save read the panel's positions first.
TEST_F(ThroughThePanel, EachVerbIsOneRequest) {
  GuardarPoseDePrueba(banco.dir.Archivo("pose.json"));
  ktz::poses::Secuencia s;
  s.pasos.resize(1);
  s.pasos[0].pose.posiciones.fill(90);
  ASSERT_TRUE(ktz::poses::GuardarSecuencia(banco.dir.Archivo("s.json"), s));
  const struct {
    std::vector<std::string> args;
    std::vector<std::string> ops;
  } casos[] = {
      {{"get"}, {"get"}},
      {{"get", "3", "codo"}, {"get"}},
      {{"set", "5=200", "1=1", "28=255"}, {"set"}},
      {{"all", "77"}, {"all"}},
      {{"all", "--pose", "POSE"}, {"all"}},
      {{"store"}, {"get", "store"}},
      {{"store", "--pose", "POSE"}, {"store"}},
      {{"pose", "save", "POSE"}, {"get", "pose_save"}},
      {{"pose", "load", "POSE"}, {"pose_load"}},
      {{"play", "SECUENCIA"}, {"play"}},
      {{"pwm"}, {"pwm"}},
      {{"pwm", "3", "40", "50"}, {"pwm"}},
  };
  for (const auto& caso : casos) {
    auto args = ConArchivo(caso.args, banco.dir.Archivo("pose.json"));
    for (auto& a : args) {
      if (a == "SECUENCIA") a = banco.dir.Archivo("s.json");
    }
    args.insert(args.begin(), "--usb");
    banco.peticiones.clear();
    banco.panel.antes = [](const Json& p) -> std::optional<std::vector<std::string>> {
      // A name is the panel's to resolve: this one has "codo" for channel 5.
      if (p["op"] == "get" && p.contains("canales")) {
        return std::vector<std::string>{ClienteGuion::Bien(
            p, {{"posiciones",
                 Json::array({{{"canal", 3}, {"posicion", 128}, {"nombre", nullptr}},
                              {{"canal", 5}, {"posicion", 128}, {"nombre", "codo"}}})}})};
      }
      return std::nullopt;
    };
    EXPECT_EQ(banco.Correr(args), 0) << caso.args[0] << banco.errores.str();
    auto ops = caso.ops;
    ops.insert(ops.begin(), "state");
    EXPECT_EQ(banco.Ops(), ops) << caso.args[0];
  }
  // The channels as they were typed; the files by a path the panel finds from its own folder.
  banco.peticiones.clear();
  ASSERT_EQ(banco.Correr({"--usb", "get", "3", "codo"}), 0);
  EXPECT_EQ(banco.peticiones.back()["canales"], Json::parse(R"([3, "codo"])"));
  EXPECT_EQ(banco.salida.str(), "3 128\n5 128 codo\n");
  banco.panel.antes = [](const Json& p) -> std::optional<std::vector<std::string>> {
    if (p["op"] != "set") return std::nullopt;
    return std::vector<std::string>{ClienteGuion::Bien(p, {{"enviado", true}})};
  };
  ASSERT_EQ(banco.Correr({"--usb", "set", "codo=20", "7=30"}), 0);
  EXPECT_EQ(banco.peticiones.back()["canales"], Json::parse(R"({"codo": 20, "7": 30})"));
  // One channel twice by number: which is meant is not the panel's to guess either.
  banco.peticiones.clear();
  EXPECT_EQ(banco.Correr({"--usb", "set", "7=1", "07=2"}), 2);
  EXPECT_EQ(banco.Ops(), std::vector<std::string>{"state"});
  EXPECT_THAT(banco.LineasError().back(), HasSubstr("aparece dos veces"));
}

// A sequence plays through the panel at the panel's pace: the same messages and outcome as
// directly over the same link.
TEST_F(ThroughThePanel, PlayKeepsThePaceAndTheMessages) {
  ktz::poses::Secuencia s;
  for (int i = 0; i < 3; ++i) {
    ktz::poses::PasoSecuencia paso;
    paso.pose.posiciones.fill(static_cast<std::uint8_t>(60 + 40 * i));
    paso.duracion = 100ms;
    s.pasos.push_back(paso);
  }
  BancoFalso directo;
  directo.EnchufarUsb();
  for (BancoFalso* b : {static_cast<BancoFalso*>(&directo), static_cast<BancoFalso*>(&banco)}) {
    ASSERT_TRUE(ktz::poses::GuardarSecuencia(b->dir.Archivo("s.json"), s));
  }
  ASSERT_EQ(directo.Correr({"--json", "--usb", "play", directo.dir.Archivo("s.json")}), 0);
  const auto t0 = banco.ev.Ahora();
  ASSERT_EQ(banco.Correr({"--json", "--usb", "play", banco.dir.Archivo("s.json")}), 0)
      << banco.errores.str();
  EXPECT_EQ(banco.salida.str(), directo.salida.str());
  EXPECT_EQ(banco.Recibidos(), directo.Recibidos());
  EXPECT_GE(banco.ev.Ahora() - t0, 300ms);
  // The panel plays it: one request, answered when it ends.
  EXPECT_EQ(banco.Ops(), (std::vector<std::string>{"state", "play"}));
  EXPECT_EQ(banco.peticiones.back()["archivo"], banco.dir.Archivo("s.json"));
}

// Steps too short for a channel's speed play slower through the panel as they do directly, and
// the tool says which: a line each on standard error, and "estirados" in --json.
TEST_F(ThroughThePanel, PlayStretchesWhatAChannelsSpeedNeedsAndSaysWhich) {
  ktz::poses::Secuencia s;
  s.pasos.resize(2);
  s.pasos[0].pose.posiciones.fill(50);
  s.pasos[0].duracion = 3000ms;
  s.pasos[1].pose.posiciones.fill(250);
  s.pasos[1].duracion = 1000ms;
  BancoFalso directo;
  directo.EnchufarUsb();
  // The panel's rules, not the tool's settings, pace it through the panel.
  banco.panel.canales.canales[4].velocidad = 100;
  for (BancoFalso* b : {static_cast<BancoFalso*>(&directo), static_cast<BancoFalso*>(&banco)}) {
    if (b == &directo) {
      ktz::settings::Funciones f(b->dir.Ruta().string(), b->ev);
      f.EscribirIni("Conf.ini", "Canales", "Velocidad5", "100");
    }
    ASSERT_TRUE(ktz::poses::GuardarSecuencia(b->dir.Archivo("s.json"), s));
  }
  ASSERT_EQ(directo.Correr({"--json", "--usb", "play", directo.dir.Archivo("s.json")}), 0)
      << directo.errores.str();
  ASSERT_EQ(banco.Correr({"--json", "--usb", "play", banco.dir.Archivo("s.json")}), 0)
      << banco.errores.str();
  EXPECT_EQ(banco.salida.str(), directo.salida.str());
  EXPECT_EQ(banco.Recibidos(), directo.Recibidos());
  const Json r = Json::parse(directo.salida.str());
  // 200 units at 100 a second: 2 s instead of 1, at a "T" per 20 ms.
  EXPECT_EQ(r["estirados"], Json::parse(R"([{"paso": 2, "duracion": 1.0, "real": 2.0, "canal": 5,
                            "nombre": null}])"));
  EXPECT_EQ(r["pasos"], 150 + 100);
  for (BancoFalso* b : {static_cast<BancoFalso*>(&directo), static_cast<BancoFalso*>(&banco)}) {
    EXPECT_THAT(b->errores.str(), HasSubstr("ktz-servo28-cli: paso 2: 1 s → 2 s (canal 5)\n"));
  }
}

// Over a panel on RS-232 the pace is its speed's: a "T" of 29 bytes takes 31 ms at 9600 baud.
TEST_F(ThroughThePanel, PlayOverTheSerialPanelTakesItsSpeedsPeriod) {
  banco.panel.placa = nullptr;
  banco.panel.estado["enlace"] = "RS232";
  banco.panel.estado["placa"] = "COM1 (/dev/ttyS0) a 9600 baudios";
  ktz::poses::Secuencia s;
  s.pasos.resize(1);
  s.pasos[0].pose.posiciones.fill(100);
  s.pasos[0].duracion = 310ms;
  ASSERT_TRUE(ktz::poses::GuardarSecuencia(banco.dir.Archivo("s.json"), s));
  ASSERT_EQ(banco.Correr({"--json", "play", banco.dir.Archivo("s.json")}), 0)
      << banco.errores.str();
  const Json r = Json::parse(banco.salida.str());
  EXPECT_EQ(r["periodo_ms"], 31.0);
  EXPECT_EQ(r["enlace"], "COM1 (/dev/ttyS0) a 9600 baudios");
  EXPECT_EQ(banco.Ops(), (std::vector<std::string>{"state", "play"}));
  EXPECT_EQ(banco.panel.posiciones[0], 100);
}

// A playback through the panel takes as long as it plays, past any answer's deadline; Ctrl+C asks
// the panel to stop it, and the tool says how far it got, as it does directly. A playback the
// panel stopped by itself (a slider moved, another client) is no success.
TEST_F(ThroughThePanel, PlayWaitsForItsEndAndCtrlCAsksThePanelToStop) {
  ktz::poses::Secuencia s;
  s.pasos.resize(1);
  s.pasos[0].pose.posiciones.fill(100);
  s.pasos[0].duracion = 60000ms;
  ASSERT_TRUE(ktz::poses::GuardarSecuencia(banco.dir.Archivo("s.json"), s));
  const struct {
    const char* nombre;
    bool senal;
    int estado;
    const char* frase;
  } casos[] = {
      {"CtrlC", true, 128 + SIGINT, "detenido por Ctrl+C tras 7 pasos; el último salió entero"},
      {"StoppedAtThePanel", false, 1, "el panel abierto detuvo la secuencia tras 7 pasos"},
  };
  for (const auto& caso : casos) {
    banco.senal = 0;
    banco.peticiones.clear();
    std::string fin;  // the play's answer, once it ends
    banco.panel.antes = [&](const Json& p) -> std::optional<std::vector<std::string>> {
      if (p["op"] == "play") {
        fin = ClienteGuion::Bien(p, {{"pasos", 7},
                                     {"detenida", true},
                                     {"posiciones", Json::array({100})},
                                     {"estirados", Json::array()}});
        // Well past an answer's deadline, the user presses Ctrl+C, or the panel stops it.
        banco.ev.Programar(8s, [&] {
          if (caso.senal) {
            banco.senal = SIGINT;
          } else {
            banco.cliente->Entregar(fin);
          }
        });
        return std::vector<std::string>{};
      }
      if (p["op"] != "stop") return std::nullopt;
      return std::vector<std::string>{ClienteGuion::Bien(p, {{"detenida", true}}), fin};
    };
    const auto t0 = banco.ev.Ahora();
    EXPECT_EQ(banco.Correr({"--json", "--usb", "play", banco.dir.Archivo("s.json")}), caso.estado)
        << caso.nombre << banco.errores.str();
    EXPECT_GE(banco.ev.Ahora() - t0, 8s) << caso.nombre;
    EXPECT_LT(banco.ev.Ahora() - t0, 9s) << caso.nombre;
    EXPECT_THAT(banco.LineasError().back(), HasSubstr(caso.frase)) << caso.nombre;
    const Json r = Json::parse(banco.salida.str());
    EXPECT_EQ(r["ok"], false) << caso.nombre;
    EXPECT_EQ(r["detenido"], true) << caso.nombre;
    EXPECT_EQ(r["pasos"], 7) << caso.nombre;
    const auto ops = banco.Ops();
    EXPECT_EQ(std::count(ops.begin(), ops.end(), "stop"), caso.senal ? 1 : 0) << caso.nombre;
  }
}

// Link options that name another link than the panel's: exit 2, naming the panel's link and
// --direct; nothing asked of the panel but its state.
TEST_F(ThroughThePanel, LinkOptionsAgainstThePanelsLinkAreAUsageError) {
  const struct {
    const char* enlace;
    std::vector<std::string> args;
    bool choca;
  } casos[] = {
      {"USB", {"--port", "COM3", "get", "1"}, true},
      {"USB", {"--usb", "--baud", "19200", "get", "1"}, false},
      {"RS232", {"--usb", "get", "1"}, true},
      {"RS232", {"--port", "COM2", "get", "1"}, true},
      {"RS232", {"--port", "COM1", "--baud", "9600", "get", "1"}, false},
      {"RS232", {"--port", "/dev/ttyS0", "get", "1"}, false},
      {"RS232", {"--baud", "19200", "get", "1"}, true},
  };
  for (const auto& caso : casos) {
    banco.peticiones.clear();
    banco.panel.placa = nullptr;
    banco.panel.estado["enlace"] = caso.enlace;
    banco.panel.estado["placa"] =
        std::string(caso.enlace) == "USB" ? "USB" : "COM1 (/dev/ttyS0) a 9600 baudios";
    const int estado = banco.Correr(caso.args);
    if (!caso.choca) {
      EXPECT_EQ(estado, 0) << caso.args[1] << banco.errores.str();
      EXPECT_EQ(banco.salida.str(), "1 128\n");
      continue;
    }
    EXPECT_EQ(estado, 2) << caso.args[1];
    EXPECT_THAT(banco.LineasError(), ElementsAre(::testing::AllOf(
                                         HasSubstr(banco.panel.estado["placa"].get<std::string>()),
                                         HasSubstr("--direct"))));
    EXPECT_EQ(banco.Ops(), std::vector<std::string>{"state"});
  }
}

// --direct, --demo, ports and scan never look for the panel; with no panel serving the tool goes
// directly without a word; a panel of another user is never used, and said so.
TEST_F(ThroughThePanel, WhenThePanelIsNotUsed) {
  for (const auto& args :
       {std::vector<std::string>{"--direct", "--usb", "get", "2"},
        std::vector<std::string>{"ports"}, std::vector<std::string>{"--usb", "scan"}}) {
    banco.Correr(args);
    EXPECT_EQ(banco.conexiones, 0) << args[0];
  }
  ASSERT_EQ(banco.Correr({"--direct", "--usb", "get", "2"}), 0);
  EXPECT_EQ(banco.salida.str(), "2 128\n");
  EXPECT_EQ(banco.errores.str(), "");

  banco.falla = ktz::anfitrion::FallaCanal{ktz::anfitrion::FallaCanal::Motivo::NadieEscucha, ""};
  ASSERT_EQ(banco.Correr({"--usb", "get", "2"}), 0);
  EXPECT_EQ(banco.errores.str(), "");
  EXPECT_EQ(banco.conexiones, 1);

  banco.falla = ktz::anfitrion::FallaCanal{ktz::anfitrion::FallaCanal::Motivo::Ajeno,
                                           "/run/user/1000/ktz-servo28 es de otro usuario"};
  ASSERT_EQ(banco.Correr({"--usb", "get", "2"}), 0);
  EXPECT_EQ(banco.salida.str(), "2 128\n");
  EXPECT_THAT(banco.LineasError(),
              ElementsAre(AllOf(HasSubstr("no es solo de este usuario"), HasSubstr("otro usuario"),
                                HasSubstr("directamente"))));
}

// The panel's refusals and its silence, in the tool's words and exit statuses; nothing reaches
// the board.
TEST_F(ThroughThePanel, RefusalsAndSilence) {
  const struct {
    const char* nombre;
    std::string codigo;  // empty: the panel says nothing
    Json detalle;
    std::vector<std::string> args;
    int estado;
    const char* frase;
  } casos[] = {
      {"Busy", "ocupado", Json::object(), {"--usb", "set", "5=200"}, 1, "ocupado"},
      {"Limits",
       "fuera_de_limites",
       {{"canal", 5}, {"nombre", "codo"}, {"posicion", 200}, {"limite", "maximo"}, {"valor", 180}},
       {"--usb", "--ignore-limits", "set", "5=200"},
       2,
       "el canal 5 (codo) pide 200 y su máximo es 180 en el panel abierto; no se envió nada; el "
       "panel no levanta sus límites"},
      {"NotOverItsLink",
       "no_disponible",
       Json::object(),
       {"--usb", "set", "5=200"},
       2,
       "no va por el enlace del panel"},
      {"Silent", "", Json::object(), {"--usb", "set", "5=200"}, 1, "no respondió a tiempo"},
  };
  for (const auto& caso : casos) {
    banco.panel.antes = [&](const Json& p) -> std::optional<std::vector<std::string>> {
      if (p["op"] != "set") return std::nullopt;
      if (caso.codigo.empty()) return std::vector<std::string>{};
      std::string l =
          ktz::api::Error(p["id"], caso.codigo.c_str(), "motivo del panel", caso.detalle);
      l.pop_back();
      return std::vector<std::string>{l};
    };
    EXPECT_EQ(banco.Correr(caso.args), caso.estado) << caso.nombre;
    EXPECT_THAT(banco.LineasError().back(), HasSubstr(caso.frase)) << caso.nombre;
    EXPECT_TRUE(banco.Recibidos().empty()) << caso.nombre;
    auto conJson = caso.args;
    conJson.insert(conJson.begin(), "--json");
    banco.Correr(conJson);
    const Json j = Json::parse(banco.salida.str());
    EXPECT_EQ(j["ok"], false) << caso.nombre;
    if (caso.codigo == "fuera_de_limites") {
      EXPECT_EQ(j["fuera_de_limites"], (Json{{"canal", 5},
                                             {"nombre", "codo"},
                                             {"posicion", 200},
                                             {"limite", "maximo"},
                                             {"valor", 180}}));
    }
  }
}

// A panel that goes away mid-command, one that does not answer its state, and moves the panel
// took without sending ("No enviar ..." checked).
TEST_F(ThroughThePanel, LostPanelSilentStateAndUnsentMoves) {
  banco.panel.antes = [&](const Json& p) -> std::optional<std::vector<std::string>> {
    if (p["op"] == "get") banco.cliente->colgado = true;
    return std::nullopt;
  };
  EXPECT_EQ(banco.Correr({"--usb", "get"}), 1);
  EXPECT_EQ(banco.salida.str(), "");
  EXPECT_THAT(banco.LineasError().back(),
              AllOf(HasSubstr("no se pudieron leer las posiciones"),
                    HasSubstr("se cerró la conexión con el panel abierto")));

  banco.panel.antes = [](const Json& p) -> std::optional<std::vector<std::string>> {
    if (p["op"] == "state") return std::vector<std::string>{};
    return std::nullopt;
  };
  EXPECT_EQ(banco.Correr({"--usb", "get", "1"}), 1);
  EXPECT_THAT(banco.LineasError(),
              ElementsAre(AllOf(HasSubstr("no responde"), HasSubstr("--direct"))));

  banco.panel.antes = nullptr;
  banco.panel.estado["no_enviar"] = true;
  EXPECT_EQ(banco.Correr({"--usb", "set", "4=30", "5=40"}), 0);
  EXPECT_THAT(banco.LineasError(), ElementsAre(kAviso, HasSubstr("no envió nada a la placa")));
  EXPECT_EQ(banco.panel.posiciones[4], 40);
}

// A panel whose board never answered knows no position: `get` fails as it does against a silent
// board directly, and `store`, which needs every position, stores nothing.
TEST_F(ThroughThePanel, APositionThePanelNeverKnewFailsTheReadAndStoresNothing) {
  banco.panel.antes = [](const Json& p) -> std::optional<std::vector<std::string>> {
    if (p["op"] != "get") return std::nullopt;
    Json pedidos = p.value("canales", Json::array());
    if (!p.contains("canales")) {
      for (int c = 1; c <= 28; ++c) pedidos.push_back(c);
    }
    Json lista = Json::array();
    for (const auto& c : pedidos) {
      lista.push_back({{"canal", c}, {"posicion", nullptr}, {"nombre", nullptr}});
    }
    return std::vector<std::string>{
        Json{{"id", p["id"]}, {"ok", true}, {"posiciones", lista}}.dump()};
  };
  EXPECT_EQ(banco.Correr({"--usb", "get", "5"}), 1);
  EXPECT_EQ(banco.salida.str(), "");
  EXPECT_THAT(banco.LineasError().back(), HasSubstr("no se pudo leer la posición del canal 5"));

  EXPECT_EQ(banco.Correr({"--usb", "store"}), 1);
  EXPECT_TRUE(banco.Recibidos().empty());
  EXPECT_THAT(banco.Ops(), ::testing::Not(::testing::Contains("store")));
}

// A panel on its virtual controller: every output says demo, as the tool's own demo does.
TEST_F(ThroughThePanel, ADemoPanelSaysDemo) {
  banco.panel.estado["demo"] = true;
  ASSERT_EQ(banco.Correr({"--json", "--usb", "get", "1"}), 0);
  EXPECT_EQ(Json::parse(banco.salida.str())["demo"], true);
  EXPECT_THAT(banco.LineasError(), ::testing::Contains(HasSubstr("controladora virtual")));
}

}  // namespace
