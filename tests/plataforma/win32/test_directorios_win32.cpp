/*
 * Tests for the Windows folder helpers: AdmiteEscritura tells whether a folder can be written,
 * ElegirDirectorio keeps the program's folder when it can be written and otherwise asks a callback
 * for another, and RutaAnsi turns a wide path into one the ANSI profile functions accept. Each
 * test works inside Carpeta, a fresh temporary folder that is deleted with everything in it when
 * the test ends.
 */
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <string>

#include "plataforma/win32/directorios_win32.h"

namespace {

using ktz::win32::AdmiteEscritura;
using ktz::win32::ElegirDirectorio;

// A fresh folder under the temporary one, removed at the end.
class Carpeta {
 public:
  // The name joins the process id and a per-process counter, so two folders in one test, or tests
  // in parallel processes, never share a path.
  Carpeta() {
    wchar_t base[MAX_PATH];
    // GetTempPathW returns the path with a closing backslash, so the name can be appended straight
    // to it.
    GetTempPathW(MAX_PATH, base);
    ruta_ = std::wstring(base) + L"ktz-directorios-" + std::to_wstring(GetCurrentProcessId()) +
            L"-" + std::to_wstring(contador_++);
    CreateDirectoryW(ruta_.c_str(), nullptr);
  }
  // remove_all also deletes what a test left inside, such as the subfolder and Conf.ini of the
  // ANSI test.
  ~Carpeta() { std::filesystem::remove_all(std::filesystem::path(ruta_)); }
  const std::wstring& Ruta() const { return ruta_; }

 private:
  static inline int contador_ = 0;
  std::wstring ruta_;
};

// Used to confirm that checking a folder leaves no probe file behind.
bool Vacia(const std::wstring& carpeta) {
  return std::filesystem::is_empty(std::filesystem::path(carpeta));
}

TEST(Directorios, AFolderIsWritableWhenAFileCanBeCreatedThereAndNoneIsLeft) {
  Carpeta carpeta;
  EXPECT_TRUE(AdmiteEscritura(carpeta.Ruta()));
  EXPECT_TRUE(AdmiteEscritura(carpeta.Ruta() + L"\\")) << "a closing separator is no problem";
  EXPECT_TRUE(Vacia(carpeta.Ruta())) << "the probe stayed";
  // A folder that does not exist is not writable: checking it does not create it.
  EXPECT_FALSE(AdmiteEscritura(carpeta.Ruta() + L"\\no-existe"));
}

TEST(Directorios, TheSettingsStayBesideTheProgramWhenItsFolderIsWritable) {
  Carpeta programa;
  bool preguntado = false;
  // The callback records whether it was called, so the test sees that the other folder is only
  // asked for when the program's one fails.
  EXPECT_EQ(ElegirDirectorio(programa.Ruta(),
                             [&] {
                               preguntado = true;
                               return std::wstring(L"C:\\otra");
                             }),
            programa.Ruta());
  EXPECT_FALSE(preguntado) << "the other folder is only looked for when needed";
}

TEST(Directorios, AProgramFolderThatCannotBeWrittenSendsThemToTheUsersFolderMadeOnDemand) {
  Carpeta usuario;
  // Neither AppData nor the folder under it exists, so choosing it must create the missing parents
  // too.
  const std::wstring otra = usuario.Ruta() + L"\\AppData\\ktz-servo28";
  // A program folder that does not exist cannot be written, which forces the fallback.
  const std::wstring programa = usuario.Ruta() + L"\\no-existe";
  EXPECT_EQ(ElegirDirectorio(programa, [&] { return otra; }), otra);
  EXPECT_TRUE(AdmiteEscritura(otra)) << "the user's folder was not made";
  // When neither can be had, the program's folder stays: writes then fail quietly.
  EXPECT_EQ(ElegirDirectorio(programa, [] { return std::wstring(); }), programa);
}

TEST(Directorios, PathsReachTheAnsiProfileFunctionsIntact) {
  EXPECT_EQ(ktz::win32::RutaAnsi(L"C:\\Archivos\\ktz"), "C:\\Archivos\\ktz");
  // A name the ANSI code page cannot spell goes by its short form, which it can.
  Carpeta carpeta;
  // A subfolder whose name is outside the ANSI code page.
  const std::wstring rara = carpeta.Ruta() + L"\\\u65e5\u672c";
  ASSERT_TRUE(CreateDirectoryW(rara.c_str(), nullptr));
  const std::string ansi = ktz::win32::RutaAnsi(rara);
  // Characters that cannot be converted to the code page become '?', so any '?' means the path
  // lost information.
  EXPECT_EQ(ansi.find('?'), std::string::npos) << ansi;
  const std::string ini = ansi + "\\Conf.ini";
  ASSERT_TRUE(WritePrivateProfileStringA("Settings", "Modo", "1", ini.c_str()));
  char valor[8] = {};
  GetPrivateProfileStringA("Settings", "Modo", "", valor, sizeof valor, ini.c_str());
  EXPECT_STREQ(valor, "1");
  // The file written through the ANSI path is found under the wide name, so both paths lead to the
  // same folder.
  EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(rara + L"\\Conf.ini")));
}

}  // namespace
