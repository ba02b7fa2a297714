// The local API's wire protocol: reading a request, cutting bytes into lines, writing answers,
// events and board failures.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "api/protocolo.h"

namespace api = ktz::api;
using api::Json;
using ktz::links::FallaEnlace;
using ktz::links::Motivo;

// Each line must be read: its id (null when missing or null), its op, and in campos the whole
// object as written, id and op included. The last case shows that blanks around the object are
// accepted.
TEST(LeerPeticion, TakesItsIdAndOpAndKeepsTheWholeObject) {
  struct Caso {
    const char* linea;
    Json id;
    const char* op;
  };
  const std::vector<Caso> casos = {
      {R"({"id": 1, "op": "get", "canales": [5]})", 1, "get"},
      {R"({"id": "abc", "op": "state"})", "abc", "state"},
      {R"({"op": "stop"})", nullptr, "stop"},
      {R"({"id": null, "op": "stop"})", nullptr, "stop"},
      {R"(  {"op": "x", "id": -2.5}  )", -2.5, "x"},
  };
  for (const auto& c : casos) {
    const auto r = api::LeerPeticion(c.linea);
    ASSERT_TRUE(r) << c.linea;
    EXPECT_EQ(r->id, c.id) << c.linea;
    EXPECT_EQ(r->op, c.op) << c.linea;
    EXPECT_EQ(r->campos, Json::parse(c.linea)) << c.linea;
  }
}

// Each line must be refused with a failure whose error has the expected code and a non-empty
// message. The failure's id is null when no object could be read, and the id when the object has
// one but no usable op.
TEST(LeerPeticion, RefusesWhatIsNoRequestWithTheRightCode) {
  struct Caso {
    std::string linea;
    const char* codigo;
    Json id;
  };
  // "json" covers empty text, non-objects, a cut-off object, two objects on one line and 40 nested
  // lists. "peticion" covers an id that is an array or a boolean, a missing op and an op that is
  // not a string. "linea_larga" covers one byte over kLineaMaxima, even when every byte is a
  // blank.
  const std::vector<Caso> casos = {
      {"", "json", nullptr},
      {"hola", "json", nullptr},
      {"[1]", "json", nullptr},
      {"42", "json", nullptr},
      {R"({"op": "get")", "json", nullptr},
      {R"({"op": "get"} {"op": "get"})", "json", nullptr},
      {std::string(R"({"op": "a", "x": )") + std::string(40, '[') + std::string(40, ']') + "}",
       "json", nullptr},
      {R"({"id": [1], "op": "get"})", "peticion", nullptr},
      {R"({"id": true, "op": "get"})", "peticion", nullptr},
      {R"({"id": 3})", "peticion", 3},
      {R"({"id": "z", "op": ["get"]})", "peticion", "z"},
      {std::string(api::kLineaMaxima + 1, ' '), "linea_larga", nullptr},
  };
  for (const auto& c : casos) {
    const auto r = api::LeerPeticion(c.linea);
    // Only the first 60 characters of a line are printed, so the very long cases don't flood the
    // output.
    ASSERT_FALSE(r) << c.linea.substr(0, 60);
    EXPECT_EQ(r.Falla().error["codigo"], c.codigo) << c.linea.substr(0, 60);
    EXPECT_EQ(r.Falla().id, c.id) << c.linea.substr(0, 60);
    EXPECT_FALSE(r.Falla().error["mensaje"].get<std::string>().empty());
  }
  // Nesting as deep as a request may use is still read.
  const std::string hondo =
      R"({"op": "a", "x": )" + std::string(30, '[') + std::string(30, ']') + "}";
  // Together with the refused case of 40 lists, this places the depth limit somewhere between 30
  // and 40 nested lists.
  EXPECT_TRUE(api::LeerPeticion(hondo));
}

// An id comes back byte for byte in the answer and in an error, whatever a double would make of
// it; a key given twice in one object is refused with its name, and the id when it is not the key.
TEST(LeerPeticion, IdsGoBackAsTheyCameAndRepeatedKeysAreRefused) {
  // Each pair is an id as written and as it must come back in id.texto. The cases are integers
  // past 64 bits, a negative zero, a trailing zero, and strings whose escapes (control characters
  // among them) stay unexpanded.
  const std::vector<std::pair<std::string, std::string>> ids = {
      {"12345678901234567890123", "12345678901234567890123"},
      {"18446744073709551616", "18446744073709551616"},
      {"-0", "-0"},
      {"1.50", "1.50"},
      {R"("\u0041\/b")", R"("\u0041\/b")"},
      {R"("<b>\u001b]0;x\u0007")", R"("<b>\u001b]0;x\u0007")"},
      {"7", "7"},
  };
  for (const auto& [escrito, devuelto] : ids) {
    for (const std::string& linea :
         {R"({"id": )" + escrito + R"(, "op": "state"})",
          "\xEF\xBB\xBF {\"op\" : \"x\",\"a\":{\"id\":1},\"b\":[\"]\\\"\"],\"\\u0069d\"\t:" +
              escrito + "}"}) {
      SCOPED_TRACE(linea);
      const auto r = api::LeerPeticion(linea);
      ASSERT_TRUE(r);
      EXPECT_EQ(r->id.texto, devuelto);
      // The answer starts with the id as it came, then ok, then the fields, and ends in a newline;
      // the whole line must still be valid JSON.
      const std::string bien = api::Respuesta(r->id, {{"hecho", true}});
      EXPECT_EQ(bien, "{\"id\":" + devuelto + ",\"ok\":true,\"hecho\":true}\n");
      const std::string mal = api::Error(r->id, api::codigo::kCanal, "no");
      // rfind at position 0 checks only that the error line starts with the id and ok, since the
      // error body follows.
      EXPECT_EQ(mal.rfind("{\"id\":" + devuelto + ",\"ok\":false,", 0), 0u) << mal;
      EXPECT_TRUE(Json::accept(bien));
    }
  }
  // A repeated key is refused with its name in "clave" and, quoted, in the message. The id comes
  // back as raw text even when it follows the repetition (second case). When id itself is the
  // repeated key, the id is "null". Repetitions inside objects within arrays are found too.
  const struct {
    const char* linea;
    const char* clave;
    const char* id;
  } repetidas[] = {
      {R"({"id": 5, "op": "set", "canales": {"6": 100, "6": 200}})", "6", "5"},
      {R"({"op": "set", "op": "stop", "id": "a"})", "op", R"("a")"},
      {R"({"id": 1, "id": 2, "op": "state"})", "id", "null"},
      {R"({"id": 9, "op": "x", "a": [{"k": 1, "k": 1}]})", "k", "9"},
      {R"({"id": 9, "op": "x", "op": "y"})", "op", "9"},
  };
  for (const auto& c : repetidas) {
    SCOPED_TRACE(c.linea);
    const auto r = api::LeerPeticion(c.linea);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.Falla().error["codigo"], "peticion");
    EXPECT_EQ(r.Falla().error["clave"], c.clave);
    EXPECT_NE(
        r.Falla().error["mensaje"].get<std::string>().find(std::string("\"") + c.clave + "\""),
        std::string::npos);
    EXPECT_EQ(r.Falla().id.texto, c.id);
  }
  // The same key in two objects is no repetition.
  EXPECT_TRUE(api::LeerPeticion(R"({"op": "x", "a": {"k": 1}, "b": {"k": 2}, "k": 3})"));
}

// Agregar hands each complete line to the vector and holds a piece with no newline until one
// arrives. "\r\n" ends a line without its "\r", and two newlines in a row give an empty line, so
// "ef" waits here for the next piece.
TEST(Renglones, CutsLinesAcrossPiecesAndStopsAtTheLimit) {
  api::Renglones r;
  std::vector<std::string> lineas;
  EXPECT_TRUE(r.Agregar("ab", lineas));
  EXPECT_TRUE(lineas.empty());
  EXPECT_TRUE(r.Agregar("c\r\nd\n\nef", lineas));
  EXPECT_EQ(lineas, (std::vector<std::string>{"abc", "d", ""}));
  EXPECT_TRUE(r.Agregar("\n", lineas));
  EXPECT_EQ(lineas.back(), "ef");

  // A line of exactly the limit passes, in pieces; one byte more does not.
  api::Renglones justa;
  lineas.clear();
  const std::string mitad(api::kLineaMaxima / 2, 'x');
  EXPECT_TRUE(justa.Agregar(mitad, lineas));
  EXPECT_TRUE(justa.Agregar(mitad + "\n", lineas));
  ASSERT_EQ(lineas.size(), 1u);
  EXPECT_EQ(lineas[0].size(), api::kLineaMaxima);

  api::Renglones larga;
  lineas.clear();
  // The first line is handed out before the limit trips. The held half plus another half and "y"
  // is one byte over, so Agregar returns false and the line already given stays.
  EXPECT_TRUE(larga.Agregar("{\"op\": \"get\"}\n" + mitad, lineas));
  EXPECT_FALSE(larga.Agregar(mitad + "y", lineas));
  EXPECT_EQ(lineas, (std::vector<std::string>{"{\"op\": \"get\"}"}));
  // Once over, nothing more is cut, whatever comes.
  EXPECT_FALSE(larga.Agregar("\n{\"op\": \"get\"}\n", lineas));
  EXPECT_EQ(lineas.size(), 1u);
}

// Answers and events come out compact, in the order shown. Error nests code, message and extra
// fields under "error"; its key order is left free by comparing parsed JSON, but it must end in
// exactly one newline.
TEST(Lineas, AnswersErrorsAndEventsAreOneLineOfJsonEach) {
  const std::string bien = api::Respuesta(7, {{"posiciones", {1, 2}}});
  EXPECT_EQ(bien, "{\"id\":7,\"ok\":true,\"posiciones\":[1,2]}\n");
  const std::string mal =
      api::Error("x", api::codigo::kCanal, "ningún canal", {{"canal", "hombro"}});
  EXPECT_EQ(Json::parse(mal), Json::parse(R"({"id": "x", "ok": false, "error": {"codigo": "canal",
                                             "mensaje": "ningún canal", "canal": "hombro"}})"));
  EXPECT_EQ(mal.find('\n'), mal.size() - 1);
  EXPECT_EQ(api::Evento("posicion", {{"canal", 5}, {"posicion", 200}}),
            "{\"evento\":\"posicion\",\"canal\":5,\"posicion\":200}\n");
  // A text that is not UTF-8 (a file name) is replaced, never a throw.
  const std::string raro = api::Error(nullptr, api::codigo::kArchivo, "no se lee \xff\xfe.json");
  // The line with the replaced text must still parse and keep exactly one newline, at its end.
  EXPECT_TRUE(Json::accept(raro));
  EXPECT_EQ(raro.find('\n'), raro.size() - 1);
}

// Every reason must survive ErrorDePlaca and FallaDeError unchanged, with code "placa" and the
// given message, description and device. Its name must map back to it, and after sorting, unique
// finding no neighbours alike shows that no two reasons share a name.
TEST(ErrorDePlaca, EveryReasonGoesAndComesBack) {
  const std::vector<Motivo> motivos = {
      Motivo::NoEncontrada,  Motivo::SinPermiso,          Motivo::EnUso,
      Motivo::SinRespuesta,  Motivo::RespuestaIncompleta, Motivo::Perdida,
      Motivo::NoConstruible, Motivo::NoDisponible,        Motivo::NoAbierta,
      Motivo::Ocupada,       Motivo::Configuracion,       Motivo::NoEsSerie,
      Motivo::Sistema};
  std::vector<std::string> nombres;
  for (const Motivo m : motivos) {
    const FallaEnlace falla{m, "descripción", "/dev/ttyUSB0"};
    const Json error = api::ErrorDePlaca(falla, "la placa falló");
    EXPECT_EQ(error["codigo"], "placa");
    EXPECT_EQ(error["mensaje"], "la placa falló");
    const auto vuelta = api::FallaDeError(error);
    ASSERT_TRUE(vuelta);
    EXPECT_EQ(vuelta->motivo, m);
    EXPECT_EQ(vuelta->descripcion, "descripción");
    EXPECT_EQ(vuelta->dispositivo, "/dev/ttyUSB0");
    EXPECT_EQ(api::MotivoDeNombre(api::NombreMotivo(m)), m);
    nombres.push_back(api::NombreMotivo(m));
  }
  std::sort(nombres.begin(), nombres.end());
  EXPECT_EQ(std::unique(nombres.begin(), nombres.end()), nombres.end()) << "one name each";

  // FallaDeError must refuse an error with another code, an unknown reason name, no reason at all,
  // or a value that is not an object.
  for (const char* otro : {R"({"codigo": "canal", "mensaje": "x", "motivo": "perdida"})",
                           R"({"codigo": "placa", "mensaje": "x", "motivo": "volada"})",
                           R"({"codigo": "placa", "mensaje": "x"})", R"("placa")"}) {
    EXPECT_FALSE(api::FallaDeError(Json::parse(otro))) << otro;
  }
  // A name is matched as written: "Perdida", with a capital, is not taken.
  EXPECT_FALSE(api::MotivoDeNombre("Perdida"));
}

// A port another program holds names its holder when the platform knows it, and it comes back;
// a holder the platform does not know is not invented.
TEST(ErrorDePlaca, TheHolderOfAPortInUseGoesAndComesBack) {
  FallaEnlace falla{Motivo::EnUso, "lo está usando otro programa", "COM1 (/dev/ttyUSB0)"};
  // With no holder set, the error has no "poseedor" key at all.
  EXPECT_FALSE(api::ErrorDePlaca(falla, "x").contains("poseedor"));
  falla.poseedor = {4242, "minicom"};
  const Json error = api::ErrorDePlaca(falla, "x");
  EXPECT_EQ(error["motivo"], "en_uso");
  EXPECT_EQ(error["poseedor"], Json::parse(R"({"pid": 4242, "programa": "minicom"})"));
  const auto vuelta = api::FallaDeError(error);
  ASSERT_TRUE(vuelta);
  EXPECT_EQ(vuelta->poseedor.pid, 4242);
  EXPECT_EQ(vuelta->poseedor.programa, "minicom");
  // A holder without a name, and one that is not a process, as a hand-made answer may say.
  falla.poseedor = {77, ""};
  // An empty program name goes out as null, not as an empty string.
  EXPECT_EQ(api::ErrorDePlaca(falla, "x")["poseedor"]["programa"], nullptr);
  Json raro = error;
  raro["poseedor"] = Json::parse(R"({"pid": -3, "programa": "x"})");
  // A negative pid in a received error is read back as 0.
  EXPECT_EQ(api::FallaDeError(raro)->poseedor.pid, 0);
}
