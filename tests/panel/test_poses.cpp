// Pose files in the main window's behaviour: "Guardar pose..." writes the 28 thumb positions,
// "Cargar pose..." sets the sliders without an "S" each and sends one "T". The file chooser is the
// front end's; these run the actions with the chosen path.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "apoyo/archivos_hostiles.h"
#include "apoyo/ventana_cargada.h"
#include "banco_panel.h"
#include "poses/pose.h"
#include "poses_hostiles.h"

using namespace std::chrono_literals;
using ktz::pruebas::BancoPanel;
using ktz::sim::Enlace;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using Bytes = std::vector<std::uint8_t>;

namespace {

// Every test runs once over USB and once over the serial link. Each channel holds 200 − i, so a
// swapped or shifted channel shows.
class Poses : public ktz::pruebas::VentanaCargadaEn<BancoPanel> {
 protected:
  void SetUp() override {
    VentanaCargadaEn::SetUp();
    for (int i = 0; i < 28; ++i) pose.posiciones[static_cast<std::size_t>(i)] = 200 - i;
    ruta = b.carpeta.Archivo("brazo.json");
  }
  ktz::poses::Pose pose;
  std::string ruta;
};

// One 'T' carries all 28 positions. No slider move sends its own 'S', yet sliders, labels and
// board all end at the pose.
TEST_P(Poses, LoadingSetsTheSlidersAndSendsOneTAndNoS) {
  ASSERT_TRUE(ktz::poses::GuardarPose(ruta, pose));
  b.Panel().CargarPose(ruta);
  Bytes t{'T'};
  for (int i = 0; i < 28; ++i) t.push_back(static_cast<std::uint8_t>(200 - i));
  EXPECT_EQ(Nuevos(), std::vector<Bytes>{t});
  for (int i = 0; i < 28; ++i) {
    EXPECT_EQ(b.vista.Barra(i).valor, 200 - i);
    EXPECT_EQ(b.vista.lval[static_cast<std::size_t>(i)], std::to_string(200 - i));
    EXPECT_EQ(b.placa.Posicion(i), 200 - i);
  }
  EXPECT_TRUE(b.mensajes.vistos.empty());
  // The sliders are live again afterwards.
  b.vista.Mover(3, 9);
  EXPECT_EQ(Nuevos().back(), (Bytes{'S', 3, 9}));
}

TEST_P(Poses, SavingWritesTheThumbsAndKeepsTheNamesOfThePoseSavedOver) {
  pose.nombres = {{1, "base"}};
  ASSERT_TRUE(ktz::poses::GuardarPose(ruta, pose));
  b.vista.Mover(27, 3);
  b.vista.Arrastrar(5, 99);  // held: its thumb, not its value, is what the servo was sent
  const auto antes = b.CantidadRecibidos();
  b.Panel().GuardarPose(ruta);
  const auto leida = ktz::poses::LeerPose(ruta);
  ASSERT_TRUE(leida) << leida.Falla().Texto();
  for (int i = 0; i < 28; ++i) {
    // Channel 27 was moved to 3, and channel 5 is held with its thumb at 99. The rest keep the
    // board's starting 40 + i.
    const int esperada = i == 27 ? 3 : i == 5 ? 99 : 40 + i;
    EXPECT_EQ(leida->posiciones[static_cast<std::size_t>(i)], esperada) << i;
  }
  // The names already in the file being overwritten are kept.
  EXPECT_EQ(leida->nombres, pose.nombres);
  EXPECT_EQ(b.CantidadRecibidos(), antes) << "saving sends nothing";
  EXPECT_TRUE(b.mensajes.vistos.empty());
}

TEST_P(Poses, ABadFileIsOneWarningNamingItsLineAndSendsNothing) {
  ktz::prueba::GuardarBytes(ruta,
                            "{\"formato\": \"ktz-servo28-pose\", \"version\": 1,\n"
                            "\"posiciones\": [1, 2]}\n");
  b.Panel().CargarPose(ruta);
  ASSERT_EQ(b.mensajes.vistos.size(), 1u);
  EXPECT_THAT(b.mensajes.vistos[0].texto,
              StartsWith("No se pudo cargar la pose: " + ruta + ":2: "));
  EXPECT_THAT(b.mensajes.vistos[0].texto, HasSubstr("tiene 2 valores"));
  EXPECT_EQ(b.mensajes.vistos[0].titulo, "Error");
  EXPECT_EQ(b.mensajes.vistos[0].icono, ktz::anfitrion::Icono::Advertencia);
  EXPECT_TRUE(Nuevos().empty());
  EXPECT_EQ(b.vista.Barra(0).valor, 40);
}

TEST_P(Poses, AFileThatCannotBeWrittenIsOneWarning) {
  // The folder does not exist, so the write fails.
  b.Panel().GuardarPose(b.carpeta.Archivo("no-hay-carpeta/brazo.json"));
  ASSERT_EQ(b.mensajes.vistos.size(), 1u);
  EXPECT_THAT(b.mensajes.vistos[0].texto, StartsWith("No se pudo guardar la pose: "));
}

INSTANTIATE_TEST_SUITE_P(Enlaces, Poses, testing::Values(Enlace::Usb, Enlace::Serie),
                         ktz::pruebas::NombreEnlace);

using ktz::pruebas::ArchivoHostil;
using ktz::pruebas::PosesHostiles;

// Writes `texto` as `nombre` in the folder.
std::function<std::string(const std::string&)> Con(const char* nombre, std::string texto) {
  // The name pointer and the text are captured by value, and the returned path is the file that
  // was written.
  return [nombre, texto](const std::string& carpeta) {
    const std::string ruta = carpeta + "/" + nombre;
    ktz::prueba::GuardarBytes(ruta, texto);
    return ruta;
  };
}

// A folder named like a pose file, so that reading or writing it meets a directory.
std::string Carpeta(const std::string& carpeta) {
  const std::string ruta = carpeta + "/carpeta.json";
  std::filesystem::create_directory(ruta);
  return ruta;
}

TEST_P(PosesHostiles, LoadingOneIsOneWarningNamingItAndSendsNothing) {
  // The cases are deep nesting, a numbers list 64 bytes under a megabyte, random bytes, a padded
  // pose one byte over a megabyte, a folder, and a path with no file.
  Probar({{"Nested30000", Con("a.json", ktz::prueba::Anidado(30'000))},
          {"Nested100000", Con("b.json", ktz::prueba::Anidado(100'000))},
          {"NumbersListOfAMegabyte", Con("c.json", ktz::prueba::MuchosNumeros(1024 * 1024 - 64))},
          {"Noise", Con("d.json", ktz::prueba::Ruido(64 * 1024))},
          {"OverAMegabyte", Con("e.json", ktz::prueba::PoseRellena(1024 * 1024 + 1))},
          {"Folder", Carpeta},
          {"Missing", [](const std::string& c) { return c + "/no-esta.json"; }}},
         Accion::Cargar);
}

TEST_P(PosesHostiles, SavingOntoAFolderIsOneWarningAndTheFolderStays) {
  Probar({{"Folder", Carpeta}}, Accion::Guardar);
  // The failed save leaves the folder in place.
  EXPECT_TRUE(std::filesystem::is_directory(b.carpeta.Archivo("carpeta.json")));
}

INSTANTIATE_TEST_SUITE_P(Enlaces, PosesHostiles, testing::Values(Enlace::Usb, Enlace::Serie),
                         ktz::pruebas::NombreEnlace);

using PosesOcupada = ktz::pruebas::VentanaLentaEn<BancoPanel>;

// The load comes 150 ms into the slow store. No 'T' reaches the serial link, and slider 0 stays at
// 40.
TEST_F(PosesOcupada, WhileBusyLoadingDoesNothing) {
  ktz::poses::Pose pose;
  pose.posiciones.fill(7);
  const auto ruta = b.carpeta.Archivo("p.json");
  ASSERT_TRUE(ktz::poses::GuardarPose(ruta, pose));
  b.eventos.Programar(150ms, [&] { b.Panel().CargarPose(ruta); });
  b.vista.PulsarCommand2();  // the store: 28 exchanges with a slow board
  for (const auto& m : b.Recibidos(Enlace::Serie)) EXPECT_NE(m[0], 'T');
  EXPECT_EQ(b.vista.Barra(0).valor, 40);
}

TEST(PosesAntesDeCargar, BeforeTheWindowIsLoadedNothingHappens) {
  BancoPanel b;
  ktz::poses::Pose pose;
  pose.posiciones.fill(7);
  const auto ruta = b.carpeta.Archivo("p.json");
  ASSERT_TRUE(ktz::poses::GuardarPose(ruta, pose));
  // Loaded only to set up the shared collaborators that the second panel is built on.
  b.Cargar();
  // A fresh panel, not loaded: build one without running its start sequence.
  ktz::dobles::VistaGrabada vista;
  // Built on b's collaborators, so anything it sent would show in b's counts.
  ktz::panel::Principal panel(b.variables, *b.funciones, b.eventos, b.mensajes, b.serie, b.hid,
                              vista);
  vista.Conectar(panel);
  const auto antes = b.CantidadRecibidos();
  panel.CargarPose(ruta);
  panel.GuardarPose(b.carpeta.Archivo("otra.json"));
  EXPECT_EQ(b.CantidadRecibidos(), antes);
  EXPECT_FALSE(std::filesystem::exists(b.carpeta.Archivo("otra.json")));
}

}  // namespace
