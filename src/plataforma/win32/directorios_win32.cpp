/*
 * Finds the folders the program keeps its settings in and hands them out as ANSI paths. Whether
 * the program's own folder can be written is tested by creating a throwaway file there. When it
 * cannot, a per-user folder under kCarpeta is made and used, with the program's folder as the last
 * resort. The demo always takes a subfolder of the local application data instead.
 */
#include "plataforma/win32/directorios_win32.h"

#include <windows.h>
// After windows.h, which it needs.
#include <shlobj.h>

#include <vector>

namespace ktz::win32 {

namespace {

constexpr wchar_t kCarpeta[] = L"ktz-servo28";

// Answers empty when the shell cannot give the folder; the returned buffer is freed whether or not
// the call succeeded.
std::wstring Carpeta(REFKNOWNFOLDERID id) {
  PWSTR ruta = nullptr;
  std::wstring resultado;
  if (SUCCEEDED(SHGetKnownFolderPath(id, KF_FLAG_CREATE, nullptr, &ruta))) resultado = ruta;
  CoTaskMemFree(ruta);
  return resultado;
}

// Makes every missing folder of `ruta`; true when it exists afterwards.
bool Crear(const std::wstring& ruta) {
  if (ruta.empty()) return false;
  const DWORD atributos = GetFileAttributesW(ruta.c_str());
  // An existing file of that name answers false, not true.
  if (atributos != INVALID_FILE_ATTRIBUTES) return (atributos & FILE_ATTRIBUTE_DIRECTORY) != 0;
  const auto barra = ruta.find_last_of(L"\\/");
  // Parents are made first so that CreateDirectoryW finds them; their results are ignored and only
  // the last call decides. barra > 0 stops at a leading slash.
  if (barra != std::wstring::npos && barra > 0) Crear(ruta.substr(0, barra));
  return CreateDirectoryW(ruta.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS;
}

std::wstring Unir(const std::wstring& directorio, const std::wstring& nombre) {
  if (directorio.empty() || directorio.back() == L'\\' || directorio.back() == L'/') {
    return directorio + nombre;
  }
  return directorio + L'\\' + nombre;
}

}  // namespace

std::wstring DirectorioPrograma() {
  std::vector<wchar_t> ruta(MAX_PATH);
  // A return equal to the buffer size means the name was cut, so the buffer doubles (260, then
  // 520) until it fits.
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, ruta.data(), static_cast<DWORD>(ruta.size()));
    if (n == 0) return L".";
    if (n < ruta.size()) {
      std::wstring programa(ruta.data(), n);
      const auto barra = programa.find_last_of(L"\\/");
      return barra == std::wstring::npos ? L"." : programa.substr(0, barra);
    }
    ruta.resize(ruta.size() * 2);
  }
}

bool AdmiteEscritura(const std::wstring& directorio) {
  const std::wstring prueba =
      Unir(directorio, L".ktz-servo28-prueba-" + std::to_wstring(GetCurrentProcessId()));
  // The process id keeps two running copies from colliding; CREATE_NEW refuses an existing file,
  // and the file is deleted at CloseHandle.
  HANDLE h = CreateFileW(prueba.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                         FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  CloseHandle(h);
  return true;
}

std::wstring ElegirDirectorio(const std::wstring& programa,
                              const std::function<std::wstring()>& alternativa) {
  if (AdmiteEscritura(programa)) return programa;
  const std::wstring otro = alternativa();
  return Crear(otro) ? otro : programa;
}

std::string DirectorioConfiguracion() {
  return RutaAnsi(ElegirDirectorio(DirectorioPrograma(), [] {
    const std::wstring datos = Carpeta(FOLDERID_RoamingAppData);
    // An empty path passes through so that Crear fails and the program's folder is kept.
    return datos.empty() ? datos : Unir(datos, kCarpeta);
  }));
}

std::string DirectorioConfiguracionDemo() {
  const std::wstring locales = Carpeta(FOLDERID_LocalAppData);
  const std::wstring demo = Unir(Unir(locales, kCarpeta), L"demo");
  if (locales.empty() || !Crear(demo)) return RutaAnsi(DirectorioPrograma());
  return RutaAnsi(demo);
}

std::string RutaAnsi(const std::wstring& ruta) {
  const auto convertir = [](const std::wstring& r, BOOL* perdida) {
    // The first call only sizes the text and the second fills it; perdida turns true when a
    // character has no form in the ANSI code page.
    const int n = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, r.data(),
                                      static_cast<int>(r.size()), nullptr, 0, nullptr, perdida);
    std::string texto(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, r.data(), static_cast<int>(r.size()),
                        texto.data(), n, nullptr, perdida);
    return texto;
  };
  BOOL perdida = FALSE;
  std::string texto = convertir(ruta, &perdida);
  if (!perdida) return texto;
  std::vector<wchar_t> corta(ruta.size() + 1);
  const DWORD n = GetShortPathNameW(ruta.c_str(), corta.data(), static_cast<DWORD>(corta.size()));
  // n is 0 when the volume keeps no short names, and the lossy text is returned then.
  if (n == 0 || n >= corta.size()) return texto;
  return convertir(std::wstring(corta.data(), n), &perdida);
}

}  // namespace ktz::win32
