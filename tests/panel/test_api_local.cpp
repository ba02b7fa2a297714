// The panel's local API over the recorded window and the in-memory endpoint, against the virtual
// controller: every operation through the window's behaviour, its refusals, events, playbacks and
// clients that misbehave.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "api/protocolo.h"
#include "banco_panel.h"
#include "dobles/cliente_local_memoria.h"
#include "dobles/servidor_local_falso.h"
#include "panel/api_local.h"
#include "panel/dialogo_canales.h"

using namespace std::chrono_literals;
using ktz::api::Json;
using ktz::pruebas::PosicionesDistintas;
using ktz::sim::Enlace;
using Bytes = std::vector<std::uint8_t>;

namespace {

// Modo=1 starts the panel on USB (ApiEstado expects "USB"). Channel 5 gets the limits 50..210 that
// the limit tests cross. Channels 7 and 8 are named "pinza" and "Pinza", and name lookup ignores
// case (ApiLeer finds "CODO" and "Muñeca"), so "pinza" matches two channels and a get of it is
// refused with "canal".
constexpr const char* kConfUsb =
    "[Settings]\nModo=1\n[Canales]\nNombre5=codo\nMinimo5=50\nMaximo5=210\nNombre7=pinza\n"
    "Nombre8=Pinza\nNombre12=muñeca\n";
// Modo=0 starts the panel on the serial link, where the line-pacing, speed and "no_disponible"
// tests need it. Only channel 5 keeps its name and limits here.
constexpr const char* kConfSerie =
    "[Settings]\nModo=0\n[Canales]\nNombre5=codo\nMinimo5=50\nMaximo5=210\n";

// The window loaded on a link and serving its API on the in-memory endpoint; the controller
// reports positions 100 to 127.
class BancoApi : public ktz::pruebas::BancoPanel {
 public:
  // The configuration and the positions the controller reports are set before anything is built.
  // Cargar's start sequence reads both, and the labels show 100..127 straight after Servir. A test
  // that changes the board's faults or positions does it between this constructor and Servir.
  explicit BancoApi(const char* conf = kConfUsb) {
    EscribirConf(conf);
    FijarPosiciones(PosicionesDistintas(100));
  }
  // The API is built after Cargar because it takes Panel() by reference, and Panel() dereferences
  // a pointer that only Cargar fills. ApiOcupado builds the API itself from inside the start's
  // message box, so it can exist while Form_Load is still running.
  void Servir() {
    Cargar();
    api = std::make_unique<ktz::panel::ApiLocal>(Panel(), servidor);
  }

  // The lines the client got since last asked, parsed.
  std::vector<Json> Lineas(int c) {
    std::vector<Json> lineas;
    // TomarLineas hands over the lines waiting for client c, so each call sees only newer lines.
    // Answers and events share that one stream, and both come back here in the order they arrived.
    for (const auto& l : servidor.TomarLineas(c)) lineas.push_back(Json::parse(l));
    return lineas;
  }
  // The answers among them (events kept aside, for Eventos).
  std::vector<Json> Respuestas(int c) {
    std::vector<Json> r;
    // Events read here go into apartados[c], not away, so a later Eventos(c) still returns them.
    // Without this, asking for answers would throw away any event that arrived in the same batch.
    for (auto& l : Lineas(c)) {
      (l.contains("evento") ? apartados[c] : r).push_back(std::move(l));
    }
    return r;
  }
  // The events the client got since last asked, those kept aside first.
  std::vector<Json> Eventos(int c) {
    // A vector that has been moved from is valid but in an unspecified state, so the clear on the
    // next line makes it empty before it collects events again.
    std::vector<Json> e = std::move(apartados[c]);
    apartados[c].clear();
    // Only events are kept in this loop: any answer read here is dropped. Calling Eventos
    // therefore discards answers that no Respuestas call has taken yet.
    for (auto& l : Lineas(c)) {
      if (l.contains("evento")) e.push_back(std::move(l));
    }
    return e;
  }
  // Sends one request and gives its one answer.
  Json Pedir(int c, const std::string& peticion) {
    // Pedir expects the answer to be ready as soon as Alimentar returns, which means the fake
    // server serves a request inside the feed call. The newline added here is what frames the
    // request, since the panel answers one request per line.
    servidor.Alimentar(c, peticion + "\n");
    auto r = Respuestas(c);
    // If zero or several answers come, the expectation fails but the test goes on. Zero answers
    // give a null Json. Several give the last one.
    EXPECT_EQ(r.size(), 1u) << peticion;
    return r.empty() ? Json() : r.back();
  }
  // A literal written over several lines goes as one.
  Json Pedir(int c, const char* peticion) {
    // Every newline is removed, not just a trailing one. A literal split across source lines, such
    // as the set in ApiFijar, would otherwise reach the panel as two broken requests.
    std::string linea(peticion);
    std::erase(linea, '\n');
    return Pedir(c, linea);
  }
  // The serialized object goes through the string overload, which adds the one newline that ends
  // the request.
  Json Pedir(int c, const Json& peticion) { return Pedir(c, peticion.dump()); }
  // The messages of the link in use since message number `desde`.
  std::vector<Bytes> Nuevos(std::size_t desde, Enlace enlace = Enlace::Usb) const {
    // The link defaults to USB, so the serial tests pass Enlace::Serie explicitly. `desde` is a
    // count of messages, normally taken from CantidadRecibidos just before the action under test.
    return Recibidos(enlace, desde);
  }

  // The fake server runs on the bench's virtual event loop. This is how AlimentarEn and ColgarEn
  // land at virtual times, and how a blocking playback can still serve other clients.
  ktz::dobles::ServidorLocalFalso servidor{eventos};
  // api is declared after servidor, so it is destroyed first. panel_ belongs to the base class and
  // is destroyed after both, so the panel that api refers to outlives it.
  std::unique_ptr<ktz::panel::ApiLocal> api;
  // Events per client that Respuestas set aside, keyed by the client number that Conectar
  // returned.
  std::map<int, std::vector<Json>> apartados;
};

// A sequence object of the steps given (positions, seconds), named "Paso 1", "Paso 2"...
Json Secuencia(const std::vector<std::pair<std::vector<int>, double>>& pasos) {
  // Step i is named "Paso i+1", so two steps give "Paso 1" and "Paso 2". The play test expects
  // those names in "paso" events whose "paso" field runs 0 and 1.
  Json lista = Json::array();
  for (std::size_t i = 0; i < pasos.size(); ++i) {
    lista.push_back({{"posiciones", pasos[i].first},
                     {"duracion", pasos[i].second},
                     {"nombre", "Paso " + std::to_string(i + 1)}});
  }
  // The "formato" and "version" keys are what the panel checks to accept the object as a sequence.
  return {{"formato", "ktz-servo28-secuencia"}, {"version", 1}, {"pasos", std::move(lista)}};
}

// A line with no "ok" key counts as "ok", and so does one with ok true. An error without "codigo"
// gives "?". For example, {"ok":false,"error":{"codigo":"canal"}} gives "canal".
std::string Codigo(const Json& respuesta) {
  if (respuesta.value("ok", true)) return "ok";
  return respuesta["error"].value("codigo", std::string("?"));
}

// Each element must have a "posicion" key, in channel order. The tests that expect null positions
// read the field directly instead of using this helper.
std::vector<int> Posiciones(const Json& lista) {
  std::vector<int> p;
  for (const auto& e : lista) p.push_back(e["posicion"].get<int>());
  return p;
}

}  // namespace

// kConfUsb plus positions 100..127 fix every expected value below. For example, channel 5 is index
// 4, so it reports 104, along with codo's name and its 50..210 limits.
TEST(ApiEstado, TellsTheLinkTheChannelsAndWhatTheLabelsShow) {
  BancoApi b;
  b.Servir();
  const int c = b.servidor.Conectar();
  const auto desde = b.CantidadRecibidos();

  const Json r = b.Pedir(c, R"({"id": 1, "op": "state"})");
  EXPECT_EQ(r["id"], 1);
  EXPECT_EQ(r["ok"], true);
  EXPECT_EQ(r["enlace"], "USB");
  EXPECT_EQ(r["placa"], b.Panel().Placa().Nombre());
  EXPECT_EQ(r["conectada"], true);
  EXPECT_EQ(r["demo"], false);
  EXPECT_EQ(r["ocupado"], false);
  EXPECT_EQ(r["reproduciendo"], false);
  EXPECT_EQ(r["no_enviar"], false);
  ASSERT_EQ(r["canales"].size(), 28u);
  // Channels are numbered from 1 in the API and from 0 in the arrays, so element 4 is channel 5.
  EXPECT_EQ(r["canales"][4], Json::parse(R"({"canal": 5, "posicion": 104, "nombre": "codo",
                                             "minimo": 50, "maximo": 210})"));
  // Channel 1 has no name in kConfUsb, so its name is JSON null, not an empty string.
  EXPECT_EQ(r["canales"][0]["nombre"], nullptr);
  EXPECT_EQ(Posiciones(r["canales"]), PosicionesDistintas(100));

  // Checking Check1 on the view alone flips "no_enviar", so state reads the checkbox at the time
  // of the request.
  b.vista.MarcarCheck1(true);
  EXPECT_EQ(b.Pedir(c, R"({"op": "state"})")["no_enviar"], true);
  EXPECT_EQ(b.CantidadRecibidos(), desde) << "state reads nothing from the board";
}

TEST(ApiLeer, AnswersTheValueLabelsByNumberOrNameWithoutTouchingTheBoard) {
  BancoApi b;
  b.Servir();
  const int c = b.servidor.Conectar();
  // Slider index 2 (channel 3) is moved before `desde` is taken, so its "S" message is not counted
  // against the get.
  b.vista.Mover(2, 33);
  const auto desde = b.CantidadRecibidos();

  const Json todas = b.Pedir(c, R"({"id": "a", "op": "get"})");
  EXPECT_EQ(todas["id"], "a");
  auto esperadas = PosicionesDistintas(100);
  esperadas[2] = 33;
  EXPECT_EQ(Posiciones(todas["posiciones"]), esperadas);

  // Four ways to name a channel: a name in another case, a number, a number inside a string, and
  // an accented name in another case. The answer keeps the order they were asked in, not channel
  // order.
  const Json algunas = b.Pedir(c, R"({"op": "get", "canales": ["CODO", 3, "28", "Muñeca"]})");
  EXPECT_EQ(algunas["posiciones"], Json::parse(R"([
      {"canal": 5, "posicion": 104, "nombre": "codo"},
      {"canal": 3, "posicion": 33, "nombre": null},
      {"canal": 28, "posicion": 127, "nombre": null},
      {"canal": 12, "posicion": 111, "nombre": "muñeca"}])"));
  EXPECT_EQ(b.CantidadRecibidos(), desde);

  // Each failure has its own code. Unknown or ambiguous names give "canal". Numbers outside 1..28,
  // a fraction, a boolean, or "canales" that is not an array give "peticion". The map is iterated
  // in key order, which does not matter because each request stands alone.
  const std::map<std::string, std::string> malas = {
      {R"({"op": "get", "canales": ["hombro"]})", "canal"},
      {R"({"op": "get", "canales": ["pinza"]})", "canal"},  // two channels share it
      {R"({"op": "get", "canales": [0]})", "peticion"},
      {R"({"op": "get", "canales": [29]})", "peticion"},
      {R"({"op": "get", "canales": [2.5]})", "peticion"},
      {R"({"op": "get", "canales": [true]})", "peticion"},
      {R"({"op": "get", "canales": 5})", "peticion"},
  };
  for (const auto& [peticion, codigo] : malas) {
    const Json r = b.Pedir(c, peticion);
    EXPECT_EQ(Codigo(r), codigo) << peticion;
    EXPECT_FALSE(r["error"].value("mensaje", std::string()).empty()) << peticion;
  }
}

// A board that never answered leaves the labels at their defaults: that is no reading, and a
// script must not take it for one. What the panel sent since is known.
TEST(ApiLeer, APositionThePanelNeverKnewIsNullUntilOneIsSent) {
  // The serial link with a silent controller: the start's read gets no reply, so the labels keep
  // their defaults.
  BancoApi b(kConfSerie);
  ktz::sim::Fallas silencio;
  silencio.silencioso = true;
  b.placa.FijarFallas(silencio);
  b.Servir();
  const int c = b.servidor.Conectar();

  const Json antes = b.Pedir(c, R"({"op": "get", "canales": [3, 5]})");
  EXPECT_EQ(antes["posiciones"], Json::parse(R"([
      {"canal": 3, "posicion": null, "nombre": null},
      {"canal": 5, "posicion": null, "nombre": "codo"}])"));
  // state reports the same null for channel 5 as get does.
  EXPECT_TRUE(b.Pedir(c, R"({"op": "state"})")["canales"][4]["posicion"].is_null());

  // Once the panel has sent 33 to channel 3, that position is known. Channel 5, never sent, stays
  // null.
  ASSERT_TRUE(b.Pedir(c, R"({"op": "set", "canales": {"3": 33}})").value("ok", false));
  const Json despues = b.Pedir(c, R"({"op": "get", "canales": [3, 5]})");
  EXPECT_EQ(despues["posiciones"][0]["posicion"], 33);
  EXPECT_TRUE(despues["posiciones"][1]["posicion"].is_null());
}

TEST(ApiFijar, EachChannelMovesItsSliderAndSendsOneS) {
  BancoApi b;
  b.Servir();
  const int c = b.servidor.Conectar();
  const auto desde = b.CantidadRecibidos();

  // Channel 3 already stands at 102: as a user's move, it is still sent once.
  const Json r = b.Pedir(c, R"({"id": 7, "op": "set", "canales": {"5": 200, "codo2": 1}})");
  EXPECT_EQ(Codigo(r), "canal");
  EXPECT_EQ(b.CantidadRecibidos(), desde);

  // One channel is given by name and two by number. Each message is 'S', the channel index from 0,
  // and the position, so channel 5 goes out as {'S', 4, 200}. The order of the messages is not
  // checked because the order of the object's members is not fixed.
  const Json bien = b.Pedir(c, R"({"id": 8, "op": "set", "canales": {"CODO": 200, "3": 102,
                                                                     "12": 9}})");
  EXPECT_EQ(bien, Json::parse(R"({"id": 8, "ok": true, "enviado": true})"));
  EXPECT_THAT(b.Nuevos(desde), testing::UnorderedElementsAre(Bytes{'S', 4, 200}, Bytes{'S', 2, 102},
                                                             Bytes{'S', 11, 9}));
  EXPECT_EQ(b.vista.Barra(4).valor, 200);
  // lval holds the value labels' text, which follows the slider.
  EXPECT_EQ(b.vista.lval[4], "200");
  EXPECT_EQ(b.vista.Barra(11).valor, 9);
  EXPECT_EQ(b.Panel().PosicionMostrada(11), 9);
  EXPECT_EQ(b.placa.Posicion(4), 200);
  EXPECT_TRUE(b.mensajes.vistos.empty());
}

TEST(ApiFijar, WithCheck1TheSlidersMoveAndNothingIsSent) {
  BancoApi b;
  b.Servir();
  const int c = b.servidor.Conectar();
  // Check1 is checked before `desde` is taken. The answer's "enviado" then says false while the
  // sliders still move.
  b.vista.MarcarCheck1(true);
  const auto desde = b.CantidadRecibidos();

  const Json r = b.Pedir(c, R"({"op": "set", "canales": {"1": 60, "2": 61}})");
  EXPECT_EQ(r["enviado"], false);
  EXPECT_EQ(b.vista.Barra(0).valor, 60);
  EXPECT_EQ(b.vista.Barra(1).valor, 61);
  EXPECT_EQ(b.CantidadRecibidos(), desde);
}

TEST(ApiFijar, ALimitedChannelRampsAsTheSliderDoesAndAnUnlimitedOneGoesAtOnce) {
  // Velocidad5=100 limits channel 5 to 100 units a second. No other channel has a limit.
  BancoApi b("[Settings]\nModo=1\n[Canales]\nVelocidad5=100\n");
  b.Servir();
  const int c = b.servidor.Conectar();
  const auto desde = b.CantidadRecibidos();
  // Channel 5 stands at 104: 46 units at 100 a second.
  const Json r = b.Pedir(c, R"({"op": "set", "canales": {"5": 150, "1": 9}})");
  EXPECT_EQ(r["enviado"], true);
  EXPECT_EQ(b.Nuevos(desde), (std::vector<Bytes>{{'S', 0, 9}})) << "the unlimited one at once";
  EXPECT_EQ(b.vista.Barra(4).valor, 150);
  // A second of virtual time covers the 0.46 s ramp with room to spare.
  b.eventos.Avanzar(std::chrono::seconds(1));
  const auto nuevos = b.Nuevos(desde);
  ASSERT_GT(nuevos.size(), 20u);
  int anterior = 104;
  // The loop starts at 1 to skip channel 1's message at index 0. Each later message is channel
  // index 4 and moves at most 3 units from the one before, starting from 104.
  for (std::size_t i = 1; i < nuevos.size(); ++i) {
    ASSERT_EQ(nuevos[i].size(), 3u);
    EXPECT_EQ(nuevos[i][1], 4);
    EXPECT_LE(std::abs(nuevos[i][2] - anterior), 3) << i;
    anterior = nuevos[i][2];
  }
  EXPECT_EQ(nuevos.back(), (Bytes{'S', 4, 150}));
  const Json estado = b.Pedir(c, R"({"op": "get", "canales": [5]})");
  EXPECT_EQ(estado["posiciones"][0]["posicion"], 150);
}

TEST(ApiFijar, RefusesBeforeMovingAnythingWhenOneChannelIsWrong) {
  BancoApi b;
  b.Servir();
  const int c = b.servidor.Conectar();
  const auto desde = b.CantidadRecibidos();
  // The view's values are saved so the test can check at the end that no refusal moved a slider.
  const auto valores = b.vista.Valores();

  // Channel 1's 90 is valid, but codo's 211 is over its maximum of 210, so neither is applied. The
  // error names the channel, the limit it crossed and the limit's value.
  const Json fuera = b.Pedir(c, R"({"id": 1, "op": "set", "canales": {"1": 90, "codo": 211}})");
  EXPECT_EQ(fuera["error"]["codigo"], "fuera_de_limites");
  EXPECT_EQ(fuera["error"]["canal"], 5);
  EXPECT_EQ(fuera["error"]["nombre"], "codo");
  EXPECT_EQ(fuera["error"]["posicion"], 211);
  EXPECT_EQ(fuera["error"]["limite"], "maximo");
  EXPECT_EQ(fuera["error"]["valor"], 210);
  EXPECT_EQ(fuera["error"]["mensaje"],
            "la posición 211 queda por encima del máximo 210 del canal 5 (codo); no se envió nada");
  // 49 is one below codo's minimum of 50, so the error reports "minimo" and 50.
  const Json bajo = b.Pedir(c, R"({"op": "set", "canales": {"5": 49}})");
  EXPECT_EQ(bajo["error"]["limite"], "minimo");
  EXPECT_EQ(bajo["error"]["valor"], 50);

  // Missing, empty or array "canales", positions 0 and 256, a string position, channel 5 given
  // both by number and by name, and channel 29 are all "peticion". Only the unknown name is
  // "canal". None of them may send anything or move a slider.
  const std::map<std::string, std::string> malas = {
      {R"({"op": "set"})", "peticion"},
      {R"({"op": "set", "canales": {}})", "peticion"},
      {R"({"op": "set", "canales": [[5, 200]]})", "peticion"},
      {R"({"op": "set", "canales": {"5": 0}})", "peticion"},
      {R"({"op": "set", "canales": {"5": 256}})", "peticion"},
      {R"({"op": "set", "canales": {"5": "200"}})", "peticion"},
      {R"({"op": "set", "canales": {"5": 100, "codo": 101}})", "peticion"},  // twice
      {R"({"op": "set", "canales": {"29": 100}})", "peticion"},
      {R"({"op": "set", "canales": {"1": 90, "nadie": 100}})", "canal"},
  };
  for (const auto& [peticion, codigo] : malas)
    EXPECT_EQ(Codigo(b.Pedir(c, peticion)), codigo) << peticion;
  EXPECT_EQ(b.CantidadRecibidos(), desde) << "nothing was sent";
  EXPECT_EQ(b.vista.Valores(), valores) << "no slider moved";
}

TEST(ApiTodos, TheSlidersTakeThePositionsAndOneTGoes) {
  BancoApi b;
  b.Servir();
  const int c = b.servidor.Conectar();
  // With Check1 checked, "all" still sends its T. That is the difference from "set".
  b.vista.MarcarCheck1(true);  // "Enviar la posición a todos" does not consult it
  auto desde = b.CantidadRecibidos();

  auto p = PosicionesDistintas(60);
  EXPECT_EQ(Codigo(b.Pedir(c, Json{{"op", "all"}, {"posiciones", p}})), "ok");
  // A T message is 'T' followed by one byte per channel, in channel order: 29 bytes in all.
  Bytes t{'T'};
  for (int v : p) t.push_back(static_cast<std::uint8_t>(v));
  EXPECT_EQ(b.Nuevos(desde), std::vector<Bytes>{t});
  EXPECT_EQ(b.vista.Valores(), p);

  desde = b.CantidadRecibidos();
  // A single number stands for all 28 channels.
  EXPECT_EQ(Codigo(b.Pedir(c, R"({"op": "all", "posiciones": 90})")), "ok");
  // 29 bytes of 90 with the first one replaced by 'T': the message that "all": 90 produces.
  Bytes t90(29, 90);
  t90[0] = 'T';
  EXPECT_EQ(b.Nuevos(desde), std::vector<Bytes>{t90});
  EXPECT_EQ(b.vista.Valores(), std::vector<int>(28, 90));

  desde = b.CantidadRecibidos();
  // Index 4 is channel 5, and 30 is under codo's minimum of 50.
  p[4] = 30;  // below codo's minimum
  const Json fuera = b.Pedir(c, Json{{"op", "all"}, {"posiciones", p}});
  EXPECT_EQ(fuera["error"]["codigo"], "fuera_de_limites");
  EXPECT_EQ(fuera["error"]["canal"], 5);
  // Each of these is "peticion": no positions, 3 positions instead of 28, and the scalar 0.
  for (const char* mala : {R"({"op": "all"})", R"({"op": "all", "posiciones": [1, 2, 3]})",
                           R"({"op": "all", "posiciones": 0})"}) {
    EXPECT_EQ(Codigo(b.Pedir(c, mala)), "peticion") << mala;
  }
  EXPECT_EQ(b.CantidadRecibidos(), desde);
  // The sliders still show the second request's 90s, so none of the refusals moved one.
  EXPECT_EQ(b.vista.Valores(), std::vector<int>(28, 90));
}

TEST(ApiOcupado, WhileBusyWhatUsesTheBoardIsRefusedAndTheRestAnswered) {
  BancoApi b;
  b.Servir();
  const int c = b.servidor.Conectar();
  // Every operation in this list writes to or reads from the board, so each must answer "ocupado"
  // while the window is busy.
  const std::vector<std::string> refusadas = {
      R"({"op": "set", "canales": {"1": 90}})",
      R"({"op": "all", "posiciones": 90})",
      R"({"op": "store"})",
      R"({"op": "pose_load", "archivo": "x.json"})",
      Json{{"op", "play"}, {"secuencia", Secuencia({{std::vector<int>(28, 90), 0.1}})}}.dump(),
      R"({"op": "speed", "baudios": "19200"})",
      R"({"op": "pwm", "canal": 1})",
      R"({"op": "id"})",
  };
  // These only read the panel, change a subscription or stop, so they are answered even while the
  // window is busy.
  const std::vector<std::string> atendidas = {R"({"op": "get"})", R"({"op": "state"})",
                                              R"({"op": "subscribe"})", R"({"op": "stop"})"};
  // While the link switch shows its reminder the window is busy.
  std::size_t desde = 0;
  std::vector<std::string> codigos;
  // alMostrar runs while a message box is up, which is inside the link switch. Every request sent
  // from here meets the busy window, and `desde` proves that none of them reached the board.
  b.mensajes.alMostrar = [&](const auto&) {
    desde = b.CantidadRecibidos();
    for (const auto& p : refusadas) codigos.push_back(Codigo(b.Pedir(c, p.c_str())));
    for (const auto& p : atendidas) codigos.push_back(Codigo(b.Pedir(c, p.c_str())));
    EXPECT_EQ(b.CantidadRecibidos(), desde) << "nothing was sent";
  };
  // Option 1 is the serial link: the events test expects "RS232" after the same click. The switch
  // shows the reminder box that runs the callback.
  b.vista.PulsarOpcion(1);
  std::vector<std::string> esperados(refusadas.size(), "ocupado");
  esperados.insert(esperados.end(), atendidas.size(), "ok");
  EXPECT_EQ(codigos, esperados);

  // And while the serial settings dialog is open.
  b.mensajes.alMostrar = nullptr;
  std::string durante;
  // The callback runs while the serial dialog is open. Pressing Cancel closes it so that
  // PulsarCommand3 can return.
  b.vista.alAbrirDialogo = [&](ktz::dobles::VistaPuertoGrabada& d) {
    durante = Codigo(b.Pedir(c, refusadas[0]));
    EXPECT_EQ(b.Pedir(c, R"({"op": "state"})")["ocupado"], true);
    d.PulsarCancelar();
  };
  b.vista.PulsarCommand3();
  EXPECT_EQ(durante, "ocupado");
  // The same set is accepted once the dialog has closed, so the busy state lasts only while the
  // dialog is open.
  EXPECT_EQ(Codigo(b.Pedir(c, refusadas[0])), "ok") << "free again";
}

TEST(ApiOcupado, BeforeTheWindowIsLoadedNothingGoesToTheBoard) {
  BancoApi b("[Settings]\nModo=0\n");
  // Opening the serial port fails at InputLen, so the start shows a failure box before Form_Load
  // has finished.
  b.serie.Fallar("InputLen", "Puerto no disponible");
  ktz::dobles::ServidorLocalFalso& servidor = b.servidor;
  std::string codigo;
  // The start's failure box is up before the window is loaded.
  b.mensajes.alMostrar = [&](const auto&) {
    // Only the first box builds the API. Any later box leaves the existing one alone.
    if (b.api) return;
    // The API is built inside the box, before Cargar returns, so the set it asks for arrives while
    // the window is still loading.
    b.api = std::make_unique<ktz::panel::ApiLocal>(b.Panel(), servidor);
    const int c = servidor.Conectar();
    codigo = Codigo(b.Pedir(c, R"({"op": "set", "canales": {"1": 90}})"));
  };
  b.Cargar();
  EXPECT_EQ(codigo, "ocupado");
}

TEST(ApiEventos, OnlySubscribersHearThemAndTheyFollowTheWindow) {
  BancoApi b;
  b.Servir();
  const int oye = b.servidor.Conectar();
  const int otro = b.servidor.Conectar();
  // A subscribe without "eventos" turns events on, and the answer says so.
  EXPECT_EQ(b.Pedir(oye, R"({"id": 1, "op": "subscribe"})")["eventos"], true);

  // A move by the other client, and one by the user.
  EXPECT_EQ(Codigo(b.Pedir(otro, R"({"op": "set", "canales": {"5": 150}})")), "ok");
  // The other client's set and the user's slider move reach the subscriber as position events, in
  // that order, with channels numbered from 1.
  b.vista.Mover(0, 55);
  EXPECT_EQ(
      b.Lineas(oye),
      (std::vector<Json>{Json::parse(R"({"evento": "posicion", "canal": 5, "posicion": 150})"),
                         Json::parse(R"({"evento": "posicion", "canal": 1, "posicion": 55})")}));
  EXPECT_TRUE(b.Lineas(otro).empty()) << "no events without subscribing";

  // A store: busy, then free.
  b.vista.PulsarCommand2();
  EXPECT_EQ(b.Lineas(oye),
            (std::vector<Json>{Json::parse(R"({"evento": "ocupado", "ocupado": true})"),
                               Json::parse(R"({"evento": "ocupado", "ocupado": false})")}));

  // New limits.
  auto canales = b.Panel().Canales();
  canales.canales[0].nombre = "base";
  b.Panel().AplicarCanales(canales);
  EXPECT_THAT(b.Lineas(oye), testing::Contains(Json::parse(R"({"evento": "canales"})")));

  // A failure box the window shows.
  b.Panel().CargarPose((b.carpeta.Ruta() / "no-existe.json").string());
  ASSERT_EQ(b.mensajes.vistos.size(), 1u);
  EXPECT_EQ(
      b.Lineas(oye),
      (std::vector<Json>{Json{{"evento", "falla"}, {"mensaje", b.mensajes.vistos[0].texto}}}));

  // A link switch: the reminder is no failure; the link changes; the refresh moves the labels.
  b.vista.PulsarOpcion(1);
  const auto lineas = b.Lineas(oye);
  EXPECT_THAT(lineas, testing::Contains(Json{{"evento", "enlace"},
                                             {"enlace", "RS232"},
                                             {"placa", b.Panel().Placa().Nombre()},
                                             {"conectada", true}}));
  EXPECT_THAT(lineas, testing::Not(testing::Contains(testing::ResultOf(
                          [](const Json& j) { return j.value("evento", ""); }, "falla"))));

  // "eventos": false unsubscribes. Later moves reach this client no more.
  EXPECT_EQ(b.Pedir(oye, R"({"op": "subscribe", "eventos": false})")["eventos"], false);
  b.vista.Mover(0, 56);
  EXPECT_TRUE(b.Lineas(oye).empty());
}

TEST(ApiHostil, BadLinesAreAnsweredAndTheClientStaysServed) {
  BancoApi b;
  b.Servir();
  const int c = b.servidor.Conectar();
  struct Caso {
    const char* linea;
    Json id;
    const char* codigo;
  };
  // The id comes back only when the line parses as an object with a usable id. Text that is not
  // JSON, an array, an unclosed object and invalid UTF-8 bytes give "json" with a null id. An
  // object as id gives a null id and "peticion". An unknown op gives "operacion".
  const std::vector<Caso> casos = {
      {"hola", nullptr, "json"},
      {"[1, 2]", nullptr, "json"},
      {R"({"id": 3, "op": "state")", nullptr, "json"},
      {R"({"id": 4})", 4, "peticion"},
      {R"({"id": 5, "op": 12})", 5, "peticion"},
      {R"({"id": {"a": 1}, "op": "state"})", nullptr, "peticion"},
      {R"({"id": "x", "op": "volar"})", "x", "operacion"},
      {R"({"id": 6, "op": "subscribe", "eventos": "si"})", 6, "peticion"},
      {"\xff\xfe{}", nullptr, "json"},
  };
  for (const auto& caso : casos) {
    const Json r = b.Pedir(c, caso.linea);
    EXPECT_EQ(r["id"], caso.id) << caso.linea;
    EXPECT_EQ(Codigo(r), caso.codigo) << caso.linea;
  }
  // Pieces of lines, two in one piece, CRLF, blank lines: answers in order.
  b.servidor.Alimentar(c, R"({"id": 1, "op": "sta)");
  EXPECT_TRUE(b.Lineas(c).empty());
  // The first request is completed and ended with CRLF. An empty line and a line of spaces follow,
  // and are skipped. The second request comes in the same piece. Exactly two answers come back, in
  // order.
  b.servidor.Alimentar(c, "te\"}\r\n\n  \n{\"id\": 2, \"op\": \"get\", \"canales\": [1]}\n");
  const auto r = b.Lineas(c);
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[0]["id"], 1);
  EXPECT_EQ(r[0]["enlace"], "USB");
  EXPECT_EQ(r[1]["id"], 2);
  EXPECT_TRUE(b.servidor.Abierta(c));
}

TEST(ApiHostil, ALineOverTheLimitGetsOneErrorAndClosesThatClientOnly) {
  BancoApi b;
  b.Servir();
  const int largo = b.servidor.Conectar();
  const int otro = b.servidor.Conectar();
  // A request before it is still answered; the long line comes in pieces, never whole.
  b.servidor.Alimentar(largo, "{\"id\": 1, \"op\": \"get\"}\n{\"id\": 2, \"op\": \"");
  // 16 KiB pieces, at most 640 of them (10 MiB). The loop stops as soon as the panel closes the
  // client, so a client that was never closed would get all 640 and fail CerradaPorPanel.
  const std::string trozo(16 * 1024, 'x');
  for (int i = 0; i < 640 && b.servidor.Abierta(largo); ++i) b.servidor.Alimentar(largo, trozo);
  const auto lineas = b.Lineas(largo);
  ASSERT_EQ(lineas.size(), 2u);
  EXPECT_EQ(lineas[0]["id"], 1);
  EXPECT_EQ(Codigo(lineas[1]), "linea_larga");
  EXPECT_TRUE(b.servidor.CerradaPorPanel(largo));
  EXPECT_EQ(Codigo(b.Pedir(otro, R"({"op": "get"})")), "ok");
}

// An id comes back as it was written; a key given twice is refused, naming it, and acts not.
TEST(ApiHostil, IdsComeBackAsWrittenAndRepeatedKeysAreRefused) {
  BancoApi b;
  b.Servir();
  const int c = b.servidor.Conectar();
  // Each id must come back exactly as written. The ids are a 23-digit integer, 2^64 (one past the
  // largest unsigned 64-bit value), a number in exponent form, and a string with an escape and
  // angle brackets.
  for (const std::string id :
       {"12345678901234567890123", "18446744073709551616", "1.0e2", R"("\u00e9<b>")"}) {
    b.servidor.Alimentar(c, R"({"id": )" + id + R"(, "op": "get", "canales": [1]})" + "\n");
    b.servidor.Alimentar(c, R"({"id": )" + id + R"(, "op": "nada"})" + "\n");
    const auto lineas = b.servidor.TomarLineas(c);
    ASSERT_EQ(lineas.size(), 2u) << id;
    // rfind with position 0 only matches at the start, so this checks that the answer begins with
    // the id, text for text, and then the ok flag.
    EXPECT_EQ(lineas[0].rfind("{\"id\":" + id + ",\"ok\":true,", 0), 0u) << lineas[0];
    EXPECT_EQ(lineas[1].rfind("{\"id\":" + id + ",\"ok\":false,", 0), 0u) << lineas[1];
  }
  const auto desde = b.CantidadRecibidos();
  const auto valores = b.vista.Valores();
  // A key given twice is refused with its name at three places: inside "canales", "op" at the top,
  // and "canales" itself. The id is still echoed, and nothing is sent or moved.
  const struct {
    const char* peticion;
    const char* clave;
  } repetidas[] = {
      {R"({"id": 1, "op": "set", "canales": {"6": 100, "6": 200}})", "6"},
      {R"({"id": 2, "op": "state", "op": "set", "canales": {"6": 100}})", "op"},
      {R"({"id": 3, "op": "set", "canales": {"6": 100}, "canales": {"6": 200}})", "canales"},
  };
  for (const auto& r : repetidas) {
    const Json respuesta = b.Pedir(c, r.peticion);
    EXPECT_EQ(Codigo(respuesta), "peticion") << r.peticion;
    EXPECT_EQ(respuesta["error"]["clave"], r.clave);
    EXPECT_EQ(respuesta["id"], Json::parse(r.peticion)["id"]);
  }
  EXPECT_EQ(b.CantidadRecibidos(), desde);
  EXPECT_EQ(b.vista.Valores(), valores);
}

TEST(ApiHostil, TheNinthClientIsToldAndClosed) {
  BancoApi b;
  b.Servir();
  std::vector<int> clientes;
  // The connections fill every client slot. The one after them is turned away with a single
  // "demasiados" line and closed by the panel.
  for (int i = 0; i < ktz::api::kClientesMaximos; ++i) clientes.push_back(b.servidor.Conectar());
  const int noveno = b.servidor.Conectar();
  const auto lineas = b.Lineas(noveno);
  ASSERT_EQ(lineas.size(), 1u);
  EXPECT_EQ(Codigo(lineas[0]), "demasiados");
  EXPECT_TRUE(b.servidor.CerradaPorPanel(noveno));
  for (const int c : clientes) EXPECT_EQ(Codigo(b.Pedir(c, R"({"op": "state"})")), "ok");

  // One goes; a newcomer fits again.
  b.servidor.Colgar(clientes[0]);
  const int nuevo = b.servidor.Conectar();
  EXPECT_EQ(Codigo(b.Pedir(nuevo, R"({"op": "state"})")), "ok");
}

TEST(ApiHostil, AClientThatNeverReadsIsClosedOnceItsQueuePassesTheLimit) {
  BancoApi b;
  b.Servir();
  const int dormido = b.servidor.Conectar();
  const int activo = b.servidor.Conectar();
  b.Pedir(dormido, R"({"op": "subscribe"})");
  // Leer false makes this client stop reading, so every line sent to it stays queued on the
  // panel's side.
  b.servidor.Leer(dormido, false);
  // Its own requests pile up unread, and the events of the other client's moves.
  int pedidas = 0;
  // Each round queues a state answer for the sleeping client, plus the position event of the
  // active client's move, since it is subscribed. Rounds stop once the panel closes it, or after
  // 100,000.
  for (; pedidas < 100'000 && b.servidor.Abierta(dormido); ++pedidas) {
    b.servidor.Alimentar(dormido, R"({"op": "state"})"
                                  "\n");
    // The value runs 10..209 and changes at every round. Channel 2 has no limits in kConfUsb.
    const int v = 10 + pedidas % 200;
    EXPECT_EQ(Codigo(b.Pedir(activo, Json{{"op", "set"}, {"canales", {{"2", v}}}})), "ok");
  }
  EXPECT_TRUE(b.servidor.CerradaPorPanel(dormido));
  EXPECT_LT(pedidas, 1000) << "closed once a megabyte waited, not later";
  // The queue is cut before it passes kPendienteMaximo, not after.
  EXPECT_LE(b.servidor.PorEnviar(dormido), ktz::api::kPendienteMaximo);
  EXPECT_EQ(Codigo(b.Pedir(activo, R"({"op": "get"})")), "ok");
}

namespace {

// The "T" messages among `mensajes`.
std::vector<Bytes> Tes(const std::vector<Bytes>& mensajes) {
  std::vector<Bytes> t;
  for (const auto& m : mensajes) {
    // at(0) throws on an empty message instead of reading past it.
    if (m.at(0) == 'T') t.push_back(m);
  }
  return t;
}

Bytes TDe(const std::vector<int>& posiciones) {
  Bytes t{'T'};
  // Each position goes out as one byte, so the helper is only used with values 0..255, as every
  // test here passes.
  for (const int p : posiciones) t.push_back(static_cast<std::uint8_t>(p));
  return t;
}

// Two steps of 0.2 s: all at 60, then all at 120 (inside codo's limits).
Json DosPasos() {
  // 60 and 120 are both inside codo's 50..210, so DosPasos is valid on every bench that uses
  // kConfUsb.
  return Secuencia({{std::vector<int>(28, 60), 0.2}, {std::vector<int>(28, 120), 0.2}});
}

TEST(ApiReproducir, PlaysThroughThePanelWhileAnotherClientIsServed) {
  BancoApi b;
  b.Servir();
  const int toca = b.servidor.Conectar();
  const int otro = b.servidor.Conectar();
  b.Pedir(otro, R"({"op": "subscribe"})");
  const auto desde = b.CantidadRecibidos();

  // Meanwhile the other client reads the panel, and is refused a move: the panel is busy.
  Json estado, leido, movido;
  bool respondidaAntes = true;
  // The callback runs on the virtual clock 100 ms into the playback. Play does not return until
  // its playback ends, so this is the only way to act during it.
  b.eventos.Programar(100ms, [&] {
    estado = b.Pedir(otro, R"({"op": "state"})");
    movido = b.Pedir(otro, R"({"op": "set", "canales": {"1": 90}})");
    // A client that connects meanwhile is served too.
    leido = b.Pedir(b.servidor.Conectar(), R"({"op": "get", "canales": [1]})");
    // At that moment the playing client has no answer yet.
    respondidaAntes = !b.Respuestas(toca).empty();
  });
  // Alimentar returns only after the whole playback, because the play request is served inside it.
  b.servidor.Alimentar(toca,
                       Json{{"id", 9}, {"op", "play"}, {"secuencia", DosPasos()}}.dump() + "\n");

  EXPECT_FALSE(respondidaAntes) << "the play answers once its playback ends";
  EXPECT_EQ(estado["reproduciendo"], true);
  EXPECT_EQ(estado["ocupado"], true);
  EXPECT_EQ(Codigo(movido), "ocupado");
  EXPECT_EQ(Codigo(leido), "ok");

  // The playback sends T messages only: at least four, one per frame, with the last one exactly
  // the final step.
  const auto tes = Tes(b.Nuevos(desde));
  ASSERT_GE(tes.size(), 4u);
  EXPECT_EQ(tes.back(), TDe(std::vector<int>(28, 120))) << "the last step's pose, exactly";
  EXPECT_EQ(b.Nuevos(desde).size(), tes.size()) << "nothing but T";
  const auto r = b.Respuestas(toca);
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0]["id"], 9);
  // "pasos" counts the T messages sent, not the two steps of the sequence.
  EXPECT_EQ(r[0]["pasos"], tes.size());
  EXPECT_EQ(r[0]["detenida"], false);
  EXPECT_EQ(r[0]["posiciones"], std::vector<int>(28, 120));
  EXPECT_EQ(b.vista.Valores(), std::vector<int>(28, 120)) << "the sliders followed";
  EXPECT_FALSE(b.vista.ocupado);

  // Step events number the steps from 0 and carry the names that Secuencia gave them.
  std::vector<Json> pasos;
  for (const auto& e : b.Eventos(otro)) {
    if (e.value("evento", "") == "paso") pasos.push_back(e);
  }
  EXPECT_EQ(pasos, (std::vector<Json>{
                       Json::parse(R"({"evento": "paso", "paso": 0, "nombre": "Paso 1"})"),
                       Json::parse(R"({"evento": "paso", "paso": 1, "nombre": "Paso 2"})")}));
  EXPECT_TRUE(b.mensajes.vistos.empty());
}

TEST(ApiReproducir, AnEndlessPlaybackStopsByStopHangingUpClosingTheWindowOrASlider) {
  enum class Como { StopDeOtro, StopPropio, StopEnLaMismaLinea, Cuelga, CierraVentana, Deslizador };
  // Each way of stopping gets a fresh bench, so no state carries over from one to the next.
  for (const Como como : {Como::StopDeOtro, Como::StopPropio, Como::StopEnLaMismaLinea,
                          Como::Cuelga, Como::CierraVentana, Como::Deslizador}) {
    SCOPED_TRACE(static_cast<int>(como));
    BancoApi b;
    b.Servir();
    const int toca = b.servidor.Conectar();
    const int otro = b.servidor.Conectar();
    const auto desde = b.CantidadRecibidos();
    // The message count when the stop acts. Afterwards at most the message already in flight may
    // follow.
    std::size_t alParar = 0;
    Json parada;
    // 500 ms lands during the endless loop, well after the first T.
    b.eventos.Programar(500ms, [&] {
      alParar = b.CantidadRecibidos();
      switch (como) {
        case Como::StopDeOtro:
          parada = b.Pedir(otro, R"({"op": "stop"})");
          break;
        case Como::StopPropio:
          b.servidor.Alimentar(toca, "{\"id\": 2, \"op\": \"stop\"}\n");
          break;
        case Como::Cuelga:
          b.servidor.Colgar(toca);
          break;
        case Como::CierraVentana:
          b.vista.Cerrar();
          break;
        case Como::Deslizador:
          b.vista.Mover(3, 200);  // the user takes a slider: its "S" goes, the playback stops
          // The slider's own S is counted as well, which is why the limit is raised by one.
          ++alParar;
          break;
        // Nothing happens in the callback: here the stop comes in the same feed, right after the
        // play line.
        case Como::StopEnLaMismaLinea:
          break;
      }
    });
    const std::string play =
        Json{{"id", 1}, {"op", "play"}, {"secuencia", DosPasos()}, {"vueltas", 0}}.dump() + "\n";
    if (como == Como::StopEnLaMismaLinea) {
      b.servidor.Alimentar(toca, play + "{\"id\": 2, \"op\": \"stop\"}\n");
    } else {
      b.servidor.Alimentar(toca, play);
    }
    // Back here: the playback ended, however long "until stopped" was.
    const auto respuestas = b.servidor.Abierta(toca) ? b.Respuestas(toca) : std::vector<Json>{};
    // The play's own client sends a stop. The stop's answer (id 2) comes before the play's answer
    // (id 1), and both say "detenida".
    if (como == Como::StopPropio || como == Como::StopEnLaMismaLinea) {
      ASSERT_EQ(respuestas.size(), 2u);
      EXPECT_EQ(respuestas[0]["id"], 2) << "the stop is answered while the play runs";
      EXPECT_EQ(respuestas[0]["detenida"], true);
      EXPECT_EQ(respuestas[1]["id"], 1);
      EXPECT_EQ(respuestas[1]["detenida"], true);
    } else if (como != Como::Cuelga) {
      ASSERT_EQ(respuestas.size(), 1u);
      EXPECT_EQ(respuestas[0]["detenida"], true);
      if (como == Como::StopDeOtro) {
        EXPECT_EQ(parada["detenida"], true);
      }
    }
    if (como != Como::StopEnLaMismaLinea) {
      EXPECT_LE(b.CantidadRecibidos(), alParar + 1) << "at most the message in flight follows";
    } else {
      // The stop is read together with the play, so at most one T goes out before the playback
      // ends.
      EXPECT_LE(Tes(b.Nuevos(desde)).size(), 1u);
    }
    EXPECT_FALSE(b.Panel().Reproduciendo());
    // After the window closes, the panel is not asked to take a move.
    if (como != Como::CierraVentana) {
      EXPECT_EQ(Codigo(b.Pedir(otro, R"({"op": "set", "canales": {"1": 90}})")), "ok")
          << "free again";
    }
  }
}

// A limit narrowed in "Canales..." while the API's looping play runs holds from the next message:
// channel 5, swinging 60..200, is held at 120 from then on, and the playback goes on.
TEST(ApiReproducir, ALimitNarrowedWhilePlayingHoldsFromTheNextMessage) {
  BancoApi b("[Settings]\nModo=1\n[Canales]\nNombre5=codo\nMinimo5=50\nMaximo5=210\n");
  b.Servir();
  // The channel dialog is opened before the play, so at 1300 ms the limit can be changed through
  // it while the playback runs.
  b.Panel().AbrirCanales();
  ASSERT_TRUE(b.vista.canales && b.vista.canales->abierta);
  const int toca = b.servidor.Conectar();
  const int otro = b.servidor.Conectar();
  const auto desde = b.CantidadRecibidos();
  std::size_t antesDelCambio = 0;
  b.eventos.Programar(1300ms, [&] {
    // Cell row 4 (channel 5), column Maximo, is set to 120, and Accept applies it. The T count is
    // then taken as the boundary.
    b.vista.canales->Escribir({4, ktz::panel::ColumnaCanal::Maximo}, "120");
    b.vista.canales->PulsarAceptar();
    antesDelCambio = Tes(b.Nuevos(desde)).size();
  });
  // The other client stops the endless loop at 5 s, which is what lets Alimentar return.
  b.eventos.Programar(5000ms, [&] { EXPECT_EQ(Codigo(b.Pedir(otro, R"({"op": "stop"})")), "ok"); });
  // Every channel swings between 60 and 200, half a second each way, endlessly.
  b.servidor.Alimentar(toca, Json{{"op", "play"},
                                  {"secuencia", Secuencia({{std::vector<int>(28, 60), 0.5},
                                                           {std::vector<int>(28, 200), 0.5}})},
                                  {"vueltas", 0}}
                                     .dump() +
                                 "\n");
  const auto respuestas = b.Respuestas(toca);
  ASSERT_EQ(respuestas.size(), 1u);
  EXPECT_EQ(respuestas[0]["detenida"], true);
  EXPECT_EQ(b.Panel().Canales().canales[4].maximo, 120);
  const auto tes = Tes(b.Nuevos(desde));
  ASSERT_GT(antesDelCambio, 0u);
  ASSERT_GT(tes.size(), antesDelCambio + 100) << "the playback did not go on after the change";
  // Byte 5 of a T is channel 5, since byte 0 is 'T'. A swing above 120 before the change is what
  // gives the later checks their meaning.
  EXPECT_TRUE(std::any_of(tes.begin(), tes.begin() + static_cast<long>(antesDelCambio),
                          [](const Bytes& t) { return t.at(5) > 120; }))
      << "channel 5 never went past 120 before the change: the test shows nothing";
  int enElLimite = 0, otroArriba = 0;
  for (std::size_t i = antesDelCambio; i < tes.size(); ++i) {
    SCOPED_TRACE(i);
    // After the change, channel 5 never goes above 120 and is sometimes at 120. Channel 1 (byte 1)
    // still reaches 200.
    EXPECT_LE(tes[i].at(5), 120);
    enElLimite += tes[i].at(5) == 120;
    otroArriba += tes[i].at(1) == 200;
  }
  EXPECT_GT(enElLimite, 0) << "channel 5 was not held at its new limit";
  EXPECT_GT(otroArriba, 0) << "the other channels lost their swing";
  // What the answer says was sent last keeps to the new limit too.
  EXPECT_LE(respuestas[0]["posiciones"].at(4).get<int>(), 120);
}

// Steps too short for the elbow's 100 units a second take what it needs, and the answer says
// which; the step with nowhere to go keeps its time. An unnamed channel's name is null.
TEST(ApiReproducir, TheAnswerListsTheStepsAChannelsSpeedStretched) {
  for (const bool nombrado : {true, false}) {
    SCOPED_TRACE(nombrado);
    // The same speed limit with and without a name, to compare the "nombre" field of "estirados".
    BancoApi b(nombrado ? "[Settings]\nModo=1\n[Canales]\nNombre5=codo\nVelocidad5=100\n"
                        : "[Settings]\nModo=1\n[Canales]\nVelocidad5=100\n");
    b.Servir();
    const int c = b.servidor.Conectar();
    // Channel 5 stands at 104: 44 units down, 60 up, then nowhere.
    const Json r = b.Pedir(c, Json{{"op", "play"},
                                   {"secuencia", Secuencia({{std::vector<int>(28, 60), 0.2},
                                                            {std::vector<int>(28, 120), 0.2},
                                                            {std::vector<int>(28, 120), 0.2}})}});
    ASSERT_EQ(r["ok"], true) << r.dump();
    const Json nombre = nombrado ? Json("codo") : Json();
    // "paso" here counts from 1: step 1 needs 44 units at 100 a second, so it takes 0.44 s instead
    // of 0.2 s. Step 2 needs 60 units, so 0.6 s. Step 3 asks no move and is not listed.
    EXPECT_EQ(
        r["estirados"],
        Json::array(
            {{{"paso", 1}, {"duracion", 0.2}, {"real", 0.44}, {"canal", 5}, {"nombre", nombre}},
             {{"paso", 2}, {"duracion", 0.2}, {"real", 0.6}, {"canal", 5}, {"nombre", nombre}}}));
    // At a "T" per 20 ms: 22, 30 and 10.
    EXPECT_EQ(r["pasos"], 62);
  }
  // DosPasos on a bench with no speed limit stretches nothing, so "estirados" is an empty array,
  // not a missing key.
  BancoApi b;
  b.Servir();
  const int c = b.servidor.Conectar();
  EXPECT_EQ(b.Pedir(c, Json{{"op", "play"}, {"secuencia", DosPasos()}})["estirados"],
            Json::array());
}

TEST(ApiReproducir, ASequencePastALimitOrUnreadableIsRefusedWithNothingSent) {
  BancoApi b;
  b.Servir();
  const int c = b.servidor.Conectar();
  const auto desde = b.CantidadRecibidos();
  auto pasada = std::vector<int>(28, 100);
  // Channel 5 at 220 is over codo's 210 in the second step, so the error reports paso 2 and canal
  // 5.
  pasada[4] = 220;
  const Json fuera =
      b.Pedir(c, Json{{"op", "play"},
                      {"secuencia", Secuencia({{std::vector<int>(28, 100), 0.1}, {pasada, 0.1}})}});
  EXPECT_EQ(fuera["error"]["codigo"], "fuera_de_limites");
  EXPECT_EQ(fuera["error"]["paso"], 2);
  EXPECT_EQ(fuera["error"]["canal"], 5);
  // A file that is not there gives "archivo", not "peticion".
  const std::string ausente = (b.carpeta.Ruta() / "no-hay.json").string();
  EXPECT_EQ(Codigo(b.Pedir(c, Json{{"op", "play"}, {"archivo", ausente}})), "archivo");
  // These are "peticion": neither a file nor a sequence, both at once, negative "vueltas", "desde"
  // of 2, and a sequence that is a string.
  for (const Json& mala :
       {Json{{"op", "play"}}, Json{{"op", "play"}, {"archivo", ausente}, {"secuencia", DosPasos()}},
        Json{{"op", "play"}, {"secuencia", DosPasos()}, {"vueltas", -1}},
        Json{{"op", "play"}, {"secuencia", DosPasos()}, {"desde", 2}},
        Json{{"op", "play"}, {"secuencia", "x"}}}) {
    EXPECT_EQ(Codigo(b.Pedir(c, mala)), "peticion") << mala.dump();
  }
  EXPECT_EQ(b.CantidadRecibidos(), desde);
  EXPECT_TRUE(b.mensajes.vistos.empty());
}

TEST(ApiReproducir, StopEndsTheSequenceWindowsPlaybackToo) {
  BancoApi b;
  b.Servir();
  const int c = b.servidor.Conectar();
  // Two rows are built in the sequence window: the sliders as they stand, then with slider 1 at
  // 200. The first row is selected, and Repetir plays them in a loop and blocks.
  b.Panel().AbrirSecuencia();
  auto& s = *b.vista.secuencia;
  s.Pulsar(ktz::panel::BotonSecuencia::Anadir);
  b.vista.Mover(0, 200);
  s.Pulsar(ktz::panel::BotonSecuencia::Anadir);
  s.Seleccionar(0);
  Json parada, estado;
  // At 300 ms the API first sees "reproduciendo" true, then its stop ends the window's playback,
  // which lets Pulsar return.
  b.eventos.Programar(300ms, [&] {
    estado = b.Pedir(c, R"({"op": "state"})");
    parada = b.Pedir(c, R"({"op": "stop"})");
  });
  s.Pulsar(ktz::panel::BotonSecuencia::Repetir);
  EXPECT_EQ(estado["reproduciendo"], true);
  EXPECT_EQ(parada["detenida"], true);
  EXPECT_FALSE(b.Panel().Reproduciendo());
  // A stop with nothing playing succeeds but says "detenida" false.
  EXPECT_EQ(b.Pedir(c, R"({"op": "stop"})")["detenida"], false);
}

TEST(ApiInicio, StoresTheSlidersOrThePositionsGivenWithoutMovingThem) {
  BancoApi b;
  b.Servir();
  const int c = b.servidor.Conectar();
  auto desde = b.CantidadRecibidos();

  EXPECT_EQ(Codigo(b.Pedir(c, R"({"op": "store"})")), "ok");
  auto nuevos = b.Nuevos(desde);
  ASSERT_EQ(nuevos.size(), 28u);
  EXPECT_EQ(nuevos[0], (Bytes{'I', 0, 100}));
  EXPECT_EQ(nuevos[27], (Bytes{'I', 27, 127}));

  desde = b.CantidadRecibidos();
  // A single channel by name stores 77 for channel 5 only, and the controller records it.
  EXPECT_EQ(Codigo(b.Pedir(c, R"({"op": "store", "canal": "codo", "posicion": 77})")), "ok");
  EXPECT_EQ(b.Nuevos(desde), std::vector<Bytes>{(Bytes{'I', 4, 77})});
  EXPECT_EQ(b.placa.PosicionInicio(4), 77);

  desde = b.CantidadRecibidos();
  // A single number stores 66 on all 28 channels. The sliders keep showing 100..127.
  EXPECT_EQ(Codigo(b.Pedir(c, R"({"op": "store", "posiciones": 66})")), "ok");
  EXPECT_EQ(b.Nuevos(desde).size(), 28u);
  EXPECT_EQ(b.placa.PosicionInicio(27), 66);
  EXPECT_EQ(b.vista.Valores(), PosicionesDistintas(100)) << "the sliders did not move";

  desde = b.CantidadRecibidos();
  // 20 is under codo's minimum. A channel without a position, and a position given alongside
  // "posiciones", are malformed.
  EXPECT_EQ(Codigo(b.Pedir(c, R"({"op": "store", "canal": 5, "posicion": 20})")),
            "fuera_de_limites");
  EXPECT_EQ(Codigo(b.Pedir(c, R"({"op": "store", "canal": 5})")), "peticion");
  EXPECT_EQ(Codigo(b.Pedir(c, R"({"op": "store", "canal": 5, "posicion": 80,
                                  "posiciones": 80})")),
            "peticion");
  EXPECT_EQ(b.CantidadRecibidos(), desde);
}

TEST(ApiPoses, SaveAndLoadAsTheWindowsMenusWithFailuresInTheAnswer) {
  BancoApi b;
  b.Servir();
  const int c = b.servidor.Conectar();
  const std::string ruta = (b.carpeta.Ruta() / "pose.json").string();
  // The pose saved here holds the starting 100..127, before two sliders are moved.
  EXPECT_EQ(Codigo(b.Pedir(c, Json{{"op", "pose_save"}, {"archivo", ruta}})), "ok");
  b.vista.Mover(0, 180);
  b.vista.Mover(4, 60);

  auto desde = b.CantidadRecibidos();
  // Loading restores every slider and sends the pose as one T.
  const Json r = b.Pedir(c, Json{{"op", "pose_load"}, {"archivo", ruta}});
  EXPECT_EQ(r["posiciones"], PosicionesDistintas(100));
  EXPECT_EQ(b.vista.Valores(), PosicionesDistintas(100));
  EXPECT_EQ(b.Nuevos(desde), std::vector<Bytes>{TDe(PosicionesDistintas(100))});

  // A pose past codo's limits, a file that is no pose, a folder that cannot be written.
  auto pasada = PosicionesDistintas(100);
  pasada[4] = 230;
  const std::string mala = (b.carpeta.Ruta() / "pasada.json").string();
  {
    // The file is written by hand as a pose with codo at 230, over its 210. The inner scope closes
    // the stream before the request reads the file.
    std::ofstream(mala) << Json{
        {"formato", "ktz-servo28-pose"},
        {"version", 1},
        {"posiciones", pasada}}.dump();
  }
  desde = b.CantidadRecibidos();
  // That pose is refused, naming channel 5.
  EXPECT_EQ(b.Pedir(c, Json{{"op", "pose_load"}, {"archivo", mala}})["error"]["canal"], 5);
  EXPECT_EQ(Codigo(b.Pedir(c, Json{{"op", "pose_load"}, {"archivo", ruta + ".no"}})), "archivo");
  // The path goes through a file as if it were a folder, so the save cannot create it and gives
  // "archivo" with a message.
  const Json sinCarpeta =
      b.Pedir(c, Json{{"op", "pose_save"}, {"archivo", ruta + "/no/pose.json"}});
  EXPECT_EQ(Codigo(sinCarpeta), "archivo");
  EXPECT_FALSE(sinCarpeta["error"]["mensaje"].get<std::string>().empty());
  EXPECT_EQ(Codigo(b.Pedir(c, R"({"op": "pose_load"})")), "peticion");
  EXPECT_EQ(b.CantidadRecibidos(), desde);
  EXPECT_TRUE(b.mensajes.vistos.empty()) << "no box for a request's failure";
}

TEST(ApiVelocidad, DoesWhatAcceptingTheSerialDialogDoesWithoutItsBox) {
  BancoApi b(kConfSerie);
  b.Servir();
  const int c = b.servidor.Conectar();
  const auto desde = b.CantidadRecibidos();

  // Setting 19200 baud on the serial link does what accepting the serial dialog does: the answer
  // carries the reminder the dialog would show.
  const Json r = b.Pedir(c, R"({"op": "speed", "baudios": "19200"})");
  EXPECT_EQ(Codigo(r), "ok");
  EXPECT_EQ(r["baudios"], "19200");
  EXPECT_FALSE(r.value("aviso", std::string()).empty()) << "the reminder is in the answer";
  // The serial link gets an A, then 28 P messages. The first message is {'A', 1}. The new speed is
  // also saved in the configuration and in the variables.
  EXPECT_EQ(b.Letras(Enlace::Serie, desde), "A" + std::string(28, 'P'));
  EXPECT_EQ(b.Nuevos(desde, Enlace::Serie).at(0), (Bytes{'A', 1}));
  EXPECT_EQ(b.ValorConf("Baudios"), "19200");
  EXPECT_EQ(b.variables.Baudios, "19200");
  EXPECT_TRUE(b.mensajes.vistos.empty());
  EXPECT_EQ(b.Pedir(c, R"({"op": "state"})")["baudios"], "19200");

  // These are refused: no speed, 4800, and a boolean.
  for (const char* mala : {R"({"op": "speed"})", R"({"op": "speed", "baudios": "4800"})",
                           R"({"op": "speed", "baudios": true})"}) {
    EXPECT_EQ(Codigo(b.Pedir(c, mala)), "peticion") << mala;
  }
}

// Moves that come faster than the serial line carries them wait in the event loop for the line,
// never piling up in the driver (whose full buffer would hold the window in its write); a line
// that does not drain refuses them as busy.
TEST(ApiLinea, MovesFasterThanTheLineWaitForItInOrder) {
  struct Caso {
    std::chrono::microseconds salida;  // how long each write takes to leave
    const char* codigo;                // what the later moves get
  };
  // With 100 ms per write the line drains and every move is sent. With an hour per write it never
  // drains, so the later moves are refused as busy.
  for (const Caso caso :
       {Caso{std::chrono::milliseconds(100), "ok"}, Caso{std::chrono::hours(1), "ocupado"}}) {
    BancoApi b(kConfSerie);
    b.Servir();
    const int c = b.servidor.Conectar();
    b.serie.DuracionEnvio(caso.salida);
    int mayorPendiente = 0;
    // The largest output buffer count seen at any write shows whether moves piled up in the
    // driver.
    b.serie.alEscribir = [&](const std::string&) {
      mayorPendiente = std::max(mayorPendiente, b.serie.OutBufferCount().Valor());
    };
    std::string rafaga;
    // 40 moves of channel 1, from 60 to 99, each with its index as id, all sent in one feed.
    for (int i = 0; i < 40; ++i) {
      rafaga += R"({"id": )" + std::to_string(i) + R"(, "op": "set", "canales": {"1": )" +
                std::to_string(60 + i) + "}}\n";
    }
    b.servidor.Alimentar(c, rafaga);
    const auto r = b.Respuestas(c);
    ASSERT_EQ(r.size(), 40u);
    for (int i = 0; i < 40; ++i) EXPECT_EQ(r[static_cast<std::size_t>(i)]["id"], i) << "in order";
    EXPECT_EQ(Codigo(r.front()), "ok");
    EXPECT_EQ(Codigo(r.back()), caso.codigo);
    if (std::string(caso.codigo) == "ok") {
      // The last move, 60 + 39 = 99, is the slider's final position.
      EXPECT_EQ(b.vista.Barra(0).posicion, 99) << "every move made, the last one last";
    }
    // 64 bytes may wait when a move is handed over, plus the 3 of that "S".
    EXPECT_LE(mayorPendiente, 67) << caso.codigo;
  }
}

// A move waiting for the line lets other events in: the panel is busy meanwhile, so another
// client's move is refused rather than slipping in ahead, and a client that hangs up while its
// move waits takes that move and the rest of its lines with it.
TEST(ApiLinea, AWaitingMoveKeepsThePanelBusyAndGoesWithItsClient) {
  BancoApi b(kConfSerie);
  b.Servir();
  const int c = b.servidor.Conectar();
  const int otro = b.servidor.Conectar();
  // Each write takes 200 ms. The other client's move comes at 100 ms and the hang-up at 300 ms,
  // both while moves are still waiting.
  b.serie.DuracionEnvio(std::chrono::milliseconds(200));
  std::vector<ktz::anfitrion::Instante> escritos;
  b.serie.alEscribir = [&](const std::string&) { escritos.push_back(b.eventos.Ahora()); };
  const auto inicio = b.eventos.Ahora();
  constexpr auto kCuelga = std::chrono::milliseconds(300);
  b.servidor.AlimentarEn(std::chrono::milliseconds(100), otro,
                         R"({"id": "otro", "op": "set", "canales": {"2": 90}})"
                         "\n");
  b.servidor.ColgarEn(kCuelga, c);
  std::string rafaga;
  for (int i = 0; i < 40; ++i) {
    rafaga += R"({"op": "set", "canales": {"1": )" + std::to_string(60 + i) + "}}\n";
  }
  b.servidor.Alimentar(c, rafaga);
  // Five virtual seconds is longer than all 40 moves would take at 200 ms each if none were
  // dropped.
  b.eventos.Avanzar(std::chrono::seconds(5));

  const auto r = b.Respuestas(otro);
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(Codigo(r[0]), "ocupado") << r[0].dump();
  ASSERT_FALSE(escritos.empty());
  EXPECT_LT(escritos.size(), 40u) << "the moves after the hang-up never went";
  EXPECT_LT(escritos.back() - inicio, kCuelga) << "nothing reached the board once it had gone";
  // Channel 2 starts at 101 (100 plus its index 1) and stays there.
  EXPECT_EQ(b.vista.Barra(1).posicion, 100 + 1) << "the refused move left channel 2 alone";
}

// Two scripts share the panel over a slow serial line: one plays on loop, the other pours paced
// moves and a stop, then hangs up. Its moves are refused at once (the playback holds the board),
// so its stop is answered at once too and ends the playback; once it has gone nothing of its
// reaches the board.
TEST(ApiLinea, AStopBehindAnotherClientsMovesIsAnsweredAtOnceDuringALoopingPlay) {
  BancoApi b(kConfSerie);
  b.Servir();
  const int toca = b.servidor.Conectar();
  const int otro = b.servidor.Conectar();
  // Each write takes 20 ms, so the looping play keeps the line in use.
  b.serie.DuracionEnvio(std::chrono::milliseconds(20));
  std::vector<std::string> escritosTrasIrse;
  bool ido = false;
  // Only writes after the other client has gone are recorded.
  b.serie.alEscribir = [&](const std::string& bytes) {
    if (ido) escritosTrasIrse.push_back(bytes);
  };
  std::vector<Json> alInstante;
  b.eventos.Programar(500ms, [&] {
    std::string rafaga;
    // Five moves and a stop, sent as one burst 500 ms into the endless play.
    for (int i = 0; i < 5; ++i) {
      rafaga += R"({"op": "set", "canales": {"1": )" + std::to_string(60 + i) + "}}\n";
    }
    rafaga += R"({"id": "alto", "op": "stop"})"
              "\n";
    b.servidor.Alimentar(otro, rafaga);
    // Answered before the event loop runs again: nothing of it waited.
    alInstante = b.Respuestas(otro);
    b.servidor.Colgar(otro);
    ido = true;
  });
  b.servidor.Alimentar(
      toca,
      Json{{"id", 1}, {"op", "play"}, {"secuencia", DosPasos()}, {"vueltas", 0}}.dump() + "\n");
  b.eventos.Avanzar(std::chrono::seconds(2));

  // All six answers are there as soon as Alimentar returns: five "ocupado" answers and the stop's.
  ASSERT_EQ(alInstante.size(), 6u);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(Codigo(alInstante[static_cast<std::size_t>(i)]), "ocupado");
  EXPECT_EQ(alInstante[5]["id"], "alto");
  EXPECT_EQ(alInstante[5]["detenida"], true);
  const auto r = b.Respuestas(toca);
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0]["detenida"], true);
  EXPECT_LE(escritosTrasIrse.size(), 1u) << "at most the playback's message in flight";
  for (const auto& e : escritosTrasIrse) EXPECT_EQ(e.front(), 'T') << "no move of the one gone";
  EXPECT_FALSE(b.Panel().Reproduciendo());
}

// Requests written in one go are served as they are read, however many; only those that come
// while an earlier one still waits for the line are bounded, and the excess gets one error line
// before the client is closed.
TEST(ApiLinea, APipelineIsServedAsReadAndItsExcessIsToldBeforeClosing) {
  // 1024, 1025 and 5000 requests in one feed are all answered. No bound applies while no request
  // is waiting for the line.
  for (const int n : {1024, 1025, 5000}) {
    SCOPED_TRACE(n);
    BancoApi b;
    b.Servir();
    const int c = b.servidor.Conectar();
    std::string rafaga;
    for (int i = 0; i < n; ++i) {
      rafaga += R"({"id": )" + std::to_string(i) + R"(, "op": "get", "canales": [1]})" + "\n";
    }
    b.servidor.Alimentar(c, rafaga);
    const auto r = b.Respuestas(c);
    ASSERT_EQ(r.size(), static_cast<std::size_t>(n));
    EXPECT_EQ(r.back()["id"], n - 1);
    EXPECT_EQ(Codigo(r.back()), "ok");
    EXPECT_TRUE(b.servidor.Abierta(c));
  }
  BancoApi b(kConfSerie);
  b.Servir();
  const int c = b.servidor.Conectar();
  const int otro = b.servidor.Conectar();
  // Each write takes 500 ms, so the first moves wait for the line.
  b.serie.DuracionEnvio(std::chrono::milliseconds(500));
  // While the moves wait for the line, 1,100 more requests come.
  std::string espera;
  for (int i = 0; i < 1100; ++i) espera += "{\"op\": \"state\"}\n";
  // 1 ms after the moves, 1,100 state requests arrive while a move still waits. Their excess gets
  // the last line, "en_espera", and then the panel closes the client.
  b.servidor.AlimentarEn(std::chrono::milliseconds(1), c, espera);
  std::string movimientos;
  for (int i = 0; i < 40; ++i) {
    movimientos += R"({"id": )" + std::to_string(i) + R"(, "op": "set", "canales": {"1": )" +
                   std::to_string(60 + i) + "}}\n";
  }
  b.servidor.Alimentar(c, movimientos);
  const auto lineas = b.Lineas(c);
  ASSERT_FALSE(lineas.empty());
  EXPECT_EQ(Codigo(lineas.back()), "en_espera") << lineas.back().dump();
  EXPECT_LT(lineas.size(), 40u);
  EXPECT_TRUE(b.servidor.CerradaPorPanel(c));
  EXPECT_EQ(Codigo(b.Pedir(otro, R"({"op": "get"})")), "ok");
}

TEST(ApiPwmEId, OverUsbReadAndWriteOverSerialNotAvailable) {
  BancoApi b;
  b.Servir();
  const int c = b.servidor.Conectar();

  // On USB the PWM of channel 5, named by name, is written to the controller and echoed with its
  // name.
  const Json escrito = b.Pedir(c, R"({"op": "pwm", "canal": "codo", "inicio": 10, "ancho": 20})");
  EXPECT_EQ(escrito["pwm"], Json::parse(R"([{"canal": 5, "inicio": 10, "ancho": 20,
                                              "nombre": "codo"}])"));
  EXPECT_EQ(b.placa.InicioPwm(4), 10);
  EXPECT_EQ(b.placa.AnchoPwm(4), 20);
  // With no channel, pwm lists all 28, including the width just written.
  const Json todos = b.Pedir(c, R"({"op": "pwm"})");
  ASSERT_EQ(todos["pwm"].size(), 28u);
  EXPECT_EQ(todos["pwm"][4]["ancho"], 20);
  // The board's identification goes under "identificacion", so the request's id is kept.
  const Json id = b.Pedir(c, R"({"id": 7, "op": "id"})");
  EXPECT_EQ(id["id"], 7) << "the request's id, never overwritten by the board's";
  EXPECT_EQ(id["identificacion"], b.placa.Identificacion());
  // Start without a channel, and a width of 256, are refused.
  for (const char* mala : {R"({"op": "pwm", "inicio": 3})", R"({"op": "pwm", "canal": 1,
                           "ancho": 256})"}) {
    EXPECT_EQ(Codigo(b.Pedir(c, mala)), "peticion") << mala;
  }

  // The same operations on a serial bench give "no_disponible" without showing a box.
  BancoApi s(kConfSerie);
  s.Servir();
  const int cs = s.servidor.Conectar();
  EXPECT_EQ(Codigo(s.Pedir(cs, R"({"op": "pwm", "canal": 1})")), "no_disponible");
  EXPECT_EQ(Codigo(s.Pedir(cs, R"({"op": "id"})")), "no_disponible");
  EXPECT_TRUE(s.mensajes.vistos.empty());
}

TEST(ApiPlaca, AFailureOfTheBoardIsTheAnswersNotABox) {
  BancoApi b("[Settings]\nModo=0\n");
  // The serial port fails to open, so the start shows one box and the board is not open.
  b.serie.Fallar("InputLen", "Puerto no disponible");
  b.Servir();
  ASSERT_EQ(b.mensajes.vistos.size(), 1u) << "the start's own box";
  const int c = b.servidor.Conectar();
  // The request is answered with code "placa" and reason "no_abierta". The slider still moves, and
  // no new box appears.
  const Json r = b.Pedir(c, R"({"op": "set", "canales": {"1": 90}})");
  EXPECT_EQ(r["error"]["codigo"], "placa");
  EXPECT_EQ(r["error"]["motivo"], "no_abierta");
  EXPECT_FALSE(r["error"]["mensaje"].get<std::string>().empty());
  EXPECT_EQ(b.vista.Barra(0).valor, 90) << "the slider moved, as the user's would";
  const Json t = b.Pedir(c, R"({"op": "all", "posiciones": 90})");
  EXPECT_EQ(t["error"]["codigo"], "placa");
  EXPECT_EQ(b.mensajes.vistos.size(), 1u);
}

// A write the board refuses: the request's answer, the subscribers' "falla" event and the box
// the window shows for the user's own move all say it in the same words, made from one failure.
// The request shows no box: nobody at the window asked.
TEST(ApiPlaca, TheAnswerTheEventAndTheWindowsBoxComeFromOneFailure) {
  BancoApi b(kConfSerie);
  b.Servir();
  const int c = b.servidor.Conectar();
  const int oye = b.servidor.Conectar();
  b.Pedir(oye, R"({"op": "subscribe"})");
  const auto cajas = b.mensajes.vistos.size();
  // Writes to the serial port fail with a system reason from here on.
  b.serie.Fallar("Output", "Error de escritura", ktz::links::Motivo::Sistema);

  const Json r = b.Pedir(c, R"({"op": "set", "canales": {"1": 90}})");
  ASSERT_EQ(Codigo(r), "placa") << r.dump();
  const std::string mensaje = r["error"]["mensaje"];
  // The message names the step that failed, so the answer, the event and the box can be compared
  // text for text.
  EXPECT_NE(mensaje.find("Enviar posicion Servo"), std::string::npos) << mensaje;
  EXPECT_EQ(b.mensajes.vistos.size(), cajas) << "no box for a request";
  std::vector<std::string> fallas;
  for (const auto& e : b.Eventos(oye)) {
    if (e.value("evento", "") == "falla") fallas.push_back(e["mensaje"]);
  }
  EXPECT_EQ(fallas, std::vector<std::string>{mensaje});

  b.vista.Mover(0, 91);  // the user's own move meets the same failure
  ASSERT_EQ(b.mensajes.vistos.size(), cajas + 1);
  EXPECT_EQ(b.mensajes.vistos.back().texto, mensaje);
}

TEST(ClienteEnMemoria, CarriesRequestsAndAnswersOnTheFakeLoopAndSeesTheEnd) {
  BancoApi b;
  b.Servir();
  // The in-memory client talks to the fake server and runs on the same virtual loop.
  ktz::dobles::ClienteLocalMemoria cliente(b.servidor, b.eventos);
  // The deadline is recomputed at each call: one virtual second from that moment.
  const auto limite = [&] { return b.eventos.Ahora() + 1s; };

  ASSERT_TRUE(
      cliente.Enviar("{\"id\": 1, \"op\": \"set\", \"canales\": {\"5\": 200}}\n", limite()));
  // Enviar only queues the request. The slider stays at 104 until Recibir lets the loop run.
  EXPECT_EQ(b.vista.Barra(4).valor, 104) << "heard from the loop, not inside Enviar";
  std::string llegado;
  // The answer may arrive in several pieces, so up to five reads are made until a newline is seen.
  for (int i = 0; i < 5 && llegado.find('\n') == std::string::npos; ++i) {
    ASSERT_TRUE(cliente.Recibir(llegado, limite()));
  }
  EXPECT_EQ(Json::parse(llegado), Json::parse(R"({"id": 1, "ok": true, "enviado": true})"));
  EXPECT_EQ(b.vista.Barra(4).valor, 200);

  // Nothing more comes: the deadline passes in virtual time, nothing appended.
  std::string nada;
  const auto antes = b.eventos.Ahora();
  // Recibir with nothing to read returns true, appends nothing, and leaves the clock exactly at
  // the deadline.
  EXPECT_TRUE(cliente.Recibir(nada, antes + 300ms));
  EXPECT_TRUE(nada.empty());
  EXPECT_EQ(b.eventos.Ahora(), antes + 300ms);

  // A line too long: its one error line, then the end.
  ASSERT_TRUE(cliente.Enviar(std::string(ktz::api::kLineaMaxima + 10, 'x'), limite()));
  std::string fin;
  bool sigue = true;
  // Recibir returns false once the panel has closed the connection, and the error line is already
  // in `fin`.
  for (int i = 0; i < 5 && sigue; ++i) sigue = cliente.Recibir(fin, limite());
  EXPECT_FALSE(sigue);
  EXPECT_EQ(Codigo(Json::parse(fin)), "linea_larga");
  // Sending fails after the close.
  EXPECT_FALSE(cliente.Enviar("{}\n", limite()));
}

TEST(ApiEventos, ABoardUnpluggedIsALinkLostForSubscribers) {
  BancoApi b;
  b.Servir();
  const int oye = b.servidor.Conectar();
  b.Pedir(oye, R"({"op": "subscribe"})");
  // The controller is unplugged under the panel. The user's next move finds it gone and produces
  // one "enlace" event with "conectada" false.
  b.hid.Desenchufar(b.idPlaca);
  b.vista.Mover(0, 70);  // the user's move finds the board gone
  std::vector<Json> enlaces;
  for (const auto& e : b.Eventos(oye)) {
    if (e.value("evento", "") == "enlace") enlaces.push_back(e);
  }
  ASSERT_EQ(enlaces.size(), 1u);
  EXPECT_EQ(enlaces[0]["enlace"], "USB");
  EXPECT_EQ(enlaces[0]["conectada"], false);
  EXPECT_EQ(b.Pedir(oye, R"({"op": "state"})")["conectada"], false);
}

TEST(ApiLeer, AfterAPoseLoadedAtTheWindowGetAgreesWithTheLabels) {
  BancoApi b;
  auto leidas = PosicionesDistintas(100);
  leidas[4] = 230;  // past codo's maximum: the slider stops at 210, its label says 230
  b.FijarPosiciones(leidas);
  b.Servir();
  const int c = b.servidor.Conectar();
  ASSERT_EQ(b.vista.lval[4], "230");
  EXPECT_EQ(b.Pedir(c, R"({"op": "get", "canales": [5]})")["posiciones"][0]["posicion"], 230);

  // A pose that leaves that slider where it stands still shows its position on the label.
  auto pose = PosicionesDistintas(100);
  // 210 is where the slider already stands, since it stops at codo's maximum, so the load moves
  // nothing there. The label still changes from 230 to 210.
  pose[4] = 210;
  const std::string ruta = (b.carpeta.Ruta() / "pose.json").string();
  std::ofstream(ruta) << Json{
      {"formato", "ktz-servo28-pose"},
      {"version", 1},
      {"posiciones", pose}}.dump();
  b.Panel().CargarPose(ruta);
  EXPECT_EQ(b.vista.lval[4], "210");
  EXPECT_EQ(b.Pedir(c, R"({"op": "get", "canales": [5]})")["posiciones"][0]["posicion"], 210);
}

TEST(ApiLocalGrabar, ARecordedTakeComesBackAsASequenceThatPlaysAsPerformed) {
  BancoApi b;
  b.Servir();
  const int c = b.servidor.Conectar();
  const int oyente = b.servidor.Conectar();
  b.Pedir(oyente, R"({"op": "subscribe"})");
  // record_stop with no take running is "peticion".
  EXPECT_EQ(Codigo(b.Pedir(c, R"({"op": "record_stop"})")), "peticion");
  EXPECT_EQ(b.Pedir(c, R"({"op": "state"})")["grabando"], false);
  EXPECT_EQ(Codigo(b.Pedir(c, R"({"op": "record"})")), "ok");
  EXPECT_EQ(b.Pedir(c, R"({"op": "state"})")["grabando"], true);
  // One take at a time, whoever asks; no playback meanwhile.
  const Json otra = b.Pedir(c, R"({"op": "record"})");
  EXPECT_EQ(Codigo(otra), "ocupado");
  EXPECT_EQ(otra["error"]["mensaje"], ktz::panel::kRechazoGrabando);
  // Only a code other than ok is required, so the refusal may come from the running take or from
  // the empty positions.
  const Json play = b.Pedir(c, Json{{"op", "play"}, {"secuencia", Secuencia({{{}, 1.0}})}});
  EXPECT_NE(Codigo(play), "ok");
  // Channel 5 from 100 to 200 in 50 moves a frame apart, then half a second still.
  for (int k = 0; k < 50; ++k) {
    b.eventos.Avanzar(20ms);
    // Integer division gives 100 at k = 0 and 200 at k = 49, one move every 20 ms.
    const Json r = b.Pedir(c, Json{{"op", "set"}, {"canales", {{"5", 100 + (k * 100) / 49}}}});
    ASSERT_EQ(Codigo(r), "ok") << r.dump();
  }
  // Half a second with no change ends the take after the climb.
  b.eventos.Avanzar(500ms);
  const Json toma = b.Pedir(c, R"({"op": "record_stop"})");
  ASSERT_EQ(Codigo(toma), "ok") << toma.dump();
  const Json& pasos = toma["secuencia"]["pasos"];
  EXPECT_EQ(toma["pasos"], pasos.size());
  // The take keeps between 2 and 6 steps, not one per move, and its last step holds 200.
  EXPECT_GE(pasos.size(), 2u);
  EXPECT_LE(pasos.size(), 6u);
  EXPECT_EQ(pasos.back()["posiciones"][4], 200);
  std::vector<std::string> eventos;
  for (const Json& e : b.Eventos(oyente)) {
    if (e["evento"] == "grabacion") eventos.push_back(e.dump());
  }
  // The subscriber gets exactly two recording events: the start, and the end with the step count.
  EXPECT_EQ(eventos,
            (std::vector<std::string>{R"({"evento":"grabacion","grabando":true})",
                                      R"({"evento":"grabacion","grabando":false,"pasos":)" +
                                          std::to_string(pasos.size()) + "}"}));

  // Back at 100, the answer played: channel 5 climbs from about 100 to 200 in about a second.
  ASSERT_EQ(Codigo(b.Pedir(c, R"({"op": "set", "canales": {"5": 100}})")), "ok");
  const std::size_t desde = b.CantidadRecibidos();
  const auto inicio = b.eventos.Ahora();
  const Json r = b.Pedir(c, Json{{"op", "play"}, {"secuencia", toma["secuencia"]}});
  ASSERT_EQ(Codigo(r), "ok") << r.dump();
  std::vector<int> cinco;
  for (const Bytes& m : b.Nuevos(desde)) {
    // Only full T messages count. m[5] is channel 5.
    if (m.size() == 29 && m[0] == 'T') cinco.push_back(m[5]);
  }
  ASSERT_FALSE(cinco.empty());
  EXPECT_LE(std::abs(cinco.front() - 100), 5);
  EXPECT_EQ(cinco.back(), 200);
  const auto llega = std::find(cinco.begin(), cinco.end(), 200) - cinco.begin();
  // The first 200 comes about a second in at 20 ms per T. Counting the half-second hold, the whole
  // play lasts about 1.5 s.
  EXPECT_NEAR(static_cast<double>(llega + 1) * 0.02, 1.0, 0.06);
  EXPECT_NEAR(std::chrono::duration<double>(b.eventos.Ahora() - inicio).count(), 1.5, 0.06);
}

TEST(ApiLocalGrabar, ATakeItsCapEndedIsStillTheNextRecordStops) {
  BancoApi b;
  b.Servir();
  const int c = b.servidor.Conectar();
  ASSERT_EQ(Codigo(b.Pedir(c, R"({"op": "record"})")), "ok");
  // The 150 comes a second into the take. Ten minutes later the take has passed its cap.
  b.eventos.Avanzar(1s);
  ASSERT_EQ(Codigo(b.Pedir(c, R"({"op": "set", "canales": {"5": 150}})")), "ok");
  b.eventos.Avanzar(std::chrono::minutes(10));
  // The first move past the cap ends the take; the script asks afterwards.
  ASSERT_EQ(Codigo(b.Pedir(c, R"({"op": "set", "canales": {"5": 160}})")), "ok");
  EXPECT_EQ(b.Pedir(c, R"({"op": "state"})")["grabando"], false);
  const Json toma = b.Pedir(c, R"({"op": "record_stop"})");
  ASSERT_EQ(Codigo(toma), "ok") << toma.dump();
  // "agotada" says the cap ended the take. The script still gets it from its next record_stop.
  EXPECT_EQ(toma["agotada"], true);
  EXPECT_EQ(toma["secuencia"]["pasos"].back()["posiciones"][4], 150);
  // The take has been handed over, so a second record_stop finds none.
  EXPECT_EQ(Codigo(b.Pedir(c, R"({"op": "record_stop"})")), "peticion");
}

}  // namespace
