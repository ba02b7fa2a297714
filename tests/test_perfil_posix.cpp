// How our profile writes survive failures on POSIX systems: a write either lands whole or leaves
// the earlier file as it was.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "apoyo/directorio_temporal.h"
#include "settings/perfil.h"

using ktz::prueba::DirectorioTemporal;
using ktz::prueba::GuardarBytes;
using ktz::prueba::LeerBytes;
using ktz::settings::EscribirPerfil;
using ktz::settings::LeerPerfil;

namespace {

std::vector<std::string> Nombres(const DirectorioTemporal& dir) {
  std::vector<std::string> nombres;
  for (const auto& e : std::filesystem::directory_iterator(dir.Ruta()))
    nombres.push_back(e.path().filename().string());
  return nombres;
}

// Runs `escritor` in a child process and returns its exit status.
template <typename F>
int EnHijo(F escritor) {
  const pid_t hijo = ::fork();
  if (hijo == 0) ::_exit(escritor());
  int estado = 0;
  ::waitpid(hijo, &estado, 0);
  return estado;
}

const std::string kAntes = "; KTZ\r\n[Settings]\r\nModo=1\r\nBaudios=9600\r\n";

}  // namespace

TEST(PerfilPosix, AWriteThatFailsMidwayKeepsTheEarlierFileAndLeavesNoLitter) {
  DirectorioTemporal dir;
  const std::string ruta = dir.Archivo("Conf.ini");
  GuardarBytes(ruta, kAntes);
  // A file size limit below the new content stands for a full disc.
  const int estado = EnHijo([&] {
    ::signal(SIGXFSZ, SIG_IGN);
    const rlimit limite{64, 64};
    ::setrlimit(RLIMIT_FSIZE, &limite);
    return EscribirPerfil(ruta, "Settings", "Baudios", std::string(200, '1')) ? 1 : 0;
  });
  ASSERT_TRUE(WIFEXITED(estado));
  EXPECT_EQ(WEXITSTATUS(estado), 0) << "the failed write reported success";
  EXPECT_EQ(LeerBytes(ruta), kAntes);
  EXPECT_EQ(Nombres(dir), std::vector<std::string>{"Conf.ini"});
}

TEST(PerfilPosix, ATargetThatIsNoRegularFileIsLeftAloneWithoutBlocking) {
  struct Caso {
    const char* que;
    void (*crear)(const std::string&);
    bool (*sigue)(const std::string&);
  } casos[] = {
      {"directory", [](const std::string& r) { std::filesystem::create_directory(r); },
       [](const std::string& r) { return std::filesystem::is_directory(r); }},
      {"FIFO", [](const std::string& r) { ::mkfifo(r.c_str(), 0644); },
       [](const std::string& r) { return std::filesystem::is_fifo(r); }},
  };
  for (const auto& c : casos) {
    DirectorioTemporal dir;
    const std::string ruta = dir.Archivo("Conf.ini");
    c.crear(ruta);
    EXPECT_EQ(LeerPerfil(ruta, "Settings", "Modo", "0", 255), "0") << c.que;
    EXPECT_FALSE(EscribirPerfil(ruta, "Settings", "Modo", "1")) << c.que;
    EXPECT_TRUE(c.sigue(ruta)) << c.que;
  }
}

TEST(PerfilPosix, TheFileKeepsItsModeAndALinkStaysALink) {
  DirectorioTemporal dir;
  const std::string real = dir.Archivo("real.ini");
  const std::string ruta = dir.Archivo("Conf.ini");
  GuardarBytes(real, kAntes);
  ASSERT_EQ(::chmod(real.c_str(), 0640), 0);
  std::filesystem::create_symlink("real.ini", ruta);

  ASSERT_TRUE(EscribirPerfil(ruta, "Settings", "Modo", "0"));
  EXPECT_TRUE(std::filesystem::is_symlink(ruta));
  EXPECT_EQ(LeerBytes(real), "; KTZ\r\n[Settings]\r\nModo=0\r\nBaudios=9600\r\n");
  struct stat st {};
  ASSERT_EQ(::stat(real.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST(PerfilPosix, ALinkToAFileNotThereYetStaysALinkAndTheFileIsCreatedWhereItPoints) {
  DirectorioTemporal dir;
  std::filesystem::create_directory(dir.Ruta() / "sub");
  const std::string ruta = dir.Archivo("Conf.ini");
  std::filesystem::create_symlink("sub/real.ini", ruta);

  ASSERT_TRUE(EscribirPerfil(ruta, "Settings", "Modo", "1"));
  EXPECT_TRUE(std::filesystem::is_symlink(ruta));
  EXPECT_EQ(LeerBytes(dir.Archivo("sub/real.ini")), "[Settings]\r\nModo=1\r\n");
  EXPECT_EQ(LeerPerfil(ruta, "Settings", "Modo", "0", 255), "1");
}

TEST(PerfilPosix, ANewFileGetsTheModeTheUmaskAllows) {
  DirectorioTemporal dir;
  const std::string ruta = dir.Archivo("Conf.ini");
  const mode_t anterior = ::umask(027);
  const bool escrito = EscribirPerfil(ruta, "Settings", "Modo", "1");
  ::umask(anterior);
  ASSERT_TRUE(escrito);
  struct stat st {};
  ASSERT_EQ(::stat(ruta.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

// Kills the writer at random instants, from before it starts to after it ends: every round must
// find the old file or the new one, whole.
TEST(PerfilPosix, AKilledWriterLeavesTheOldFileOrTheNewNeverAMix) {
  DirectorioTemporal dir;
  const std::string ruta = dir.Archivo("Conf.ini");
  const std::string grande(256 * 1024, 'a');
  const std::string antes = "[Settings]\r\nBaudios=" + grande + "\r\nPuerto=3\r\n";
  std::string despues = antes;
  despues.replace(despues.find("=a") + 1, grande.size(), std::string(grande.size(), 'b'));

  auto escribir = [&] {
    return EscribirPerfil(ruta, "Settings", "Baudios", std::string(grande.size(), 'b')) ? 0 : 1;
  };
  // One undisturbed round, fork included, sets the span the kills are spread over.
  GuardarBytes(ruta, antes);
  const auto t0 = std::chrono::steady_clock::now();
  ASSERT_EQ(EnHijo(escribir), 0);
  const auto duracion = std::chrono::steady_clock::now() - t0;
  ASSERT_TRUE(LeerBytes(ruta) == despues) << "an undisturbed write did not land";

  std::mt19937 azar(12345);
  const auto tope = std::chrono::duration_cast<std::chrono::microseconds>(duracion * 1.3);
  std::uniform_int_distribution<long> retraso(0, tope.count());
  int viejos = 0, nuevos = 0;
  // At least 60 rounds; more, up to a bound, while the kills have not yet landed on both sides of
  // the rename (a loaded machine stretches the writes unevenly).
  for (int ronda = 0; ronda < 60 || ((viejos == 0 || nuevos == 0) && ronda < 600); ++ronda) {
    GuardarBytes(ruta, antes);
    const pid_t hijo = ::fork();
    if (hijo == 0) ::_exit(escribir());
    std::this_thread::sleep_for(std::chrono::microseconds(retraso(azar)));
    ::kill(hijo, SIGKILL);
    ::waitpid(hijo, nullptr, 0);
    const std::optional<std::string> ahora = LeerBytes(ruta);
    ASSERT_TRUE(ahora) << "round " << ronda << ": the file vanished";
    if (*ahora == antes) {
      ++viejos;
    } else {
      ASSERT_TRUE(*ahora == despues)
          << "round " << ronda << ": a mix of both, " << ahora->size() << " bytes";
      ++nuevos;
    }
  }
  RecordProperty("old", viejos);
  RecordProperty("new", nuevos);
  // Both outcomes show the kills really landed on both sides of the rename.
  EXPECT_GT(viejos, 0);
  EXPECT_GT(nuevos, 0);
}
