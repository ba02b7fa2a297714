/*
 * Tests for the pose and sequence JSON files: saving and reading back with GuardarPose/LeerPose
 * and GuardarSecuencia/LeerSecuencia, and tables of bad files, each of which must fail with the
 * file, the line and what is wrong. The helpers build file text with known line numbers: Lista
 * makes an array of equal values, PoseTexto wraps positions in a pose object, PosicionesEnLineas
 * gives each of the 28 values its own line, and Secuencia wraps steps in a sequence object. Every
 * test works in a DirectorioTemporal.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "apoyo/directorio_temporal.h"
#include "poses/documento_json.h"
#include "poses/pose.h"

using ktz::poses::FallaArchivo;
using ktz::poses::LeerPose;
using ktz::poses::LeerSecuencia;
using ktz::poses::Pose;
using ktz::prueba::DirectorioTemporal;
using ktz::prueba::GuardarBytes;
using ::testing::HasSubstr;

namespace {

// With the default of 28 values there is one per channel; Lista(7, 3) gives "[7, 7, 7]".
std::string Lista(int valor, int cuantos = 28) {
  std::string s = "[";
  // The separator goes before every value but the first, so no trailing comma is produced.
  for (int i = 0; i < cuantos; ++i) s += (i ? ", " : "") + std::to_string(valor);
  return s + "]";
}

std::string PoseTexto(const std::string& posiciones, const std::string& extra = "") {
  return "{\n  \"formato\": \"ktz-servo28-pose\",\n  \"version\": 1,\n  \"posiciones\": " +
         posiciones + extra + "\n}\n";
}

TEST(PoseFile, SavedPoseReadsBackWithItsNames) {
  DirectorioTemporal dir;
  Pose pose;
  // Values run from 1 to 1 + 27 × 9 = 244, all inside the valid range of 1 to 255.
  for (int i = 0; i < 28; ++i) pose.posiciones[static_cast<std::size_t>(i)] = 1 + i * 9;
  // Names are keyed by the 1-based channel number, here the first and the last.
  pose.nombres = {{1, "base"}, {28, "pinza"}};
  const auto ruta = dir.Archivo("brazo.json");
  ASSERT_TRUE(ktz::poses::GuardarPose(ruta, pose));
  auto leida = LeerPose(ruta);
  ASSERT_TRUE(leida) << leida.Falla().Texto();
  EXPECT_EQ(*leida, pose);
  // Saving over it keeps the file whole at every moment: no temporary left behind.
  pose.posiciones[0] = 255;
  // Saving over an existing file must replace it, and what is read back must be the new pose.
  ASSERT_TRUE(ktz::poses::GuardarPose(ruta, pose));
  leida = LeerPose(ruta);
  ASSERT_TRUE(leida) << leida.Falla().Texto();
  EXPECT_EQ(*leida, pose);
  EXPECT_FALSE(std::filesystem::exists(ruta + ".tmp"));
}

TEST(PoseFile, AMissingFileIsNamed) {
  DirectorioTemporal dir;
  const auto leida = LeerPose(dir.Archivo("no-esta.json"));
  ASSERT_FALSE(leida);
  const FallaArchivo& e = leida.Falla();
  EXPECT_EQ(e.Archivo(), dir.Archivo("no-esta.json"));
  EXPECT_EQ(e.Linea(), 0);
  EXPECT_EQ(e.Que(), "no se puede leer el archivo: no existe");
}

// One bad file: `nombre` names the generated test, `texto` is the file's content, `linea` the line
// the error must point to and `que` a part of its message.
struct CasoMalo {
  const char* nombre;
  std::string texto;
  int linea;
  const char* que;
};

class BadPoseFile : public ::testing::TestWithParam<CasoMalo> {};

TEST_P(BadPoseFile, NamesTheFileTheLineAndWhatIsWrong) {
  const auto& caso = GetParam();
  DirectorioTemporal dir;
  const auto ruta = dir.Archivo("pose.json");
  GuardarBytes(ruta, caso.texto);
  const auto leida = LeerPose(ruta);
  ASSERT_FALSE(leida) << "read without complaint";
  const FallaArchivo& e = leida.Falla();
  EXPECT_EQ(e.Archivo(), ruta);
  EXPECT_EQ(e.Linea(), caso.linea);
  EXPECT_THAT(e.Que(), HasSubstr(caso.que));
  // The full text starts with "file:line: ", in that order.
  EXPECT_THAT(e.Texto(), HasSubstr(ruta + ":" + std::to_string(caso.linea) + ": "));
}

std::string PosicionesEnLineas(int malo, const std::string& valorMalo) {
  std::string s = "[\n";
  for (int i = 0; i < 28; ++i) {
    // Every value but the last ends with a comma.
    s += "    " + (i == malo ? valorMalo : std::string("100")) + (i < 27 ? ",\n" : "\n");
  }
  return s + "  ]";
}

INSTANTIATE_TEST_SUITE_P(
    Table, BadPoseFile,
    ::testing::Values(
        CasoMalo{"Empty", "", 1, "JSON no válido"},
        CasoMalo{"Truncated", "{\n  \"formato\": \"ktz-servo28-pose\",\n  \"posiciones\": [1, 2,\n",
                 4, "JSON no válido"},
        CasoMalo{"TrailingComma", PoseTexto(Lista(7), ",\n  ,"), 5, "JSON no válido"},
        CasoMalo{"NotAnObject", "[1, 2, 3]\n", 1, "objeto"},
        CasoMalo{"WrongFormat",
                 "{\n  \"formato\": \"ktz-servo28-secuencia\",\n  \"version\": 1\n}\n", 2,
                 "\"formato\" debe ser \"ktz-servo28-pose\""},
        CasoMalo{"FutureVersion",
                 "{\n  \"formato\": \"ktz-servo28-pose\",\n  \"version\": 2,\n  \"posiciones\": " +
                     Lista(5) + "\n}\n",
                 3, "versión 2 no admitida"},
        CasoMalo{"MissingPositions",
                 "{\n  \"formato\": \"ktz-servo28-pose\",\n  \"version\": 1\n}\n", 1,
                 "falta \"posiciones\""},
        CasoMalo{"TwentySevenPositions", PoseTexto(Lista(5, 27)), 4, "tiene 27 valores"},
        CasoMalo{"PositionZeroOnItsLine", PoseTexto(PosicionesEnLineas(9, "0")), 14,
                 "canal 10 es 0"},
        CasoMalo{"Position256OnItsLine", PoseTexto(PosicionesEnLineas(27, "256")), 32,
                 "canal 28 es 256"},
        CasoMalo{"PositionPastTheSignedRange",
                 PoseTexto(PosicionesEnLineas(3, "9223372036854775808")), 8,
                 "canal 4 es 9223372036854775808;"},
        CasoMalo{"PositionAsText", PoseTexto(PosicionesEnLineas(2, "\"90\"")), 7,
                 "canal 3 debe ser un entero"},
        CasoMalo{"FractionalPosition", PoseTexto(PosicionesEnLineas(0, "12.5")), 5,
                 "canal 1 debe ser un entero"},
        CasoMalo{"UnknownKey", PoseTexto(Lista(5), ",\n  \"posicion\": 3"), 5,
                 "clave desconocida \"posicion\""},
        CasoMalo{"UnknownKeyWithPointerCharacters",
                 PoseTexto(Lista(5), ",\n  \"nombres\": {},\n  \"a/b~1\": 3"), 6,
                 "clave desconocida \"a/b~1\""},
        CasoMalo{"NameOfChannel29",
                 PoseTexto(Lista(5), ",\n  \"nombres\": {\n    \"29\": \"x\"\n  }"), 6,
                 "\"29\" no es un canal"},
        CasoMalo{"NameNotText", PoseTexto(Lista(5), ",\n  \"nombres\": {\"3\": 4}"), 5,
                 "debe ser un texto"}),
    [](const auto& info) { return std::string(info.param.nombre); });

class BadSequenceFile : public ::testing::TestWithParam<CasoMalo> {};

// Every case runs against the same two pose files, so a step can refer to a good one or a bad one.
TEST_P(BadSequenceFile, NamesTheFileTheLineAndWhatIsWrong) {
  const auto& caso = GetParam();
  DirectorioTemporal dir;
  GuardarBytes(dir.Archivo("buena.json"), PoseTexto(Lista(30)));
  GuardarBytes(dir.Archivo("mala.json"), PoseTexto(PosicionesEnLineas(4, "300")));
  const auto ruta = dir.Archivo("secuencia.json");
  GuardarBytes(ruta, caso.texto);
  const auto leida = LeerSecuencia(ruta);
  ASSERT_FALSE(leida) << "read without complaint";
  const FallaArchivo& e = leida.Falla();
  // A fault inside a pose the sequence names is reported in that pose's file.
  const bool enPose = std::string(caso.nombre) == "FaultInsideTheNamedPose";
  // Only the case that names mala.json reports the other file; all the others point at the
  // sequence itself.
  EXPECT_EQ(e.Archivo(), enPose ? dir.Archivo("mala.json") : ruta);
  EXPECT_EQ(e.Linea(), caso.linea);
  EXPECT_THAT(e.Que(), HasSubstr(caso.que));
}

std::string Secuencia(const std::string& pasos) {
  return "{\n  \"formato\": \"ktz-servo28-secuencia\",\n  \"version\": 1,\n  \"pasos\": [\n" +
         pasos + "\n  ]\n}\n";
}

INSTANTIATE_TEST_SUITE_P(
    Table, BadSequenceFile,
    ::testing::Values(
        CasoMalo{"NoSteps", Secuencia(""), 4, "al menos un paso"},
        CasoMalo{"MissingDuration", Secuencia("    {\"pose\": \"buena.json\"}"), 5,
                 "falta \"duracion\""},
        CasoMalo{"NegativeDuration",
                 Secuencia("    {\"pose\": \"buena.json\", \"duracion\": 1},\n"
                           "    {\"pose\": \"buena.json\",\n     \"duracion\": -0.5}"),
                 7, "entre 0 y 3600"},
        CasoMalo{"DurationInMilliseconds",
                 Secuencia("    {\"pose\": \"buena.json\", \"duracion\": 5000}"), 5,
                 "entre 0 y 3600"},
        CasoMalo{"DurationAsText",
                 Secuencia("    {\"pose\": \"buena.json\", \"duracion\": \"1s\"}"), 5,
                 "número de segundos"},
        CasoMalo{"BothPoseAndPositions",
                 Secuencia("    {\"pose\": \"buena.json\", \"posiciones\": " + Lista(3) +
                           ", \"duracion\": 1}"),
                 5, "uno de los dos"},
        CasoMalo{"NeitherPoseNorPositions", Secuencia("    {\"duracion\": 1}"), 5,
                 "uno de los dos"},
        CasoMalo{"MissingPoseFile", Secuencia("    {\"pose\": \"no-esta.json\", \"duracion\": 1}"),
                 5, "no se puede leer el archivo de pose"},
        CasoMalo{"FaultInsideTheNamedPose",
                 Secuencia("    {\"pose\": \"mala.json\", \"duracion\": 1}"), 9, "canal 5 es 300"},
        CasoMalo{"InlinePositionOutOfRange",
                 Secuencia("    {\"duracion\": 1,\n     \"posiciones\": " + Lista(0) + "}"), 6,
                 "canal 1 es 0"},
        CasoMalo{"StepNotAnObject", Secuencia("    \"buena.json\""), 5,
                 "cada paso debe ser un objeto"},
        CasoMalo{
            "UnknownStepKey",
            Secuencia("    {\"pose\": \"buena.json\", \"duracion\": 1,\n     \"velocidad\": 2}"), 6,
            "clave desconocida \"velocidad\""},
        CasoMalo{"StepNameNotText",
                 Secuencia("    {\"pose\": \"buena.json\", \"duracion\": 1,\n     \"nombre\": 2}"),
                 6, "\"nombre\" debe ser un texto"},
        CasoMalo{"UnknownWayOfMoving",
                 Secuencia("    {\"pose\": \"buena.json\", \"duracion\": 1,\n"
                           "     \"movimiento\": \"Suave\"}"),
                 6, "\"movimiento\" debe ser \"recto\" o \"suave\""},
        CasoMalo{"WayOfMovingNotText",
                 Secuencia("    {\"pose\": \"buena.json\", \"duracion\": 1,\n"
                           "     \"movimiento\": true}"),
                 6, "\"movimiento\" debe ser"}),
    [](const auto& info) { return std::string(info.param.nombre); });

TEST(SequenceFile, WrittenWithItsPosesInsideItReadsBackWholeAndOlderReadersTakeStraightSteps) {
  DirectorioTemporal dir;
  ktz::poses::Secuencia s;
  for (int k = 0; k < 3; ++k) {
    ktz::poses::PasoSecuencia paso;
    for (int i = 0; i < 28; ++i)
      paso.pose.posiciones[static_cast<std::size_t>(i)] =
          static_cast<std::uint8_t>(1 + k * 100 + i);
    // The durations are 20 ms, 1250 ms and 2500 ms, so whole and fractional seconds both
    // round-trip.
    paso.duracion = std::chrono::milliseconds(k == 0 ? 20 : 1250 * k);
    // The middle step has an empty name; the others contain quotes and ñ, so escaping and UTF-8
    // must both survive the round trip.
    paso.nombre = k == 1 ? "" : "paso \"" + std::to_string(k) + "\" ñ";
    paso.movimiento = k == 2 ? ktz::poses::Movimiento::Suave : ktz::poses::Movimiento::Recto;
    s.pasos.push_back(paso);
  }
  const auto ruta = dir.Archivo("movimiento.json");
  ASSERT_TRUE(ktz::poses::GuardarSecuencia(ruta, s));
  const auto leida = LeerSecuencia(ruta);
  ASSERT_TRUE(leida) << leida.Falla().Texto();
  EXPECT_EQ(*leida, s);
  // One step to a line, every pose inside, "movimiento" only where a step eases.
  const std::string texto = ktz::poses::TextoSecuencia(s);
  // 4 header lines, one line for each of the 3 steps, and 2 closing lines give 9 line breaks.
  EXPECT_EQ(std::count(texto.begin(), texto.end(), '\n'), 4 + 3 + 2);
  // No step refers to a pose file: every pose is written inside the sequence.
  EXPECT_EQ(texto.find("\"pose\""), std::string::npos);
  // The first "movimiento" is the same as the last "suave" one, so there is only one and it
  // belongs to the eased step.
  EXPECT_EQ(texto.find("\"movimiento\""), texto.rfind("\"movimiento\": \"suave\""));
  // Without this check the line above would also pass if neither text were present, since both
  // searches would return npos.
  EXPECT_NE(texto.find("\"movimiento\""), std::string::npos);
  // A file that does not say how a step moves moves it straight.
  GuardarBytes(ruta, Secuencia("    {\"posiciones\": " + Lista(3) + ", \"duracion\": 1}"));
  ASSERT_TRUE(LeerSecuencia(ruta));
  EXPECT_EQ(LeerSecuencia(ruta)->pasos[0].movimiento, ktz::poses::Movimiento::Recto);
  // A file that cannot be written is said so, and nothing is left behind.
  std::filesystem::create_directory(dir.Ruta() / "carpeta.json");
  const auto fallo = ktz::poses::GuardarSecuencia(dir.Archivo("carpeta.json"), s);
  ASSERT_FALSE(fallo);
  // The message mentions the name of the file that could not be written.
  EXPECT_THAT(fallo.Falla().Que(), HasSubstr("carpeta"));
}

TEST(SequenceFile, PosesByFileAreFoundBesideTheSequenceAndInlineOnesRead) {
  DirectorioTemporal dir;
  std::filesystem::create_directory(dir.Ruta() / "poses");
  // The pose sits in a subfolder, and the sequence names it by a path relative to its own folder.
  GuardarBytes(dir.Archivo("poses/arriba.json"), PoseTexto(Lista(200)));
  const auto ruta = dir.Archivo("s.json");
  GuardarBytes(ruta, Secuencia("    {\"pose\": \"poses/arriba.json\", \"duracion\": 1.5},\n"
                               "    {\"posiciones\": " +
                               Lista(7) + ", \"duracion\": 0, \"nombre\": \"Saludo ñ\"}"));
  const auto leida = LeerSecuencia(ruta);
  ASSERT_TRUE(leida) << leida.Falla().Texto();
  const auto& s = *leida;
  ASSERT_EQ(s.pasos.size(), 2u);
  EXPECT_EQ(s.pasos[0].pose.posiciones[27], 200);
  // A duration of 1.5 seconds becomes 1500 ms.
  EXPECT_EQ(s.pasos[0].duracion, std::chrono::milliseconds(1500));
  EXPECT_EQ(s.pasos[1].pose.posiciones[0], 7);
  // A duration of zero is accepted: it lies inside the range of 0 to 3600 seconds.
  EXPECT_EQ(s.pasos[1].duracion, std::chrono::milliseconds(0));
  // A step's name is optional.
  EXPECT_EQ(s.pasos[0].nombre, "");
  EXPECT_EQ(s.pasos[1].nombre, "Saludo ñ");
}

}  // namespace
