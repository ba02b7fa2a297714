// Files a hostile or clumsy user may hand over: each is refused with a short sentence naming it,
// and nothing is thrown. How fast and in how little memory is bench_archivos_pose's business.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "apoyo/archivos_hostiles.h"
#include "apoyo/directorio_temporal.h"
#include "poses/pose.h"

using ktz::poses::FallaArchivo;
using ktz::poses::LeerPose;
using ktz::poses::LeerSecuencia;
using ktz::prueba::DirectorioTemporal;
using ktz::prueba::GuardarBytes;
using ::testing::HasSubstr;
using ::testing::StartsWith;

namespace {

// One mebibyte, the unit the cases size themselves by so that each lands just under or just over
// the 1 MB pose and 16 MB sequence limits named in the expected messages.
constexpr std::size_t kMega = 1024 * 1024;

// Picks the reader a table row goes through: Pose calls LeerPose, Secuencia calls LeerSecuencia.
enum class Lector { Pose, Secuencia };

// One row of the HostileFile table: `nombre` becomes the test's name suffix, and `que` is a piece
// of text the refusal's Que() must contain.
struct CasoHostil {
  const char* nombre;
  Lector lector;
  // Puts the hostile thing at `ruta`.
  std::function<void(const std::string& ruta)> preparar;
  const char* que;
};

void Escribir(const std::string& ruta, const std::string& texto) {
  GuardarBytes(ruta, texto);
}

// Builds the text only when `preparar` runs, inside the test, so the many-megabyte strings of the
// table are not made at instantiation and live only while one case writes them.
std::function<void(const std::string&)> Con(std::function<std::string()> texto) {
  return [texto](const std::string& ruta) { Escribir(ruta, texto()); };
}

// One numbers list of about `bytes` inside a sequence's only step.
std::string SecuenciaDeNumeros(std::size_t bytes) {
  // Each ",1" adds 2 bytes, and the loop stops once 8 bytes or fewer are left, which leaves room
  // for the closing "]}]}". With 16 MiB - 64 asked for, the file stays under the 16 MB limit but
  // holds about 8.4 million values, so only the 1000000-value rule can refuse it.
  std::string s = R"({"formato": "ktz-servo28-secuencia", "version": 1, "pasos": [{"duracion": 1, )"
                  R"("posiciones": [1)";
  while (s.size() + 8 < bytes) s += ",1";
  return s + "]}]}";
}

class HostileFile : public ::testing::TestWithParam<CasoHostil> {};

// Every row must fail, and the failure must name the file both in Archivo() and at the head of
// Texto().
TEST_P(HostileFile, IsRefusedInOneShortSentenceNamingIt) {
  const auto& caso = GetParam();
  DirectorioTemporal dir;
  const auto ruta = dir.Archivo("hostil.json");
  caso.preparar(ruta);
  // Runs whichever reader the row names and keeps only its failure; nullopt means the file was
  // read, which the assertion below reports as "read without complaint".
  const auto falla = [&]() -> std::optional<FallaArchivo> {
    if (caso.lector == Lector::Pose) {
      auto r = LeerPose(ruta);
      if (r) return std::nullopt;
      return r.Falla();
    }
    auto r = LeerSecuencia(ruta);
    if (r) return std::nullopt;
    return r.Falla();
  }();
  ASSERT_TRUE(falla.has_value()) << "read without complaint";
  EXPECT_EQ(falla->Archivo(), ruta);
  EXPECT_THAT(falla->Que(), HasSubstr(caso.que));
  EXPECT_THAT(falla->Texto(), StartsWith(ruta + ":"));
  // Short enough for a message box, whatever the file held.
  EXPECT_LT(falla->Que().size(), 200u) << falla->Que().substr(0, 400);
}

INSTANTIATE_TEST_SUITE_P(
    Table, HostileFile,
    ::testing::Values(
        CasoHostil{"Nested30000", Lector::Pose, Con([] { return ktz::prueba::Anidado(30'000); }),
                   "niveles de listas u objetos"},
        CasoHostil{"Nested100000", Lector::Pose, Con([] { return ktz::prueba::Anidado(100'000); }),
                   "niveles de listas u objetos"},
        CasoHostil{"Nested100000Sequence", Lector::Secuencia,
                   Con([] { return ktz::prueba::Anidado(100'000); }),
                   "niveles de listas u objetos"},
        CasoHostil{"NestedJustTooDeep", Lector::Pose,
                   Con([] { return ktz::prueba::Anidado(ktz::poses::kProfundidadMaxima + 1); }),
                   "niveles de listas u objetos"},
        CasoHostil{"NumbersListOfAMegabyte", Lector::Pose,
                   Con([] { return ktz::prueba::MuchosNumeros(kMega - 64); }),
                   "\"posiciones\" tiene 524"},
        CasoHostil{"NumbersListOf16Megabytes", Lector::Secuencia,
                   Con([] { return SecuenciaDeNumeros(16 * kMega - 64); }),
                   "más de 1000000 valores en una lista"},
        CasoHostil{"AMillionEmptyObjects", Lector::Secuencia, Con([] {
                     // 1 + 1,000,000 empty objects make 1,000,001 list values, one past the limit,
                     // while at about 3 bytes each the file is near 3 MB, well under 16 MB; the
                     // count and not the size is what refuses it.
                     std::string s = R"({"formato": "ktz-servo28-secuencia", "pasos": [{})";
                     for (int i = 0; i < 1'000'000; ++i) s += ",{}";
                     return s + "]}";
                   }),
                   "más de 1000000 valores en una lista"},
        CasoHostil{"BinaryNoise", Lector::Pose, Con([] { return ktz::prueba::Ruido(64 * 1024); }),
                   "JSON no válido"},
        CasoHostil{"BinaryNoiseSequence", Lector::Secuencia,
                   Con([] { return ktz::prueba::Ruido(kMega, 7); }), "JSON no válido"},
        CasoHostil{"UnterminatedStringOfAMegabyte", Lector::Pose,
                   Con([] { return "{\"formato\": \"" + std::string(kMega - 64, 'x'); }),
                   "JSON no válido"},
        CasoHostil{"KeyOfAMegabyte", Lector::Pose, Con([] {
                     // Header plus key stay under 1 MiB, so the refusal is for the unknown key.
                     // Only its first four characters are expected, and the 200-character check in
                     // the test means the message can quote no more than a short piece of the key.
                     return R"({"formato": "ktz-servo28-pose", "version": 1, ")" +
                            std::string(kMega - 100, 'k') + R"(": 1})";
                   }),
                   "clave desconocida \"kkkk"},
        CasoHostil{"PoseOverAMegabyte", Lector::Pose,
                   Con([] { return ktz::prueba::PoseRellena(kMega + 1); }), "ocupa más de 1 MB"},
        CasoHostil{"SequenceOver16Megabytes", Lector::Secuencia,
                   Con([] { return ktz::prueba::SecuenciaGrande(16 * kMega + 4096); }),
                   "ocupa más de 16 MB"},
        CasoHostil{"Folder", Lector::Pose,
                   [](const std::string& ruta) { std::filesystem::create_directory(ruta); },
                   "es una carpeta"},
        CasoHostil{"FolderAsSequence", Lector::Secuencia,
                   [](const std::string& ruta) { std::filesystem::create_directory(ruta); },
                   "es una carpeta"}),
    [](const auto& info) { return std::string(info.param.nombre); });

// A pose of exactly kTamanoMaximoPose bytes is still accepted; the limit counts as allowed, not as
// refused.
TEST(HostileFile, APoseOfExactlyTheLimitIsRead) {
  DirectorioTemporal dir;
  const auto ruta = dir.Archivo("justa.json");
  Escribir(ruta, ktz::prueba::PoseRellena(ktz::poses::kTamanoMaximoPose));
  const auto leida = LeerPose(ruta);
  ASSERT_TRUE(leida) << leida.Falla().Texto();
  EXPECT_EQ(leida->posiciones[27], 90);
}

// A sequence written at the sequence size limit is read through to its last step.
TEST(HostileFile, ASequenceOfNearly16MegabytesIsReadWhole) {
  DirectorioTemporal dir;
  const auto ruta = dir.Archivo("larga.json");
  const std::string texto = ktz::prueba::SecuenciaGrande(ktz::poses::kTamanoMaximoSecuencia);
  // If the generator overshot the limit, this test would be checking a refusal instead of a read;
  // the assertion stops it there.
  ASSERT_LE(texto.size(), ktz::poses::kTamanoMaximoSecuencia);
  Escribir(ruta, texto);
  const auto leida = LeerSecuencia(ruta);
  ASSERT_TRUE(leida) << leida.Falla().Texto();
  EXPECT_GT(leida->pasos.size(), 100'000u);
  EXPECT_EQ(leida->pasos.back().pose.posiciones[27], 127);
}

TEST(HostileFile, ALongReadStopsWhenTheUserAsks) {
  DirectorioTemporal dir;
  const auto ruta = dir.Archivo("larga.json");
  Escribir(ruta, ktz::prueba::SecuenciaGrande(8 * kMega));
  // At once, while the file is read; and later, while it is parsed.
  for (int preguntas : {0, 200}) {
    SCOPED_TRACE(preguntas);
    int hechas = 0;
    // The callback answers "stop" once it has been asked more than `preguntas` times: with 0 on
    // the very first ask, with 200 on the 201st. `hechas` going past `preguntas` shows the reader
    // kept asking until it was told to stop.
    const auto leida = LeerSecuencia(ruta, [&] { return ++hechas > preguntas; });
    ASSERT_FALSE(leida);
    EXPECT_EQ(leida.Falla().Archivo(), ruta);
    EXPECT_THAT(leida.Falla().Que(), HasSubstr("lectura interrumpida"));
    EXPECT_GT(hechas, preguntas);
  }
}

// A sequence makes the reader go through its pose files: each is read once, and all of them
// together within a budget.
std::string SecuenciaQueNombra(const std::vector<std::string>& poses) {
  std::string s = R"({"formato": "ktz-servo28-secuencia", "version": 1, "pasos": [)";
  for (std::size_t i = 0; i < poses.size(); ++i) {
    s += (i ? ",\n" : "\n") + std::string(R"({"pose": ")") + poses[i] + R"(", "duracion": 0.1})";
  }
  return s + "]}";
}

// 500 steps name one 1 MiB pose. Counted once per step, that would be 500 MB against the 16 MB
// budget; the read succeeds, so the pose counts once.
TEST(HostileFile, APoseNamedByManyStepsIsReadOnce) {
  DirectorioTemporal dir;
  Escribir(dir.Archivo("grande.json"), ktz::prueba::PoseRellena(kMega));
  const auto ruta = dir.Archivo("s.json");
  Escribir(ruta, SecuenciaQueNombra(std::vector<std::string>(500, "grande.json")));
  const auto leida = LeerSecuencia(ruta);
  ASSERT_TRUE(leida) << leida.Falla().Texto();
  EXPECT_EQ(leida->pasos.size(), 500u);
}

// A megabyte of channel names in a pose named by every step: the steps hold its positions and
// nothing of its names, so what the sequence holds does not grow with the pose file.
TEST(HostileFile, StepsNamingAPoseOfLongNamesHoldOnlyItsPositions) {
  DirectorioTemporal dir;
  std::string pose = R"({"formato": "ktz-servo28-pose", "version": 1, "posiciones": [)";
  for (int i = 0; i < ktz::poses::kCanales; ++i) pose += i > 0 ? ",91" : "91";
  pose += R"(], "nombres": {)";
  // 1 MiB / 30 gives 34952 characters per name; 28 of them come to about 979 KB, which keeps the
  // whole pose under 1 MiB, as asserted below.
  const std::string nombre(kMega / 30, 'n');
  for (int c = 1; c <= ktz::poses::kCanales; ++c) {
    pose += (c > 1 ? ", \"" : "\"") + std::to_string(c) + "\": \"" + nombre + "\"";
  }
  pose += "}}";
  ASSERT_LT(pose.size(), kMega);
  Escribir(dir.Archivo("nombrada.json"), pose);
  // Read on its own, the pose keeps all its names, so the empty names in the steps below come from
  // the sequence reader, not from a pose without names.
  ASSERT_EQ(ktz::poses::LeerPose(dir.Archivo("nombrada.json"))->nombres.size(), 28u);
  const auto ruta = dir.Archivo("s.json");
  Escribir(ruta, SecuenciaQueNombra(std::vector<std::string>(2000, "nombrada.json")));
  const auto leida = LeerSecuencia(ruta);
  ASSERT_TRUE(leida) << leida.Falla().Texto();
  ASSERT_EQ(leida->pasos.size(), 2000u);
  for (const auto& paso : leida->pasos) {
    EXPECT_TRUE(paso.pose.nombres.empty());
    EXPECT_EQ(paso.pose.posiciones[27], 91);
  }
}

TEST(HostileFile, PoseFilesOverTheSequencesBudgetAreRefusedAtTheStepThatPassesIt) {
  DirectorioTemporal dir;
  std::vector<std::string> nombres;
  for (int i = 0; i < 17; ++i) {
    std::string nombre = "p";
    nombre += std::to_string(i);
    nombre += ".json";
    nombres.push_back(nombre);
    Escribir(dir.Archivo(nombres.back()), ktz::prueba::PoseRellena(kMega));
  }
  const auto ruta = dir.Archivo("s.json");
  Escribir(ruta, SecuenciaQueNombra(nombres));
  const auto leida = LeerSecuencia(ruta);
  ASSERT_FALSE(leida);
  EXPECT_EQ(leida.Falla().Archivo(), ruta);
  EXPECT_EQ(leida.Falla().Linea(), 18);  // the 17th step, on the 18th line
  EXPECT_THAT(leida.Falla().Que(), HasSubstr("suman más de 16 MB"));
}

TEST(HostileFile, AHostilePoseNamedByASequenceIsAFaultOfTheStepThatNamesIt) {
  DirectorioTemporal dir;
  std::filesystem::create_directory(dir.Ruta() / "carpeta.json");
  Escribir(dir.Archivo("enorme.json"), ktz::prueba::PoseRellena(kMega + 1));
  for (const char* pose : {"carpeta.json", "enorme.json"}) {
    SCOPED_TRACE(pose);
    const auto ruta = dir.Archivo("s.json");
    Escribir(ruta, SecuenciaQueNombra({"buena.json", pose}));
    Escribir(dir.Archivo("buena.json"), ktz::prueba::PoseRellena(0));
    const auto leida = LeerSecuencia(ruta);
    ASSERT_FALSE(leida);
    EXPECT_EQ(leida.Falla().Archivo(), ruta);
    EXPECT_EQ(leida.Falla().Linea(), 3);
    EXPECT_THAT(leida.Falla().Que(),
                HasSubstr("no se puede leer el archivo de pose \"" + dir.Archivo(pose) + "\""));
  }
}

// Saving onto a folder is refused, and the folder is neither removed nor replaced.
TEST(HostileSave, AFolderIsNotWrittenAndStaysAFolder) {
  DirectorioTemporal dir;
  const auto ruta = dir.Archivo("carpeta.json");
  std::filesystem::create_directory(ruta);
  const auto guardada = ktz::poses::GuardarPose(ruta, ktz::poses::Pose{});
  ASSERT_FALSE(guardada);
  EXPECT_EQ(guardada.Falla().Archivo(), ruta);
  EXPECT_THAT(guardada.Falla().Que(), HasSubstr("es una carpeta"));
  EXPECT_TRUE(std::filesystem::is_directory(ruta));
}

}  // namespace
