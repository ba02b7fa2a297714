// The channels' settings in the tool: positions outside a channel's limits refused before the
// first byte (or let through with --ignore-limits, said once), channels by name, names in the
// output, bad keys named once, and settings without the section changing nothing.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <tuple>
#include <vector>

#include "banco_falso.h"
#include "casos_ordenes.h"
#include "poses/pose.h"

using ktz::prueba::BancoFalso;
using ktz::prueba::Mensajes;
using ::testing::AllOf;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using Bytes = std::vector<std::uint8_t>;

namespace {

// Channel 5 is "codo", 60..120; channel 28 is limited to 10..250 and unnamed.
constexpr const char* kBrazo =
    "[Canales]\nNombre5=codo\nMinimo5=60\nMaximo5=120\nMinimo28=10\nMaximo28=250\n";

std::string PosesTexto(const Bytes& t) {
  std::string s = "[";
  for (std::size_t i = 1; i < t.size(); ++i) s += (i > 1 ? ", " : "") + std::to_string(t[i]);
  return s + "]";
}

// A "T" with every servo at 100 but channel 5 at `p`.
Bytes TCon(int p) {
  Bytes t = ktz::prueba::T(100, false);
  t[5] = static_cast<std::uint8_t>(p);
  return t;
}

Mensajes Inicios(const Bytes& t) {
  Mensajes m;
  for (std::uint8_t c = 0; c < 28; ++c) m.push_back({'I', c, t[c + 1u]});
  return m;
}

Mensajes Juntos(Mensajes a, const Mensajes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

class Limits : public ::testing::Test {
 public:
  void SetUp() override { Conf(kBrazo); }
  void Conf(const std::string& texto) {
    ktz::prueba::GuardarBytes(banco.dir.Archivo("Conf.ini"), texto);
  }

  // A pose file whose 28 positions are those of `t`.
  std::string Pose(const Bytes& t) {
    const auto ruta = banco.dir.Archivo("pose.json");
    ktz::prueba::GuardarBytes(
        ruta, "{\"formato\": \"ktz-servo28-pose\", \"version\": 1, \"posiciones\": " +
                  PosesTexto(t) + "}\n");
    return ruta;
  }

  BancoFalso banco;
};

// ---- Every verb that moves a servo, with channel 5 asked to go below, to, inside, to and past
// its limits, with and without --ignore-limits ----

struct CasoVerbo {
  const char* nombre;
  // The command line that takes channel 5 to `p`; it may write files and set the board up.
  std::function<std::vector<std::string>(Limits&, int p)> orden;
  // What the board receives when the command goes through.
  std::function<Mensajes(int p)> recibidos;
  // What the board has received when the command is refused: nothing, but for the reads that
  // tell "store" where the servos are.
  Mensajes alRechazar;
  // What the refusal says besides the channel and its limit.
  std::vector<std::string> dice;
};

class LimitsOnEveryVerb : public Limits,
                          public ::testing::WithParamInterface<std::tuple<CasoVerbo, int, bool>> {
 public:
  static std::vector<CasoVerbo> Casos();
};

std::vector<CasoVerbo> LimitsOnEveryVerb::Casos() {
  return {
      // A valid assignment before the bad one is not sent either.
      {"Set",
       [](Limits&, int p) {
         return std::vector<std::string>{"set", "1=7", "5=" + std::to_string(p)};
       },
       [](int p) {
         return Mensajes{{'S', 0, 7}, {'S', 4, static_cast<std::uint8_t>(p)}};
       },
       {},
       {"el canal 5 (codo) pide", "no se envió nada"}},
      {"AllOne",
       [](Limits&, int p) {
         return std::vector<std::string>{"all", std::to_string(p)};
       },
       [](int p) { return Mensajes{ktz::prueba::T(static_cast<std::uint8_t>(p), false)}; },
       {},
       {"el canal 5 (codo) pide", "no se envió nada"}},
      {"AllTwentyEight",
       [](Limits&, int p) {
         std::vector<std::string> a{"all"};
         for (int c = 1; c <= 28; ++c) a.push_back(c == 5 ? std::to_string(p) : "100");
         return a;
       },
       [](int p) { return Mensajes{TCon(p)}; },
       {},
       {"el canal 5 (codo) pide", "no se envió nada"}},
      {"AllPose",
       [](Limits& l, int p) {
         return std::vector<std::string>{"all", "--pose", l.Pose(TCon(p))};
       },
       [](int p) { return Mensajes{TCon(p)}; },
       {},
       {"pose.json: el canal 5 (codo) pide", "no se envió nada"}},
      {"StorePose",
       [](Limits& l, int p) {
         return std::vector<std::string>{"store", "--pose", l.Pose(TCon(p))};
       },
       [](int p) { return Inicios(TCon(p)); },
       {},
       {"pose.json: el canal 5 (codo) pide", "no se envió nada"}},
      // The board holds the servo there: made the start position, it would go there at power-up.
      {"StoreCurrent",
       [](Limits& l, int p) {
         for (int c = 0; c < 28; ++c) l.banco.placa.FijarPosicion(c, 100);
         l.banco.placa.FijarPosicion(4, static_cast<std::uint8_t>(p));
         return std::vector<std::string>{"store"};
       },
       [](int p) { return Juntos(ktz::prueba::Lecturas(), Inicios(TCon(p))); },
       ktz::prueba::Lecturas(),
       {"el canal 5 (codo) está en", "no se guardó ninguna posición de arranque"}},
      {"PoseLoad",
       [](Limits& l, int p) {
         return std::vector<std::string>{"pose", "load", l.Pose(TCon(p))};
       },
       [](int p) { return Mensajes{TCon(p)}; },
       {},
       {"pose.json: el canal 5 (codo) pide", "no se envió nada"}},
      // Checked before the reads of where the servos are: a refused sequence sends nothing.
      {"Play",
       [](Limits& l, int p) {
         const auto ruta = l.banco.dir.Archivo("saludo.json");
         ktz::prueba::GuardarBytes(
             ruta,
             "{\"formato\": \"ktz-servo28-secuencia\", \"version\": 1, \"pasos\": [\n"
             "{\"posiciones\": " +
                 PosesTexto(TCon(100)) +
                 ", \"duracion\": 0},\n"
                 "{\"posiciones\": " +
                 PosesTexto(TCon(p)) + ", \"duracion\": 0, \"nombre\": \"saludo\"}]}\n");
         return std::vector<std::string>{"play", ruta};
       },
       [](int p) {
         return Juntos(ktz::prueba::Lecturas(), Mensajes{TCon(100), TCon(p)});
       },
       {},
       {"saludo.json: el paso 2 (\"saludo\") lleva el canal 5 (codo) a", "no se envió nada"}},
  };
}

TEST_P(LimitsOnEveryVerb, APositionOutsideIsRefusedBeforeAnyByteUnlessTheLimitsAreLifted) {
  const auto& [caso, p, levantados] = GetParam();
  auto args = caso.orden(*this, p);
  if (levantados) args.push_back("--ignore-limits");
  const bool dentro = p >= 60 && p <= 120;
  const int estado = banco.Correr(args);

  if (dentro || levantados) {
    ASSERT_EQ(estado, 0) << banco.errores.str();
    EXPECT_EQ(banco.Recibidos(), caso.recibidos(p));
    // Lifting the limits is said once, whether or not this command needed it.
    if (levantados) {
      EXPECT_THAT(banco.LineasError(), ElementsAre(HasSubstr("--ignore-limits: esta orden no "
                                                             "respeta los límites")));
    } else {
      EXPECT_EQ(banco.errores.str(), "");
    }
    return;
  }
  EXPECT_EQ(estado, 2);
  EXPECT_EQ(banco.Recibidos(), caso.alRechazar);
  // Refused before the port is even opened (opening one resets some boards), unless the command
  // had to ask the board first.
  if (caso.alRechazar.empty()) {
    EXPECT_TRUE(banco.puerto.llamadas.empty()) << "the port was opened";
  }
  EXPECT_EQ(banco.salida.str(), "");
  const auto lineas = banco.LineasError();
  ASSERT_EQ(lineas.size(), 1u) << banco.errores.str();
  EXPECT_THAT(lineas[0], HasSubstr(std::to_string(p) +
                                   (p < 60 ? " y su mínimo es 60" : " y su máximo es 120")));
  EXPECT_THAT(lineas[0], HasSubstr("sección Canales de " + banco.dir.Archivo("Conf.ini")));
  EXPECT_THAT(lineas[0], HasSubstr("--ignore-limits"));
  for (const auto& d : caso.dice) EXPECT_THAT(lineas[0], HasSubstr(d));
}

INSTANTIATE_TEST_SUITE_P(Table, LimitsOnEveryVerb,
                         ::testing::Combine(::testing::ValuesIn(LimitsOnEveryVerb::Casos()),
                                            ::testing::Values(59, 60, 90, 120, 121),
                                            ::testing::Bool()),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).nombre) + "_" +
                                  std::to_string(std::get<1>(info.param)) +
                                  (std::get<2>(info.param) ? "_Lifted" : "");
                         });

TEST_F(Limits, ARefusalGivesScriptsItsFactsInJson) {
  EXPECT_EQ(banco.Correr({"--json", "set", "codo=121"}), 2);
  const auto j = nlohmann::json::parse(banco.salida.str());
  EXPECT_EQ(j.at("ok"), false);
  EXPECT_THAT(j.at("error").get<std::string>(), HasSubstr("el canal 5 (codo) pide 121"));
  EXPECT_EQ(j.at("fuera_de_limites"), nlohmann::json::parse(R"({"canal": 5, "nombre": "codo",
      "posicion": 121, "limite": "maximo", "valor": 120})"));

  // A step of a sequence is named by its place; a channel without a name is null.
  const auto ruta = banco.dir.Archivo("s.json");
  ktz::prueba::GuardarBytes(ruta,
                            "{\"formato\": \"ktz-servo28-secuencia\", \"version\": 1, "
                            "\"pasos\": [{\"posiciones\": " +
                                PosesTexto(ktz::prueba::T(5, false)) + ", \"duracion\": 1}]}");
  EXPECT_EQ(banco.Correr({"--json", "play", ruta}), 2);
  EXPECT_TRUE(banco.Recibidos().empty());
  EXPECT_THAT(banco.LineasError(), ElementsAre(HasSubstr("s.json: el paso 1 lleva el canal 5 "
                                                         "(codo) a 5 y su mínimo es 60")));
  EXPECT_EQ(nlohmann::json::parse(banco.salida.str()).at("fuera_de_limites"),
            nlohmann::json::parse(R"({"canal": 5, "nombre": "codo", "posicion": 5,
                "limite": "minimo", "valor": 60, "paso": 1})"));
  Conf("[Canales]\nMaximo9=20\n");
  EXPECT_EQ(banco.Correr({"--json", "all", "21"}), 2);
  EXPECT_EQ(nlohmann::json::parse(banco.salida.str()).at("fuera_de_limites").at("nombre"), nullptr);
  EXPECT_THAT(banco.LineasError(), ElementsAre(HasSubstr("el canal 9 pide 21 y su máximo es 20")));
}

// A servo the board holds past a limit: "play" starts its motion from the limit, and sends
// nothing outside them on the way.
TEST_F(Limits, PlayFromAServoPastALimitMovesFromTheLimit) {
  const auto ruta = banco.dir.Archivo("s.json");
  ktz::prueba::GuardarBytes(ruta,
                            "{\"formato\": \"ktz-servo28-secuencia\", \"version\": 1, "
                            "\"pasos\": [{\"posiciones\": " +
                                PosesTexto(TCon(70)) + ", \"duracion\": 1}]}");
  for (const bool levantados : {false, true}) {
    SCOPED_TRACE(levantados);
    banco.placa.FijarPosicion(4, 200);
    std::vector<std::string> args{"play", ruta};
    if (levantados) args.push_back("--ignore-limits");
    const auto antes = banco.Recibidos().size();
    ASSERT_EQ(banco.Correr(args), 0) << banco.errores.str();
    const auto recibidos = banco.Recibidos();
    ASSERT_GT(recibidos.size(), antes + 28 + 10);
    const auto& primera = recibidos[antes + 28];
    ASSERT_EQ(primera[0], 'T');
    if (levantados) {
      EXPECT_GT(primera[5], 120) << "the lifted limits still held the start";
    } else {
      for (std::size_t i = antes + 28; i < recibidos.size(); ++i) {
        EXPECT_GE(recibidos[i][5], 60);
        EXPECT_LE(recibidos[i][5], 120);
      }
    }
    EXPECT_EQ(recibidos.back(), TCon(70));
  }
}

// ---- Channels by name ----

// Names out of files (a step's, a channel's) reach the terminal with their control bytes shown,
// never acted on; HTML and long UTF-8 stay as they are.
TEST_F(Limits, TextFromFilesIsShownOnTheTerminalNotActedOn) {
  // As long as a settings value goes (longer ones are cut by the settings reader).
  const std::string largo = [] {
    std::string t;
    for (int i = 0; i < 25; ++i) t += "ñ€😀";
    return t;
  }();
  Conf(std::string(kBrazo) +
       "Nombre7=\x1b]0;titulo\x07\x1b[2K\nNombre8=<h1>x</h1>\nNombre9=" + largo + "\n");
  ASSERT_EQ(banco.Correr({"get", "7", "8", "9"}), 0) << banco.errores.str();
  const std::string salida = banco.salida.str();
  EXPECT_EQ(salida.find('\x1b'), std::string::npos) << salida;
  EXPECT_EQ(salida.find('\x07'), std::string::npos);
  EXPECT_THAT(salida, HasSubstr("\\x1B]0;titulo\\x07\\x1B[2K\n"));
  EXPECT_THAT(salida, HasSubstr(" <h1>x</h1>\n"));
  EXPECT_NE(salida.find(" " + largo + "\n"), std::string::npos) << "the long name, whole";

  const auto ruta = banco.dir.Archivo("saludo.json");
  ktz::prueba::GuardarBytes(ruta,
                            "{\"formato\": \"ktz-servo28-secuencia\", \"version\": 1, \"pasos\": "
                            "[{\"posiciones\": " +
                                PosesTexto(TCon(200)) +
                                ", \"duracion\": 0, \"nombre\": "
                                "\"\\u001b]0;x\\u0007\\u001b[2K\\r\\nfin\"}]}\n");
  EXPECT_EQ(banco.Correr({"play", ruta}), 2);
  const std::string errores = banco.errores.str();
  EXPECT_EQ(errores.find('\x1b'), std::string::npos) << errores;
  EXPECT_EQ(errores.find('\r'), std::string::npos);
  EXPECT_THAT(errores, HasSubstr("\\x1B]0;x\\x07\\x1B[2K\\x0D\\x0Afin"));
  EXPECT_EQ(banco.LineasError().size(), 1u) << errores;
}

struct CasoNombre {
  const char* nombre;
  std::vector<std::string> argumentos;
  Mensajes esperados;             // what the board receives when it goes through
  std::vector<std::string> dice;  // with none: it goes through; else the refusal (exit 2) says it
  bool usb = false;
};

class ChannelsByName : public Limits, public ::testing::WithParamInterface<CasoNombre> {
 protected:
  void SetUp() override {
    Conf(std::string(kBrazo) +
         "Nombre3=Muñeca\nNombre7=5\nNombre9=Base\nNombre10=BASE\nNombre11=codo izq\n"
         "Nombre12=a=b\nNombre28=Pinza\n");
  }
};

TEST_P(ChannelsByName, AreFoundButForCaseAndANumberIsAlwaysTheNumber) {
  const auto& caso = GetParam();
  auto args = caso.argumentos;
  if (caso.usb) {
    banco.EnchufarUsb();
    args.insert(args.begin(), "--usb");
  }
  const int estado = banco.Correr(args);
  if (caso.dice.empty()) {
    ASSERT_EQ(estado, 0) << banco.errores.str();
    EXPECT_EQ(banco.Recibidos(), caso.esperados);
    EXPECT_EQ(banco.errores.str(), "");
    return;
  }
  EXPECT_EQ(estado, 2);
  EXPECT_TRUE(banco.Recibidos().empty());
  EXPECT_TRUE(banco.puerto.llamadas.empty()) << "the port was opened";
  const auto lineas = banco.LineasError();
  ASSERT_EQ(lineas.size(), 1u) << banco.errores.str();
  for (const auto& d : caso.dice) EXPECT_THAT(lineas[0], HasSubstr(d));
}

INSTANTIATE_TEST_SUITE_P(
    Table, ChannelsByName,
    ::testing::Values(
        CasoNombre{"Set", {"set", "codo=90"}, {{'S', 4, 90}}, {}},
        CasoNombre{"SetUpperCase", {"set", "CODO=90"}, {{'S', 4, 90}}, {}},
        CasoNombre{"AccentedUpperCase", {"set", "MUÑECA=100"}, {{'S', 2, 100}}, {}},
        CasoNombre{"NamesWithSpacesAndMixedWithNumbers",
                   {"set", "muñeca=100", "Codo Izq=7", "28=200"},
                   {{'S', 2, 100}, {'S', 10, 7}, {'S', 27, 200}},
                   {}},
        // A position never holds "=", a name written by hand might.
        CasoNombre{"NameWithAnEqualsSign", {"set", "A=B=9"}, {{'S', 11, 9}}, {}},
        CasoNombre{"GetByNames", {"get", "pinza", "muñeca"}, {{'P', 27}, {'P', 2}}, {}},
        // Channel 7 is called "5": "5" is still channel 5, as in every script written before.
        CasoNombre{"NumberOverName", {"get", "5", "05"}, {{'P', 4}, {'P', 4}}, {}},
        CasoNombre{"PwmReadByName", {"pwm", "Codo"}, {{'Q', 4}, {'R', 4}}, {}, true},
        CasoNombre{
            "PwmSetByName", {"pwm", "codo", "40", "50"}, {{'O', 4, 40}, {'N', 4, 50}}, {}, true},
        CasoNombre{"LimitsHoldByName", {"set", "CODO=121"}, {}, {"el canal 5 (codo) pide 121"}},
        CasoNombre{"Unknown",
                   {"get", "cod"},
                   {},
                   {"ningún canal se llama \"cod\"",
                    "Muñeca, codo, 5, Base, BASE, codo izq, a=b "
                    "y Pinza"}},
        CasoNombre{"UnknownAfterAGoodAssignment",
                   {"set", "1=5", "pinzas=3"},
                   {},
                   {"ningún canal se llama \"pinzas\""}},
        CasoNombre{
            "AccentsAreNotCase", {"get", "muneca"}, {}, {"ningún canal se llama \"muneca\""}},
        CasoNombre{
            "Ambiguous", {"get", "base"}, {}, {"\"base\" es de los canales 9 y 10", "número"}},
        CasoNombre{"AmbiguousInPwm", {"pwm", "Base"}, {}, {"de los canales 9 y 10"}, true},
        CasoNombre{"NegativeNumber", {"get", "-1"}, {}, {"canal \"-1\" no válido"}},
        CasoNombre{"NumberPastTheChannels", {"set", "29=3"}, {}, {"canal \"29\" no válido"}},
        CasoNombre{"EmptyChannel", {"set", "=3"}, {}, {"canal \"\" no válido"}},
        // One channel set twice in any spelling: nothing is sent.
        CasoNombre{"SetTwiceAsNumberAndWithZero",
                   {"set", "5=100", "05=101"},
                   {},
                   {"el canal 5 aparece dos veces", "no se envió nada"}},
        CasoNombre{"SetTwiceAsNumberAndName",
                   {"set", "1=9", "5=100", "CODO=101"},
                   {},
                   {"el canal 5 aparece dos veces"}},
        CasoNombre{"SetTwiceByNameInTwoCases",
                   {"set", "pinza=90", "PINZA=100"},
                   {},
                   {"el canal 28 aparece dos veces"}}),
    [](const auto& info) { return std::string(info.param.nombre); });

TEST_F(Limits, WithoutNamesInTheSettingsANameIsRefusedSayingSo) {
  Conf("[Settings]\nModo=0\n");
  EXPECT_EQ(banco.Correr({"get", "codo"}), 2);
  EXPECT_THAT(banco.LineasError(),
              ElementsAre(AllOf(HasSubstr("ningún canal se llama \"codo\""),
                                HasSubstr("no nombra ninguno"), HasSubstr("de 1 a 28"))));
  EXPECT_TRUE(banco.Recibidos().empty());
}

// ---- Names in the output ----

TEST_F(Limits, GetAndPwmPrintTheNameAfterTheValuesAndJsonCarriesItForEveryChannel) {
  banco.EnchufarUsb();
  banco.placa.FijarPosicion(4, 90);
  ASSERT_EQ(banco.Correr({"get", "5", "6"}), 0) << banco.errores.str();
  EXPECT_EQ(banco.salida.str(), "5 90 codo\n6 128\n");
  ASSERT_EQ(banco.Correr({"--json", "get", "codo", "6"}), 0);
  EXPECT_EQ(banco.salida.str(),
            "{\"demo\":false,\"enlace\":\"COM1 a 9600 baudios\",\"posiciones\":["
            "{\"canal\":5,\"posicion\":90,\"nombre\":\"codo\"},"
            "{\"canal\":6,\"posicion\":128,\"nombre\":null}]}\n");

  ASSERT_EQ(banco.Correr({"--usb", "pwm", "codo"}), 0) << banco.errores.str();
  EXPECT_EQ(banco.salida.str(), "5 14 24 codo\n");
  ASSERT_EQ(banco.Correr({"--usb", "--json", "pwm", "4"}), 0);
  EXPECT_EQ(nlohmann::json::parse(banco.salida.str()).at("pwm"),
            nlohmann::json::parse(R"([{"canal": 4, "inicio": 13, "ancho": 23, "nombre": null}])"));
}

TEST_F(Limits, PoseSaveWritesTheSettingsNamesAndKeepsTheFilesForUnnamedChannels) {
  const auto ruta = banco.dir.Archivo("brazo.json");
  ktz::prueba::GuardarBytes(ruta,
                            "{\"formato\": \"ktz-servo28-pose\", \"version\": 1, \"posiciones\": " +
                                PosesTexto(ktz::prueba::T(100, false)) +
                                ", \"nombres\": {\"1\": \"base\", \"5\": \"rodilla\"}}\n");
  ASSERT_EQ(banco.Correr({"pose", "save", ruta}), 0) << banco.errores.str();
  const auto guardada = ktz::poses::LeerPose(ruta);
  ASSERT_TRUE(guardada) << guardada.Falla().Texto();
  EXPECT_EQ(guardada->nombres, (std::map<int, std::string>{{1, "base"}, {5, "codo"}}));
}

// ---- Keys that cannot be used ----

TEST_F(Limits, BadKeysAreNamedOnceAndTheirChannelsKeepTheFullRange) {
  Conf("[Canales]\nNombre5=codo\nMinimo5=abc\nMaximo5=120\nMaximo6=300\nMinimo7=90\nMaximo7=80\n");
  ASSERT_EQ(banco.Correr({"set", "codo=1", "6=255", "7=1"}), 0) << banco.errores.str();
  EXPECT_EQ(banco.Recibidos(), (Mensajes{{'S', 4, 1}, {'S', 5, 255}, {'S', 6, 1}}));
  EXPECT_THAT(banco.LineasError(),
              ElementsAre(AllOf(HasSubstr(banco.dir.Archivo("Conf.ini") + ", sección Canales"),
                                HasSubstr("se ignoran Minimo5, Maximo6, Minimo7 y Maximo7"),
                                HasSubstr("esos canales admiten de 1 a 255"))));
  // With --json too, and the output stays one JSON object.
  ASSERT_EQ(banco.Correr({"--json", "get", "codo"}), 0);
  EXPECT_EQ(nlohmann::json::parse(banco.salida.str()).at("posiciones").at(0).at("nombre"), "codo");
  EXPECT_THAT(banco.LineasError(), ElementsAre(HasSubstr("se ignoran Minimo5")));
  Conf("[Canales]\nMinimo7=90\nMaximo7=80\n");
  ASSERT_EQ(banco.Correr({"get", "7"}), 0);
  EXPECT_THAT(banco.LineasError(), ElementsAre(HasSubstr("Minimo7 y Maximo7 (los límites van de 1 "
                                                         "a 255, el mínimo no mayor que el "
                                                         "máximo); ese canal admite de 1 a 255")));
  // A bad motion limit gives its own range, and says the channel moves without it.
  Conf("[Canales]\nVelocidad7=0\nAceleracion8=x\n");
  ASSERT_EQ(banco.Correr({"get", "7"}), 0);
  EXPECT_THAT(banco.LineasError(),
              ElementsAre(HasSubstr("se ignoran Velocidad7 y Aceleracion8 (la velocidad va de 1 "
                                    "a 2550 y la aceleración de 1 a 65535); esos canales se "
                                    "mueven sin ese límite")));
  Conf("[Canales]\nMaximo7=0\nVelocidad7=0\n");
  ASSERT_EQ(banco.Correr({"get", "7"}), 0);
  EXPECT_THAT(banco.LineasError(),
              ElementsAre(HasSubstr("se ignoran Maximo7 y Velocidad7 (los límites van de 1 a 255, "
                                    "el mínimo no mayor que el máximo; la velocidad va de 1 a "
                                    "2550 y la aceleración de 1 a 65535); ese canal admite de 1 "
                                    "a 255; ese canal se mueve sin ese límite")));
  // Commands that have nothing to do with the channels do not bring it up.
  ASSERT_EQ(banco.Correr({"speed", "9600"}), 0);
  EXPECT_EQ(banco.errores.str(), "");
}

// ---- Settings without the section, and whose settings ----

// Settings written before the section existed: every command sends and prints what it did before
// (the positions 1 and 255 included), and says nothing more.
TEST_F(Limits, SettingsWithoutTheSectionChangeNothingOnAnyCommand) {
  ktz::poses::Pose pose;
  for (int c = 0; c < 28; ++c) pose.posiciones[static_cast<std::size_t>(c)] = 1 + c;
  for (const auto& caso : ktz::prueba::CasosOrdenes()) {
    if (caso.soloUsb) continue;
    SCOPED_TRACE(caso.nombre);
    BancoFalso otro;
    const auto ini = otro.dir.Archivo("otra.ini");
    ktz::prueba::GuardarBytes(ini, "[Settings]\nModo=0\nPuerto=1\nBaudios=9600\n");
    const auto rutaPose = otro.dir.Archivo("pose.json");
    ASSERT_TRUE(ktz::poses::GuardarPose(rutaPose, pose));
    std::vector<std::string> args{"--config", ini};
    for (const auto& a : caso.argumentos) args.push_back(a == "POSE" ? rutaPose : a);
    ASSERT_EQ(otro.Correr(args), 0) << otro.errores.str();
    EXPECT_EQ(otro.Recibidos(), caso.esperados);
    EXPECT_EQ(otro.errores.str(), "");
  }
  // The --config file is the one whose section holds: the panel's own limits do not.
  const auto otra = banco.dir.Archivo("otra.ini");
  ktz::prueba::GuardarBytes(otra, "[Settings]\nModo=0\n");
  EXPECT_EQ(banco.Correr({"--config", otra, "set", "5=200"}), 0);
  EXPECT_EQ(banco.Correr({"set", "5=200"}), 2);
  EXPECT_EQ(banco.Recibidos(), (Mensajes{{'S', 4, 200}}));
}

}  // namespace
