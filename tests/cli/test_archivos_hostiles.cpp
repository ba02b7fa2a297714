// The tool handed files it cannot use: exit status 2, one sentence naming the file, nothing sent;
// a signal that comes while a file is read is honoured.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <functional>

#include "apoyo/archivos_hostiles.h"
#include "banco_falso.h"

using ktz::prueba::BancoFalso;
using ::testing::HasSubstr;
using ::testing::StartsWith;

namespace {

// OverSize writes 16 * kMega + 1 bytes, one byte past 16 MiB.
constexpr std::size_t kMega = 1024 * 1024;

// `preparar` creates whatever sits at the path (or, for Missing, nothing); `que` is text the error
// line must contain.
struct CasoArchivo {
  const char* nombre;
  std::function<void(const std::string& ruta)> preparar;
  const char* que;
};

// Each parameter pairs a file case with a command, giving 5 × 4 = 20 tests.
class ToolGivenAHostileFile
    : public ::testing::TestWithParam<std::tuple<CasoArchivo, std::vector<std::string>>> {};

TEST_P(ToolGivenAHostileFile, ExitsWith2NamingTheFileAndSendsNothing) {
  const auto& [caso, orden] = GetParam();
  BancoFalso banco;
  banco.EnchufarUsb();
  const auto ruta = banco.dir.Archivo("hostil.json");
  caso.preparar(ruta);
  std::vector<std::string> args{"--usb"};
  // "FILE" is replaced by the prepared path; every other argument passes unchanged.
  for (const auto& a : orden) args.push_back(a == "FILE" ? ruta : a);
  EXPECT_EQ(banco.Correr(args), 2);
  // The message opens with the tool's name, then the path and a colon.
  EXPECT_THAT(banco.errores.str(), StartsWith("ktz-servo28-cli: " + ruta + ":"));
  EXPECT_THAT(banco.errores.str(), HasSubstr(caso.que));
  EXPECT_EQ(banco.LineasError().size(), 1u) << banco.errores.str();
  // USB is plugged in, so an empty record means the tool stopped before any exchange.
  EXPECT_TRUE(banco.Recibidos().empty()) << "sent to the board";
}

INSTANTIATE_TEST_SUITE_P(
    Table, ToolGivenAHostileFile,
    ::testing::Combine(
        ::testing::Values(CasoArchivo{"Nested100000",
                                      [](const std::string& r) {
                                        ktz::prueba::GuardarBytes(r, ktz::prueba::Anidado(100'000));
                                      },
                                      "niveles"},
                          CasoArchivo{"Noise",
                                      [](const std::string& r) {
                                        ktz::prueba::GuardarBytes(r, ktz::prueba::Ruido(4096));
                                      },
                                      "JSON no válido"},
                          CasoArchivo{"OverSize",
                                      [](const std::string& r) {
                                        ktz::prueba::GuardarBytes(
                                            r, ktz::prueba::PoseRellena(16 * kMega + 1));
                                      },
                                      "ocupa más de"},
                          CasoArchivo{
                              "Folder",
                              [](const std::string& r) { std::filesystem::create_directory(r); },
                              "es una carpeta"},
                          CasoArchivo{"Missing", [](const std::string&) {}, "no existe"}),
        ::testing::Values(std::vector<std::string>{"pose", "load", "FILE"},
                          std::vector<std::string>{"all", "--pose", "FILE"},
                          std::vector<std::string>{"store", "--pose", "FILE"},
                          std::vector<std::string>{"play", "FILE"})),
    [](const auto& info) {
      // The test name joins the case with the command words, dropping "FILE" and "--pose":
      // "Folder_store", "Noise_pose_load", "Missing_play".
      std::string nombre = std::get<0>(info.param).nombre;
      for (const auto& a : std::get<1>(info.param)) {
        if (a != "FILE" && a != "--pose") nombre += "_" + a;
      }
      return nombre;
    });

TEST(ToolGivenAHostileFile, ASignalWhileASequenceIsReadEndsWith128PlusItAndSendsNothing) {
  BancoFalso banco;
  banco.EnchufarUsb();
  const auto ruta = banco.dir.Archivo("larga.json");
  ktz::prueba::GuardarBytes(ruta, ktz::prueba::SecuenciaGrande(8 * kMega));
  // Set before the run, so the tool's signal query reports SIGTERM from the first check, while the
  // 8 MiB sequence is still being read; exit 128 + 15 = 143.
  banco.senal = SIGTERM;
  EXPECT_EQ(banco.Correr({"--usb", "play", ruta}), 128 + SIGTERM);
  EXPECT_THAT(banco.errores.str(), HasSubstr("detenido por una señal"));
  EXPECT_TRUE(banco.Recibidos().empty());
}

TEST(ToolGivenAHostileFile, APoseThatCannotBeSavedIsExit1NamingTheFile) {
  BancoFalso banco;
  banco.EnchufarUsb();
  const auto ruta = banco.dir.Archivo("carpeta.json");
  // A folder at the save path makes the write impossible; afterwards it must still be a folder,
  // and the exit is 1 rather than 2.
  std::filesystem::create_directory(ruta);
  EXPECT_EQ(banco.Correr({"--usb", "pose", "save", ruta}), 1);
  EXPECT_EQ(banco.errores.str(),
            "ktz-servo28-cli: " + ruta + ": no se puede escribir el archivo: es una carpeta.\n");
  EXPECT_TRUE(std::filesystem::is_directory(ruta));
}

}  // namespace
