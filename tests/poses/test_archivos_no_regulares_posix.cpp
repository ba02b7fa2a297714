// What POSIX systems can put where a pose is expected: FIFOs, devices, links to them, files of
// /proc. None is opened in a way that blocks or read without end; each is refused by what it is.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "apoyo/directorio_temporal.h"
#include "poses/pose.h"

using ktz::poses::LeerPose;
using ktz::poses::LeerSecuencia;
using ktz::prueba::DirectorioTemporal;
using ::testing::HasSubstr;
using ::testing::StartsWith;

namespace {

// `preparar` is a plain function pointer, so the table's lambdas must capture nothing; they take
// `dir` as an argument instead.
struct CasoNoRegular {
  const char* nombre;
  // The path to hand over, made inside `dir` where it needs making.
  std::string (*preparar)(const DirectorioTemporal& dir);
  const char* que;
};

// EXPECT rather than ASSERT, because gtest's fatal assertions can only be used in functions that
// return void.
std::string Fifo(const DirectorioTemporal& dir) {
  const auto ruta = dir.Archivo("fifo.json");
  EXPECT_EQ(::mkfifo(ruta.c_str(), 0600), 0);
  return ruta;
}

// The link is called enlace.json whatever its target, so each case holds one such link in its own
// temporary directory.
std::string EnlaceA(const DirectorioTemporal& dir, const char* destino) {
  const auto ruta = dir.Archivo("enlace.json");
  std::filesystem::create_symlink(destino, ruta);
  return ruta;
}

class NonRegularFile : public ::testing::TestWithParam<CasoNoRegular> {};

TEST_P(NonRegularFile, IsRefusedAsAPoseAndAsASequenceNamingIt) {
  const auto& caso = GetParam();
  DirectorioTemporal dir;
  const std::string ruta = caso.preparar(dir);
  const auto pose = LeerPose(ruta);
  ASSERT_FALSE(pose);
  EXPECT_EQ(pose.Falla().Archivo(), ruta);
  // Linea 0: the file is refused by what it is, before any of its content is parsed.
  EXPECT_EQ(pose.Falla().Linea(), 0);
  EXPECT_THAT(pose.Falla().Que(), StartsWith("no se puede leer el archivo: "));
  EXPECT_THAT(pose.Falla().Que(), HasSubstr(caso.que));
  const auto secuencia = LeerSecuencia(ruta);
  ASSERT_FALSE(secuencia);
  // The sequence reader refuses with the same sentence as the pose reader, prefixed with the path
  // and ": ".
  EXPECT_EQ(secuencia.Falla().Texto(), ruta + ": " + pose.Falla().Que());
}

INSTANTIATE_TEST_SUITE_P(
    Table, NonRegularFile,
    ::testing::Values(
        CasoNoRegular{"Fifo", Fifo, "tubería"},
        CasoNoRegular{"DevZero", [](const DirectorioTemporal&) { return std::string("/dev/zero"); },
                      "es un dispositivo"},
        CasoNoRegular{"DevUrandom",
                      [](const DirectorioTemporal&) { return std::string("/dev/urandom"); },
                      "es un dispositivo"},
        CasoNoRegular{"LinkToDevZero",
                      [](const DirectorioTemporal& d) { return EnlaceA(d, "/dev/zero"); },
                      "es un dispositivo"},
        CasoNoRegular{"LinkToDevUrandom",
                      [](const DirectorioTemporal& d) { return EnlaceA(d, "/dev/urandom"); },
                      "es un dispositivo"},
        CasoNoRegular{"LinkToAFifo",
                      [](const DirectorioTemporal& d) {
                        const auto fifo = Fifo(d);
                        const auto ruta = d.Archivo("a-la-fifo.json");
                        std::filesystem::create_symlink(fifo, ruta);
                        return ruta;
                      },
                      "tubería"},
        // A regular file of /proc whose every read fails.
        CasoNoRegular{"LinkToProcSelfMem",
                      [](const DirectorioTemporal& d) { return EnlaceA(d, "/proc/self/mem"); },
                      "Input/output error"},
        CasoNoRegular{"DanglingLink",
                      [](const DirectorioTemporal& d) { return EnlaceA(d, "/no/hay/tal.json"); },
                      "no existe"},
        CasoNoRegular{"LinkLoop",
                      [](const DirectorioTemporal& d) {
                        // A link whose target is itself; following it never ends, and the system
                        // reports a loop.
                        const auto ruta = d.Archivo("bucle.json");
                        std::filesystem::create_symlink(ruta, ruta);
                        return ruta;
                      },
                      "bucle"}),
    [](const auto& info) { return std::string(info.param.nombre); });

TEST(NonRegularFile, AnUnreadableFileIsRefusedForWantOfPermission) {
  // File permissions do not stop root, so the refusal cannot happen under euid 0.
  if (::geteuid() == 0) GTEST_SKIP() << "root reads any file";
  DirectorioTemporal dir;
  const auto ruta = dir.Archivo("cerrada.json");
  ktz::prueba::GuardarBytes(ruta, "{}");
  // Removing every permission bit takes away read access for the owner too.
  std::filesystem::permissions(ruta, std::filesystem::perms::none);
  const auto pose = LeerPose(ruta);
  ASSERT_FALSE(pose);
  EXPECT_EQ(pose.Falla().Que(), "no se puede leer el archivo: no hay permiso para leerlo");
}

TEST(SaveOntoNonRegular, ThroughASymbolicLinkTheFileItNamesIsWrittenAndTheLinkStays) {
  DirectorioTemporal dir;
  std::filesystem::create_directory(dir.Ruta() / "guardadas");
  const auto destino = dir.Archivo("guardadas/brazo.json");
  ktz::prueba::GuardarBytes(destino, "viejo");
  const auto enlace = dir.Archivo("brazo.json");
  // The relative target is resolved from the link's own directory, here dir/guardadas/brazo.json.
  std::filesystem::create_symlink("guardadas/brazo.json", enlace);
  ktz::poses::Pose pose;
  pose.posiciones.fill(33);
  ASSERT_TRUE(ktz::poses::GuardarPose(enlace, pose));
  EXPECT_TRUE(std::filesystem::is_symlink(enlace));
  const auto leida = LeerPose(destino);
  ASSERT_TRUE(leida) << leida.Falla().Texto();
  EXPECT_EQ(*leida, pose);
  // After a successful save, no file with a .tmp suffix remains beside either the link or the file
  // it names.
  EXPECT_FALSE(std::filesystem::exists(dir.Archivo("brazo.json.tmp")));
  EXPECT_FALSE(std::filesystem::exists(destino + ".tmp"));
}

TEST(SaveOntoNonRegular, AFifoOrALinkToOneIsNotWrittenAndStaysAFifo) {
  DirectorioTemporal dir;
  const auto fifo = Fifo(dir);
  const auto enlace = dir.Archivo("a-la-fifo.json");
  std::filesystem::create_symlink(fifo, enlace);
  for (const auto& ruta : {fifo, enlace}) {
    SCOPED_TRACE(ruta);
    const auto guardada = ktz::poses::GuardarPose(ruta, ktz::poses::Pose{});
    ASSERT_FALSE(guardada);
    EXPECT_EQ(guardada.Falla().Archivo(), ruta);
    EXPECT_THAT(guardada.Falla().Que(), HasSubstr("no es un archivo normal"));
    // Checked on each pass: refusing either path leaves the FIFO itself in place and still a FIFO.
    EXPECT_TRUE(std::filesystem::is_fifo(fifo));
  }
}

TEST(SaveOntoNonRegular, WhereNothingCanBeCreatedTheSystemsReasonIsGiven) {
  // Under /proc neither an existing special file nor a new name can be written; the message gives
  // the fixed prefix followed by the system's reason.
  for (const std::string ruta : {"/proc/self/mem", "/proc/no-hay-tal.json"}) {
    SCOPED_TRACE(ruta);
    const auto guardada = ktz::poses::GuardarPose(ruta, ktz::poses::Pose{});
    ASSERT_FALSE(guardada);
    EXPECT_EQ(guardada.Falla().Archivo(), ruta);
    EXPECT_THAT(guardada.Falla().Que(), StartsWith("no se puede escribir el archivo: "));
  }
}

}  // namespace
