// The tool through the panel's own local API (the main window's behaviour on the recorded view,
// serving the in-memory endpoint) against the tool run directly on the same board and settings:
// every verb prints the same, with --json too, and ends with the same status.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "api/protocolo.h"
#include "banco_panel.h"
#include "casos_ordenes.h"
#include "cli/programa.h"
#include "dobles/cliente_local_memoria.h"
#include "dobles/servidor_local_falso.h"
#include "panel/api_local.h"
#include "poses/pose.h"

using ktz::prueba::CasoOrden;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using Bytes = std::vector<std::uint8_t>;

namespace {

constexpr const char* kConf =
    "[Settings]\nModo=1\n[Canales]\nNombre5=codo\nMinimo5=50\nMaximo5=210\nNombre7=pinza\n";

// A board and its settings, and the tool's host wired to them; with a panel serving its API on
// them, or none.
struct Banco : ktz::pruebas::BancoPanel {
  explicit Banco(bool conPanel, const char* conf = kConf) {
    EscribirConf(conf);
    FijarPosiciones(ktz::pruebas::PosicionesDistintas(100));
    if (!conPanel) return;
    Cargar();
    api = std::make_unique<ktz::panel::ApiLocal>(Panel(), servidor);
    recursos.direccionPanel = "memoria:panel";
    recursos.conectarPanel =
        [this]() -> ktz::anfitrion::Resultado<std::unique_ptr<ktz::anfitrion::ClienteLocal>,
                                              ktz::anfitrion::FallaCanal> {
      return std::unique_ptr<ktz::anfitrion::ClienteLocal>(
          std::make_unique<ktz::dobles::ClienteLocalMemoria>(servidor, eventos));
    };
  }

  int Correr(std::vector<std::string> args) {
    salida.str("");
    errores.str("");
    for (auto& a : args) {
      if (a == "POSE") a = carpeta.Archivo("pose.json");
      if (a == "SECUENCIA") a = carpeta.Archivo("secuencia.json");
    }
    return ktz::cli::EjecutarLinea(args, recursos);
  }

  // The messages that move servos or set the board (reads left out: the panel's "get" answers
  // what its sliders show, without asking the board).
  std::vector<Bytes> Ordenes(std::size_t desde) const {
    std::vector<Bytes> r;
    for (auto& m : Recibidos(ktz::sim::Enlace::Usb, desde)) {
      if (m[0] != 'P' && m[0] != 'Q' && m[0] != 'R' && m[0] != 'Z') r.push_back(m);
    }
    return r;
  }

  // The settings' folder, which sentences name, is each bench's own.
  std::string Sin(std::string texto) const {
    const std::string ruta = carpeta.Ruta().string();
    // As it stands, and as JSON writes it (Windows' backslashes doubled).
    const std::string enJson = ktz::api::Json(ruta).dump();
    for (const std::string& r : {ruta, enJson.substr(1, enJson.size() - 2)}) {
      for (std::size_t i; (i = texto.find(r)) != std::string::npos;) {
        texto.replace(i, r.size(), "CARPETA");
      }
    }
    return texto;
  }
  // The panel holds its own limits and says so: where the tool, on its own, names its settings.
  static std::string ComoDelPanel(std::string texto) {
    // The file's name as each system and JSON write it.
    const std::string desde = " (sección Canales de CARPETA";
    const std::string hasta = "); no se envió nada; --ignore-limits los levanta para una orden";
    for (std::size_t i; (i = texto.find(desde)) != std::string::npos;) {
      const std::size_t fin = texto.find(hasta, i);
      if (fin == std::string::npos) break;
      texto.replace(i, fin + hasta.size() - i, " en el panel abierto; no se envió nada");
    }
    return texto;
  }
  std::vector<std::string> LineasError() const {
    std::vector<std::string> lineas;
    std::istringstream e(Sin(errores.str()));
    for (std::string l; std::getline(e, l);) lineas.push_back(l);
    return lineas;
  }

  ktz::dobles::ServidorLocalFalso servidor{eventos};
  std::unique_ptr<ktz::panel::ApiLocal> api;
  std::ostringstream salida;
  std::ostringstream errores;
  ktz::cli::Recursos recursos{eventos,
                              serie,
                              [](const std::map<int, std::string>&) {},
                              hid,
                              [] { return std::vector<ktz::cli::PuertoDelSistema>{}; },
                              [] { return 0; },
                              carpeta.Ruta().string(),
                              salida,
                              errores,
                              false};
};

void GuardarPoseDePrueba(const std::string& ruta) {
  ktz::poses::Pose pose;
  for (int c = 0; c < 28; ++c) pose.posiciones[static_cast<std::size_t>(c)] = 60 + c;
  ASSERT_TRUE(ktz::poses::GuardarPose(ruta, pose));
  ktz::poses::Secuencia secuencia;
  for (int i = 0; i < 3; ++i) {
    ktz::poses::PasoSecuencia paso;
    paso.pose.posiciones.fill(static_cast<std::uint8_t>(60 + 50 * i));
    paso.duracion = std::chrono::milliseconds(100 * i);
    secuencia.pasos.push_back(paso);
  }
  const auto carpeta = std::filesystem::path(ruta).parent_path();
  ASSERT_TRUE(ktz::poses::GuardarSecuencia((carpeta / "secuencia.json").string(), secuencia));
}

std::vector<CasoOrden> Casos() {
  auto casos = ktz::prueba::CasosOrdenes();
  // The pose holds 60 + channel, within channel 5's limits; "all 77" too.
  casos.push_back({"GetByName", {"get", "codo", "pinza"}, {}});
  casos.push_back({"SetByName", {"set", "codo=200", "pinza=3"}, {}});
  casos.push_back({"SetPastTheLimit", {"set", "codo=220"}, {}});
  casos.push_back({"PwmAll", {"pwm"}, {}});
  casos.push_back({"Play", {"play", "SECUENCIA", "--loop", "2"}, {}});
  return casos;
}

class EveryVerbThroughTheRealPanel : public ::testing::TestWithParam<std::tuple<CasoOrden, bool>> {
};

TEST_P(EveryVerbThroughTheRealPanel, GivesWhatItGivesDirectly) {
  const auto& [caso, json] = GetParam();
  Banco directo(false);
  Banco conPanel(true);
  auto args = caso.argumentos;
  if (json) args.insert(args.begin(), "--json");
  const std::size_t desde = conPanel.CantidadRecibidos();
  for (Banco* b : {&directo, &conPanel}) GuardarPoseDePrueba(b->carpeta.Archivo("pose.json"));

  const int estadoDirecto = directo.Correr(args);
  const int estadoPanel = conPanel.Correr(args);
  EXPECT_EQ(estadoPanel, estadoDirecto) << conPanel.errores.str() << directo.errores.str();
  EXPECT_EQ(conPanel.Sin(conPanel.salida.str()),
            Banco::ComoDelPanel(directo.Sin(directo.salida.str())));
  EXPECT_EQ(conPanel.Ordenes(desde), directo.Ordenes(0));
  // The same sentences, and the notice once the board was reached through the panel (a command
  // refused before that, as one past a limit, never reaches it).
  auto lineas = conPanel.LineasError();
  const std::string aviso = "ktz-servo28-cli: a través del panel abierto (USB)";
  if (estadoPanel == 0) {
    ASSERT_FALSE(lineas.empty());
    EXPECT_EQ(lineas[0], aviso);
  }
  std::erase(lineas, aviso);
  auto lineasDirecto = directo.LineasError();
  for (auto& l : lineasDirecto) l = Banco::ComoDelPanel(l);
  EXPECT_EQ(lineas, lineasDirecto);
}

INSTANTIATE_TEST_SUITE_P(Table, EveryVerbThroughTheRealPanel,
                         ::testing::Combine(::testing::ValuesIn(Casos()), ::testing::Bool()),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).nombre) +
                                  (std::get<1>(info.param) ? "Json" : "Text");
                         });

// The sliders follow what the tool sends through the panel.
TEST(ThroughTheRealPanel, TheSlidersFollow) {
  Banco b(true);
  ASSERT_EQ(b.Correr({"set", "5=200", "pinza=3"}), 0) << b.errores.str();
  EXPECT_EQ(b.Panel().Valor(4), 200);
  EXPECT_EQ(b.Panel().Valor(6), 3);
  ASSERT_EQ(b.Correr({"all", "90"}), 0) << b.errores.str();
  EXPECT_EQ(b.ValoresDeslizadores(), std::vector<int>(28, 90));
  ASSERT_EQ(b.Correr({"get", "5"}), 0);
  EXPECT_EQ(b.salida.str(), "5 90 codo\n");
}

// The panel names channel 5 "codo" and holds it to 100..150, over RS-232; the tool is handed
// settings of its own that call channel 6 "codo" and hold it under 100. Through the panel only the
// panel's names and limits count, and what it refuses puts nothing on the line.
class ThePanelsChannels : public ::testing::Test {
 protected:
  static constexpr const char* kConfPanel =
      "[Settings]\nModo=0\n[Canales]\nNombre5=codo\nMinimo5=100\nMaximo5=150\n";

  void SetUp() override {
    const auto carpeta = b.carpeta.Ruta() / "herramienta";
    std::filesystem::create_directories(carpeta);
    conf = (carpeta / "Conf.ini").string();
    std::ofstream(conf) << "[Settings]\nModo=0\n[Canales]\nNombre6=codo\nMaximo6=100\n";
    // Channel 5 at 200, past the panel's maximum; every position within the tool's settings.
    ktz::poses::Pose pose;
    pose.posiciones.fill(90);
    pose.posiciones[4] = 200;
    ASSERT_TRUE(ktz::poses::GuardarPose(b.carpeta.Archivo("fuera.json"), pose));
    // The first step within every limit: a check made as it plays would send it.
    ktz::poses::Secuencia secuencia;
    secuencia.pasos.resize(2);
    secuencia.pasos[0].pose.posiciones.fill(90);
    secuencia.pasos[0].pose.posiciones[4] = 120;
    secuencia.pasos[0].duracion = std::chrono::milliseconds(200);
    secuencia.pasos[1].pose = pose;
    secuencia.pasos[1].duracion = std::chrono::milliseconds(200);
    ASSERT_TRUE(ktz::poses::GuardarSecuencia(b.carpeta.Archivo("secuencia.json"), secuencia));
  }

  // The tool with its own settings file; what the board received meanwhile.
  int Correr(std::vector<std::string> args) {
    args.insert(args.begin(), {"--config", conf});
    desde = b.CantidadRecibidos();
    return b.Correr(args);
  }
  std::vector<Bytes> Enviados() const { return b.Recibidos(ktz::sim::Enlace::Serie, desde); }

  Banco b{true, kConfPanel};
  std::string conf;
  std::size_t desde = 0;
};

TEST_F(ThePanelsChannels, ANameMovesAndReadsThePanelsChannel) {
  ASSERT_EQ(Correr({"set", "CODO=140"}), 0) << b.errores.str();
  EXPECT_EQ(Enviados(), (std::vector<Bytes>{{'S', 4, 140}}));
  EXPECT_EQ(b.Panel().Valor(4), 140);

  ASSERT_EQ(Correr({"get", "codo", "6"}), 0) << b.errores.str();
  EXPECT_EQ(b.salida.str(), "5 140 codo\n6 105\n");
  ASSERT_EQ(Correr({"--json", "get", "codo"}), 0) << b.errores.str();
  EXPECT_EQ(ktz::api::Json::parse(b.salida.str())["posiciones"],
            ktz::api::Json::parse(R"([{"canal": 5, "posicion": 140, "nombre": "codo"}])"));
}

TEST_F(ThePanelsChannels, WhatThePanelRefusesSendsNothing) {
  const ktz::api::Json codo200 = {
      {"canal", 5}, {"nombre", "codo"}, {"posicion", 200}, {"limite", "maximo"}, {"valor", 150}};
  ktz::api::Json enElPaso2 = codo200;
  enElPaso2["paso"] = 2;
  const struct {
    const char* nombre;
    std::vector<std::string> args;
    ktz::api::Json fuera;  // null: no limit broken
    const char* frase;
  } casos[] = {
      {"SetPastTheLimit",
       {"set", "codo=200"},
       codo200,
       "el canal 5 (codo) pide 200 y su máximo es 150 en el panel abierto; no se envió nada"},
      {"IgnoreLimits",
       {"--ignore-limits", "set", "6=101", "5=200"},
       codo200,
       "el panel no levanta sus límites: ciérrelo y use --direct"},
      {"StorePose",
       {"store", "--pose", b.carpeta.Archivo("fuera.json")},
       codo200,
       "fuera.json: el canal 5 (codo) pide 200 y su máximo es 150 en el panel abierto"},
      {"PoseLoad",
       {"pose", "load", b.carpeta.Archivo("fuera.json")},
       codo200,
       "fuera.json: el canal 5 (codo) pide 200"},
      {"Play",
       {"play", b.carpeta.Archivo("secuencia.json")},
       enElPaso2,
       "secuencia.json: el paso 2 lleva el canal 5 (codo) a 200 y su máximo es 150 en el panel "
       "abierto; no se envió nada"},
      {"UnknownName",
       {"set", "hombro=120"},
       nullptr,
       "en el panel abierto, ningún canal se llama «hombro»; no se envió nada"},
  };
  for (const auto& caso : casos) {
    EXPECT_EQ(Correr(caso.args), 2) << caso.nombre << b.errores.str();
    EXPECT_THAT(b.errores.str(), HasSubstr(caso.frase)) << caso.nombre;
    EXPECT_EQ(Enviados(), std::vector<Bytes>{}) << caso.nombre;

    auto conJson = caso.args;
    conJson.insert(conJson.begin(), "--json");
    EXPECT_EQ(Correr(conJson), 2) << caso.nombre;
    const auto j = ktz::api::Json::parse(b.salida.str());
    EXPECT_EQ(j["ok"], false) << caso.nombre;
    EXPECT_EQ(j.value("fuera_de_limites", ktz::api::Json()), caso.fuera) << caso.nombre;
    EXPECT_EQ(Enviados(), std::vector<Bytes>{}) << caso.nombre;
  }
  EXPECT_EQ(b.Panel().Valor(4), 104);
}

}  // namespace

// record and record-stop: the open panel's take, through the tool; without a panel there is none.
TEST(HerramientaPorPanel, RecordAndRecordStopGiveTheTakeAsASequenceThatPlays) {
  Banco b(true);
  EXPECT_EQ(b.Correr({"record-stop"}), 1);
  EXPECT_THAT(b.errores.str(), HasSubstr("No se está grabando ninguna toma"));
  ASSERT_EQ(b.Correr({"record"}), 0) << b.errores.str();
  EXPECT_THAT(b.salida.str(), HasSubstr("grabando"));
  EXPECT_EQ(b.Correr({"record"}), 1);
  EXPECT_THAT(b.errores.str(), HasSubstr("Ya se está grabando una toma"));
  // The codo from 100 to 200 by the tool's own sets, a frame apart; then a short hold.
  for (int k = 1; k <= 25; ++k) {
    b.eventos.Avanzar(std::chrono::milliseconds(20));
    ASSERT_EQ(b.Correr({"set", "5=" + std::to_string(104 + 4 * k)}), 0) << b.errores.str();
  }
  b.eventos.Avanzar(std::chrono::milliseconds(200));
  const std::string archivo = b.carpeta.Archivo("toma.json");
  ASSERT_EQ(b.Correr({"--json", "record-stop", archivo}), 0) << b.errores.str();
  const auto r = ktz::api::Json::parse(b.salida.str());
  EXPECT_EQ(r["ok"], true);
  const auto pasos = r["pasos"].get<int>();
  EXPECT_GE(pasos, 2);
  EXPECT_LE(pasos, 5);
  const auto leida = ktz::poses::LeerSecuencia(archivo);
  ASSERT_TRUE(leida);
  EXPECT_EQ(leida->pasos.size(), static_cast<std::size_t>(pasos));
  EXPECT_EQ(leida->pasos.back().pose.posiciones[4], 204);
  EXPECT_EQ(leida->pasos.front().nombre, "Toma 1 · 1");
  // Played back by the tool through the panel, from 100: the codo ends where the take did.
  ASSERT_EQ(b.Correr({"set", "5=100"}), 0);
  const std::size_t desde = b.CantidadRecibidos();
  ASSERT_EQ(b.Correr({"play", archivo}), 0) << b.errores.str();
  const auto ordenes = b.Ordenes(desde);
  ASSERT_FALSE(ordenes.empty());
  EXPECT_EQ(ordenes.back()[5], 204);
  EXPECT_EQ(ordenes.size(), 25u + 10u);

  // Straight to the board, no panel: nothing to record in.
  Banco solo(false);
  EXPECT_EQ(solo.Correr({"record"}), 2);
  EXPECT_THAT(solo.errores.str(), HasSubstr("no hay ninguno"));
}
