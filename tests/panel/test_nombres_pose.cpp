// Channel names in pose files: a save writes the settings' names, a load whose names differ still
// loads and says so once.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "banco_panel.h"
#include "panel/nombres_pose.h"
#include "poses/pose.h"

using ktz::links::NombreDistinto;
using ktz::pruebas::BancoPanel;
using ktz::sim::Enlace;
using Nombres = std::map<int, std::string>;
using ::testing::HasSubstr;

namespace {

// One input of differing names, and the part of the text expected to list them.
struct CasoAviso {
  std::vector<NombreDistinto> distintos;
  std::string lista;  // between the file's name and the closing words
};

// Up to three channels are listed, joined with commas and a final "y". More than three lists the
// first three and counts the rest, so five gives "y 2 más". A file name is cut to 40 characters
// with "...". When the 40th byte falls inside the two-byte ñ, the cut backs off to 39 characters.
TEST(AvisoNombresDistintos, ListsAFewChannelsThenCountsTheRest) {
  const std::string largo(300, 'x');
  const std::string muyLargo = std::string(39, 'a') + "ñb";  // the cut falls inside the ñ
  const std::vector<CasoAviso> casos = {
      {{{5, "rodilla", "codo"}}, "canal 5 \"rodilla\" (Conf.ini: \"codo\")"},
      {{{5, "a", "b"}, {7, "c", "d"}},
       "canal 5 \"a\" (Conf.ini: \"b\") y canal 7 \"c\" (Conf.ini: \"d\")"},
      {{{1, "a", "b"}, {2, "c", "d"}, {3, "e", "f"}},
       "canal 1 \"a\" (Conf.ini: \"b\"), canal 2 \"c\" (Conf.ini: \"d\") y canal 3 \"e\" "
       "(Conf.ini: "
       "\"f\")"},
      {{{1, "a", "b"}, {2, "c", "d"}, {3, "e", "f"}, {4, "g", "h"}, {9, "i", "j"}},
       "canal 1 \"a\" (Conf.ini: \"b\"), canal 2 \"c\" (Conf.ini: \"d\"), canal 3 \"e\" (Conf.ini: "
       "\"f\") y 2 más"},
      {{{6, largo, "codo"}}, "canal 6 \"" + std::string(40, 'x') + "...\" (Conf.ini: \"codo\")"},
      {{{6, muyLargo, "codo"}}, "canal 6 \"" + std::string(39, 'a') + "...\" (Conf.ini: \"codo\")"},
  };
  for (const auto& caso : casos) {
    // Only the file's own name, brazo.json, appears in the text, not its folder.
    const auto aviso = ktz::panel::AvisoNombresDistintos("/poses/brazo.json", caso.distintos);
    EXPECT_EQ(aviso.texto,
              "Los nombres de la pose brazo.json no son los de Conf.ini: " + caso.lista +
                  "... La pose se cargó; los nombres de Conf.ini no cambian");
    EXPECT_EQ(aviso.icono, ktz::anfitrion::Icono::Informacion);
    EXPECT_EQ(aviso.titulo, "") << "the application's title";
  }
}

// A window whose settings name channels 5 ("codo", limited to 60..120) and 28 ("pinza").
class NombresEnPoses : public testing::Test {
 protected:
  void SetUp() override {
    b.EscribirConf(
        "[Settings]\nModo=1\n[Canales]\nNombre5=codo\nMinimo5=60\nMaximo5=120\nNombre28=pinza\n");
    b.FijarPosiciones(ktz::pruebas::PosicionesDistintas(80));
    b.Cargar();
    // Checked here so that each test counts only its own messages.
    ASSERT_TRUE(b.mensajes.vistos.empty());
    ruta = b.carpeta.Archivo("brazo.json");
    pose.posiciones.fill(100);
  }
  std::size_t Enviados() const { return b.Recibidos(Enlace::Usb).size(); }

  BancoPanel b;
  std::string ruta;
  ktz::poses::Pose pose;
};

// The file names channels 1 and 5. After the save, 1 keeps its name, 5 takes the settings' "codo",
// and 28 is added. The positions are the board's 80 + i, so channel 5 gets 84.
TEST_F(NombresEnPoses, SavingWritesTheSettingsNamesOverTheFilesAndKeepsTheOthers) {
  pose.nombres = {{1, "base"}, {5, "hombro"}};
  ASSERT_TRUE(ktz::poses::GuardarPose(ruta, pose));
  b.Panel().GuardarPose(ruta);
  const auto leida = ktz::poses::LeerPose(ruta);
  ASSERT_TRUE(leida) << leida.Falla().Texto();
  EXPECT_EQ(leida->nombres, (Nombres{{1, "base"}, {5, "codo"}, {28, "pinza"}}));
  EXPECT_EQ(leida->posiciones[4], 84) << "the thumbs, not the file's positions";

  // A fresh file: the settings' names alone. Loading it back says nothing of names.
  const std::string nueva = b.carpeta.Archivo("nueva.json");
  b.Panel().GuardarPose(nueva);
  ASSERT_TRUE(ktz::poses::LeerPose(nueva));
  EXPECT_EQ(ktz::poses::LeerPose(nueva)->nombres, (Nombres{{5, "codo"}, {28, "pinza"}}));
  // Both files now carry names that agree with the settings, so neither load warns.
  b.Panel().CargarPose(ruta);
  b.Panel().CargarPose(nueva);
  EXPECT_TRUE(b.mensajes.vistos.empty());
}

// Channel 3 has no name in the settings, and channel 28 matches, so only channel 5 is listed. The
// load still sends one 'T': byte 0 is the letter, so channel 5's 110 is byte 5. 110 is within
// 60..120.
TEST_F(NombresEnPoses, LoadingOtherNamesLoadsThePoseThenSaysSoOncePerFile) {
  pose.nombres = {{5, "rodilla"}, {28, "pinza"}, {3, "hombro"}};
  pose.posiciones[4] = 110;
  ASSERT_TRUE(ktz::poses::GuardarPose(ruta, pose));
  const std::size_t antes = Enviados();
  b.Panel().CargarPose(ruta);
  const auto enviados = b.Recibidos(Enlace::Usb, antes);
  ASSERT_EQ(enviados.size(), 1u);
  EXPECT_EQ(enviados[0][0], 'T');
  EXPECT_EQ(enviados[0][5], 110);
  EXPECT_EQ(b.vista.Barra(4).valor, 110);
  ASSERT_EQ(b.mensajes.vistos.size(), 1u);
  EXPECT_EQ(b.mensajes.vistos[0].texto,
            "Los nombres de la pose brazo.json no son los de Conf.ini: canal 5 \"rodilla\" "
            "(Conf.ini: \"codo\")... La pose se cargó; los nombres de Conf.ini no cambian");
  EXPECT_EQ(b.mensajes.vistos[0].icono, ktz::anfitrion::Icono::Informacion);
  EXPECT_EQ(b.Panel().Canales().canales[4].nombre, "codo") << "the settings keep their names";

  // The same file again: loaded, not told again. Once it differs otherwise, it is.
  b.Panel().CargarPose(ruta);
  EXPECT_EQ(b.mensajes.vistos.size(), 1u);
  EXPECT_EQ(b.Recibidos(Enlace::Usb, antes).size(), 2u);
  pose.nombres[28] = "garra";
  ASSERT_TRUE(ktz::poses::GuardarPose(ruta, pose));
  b.Panel().CargarPose(ruta);
  ASSERT_EQ(b.mensajes.vistos.size(), 2u);
  EXPECT_THAT(b.mensajes.vistos[1].texto,
              HasSubstr("canal 5 \"rodilla\" (Conf.ini: \"codo\") y canal 28 \"garra\" (Conf.ini: "
                        "\"pinza\")"));
}

// Channel 5's 130 is past its maximum of 120, so only the limit refusal is shown: no names
// warning, and nothing is sent.
TEST_F(NombresEnPoses, APosePastALimitIsRefusedWithItsOneBoxWhateverItsNames) {
  pose.nombres = {{5, "rodilla"}};
  pose.posiciones[4] = 130;
  ASSERT_TRUE(ktz::poses::GuardarPose(ruta, pose));
  const std::size_t antes = Enviados();
  b.Panel().CargarPose(ruta);
  ASSERT_EQ(b.mensajes.vistos.size(), 1u);
  EXPECT_THAT(b.mensajes.vistos[0].texto, HasSubstr("pide 130 y su máximo es 120"));
  EXPECT_EQ(Enviados(), antes);
}

}  // namespace
