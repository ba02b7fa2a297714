#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "banco_falso.h"
#include "cli/mcp.h"
#include "cliente_guion.h"
#include "links/modulo_usb.h"
#include "panel_doble.h"
#include "poses/pose.h"
#include "settings/funciones.h"

using ktz::api::Json;
using ktz::prueba::BancoFalso;
using ::testing::HasSubstr;
using ::testing::StartsWith;

namespace {

// An MCP client's session with the tool over USB to the virtual board, standard input given as
// a script: each message is written, the answers read back line by line.
class McpSession : public ::testing::Test {
 protected:
  void SetUp() override {
    banco.EnchufarUsb();
    ktz::settings::Funciones f(banco.dir.Ruta().string(), banco.ev);
    f.EscribirIni("Conf.ini", "Settings", "Modo", "1");
    f.EscribirIni("Conf.ini", "Canales", "Nombre5", "codo");
    f.EscribirIni("Conf.ini", "Canales", "Maximo5", "180");
    f.EscribirIni("Conf.ini", "Canales", "Minimo5", "20");
  }

  // Runs the server over `entrada` (given in pieces, as reads return them); its answers.
  std::vector<Json> Servir(std::vector<std::string> trozos, int* estado = nullptr) {
    banco.recursos.leerEntrada = [trozos, i = std::size_t{0}](std::string& d) mutable {
      if (i == trozos.size()) return false;
      d += trozos[i++];
      return true;
    };
    const int e = banco.Correr({"mcp"});
    if (estado) *estado = e;
    std::vector<Json> r;
    std::istringstream s(banco.salida.str());
    for (std::string l; std::getline(s, l);) r.push_back(Json::parse(l));
    return r;
  }

  static std::string Mensaje(int id, const std::string& metodo, Json params = Json::object()) {
    return Json{{"jsonrpc", "2.0"}, {"id", id}, {"method", metodo}, {"params", params}}.dump() +
           "\n";
  }
  static std::string Llamada(int id, const std::string& herramienta, Json argumentos) {
    return Mensaje(id, "tools/call", {{"name", herramienta}, {"arguments", argumentos}});
  }

  // 28 positions of 100 but one.
  static Json Veintiocho(std::size_t canal, int posicion) {
    std::vector<int> p(28, 100);
    p[canal - 1] = posicion;
    return p;
  }

  BancoFalso banco;
};

TEST_F(McpSession, InitializeListMoveReadBackAndARefusal) {
  int estado = -1;
  const auto r =
      Servir({Mensaje(1, "initialize",
                      {{"protocolVersion", "2025-03-26"},
                       {"capabilities", Json::object()},
                       {"clientInfo", {{"name", "prueba"}, {"version", "1"}}}}),
              R"({"jsonrpc":"2.0","method":"notifications/initialized"})"
              "\n",
              Mensaje(2, "tools/list"),
              Llamada(3, "move_channels", {{"positions", {{"codo", 150}, {"7", 33}}}}),
              Llamada(4, "read_positions", {{"channels", {5, "7"}}}),
              Llamada(5, "move_channels", {{"positions", {{"5", 200}}}}), Mensaje(6, "ping")},
             &estado);
  EXPECT_EQ(estado, 0);
  ASSERT_EQ(r.size(), 6u) << banco.salida.str();
  for (std::size_t i = 0; i < r.size(); ++i) {
    EXPECT_EQ(r[i]["jsonrpc"], "2.0");
    EXPECT_EQ(r[i]["id"], i == 0 ? 1 : static_cast<int>(i + 1));
  }

  // The client's version, which this server knows, and the tools capability.
  EXPECT_EQ(r[0]["result"]["protocolVersion"], "2025-03-26");
  EXPECT_TRUE(r[0]["result"]["capabilities"].contains("tools"));
  EXPECT_EQ(r[0]["result"]["serverInfo"]["name"], "ktz-servo28-cli");

  std::map<std::string, Json> herramientas;
  for (const auto& h : r[1]["result"]["tools"]) herramientas[h["name"]] = h;
  for (const char* nombre :
       {"read_positions", "move_channels", "move_all", "save_pose", "load_pose", "play_sequence",
        "stop", "record", "record_stop", "board_state"}) {
    ASSERT_TRUE(herramientas.count(nombre)) << nombre;
    EXPECT_EQ(herramientas[nombre]["inputSchema"]["type"], "object") << nombre;
  }
  // The descriptions name each limited channel's name and limits.
  EXPECT_THAT(herramientas["move_channels"]["description"].get<std::string>(),
              HasSubstr("channel 5 \"codo\": 20-180"));

  EXPECT_EQ(r[2]["result"]["isError"], false) << r[2];
  EXPECT_EQ(r[3]["result"]["isError"], false) << r[3];
  const Json leidas = Json::parse(r[3]["result"]["content"][0]["text"].get<std::string>());
  EXPECT_EQ(leidas["posiciones"], (Json{{{"canal", 5}, {"posicion", 150}, {"nombre", "codo"}},
                                        {{"canal", 7}, {"posicion", 33}, {"nombre", nullptr}}}));
  EXPECT_EQ(r[3]["result"]["structuredContent"], leidas);

  // Outside the limits: a tool result that is an error, with the reason; nothing moved.
  EXPECT_EQ(r[4]["result"]["isError"], true);
  EXPECT_THAT(r[4]["result"]["content"][0]["text"].get<std::string>(),
              HasSubstr("su máximo es 180"));
  EXPECT_EQ(r[4]["result"]["structuredContent"]["fuera_de_limites"]["valor"], 180);
  EXPECT_EQ(banco.placa.Posicion(4), 150);

  EXPECT_EQ(r[5]["result"], Json::object());
}

// Protocol errors as JSON-RPC has them; a notification gets no answer; a line past the bound is
// refused and the next one served; bad arguments are a tool error naming them.
TEST_F(McpSession, ProtocolErrorsAndBadArguments) {
  const std::string larga(ktz::cli::kLineaMcpMaxima + 10, 'x');
  const auto r = Servir({
      "{no es json\n",
      "[1,2]\n",
      R"({"jsonrpc":"2.0","id":9,"method":"nada"})"
      "\n",
      R"({"jsonrpc":"2.0","method":"tools/list"})"
      "\n",
      larga.substr(0, 600'000),
      larga.substr(600'000) + "\n",
      Llamada(10, "fly", Json::object()),
      Llamada(11, "move_all", {{"positions", {1, 2}}}),
      Llamada(12, "move_channels", {{"positions", {{"--demo", 3}}}}),
      Llamada(13, "move_all", {{"positions", 90}}),
      // The last message may lack its newline.
      Mensaje(14, "ping").substr(0, Mensaje(14, "ping").size() - 1),
  });
  ASSERT_EQ(r.size(), 9u) << banco.salida.str();
  EXPECT_EQ(r[0]["error"]["code"], -32700);
  EXPECT_EQ(r[1]["error"]["code"], -32600);
  EXPECT_EQ(r[2]["error"]["code"], -32601);
  EXPECT_EQ(r[2]["id"], 9);
  EXPECT_EQ(r[3]["error"]["code"], -32600);
  EXPECT_EQ(r[4]["error"]["code"], -32602);
  EXPECT_EQ(r[4]["id"], 10);
  EXPECT_EQ(r[5]["result"]["isError"], true) << r[5];
  EXPECT_THAT(r[5]["result"]["content"][0]["text"].get<std::string>(),
              HasSubstr("invalid arguments"));
  // A name that looks like an option is a name all the same, and no channel has this one.
  EXPECT_EQ(r[6]["result"]["isError"], true) << r[6];
  EXPECT_THAT(r[6]["result"]["structuredContent"]["error"].get<std::string>(),
              HasSubstr("ningún canal se llama \"--demo\""));
  EXPECT_EQ(r[7]["result"]["isError"], false) << r[7];
  EXPECT_EQ(r[8]["id"], 14);
  EXPECT_TRUE(banco.Recibidos().size() == 1 && banco.Recibidos()[0][0] == 'T');
}

// What a command line rebuilt from the arguments would misread: a channel's name that looks like
// an option, a file path that begins with "-" and holds spaces (relative, so the server's folder is
// the files' folder). Each reaches its verb as given: the name moves and reads its channel, and a
// file's failure names the path the client gave, its detail in the structured content.
TEST_F(McpSession, ArgumentsThatLookLikeOptionsReachTheVerbAsGiven) {
  ktz::settings::Funciones f(banco.dir.Ruta().string(), banco.ev);
  f.EscribirIni("Conf.ini", "Canales", "Nombre4", "-brazo");
  f.EscribirIni("Conf.ini", "Canales", "Nombre6", "--demo");
  ktz::poses::Pose fuera;
  fuera.posiciones.fill(100);
  fuera.posiciones[4] = 200;
  ASSERT_TRUE(ktz::poses::GuardarPose(banco.dir.Archivo("-pose fuera.json"), fuera));
  // The server's folder, back as it was whatever the test meets.
  struct EnCarpeta {
    explicit EnCarpeta(const std::filesystem::path& p) { std::filesystem::current_path(p); }
    ~EnCarpeta() { std::filesystem::current_path(antes); }
    std::filesystem::path antes = std::filesystem::current_path();
  };
  std::optional<EnCarpeta> carpeta(std::in_place, banco.dir.Ruta());

  struct Caso {
    const char* nombre;
    const char* herramienta;
    Json argumentos;
    bool error;
    const char* puntero;  // into the tool result
    Json esperado;
    const char* empieza;  // the structured error's sentence, when one is expected
  };
  const std::vector<Caso> casos = {
      {"NameLikeAnOptionMoves",
       "move_channels",
       {{"positions", {{"-brazo", 90}, {"--demo", 91}}}},
       false,
       "/structuredContent/ok",
       true,
       ""},
      {"NameLikeAnOptionReads",
       "read_positions",
       {{"channels", {"-brazo", "--demo"}}},
       false,
       "/structuredContent/posiciones",
       Json::array({{{"canal", 4}, {"posicion", 90}, {"nombre", "-brazo"}},
                    {{"canal", 6}, {"posicion", 91}, {"nombre", "--demo"}}}),
       ""},
      {"PoseFileLikeAnOption",
       "load_pose",
       {{"file", "-pose fuera.json"}},
       true,
       "/structuredContent/fuera_de_limites",
       {{"canal", 5}, {"nombre", "codo"}, {"posicion", 200}, {"limite", "maximo"}, {"valor", 180}},
       "-pose fuera.json: el canal 5 (codo) pide 200"},
      {"SequenceFileLikeAnOption",
       "play_sequence",
       {{"file", "-no está.json"}},
       true,
       "/structuredContent/ok",
       false,
       "-no está.json: "},
  };
  std::vector<std::string> entrada;
  for (std::size_t i = 0; i < casos.size(); ++i) {
    entrada.push_back(Llamada(static_cast<int>(i), casos[i].herramienta, casos[i].argumentos));
  }
  const auto r = Servir(entrada);
  carpeta.reset();

  ASSERT_EQ(r.size(), casos.size()) << banco.salida.str();
  for (std::size_t i = 0; i < casos.size(); ++i) {
    const Caso& c = casos[i];
    const Json& resultado = r[i]["result"];
    EXPECT_EQ(resultado["isError"], c.error) << c.nombre << ": " << resultado;
    EXPECT_EQ(resultado.value(Json::json_pointer(c.puntero), Json()), c.esperado)
        << c.nombre << ": " << resultado;
    if (*c.empieza != '\0') {
      EXPECT_THAT(resultado.value("/structuredContent/error"_json_pointer, std::string()),
                  StartsWith(c.empieza))
          << c.nombre;
    }
  }
  // The pose out of limits sent nothing: the channels stand where the names put them.
  EXPECT_EQ(banco.placa.Posicion(3), 90);
  EXPECT_EQ(banco.placa.Posicion(4), 128);
}

// A verb's failure comes back as its own value: the structured detail of the refusal, the
// sentence, and an error result; the rules of a command line's values refuse what it would
// refuse, in its words, before the board is reached.
TEST_F(McpSession, FailuresCarryTheVerbsDetail) {
  struct Caso {
    const char* nombre;
    const char* herramienta;
    Json argumentos;
    const char* puntero;
    Json esperado;
    const char* dice;  // in the result's text
  };
  const std::vector<Caso> casos = {
      {"AboveTheMaximum",
       "move_channels",
       {{"positions", {{"codo", 200}}}},
       "/structuredContent/fuera_de_limites",
       {{"canal", 5}, {"nombre", "codo"}, {"posicion", 200}, {"limite", "maximo"}, {"valor", 180}},
       "no se envió nada"},
      {"BelowTheMinimum",
       "move_all",
       {{"positions", 10}},
       "/structuredContent/fuera_de_limites",
       {{"canal", 5}, {"nombre", "codo"}, {"posicion", 10}, {"limite", "minimo"}, {"valor", 20}},
       "su mínimo es 20"},
      {"NoSuchName",
       "read_positions",
       {{"channels", {"mano"}}},
       "/structuredContent/ok",
       false,
       "ningún canal se llama \\\"mano\\\""},
      {"ChannelPastTheLast",
       "read_positions",
       {{"channels", {29}}},
       "/isError",
       true,
       "canal \"29\" no válido: debe ser un número de 1 a 28"},
      {"PositionZero",
       "move_channels",
       {{"positions", {{"7", 0}}}},
       "/isError",
       true,
       "posición \"0\" no válido: debe ser un número de 1 a 255"},
      {"OneOfTwentyEightTooHigh",
       "move_all",
       {{"positions", Veintiocho(10, 300)}},
       "/isError",
       true,
       "posición \"300\" no válido: debe ser un número de 1 a 255"},
  };
  std::vector<std::string> entrada;
  for (std::size_t i = 0; i < casos.size(); ++i) {
    entrada.push_back(Llamada(static_cast<int>(i), casos[i].herramienta, casos[i].argumentos));
  }
  const auto r = Servir(entrada);
  ASSERT_EQ(r.size(), casos.size()) << banco.salida.str();
  for (std::size_t i = 0; i < casos.size(); ++i) {
    const Caso& c = casos[i];
    const Json& resultado = r[i]["result"];
    EXPECT_EQ(resultado["isError"], true) << c.nombre << ": " << resultado;
    EXPECT_EQ(resultado.value(Json::json_pointer(c.puntero), Json()), c.esperado)
        << c.nombre << ": " << resultado;
    EXPECT_THAT(resultado["content"][0]["text"].get<std::string>(), HasSubstr(c.dice)) << c.nombre;
  }
  // Refused before the first byte, every one.
  EXPECT_TRUE(banco.Recibidos().empty());
}

// The command line's rules hold for an order made in this process, which no parser has seen:
// each broken one is refused in the command line's words, and a sound order passes.
TEST(OrdenHecha, KeepsTheCommandLinesRules) {
  using ktz::cli::CanalDado;
  using ktz::cli::Comando;
  using ktz::cli::Orden;
  const auto con = [](Comando comando, auto&& cambiar) {
    Orden o;
    o.comando = comando;
    cambiar(o);
    return o;
  };
  struct Caso {
    const char* nombre;
    Orden orden;
    std::string porque;  // empty: the order is sound
  };
  const std::vector<Caso> casos = {
      {"SoundSetByNumberAndName",
       con(Comando::Fijar,
           [](Orden& o) {
             o.asignaciones = {{{5, ""}, 1}, {{0, "-x"}, 255}};
           }),
       ""},
      {"ChannelZero",
       con(Comando::Leer,
           [](Orden& o) {
             o.canales = {{0, ""}};
           }),
       "canal \"0\" no válido: debe ser un número de 1 a 28"},
      {"ChannelPastTheLast",
       con(Comando::Fijar,
           [](Orden& o) {
             o.asignaciones = {{{29, ""}, 100}};
           }),
       "canal \"29\" no válido: debe ser un número de 1 a 28"},
      {"PositionPastTheTop",
       con(Comando::Fijar,
           [](Orden& o) {
             o.asignaciones = {{{3, ""}, 256}};
           }),
       "posición \"256\" no válido: debe ser un número de 1 a 255"},
      {"SetWithoutAnything", con(Comando::Fijar, [](Orden&) {}), "set lleva CANAL=POSICION"},
      {"TwoPositionsForAll",
       con(Comando::Todos,
           [](Orden& o) {
             o.posiciones = {1, 2};
           }),
       "all lleva una posición para todos, 28 posiciones o --pose ARCHIVO"},
      {"SoundAllFromAPose", con(Comando::Todos, [](Orden& o) { o.archivo = "-p.json"; }), ""},
      {"PwmStartWithoutWidth",
       con(Comando::Pwm,
           [](Orden& o) {
             o.canales = {{3, ""}};
             o.pwmInicio = 4;
           }),
       "pwm lleva CANAL, o CANAL INICIO ANCHO"},
      {"PwmWidthPastTheTop",
       con(Comando::Pwm,
           [](Orden& o) {
             o.canales = {{3, ""}};
             o.pwmInicio = 0;
             o.pwmAncho = 256;
           }),
       "ancho del PWM \"256\" no válido: debe ser un número de 0 a 255"},
      {"PlayWithoutAFile", con(Comando::Reproducir, [](Orden&) {}), "falta el archivo"},
      {"PlayANegativeNumberOfTimes",
       con(Comando::Reproducir,
           [](Orden& o) {
             o.archivo = "s.json";
             o.vueltas = -1;
           }),
       "--loop \"-1\" no válido"},
      {"UnknownSpeed", con(Comando::Velocidad, [](Orden& o) { o.nuevaVelocidad = "1234"; }),
       "velocidad nueva \"1234\" no válida"},
      {"PortPastTheLast", con(Comando::Leer, [](Orden& o) { o.puerto = "COM99"; }),
       "puerto \"COM99\" no válido"},
      {"ServeOnAnotherLink", con(Comando::Servir, [](Orden& o) { o.usb = true; }),
       "serve usa el enlace"},
  };
  for (const Caso& c : casos) {
    const auto porque = ktz::cli::ComprobarOrden(c.orden);
    if (c.porque.empty()) {
      EXPECT_FALSE(porque) << c.nombre << ": " << porque.value_or("");
    } else {
      EXPECT_THAT(porque.value_or(""), StartsWith(c.porque)) << c.nombre;
    }
  }
}

// Ids come back byte for byte; a key given twice in one object is refused, naming it, and a
// channel given twice in any spelling moves nothing.
TEST_F(McpSession, IdsComeBackAsSentAndRepeatedKeysAndChannelsAreRefused) {
  const auto r = Servir({
      R"({"jsonrpc":"2.0","id":12345678901234567890123,"method":"ping"})"
      "\n",
      R"({"jsonrpc":"2.0","id":18446744073709551616,"method":"nada"})"
      "\n",
      R"({"jsonrpc":"2.0","id":"\u0041","method":"ping"})"
      "\n",
      R"({"jsonrpc":"2.0","id":3,"method":"ping","method":"tools/list"})"
      "\n",
      R"({"jsonrpc":"2.0","id":4,"method":"tools/call","params":{"name":"move_channels",)"
      R"("arguments":{"positions":{"6":100,"6":200}}}})"
      "\n",
      Llamada(5, "move_channels", {{"positions", {{"5", 100}, {"05", 101}}}}),
      Llamada(6, "move_channels", {{"positions", {{"5", 100}, {"codo", 101}}}}),
  });
  const std::string salida = banco.salida.str();
  std::vector<std::string> lineas;
  std::istringstream s(salida);
  for (std::string l; std::getline(s, l);) lineas.push_back(l);
  ASSERT_EQ(lineas.size(), 7u) << salida;
  EXPECT_EQ(lineas[0].rfind(R"({"jsonrpc":"2.0","id":12345678901234567890123,"result")", 0), 0u);
  EXPECT_EQ(lineas[1].rfind(R"({"jsonrpc":"2.0","id":18446744073709551616,"error")", 0), 0u);
  EXPECT_EQ(lineas[2].rfind(R"({"jsonrpc":"2.0","id":"\u0041","result")", 0), 0u);
  for (std::size_t i : {3u, 4u}) {
    EXPECT_EQ(r[i]["error"]["code"], -32600) << r[i];
    EXPECT_EQ(r[i]["id"], i);
  }
  EXPECT_THAT(r[3]["error"]["message"].get<std::string>(), HasSubstr("\"method\""));
  EXPECT_THAT(r[4]["error"]["message"].get<std::string>(), HasSubstr("\"6\""));
  for (std::size_t i : {5u, 6u}) {
    EXPECT_EQ(r[i]["result"]["isError"], true) << r[i];
    EXPECT_THAT(r[i]["result"]["content"][0]["text"].get<std::string>(),
                HasSubstr("el canal 5 aparece dos veces"));
  }
  EXPECT_TRUE(banco.Recibidos().empty());
}

// Through the open panel: the tools go through it, stop reaches its playback, board_state is the
// panel's own state.
// A step too short for the elbow's 100 units a second: the play result says so in its text and
// its structured content; the tool's own line goes to standard error.
TEST_F(McpSession, PlaySaysWhichStepsAChannelsSpeedStretched) {
  ktz::settings::Funciones f(banco.dir.Ruta().string(), banco.ev);
  f.EscribirIni("Conf.ini", "Canales", "Velocidad5", "100");
  ktz::poses::Secuencia s;
  s.pasos.resize(2);
  s.pasos[0].pose.posiciones.fill(50);
  s.pasos[0].duracion = std::chrono::milliseconds(3000);
  s.pasos[1].pose.posiciones.fill(170);
  s.pasos[1].duracion = std::chrono::milliseconds(1000);
  const std::string ruta = banco.dir.Archivo("s.json");
  ASSERT_TRUE(ktz::poses::GuardarSecuencia(ruta, s));
  s.pasos[1].duracion = std::chrono::milliseconds(1200);
  const std::string holgada = banco.dir.Archivo("holgada.json");
  ASSERT_TRUE(ktz::poses::GuardarSecuencia(holgada, s));
  const auto r = Servir({Llamada(1, "play_sequence", {{"file", ruta}}),
                         Llamada(2, "play_sequence", {{"file", holgada}})});
  ASSERT_EQ(r.size(), 2u) << banco.salida.str();
  const Json& hecho = r[0]["result"];
  EXPECT_EQ(hecho["isError"], false) << hecho;
  EXPECT_EQ(hecho["structuredContent"]["estirados"],
            Json::parse(R"([{"paso": 2, "duracion": 1.0, "real": 1.2, "canal": 5,
                            "nombre": "codo"}])"));
  ASSERT_EQ(hecho["content"].size(), 2u) << hecho;
  EXPECT_EQ(hecho["content"][1]["text"],
            "Steps played slower than the file says, for a channel's speed or acceleration: step "
            "2 1.0 s -> 1.2 s (codo)");
  EXPECT_THAT(banco.errores.str(), HasSubstr("ktz-servo28-cli: paso 2: 1 s → 1.2 s (codo)\n"));
  // Time enough: played as the file says, and nothing more said.
  EXPECT_EQ(r[1]["result"]["structuredContent"]["estirados"], Json::array());
  EXPECT_EQ(r[1]["result"]["content"].size(), 1u);
}

TEST_F(McpSession, ThroughThePanel) {
  ktz::links::ModuloUSB placaPanel{banco.hid, banco.ev};
  ASSERT_TRUE(placaPanel.Abrir());
  ktz::prueba::PanelDoble panel;
  panel.placa = &placaPanel;
  banco.recursos.conectarPanel =
      [&]() -> ktz::anfitrion::Resultado<std::unique_ptr<ktz::anfitrion::ClienteLocal>,
                                         ktz::anfitrion::FallaCanal> {
    auto c = std::make_unique<ktz::prueba::ClienteGuion>(banco.ev);
    c->responder = [&](const Json& p) { return panel.Atender(p); };
    return std::unique_ptr<ktz::anfitrion::ClienteLocal>(std::move(c));
  };
  const auto r =
      Servir({Llamada(1, "move_channels", {{"positions", {{"3", 77}}}}),
              Llamada(2, "stop", Json::object()), Llamada(3, "board_state", Json::object())});
  ASSERT_EQ(r.size(), 3u);
  EXPECT_EQ(r[0]["result"]["isError"], false);
  EXPECT_EQ(panel.posiciones[2], 77);
  EXPECT_EQ(banco.placa.Posicion(2), 77);
  EXPECT_EQ(panel.detenciones, 1);
  EXPECT_EQ(r[1]["result"]["structuredContent"]["panel"], true);
  EXPECT_EQ(r[2]["result"]["structuredContent"]["panel"], true);
  EXPECT_EQ(r[2]["result"]["structuredContent"]["enlace"], "USB");
  EXPECT_EQ(r[2]["result"]["structuredContent"]["canales"][2]["posicion"], 77);
  EXPECT_THAT(banco.errores.str(), HasSubstr("a través del panel abierto"));
}

// record and record_stop reach the open panel's take; record_stop's sequence comes back as the
// tool's structured content, and with "file" it is saved there as a sequence file.
TEST_F(McpSession, RecordToolsReachThePanelsTake) {
  ktz::prueba::PanelDoble panel;
  std::vector<std::string> pedidas;
  ktz::poses::Secuencia s;
  s.pasos.resize(1);
  s.pasos[0].pose.posiciones.fill(90);
  s.pasos[0].duracion = std::chrono::milliseconds(480);
  s.pasos[0].nombre = "Toma 1 · 1";
  const Json secuencia = Json::parse(ktz::poses::TextoSecuencia(s));
  panel.antes = [&](const Json& p) -> std::optional<std::vector<std::string>> {
    const std::string op = p["op"];
    if (op != "record" && op != "record_stop") return std::nullopt;
    pedidas.push_back(op);
    Json r =
        op == "record" ? Json{{"grabando", true}} : Json{{"pasos", 1}, {"secuencia", secuencia}};
    std::string linea = ktz::api::Respuesta(p["id"], r);
    linea.pop_back();
    return std::vector<std::string>{linea};
  };
  banco.recursos.conectarPanel =
      [&]() -> ktz::anfitrion::Resultado<std::unique_ptr<ktz::anfitrion::ClienteLocal>,
                                         ktz::anfitrion::FallaCanal> {
    auto c = std::make_unique<ktz::prueba::ClienteGuion>(banco.ev);
    c->responder = [&](const Json& p) { return panel.Atender(p); };
    return std::unique_ptr<ktz::anfitrion::ClienteLocal>(std::move(c));
  };
  const std::string ruta = banco.dir.Archivo("toma.json");
  const auto r =
      Servir({Llamada(1, "record", Json::object()), Llamada(2, "record_stop", {{"file", ruta}}),
              Llamada(3, "record_stop", {{"file", 5}})});
  ASSERT_EQ(r.size(), 3u);
  EXPECT_EQ(r[0]["result"]["isError"], false) << r[0];
  EXPECT_EQ(r[0]["result"]["structuredContent"]["grabando"], true);
  EXPECT_EQ(r[1]["result"]["isError"], false) << r[1];
  EXPECT_EQ(r[1]["result"]["structuredContent"]["secuencia"], secuencia);
  const auto leida = ktz::poses::LeerSecuencia(ruta);
  ASSERT_TRUE(leida);
  EXPECT_EQ(*leida, s);
  // A file that is not a path is the client's mistake; the panel is not asked.
  EXPECT_EQ(r[2]["result"]["isError"], true);
  EXPECT_EQ(pedidas, (std::vector<std::string>{"record", "record_stop"}));
}

}  // namespace
