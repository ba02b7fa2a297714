#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <set>

#include "cli/placa_panel.h"
#include "cliente_guion.h"
#include "panel_doble.h"

using namespace std::chrono_literals;
using ktz::api::Json;
using ktz::cli::FallaPanel;
using ktz::cli::PlacaPanel;
using ktz::links::Motivo;
using ktz::prueba::ClienteGuion;
using ktz::prueba::PanelDoble;

namespace {

class BoardThroughThePanel : public ::testing::Test {
 protected:
  BoardThroughThePanel() {
    auto c = std::make_unique<ClienteGuion>(ev);
    cliente = c.get();
    cliente->responder = [this](const Json& p) { return panel.Atender(p); };
    placa = std::make_unique<PlacaPanel>(std::move(c), ev, "/run/x/panel.sock");
  }

  // Whose fault the last failure was.
  std::optional<FallaPanel::Origen> Origen() {
    const auto f = placa->TomarFalla();
    if (!f) return std::nullopt;
    return f->origen;
  }

  // The request sent last, without its id.
  Json Ultima() const {
    Json p = cliente->peticiones.back();
    p.erase("id");
    return p;
  }

  ktz::dobles::EventosFalsos ev;
  PanelDoble panel;
  ClienteGuion* cliente = nullptr;
  std::unique_ptr<PlacaPanel> placa;
};

// Each operation of the board is one request of the table, and its answer is the value.
TEST_F(BoardThroughThePanel, EachOperationIsItsRequest) {
  panel.posiciones[4] = 200;
  ASSERT_TRUE(placa->LeerEstado());
  EXPECT_EQ(Ultima(), (Json{{"op", "state"}}));

  EXPECT_EQ(placa->LeerPosicion(4), 200);
  EXPECT_EQ(Ultima(), (Json{{"op", "get"}, {"canales", {5}}}));

  const struct {
    std::function<ktz::links::Resultado<void>()> operacion;
    Json peticion;
  } casos[] = {
      {[&] { return placa->EnviarPosicionServo(6, 90); },
       {{"op", "set"}, {"canales", {{"7", 90}}}}},
      {[&] { return placa->EnviarComandoInicio(27, 3); },
       {{"op", "store"}, {"canal", 28}, {"posicion", 3}}},
      {[&] { return placa->EnviarVelocidad(4); }, {{"op", "speed"}, {"baudios", "115200"}}},
      {[&] { return placa->EnviarInicioPWM(0, 0); }, {{"op", "pwm"}, {"canal", 1}, {"inicio", 0}}},
      {[&] { return placa->EnviarAnchoPWM(1, 255); },
       {{"op", "pwm"}, {"canal", 2}, {"ancho", 255}}},
  };
  for (const auto& caso : casos) {
    EXPECT_TRUE(caso.operacion()) << caso.peticion;
    EXPECT_EQ(Ultima(), caso.peticion);
  }

  ktz::links::Posiciones t{};
  for (std::size_t i = 0; i < t.size(); ++i) t[i] = static_cast<std::uint8_t>(i + 1);
  ASSERT_TRUE(placa->EnviarPosicion(t));
  EXPECT_EQ(Ultima()["op"], "all");
  EXPECT_EQ(Ultima()["posiciones"], Json(t));
  EXPECT_EQ(panel.posiciones[27], 28);
  // Every request had an id of its own.
  std::set<std::int64_t> ids;
  for (const auto& p : cliente->peticiones) ids.insert(p["id"].get<std::int64_t>());
  EXPECT_EQ(ids.size(), cliente->peticiones.size());
}

// One "pwm" request reads a channel's start and width; the width's read that follows takes it.
TEST_F(BoardThroughThePanel, APwmReadIsOneRequest) {
  panel.antes = [](const Json& p) -> std::optional<std::vector<std::string>> {
    if (p["op"] != "pwm") return std::nullopt;
    return std::vector<std::string>{ClienteGuion::Bien(
        p, {{"pwm", Json::array({{{"canal", 3}, {"inicio", 13}, {"ancho", 0}}})}})};
  };
  EXPECT_EQ(placa->LeerInicioPWM(2), 13);
  EXPECT_EQ(placa->LeerAnchoPWM(2), 0);
  EXPECT_EQ(cliente->peticiones.size(), 1u);
  // Another channel's width is asked for.
  EXPECT_FALSE(placa->LeerAnchoPWM(4));
  EXPECT_EQ(cliente->peticiones.size(), 2u);
}

// Events and the late answer to a request that gave up never pass for the answer awaited.
TEST_F(BoardThroughThePanel, AnswersAreMatchedByIdAndEventsSkipped) {
  bool callado = true;
  panel.antes = [&](const Json& p) -> std::optional<std::vector<std::string>> {
    if (callado) {
      callado = false;
      return std::vector<std::string>{};  // answered only with the next one's
    }
    Json tarde = {{"id", p["id"].get<int>() - 1},
                  {"ok", true},
                  {"posiciones", Json::array({{{"canal", 5}, {"posicion", 99}}})}};
    const auto evento = [](int posicion) {
      std::string linea = ktz::api::Evento("posicion", {{"canal", 5}, {"posicion", posicion}});
      linea.pop_back();
      return linea;
    };
    return std::vector<std::string>{
        evento(98),
        "basura que no es JSON",
        tarde.dump(),
        evento(97),
        ClienteGuion::Bien(p, {{"posiciones", Json::array({{{"canal", 5}, {"posicion", 42}}})}}),
    };
  };
  const auto antes = ev.Ahora();
  const auto primera = placa->LeerPosicion(4);
  ASSERT_FALSE(primera);
  EXPECT_EQ(primera.Falla().motivo, Motivo::SinRespuesta);
  EXPECT_EQ(Origen(), FallaPanel::Origen::Conexion);
  EXPECT_GE(ev.Ahora() - antes, PlacaPanel::kPlazo);
  EXPECT_EQ(placa->LeerPosicion(4), 42);
}

// The panel's failures of the board come back as the board's; its refusals are kept for the
// tool's sentences; a panel that goes fails every request after at once.
TEST_F(BoardThroughThePanel, FailuresRefusalsAndALostPanel) {
  panel.antes = [](const Json& p) -> std::optional<std::vector<std::string>> {
    std::string linea;
    if (p["op"] == "get") {
      linea = ktz::api::Error(p["id"], ktz::api::codigo::kPlaca, "sin respuesta",
                              ktz::api::ErrorDePlaca({Motivo::SinRespuesta, "", "USB"}, "x"));
    } else if (p["op"] == "set") {
      linea = ktz::api::Error(p["id"], ktz::api::codigo::kOcupado, "refrescando");
    } else {
      return std::nullopt;
    }
    linea.pop_back();
    return std::vector<std::string>{linea};
  };
  const auto leida = placa->LeerPosicion(0);
  ASSERT_FALSE(leida);
  EXPECT_EQ(leida.Falla().motivo, Motivo::SinRespuesta);
  EXPECT_EQ(leida.Falla().dispositivo, "USB");
  EXPECT_EQ(Origen(), FallaPanel::Origen::Placa);
  EXPECT_FALSE(placa->TomarRechazo());

  const auto movida = placa->EnviarPosicionServo(0, 10);
  ASSERT_FALSE(movida);
  EXPECT_EQ(movida.Falla().motivo, Motivo::Ocupada);
  EXPECT_EQ(Origen(), FallaPanel::Origen::Rechazo);
  const auto rechazo = placa->TomarRechazo();
  ASSERT_TRUE(rechazo);
  EXPECT_EQ(rechazo->codigo, "ocupado");
  EXPECT_EQ(rechazo->mensaje, "refrescando");
  EXPECT_FALSE(placa->TomarRechazo());
  // A whole operation says whose fault it was in its value; a failure is taken once.
  const auto pedida = placa->Operar("set", {{"canales", {{"codo", 10}}}});
  ASSERT_FALSE(pedida);
  EXPECT_EQ(pedida.Falla().origen, FallaPanel::Origen::Rechazo);
  EXPECT_EQ(pedida.Falla().rechazo.codigo, "ocupado");
  EXPECT_EQ(Origen(), FallaPanel::Origen::Rechazo);
  EXPECT_FALSE(placa->TomarFalla());

  cliente->colgado = true;
  const auto perdida = placa->EnviarPosicion({});
  ASSERT_FALSE(perdida);
  EXPECT_EQ(perdida.Falla().motivo, Motivo::Perdida);
  EXPECT_EQ(Origen(), FallaPanel::Origen::Conexion);
  const std::size_t enviadas = cliente->peticiones.size();
  cliente->colgado = false;
  EXPECT_EQ(placa->LeerPosicion(0).Falla().motivo, Motivo::Perdida);
  EXPECT_EQ(cliente->peticiones.size(), enviadas);
  EXPECT_FALSE(placa->Conectada());
}

// A position the panel never managed to read comes as null: as failed a read as a silent board's,
// never a number taken from a label's default.
TEST_F(BoardThroughThePanel, APositionThePanelNeverReadIsASilentBoard) {
  panel.antes = [](const Json& p) -> std::optional<std::vector<std::string>> {
    if (p["op"] != "get") return std::nullopt;
    return std::vector<std::string>{
        Json{{"id", p["id"]},
             {"ok", true},
             {"posiciones", {{{"canal", 5}, {"posicion", nullptr}, {"nombre", "codo"}}}}}
            .dump()};
  };
  const auto leida = placa->LeerPosicion(4);
  ASSERT_FALSE(leida);
  EXPECT_EQ(leida.Falla().motivo, Motivo::SinRespuesta);
  EXPECT_EQ(Origen(), FallaPanel::Origen::Placa);
}

// A panel that hangs up while the answer is awaited: lost, not silent, and no wait to the
// deadline.
TEST_F(BoardThroughThePanel, APanelThatHangsUpMidRequestIsLost) {
  panel.antes = [&](const Json&) -> std::optional<std::vector<std::string>> {
    ev.Programar(1ms, [this] { cliente->colgado = true; });
    return std::vector<std::string>{};
  };
  const auto antes = ev.Ahora();
  const auto r = placa->LeerID();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.Falla().motivo, Motivo::Perdida);
  EXPECT_LT(ev.Ahora() - antes, 10ms);
}

// The pace of a playback through the panel is its link's: a report per frame over USB, ten bits
// a byte at its speed over RS-232, and the new speed after a change.
TEST_F(BoardThroughThePanel, TimeOnTheWireIsThePanelLinks) {
  ASSERT_TRUE(placa->LeerEstado());
  EXPECT_EQ(placa->TiempoEnLinea(29), 1ms);
  EXPECT_EQ(placa->Tipo(), ktz::links::TipoEnlace::Usb);
  panel.estado["enlace"] = "RS232";
  panel.estado["placa"] = "COM1 (/dev/ttyS0) a 9600 baudios";
  ASSERT_TRUE(placa->LeerEstado());
  EXPECT_EQ(placa->Tipo(), ktz::links::TipoEnlace::Serie);
  EXPECT_EQ(placa->Nombre(), "COM1 (/dev/ttyS0) a 9600 baudios");
  EXPECT_EQ(placa->TiempoEnLinea(29), 30209us);
  ASSERT_TRUE(placa->EnviarVelocidad(4));
  EXPECT_EQ(placa->TiempoEnLinea(29), 2518us);
  panel.estado["baudios"] = 19200;
  ASSERT_TRUE(placa->LeerEstado());
  EXPECT_EQ(placa->TiempoEnLinea(29), 15105us);
}

}  // namespace

namespace {

// The identification comes under its own name; a panel that put it in the request id's place is
// understood too, since this connection's ids are numbers.
TEST_F(BoardThroughThePanel, TheIdentificationUnderItsName) {
  panel.antes = [](const Json& p) -> std::optional<std::vector<std::string>> {
    const Json r = {{"id", p["id"]}, {"ok", true}, {"identificacion", "KTZ-Servo 28 v1.0"}};
    return std::vector<std::string>{r.dump()};
  };
  EXPECT_EQ(placa->LeerID(), std::string("KTZ-Servo 28 v1.0"));
  // Not for another request: that one waits for its own answer.
  panel.antes = [](const Json&) -> std::optional<std::vector<std::string>> {
    return std::vector<std::string>{R"({"id":"x","ok":true,"posiciones":[]})"};
  };
  EXPECT_EQ(placa->LeerPosicion(0).Falla().motivo, Motivo::SinRespuesta);
}

}  // namespace
