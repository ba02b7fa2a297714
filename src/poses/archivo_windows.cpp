/*
 * Reads a bounded regular file on Windows. It checks the path's attributes, opens it for shared
 * reading, and refuses handles that are not disk files and sizes over the limit. It then reads in
 * 64 KB blocks, checking for interruption and for the limit before keeping each one. Razon turns
 * error codes into the short reasons that callers show after the path.
 */
#include <windows.h>

#include <string>

#include "poses/archivo.h"
#include "poses/ruta_utf8.h"

namespace ktz::poses {

namespace {

// Used for the system's error texts.
std::string Utf8(const std::wstring& w) {
  if (w.empty()) return {};
  const int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0,
                                    nullptr, nullptr);
  std::string s(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), s.data(), n, nullptr,
                      nullptr);
  return s;
}

// Common codes map to short, plain reasons; any other code uses the system's own text.
std::string Razon(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
      return "no existe";
    case ERROR_ACCESS_DENIED:
      return "no hay permiso para leerlo";
    case ERROR_SHARING_VIOLATION:
      return "otro programa lo tiene abierto";
    default:
      break;
  }
  wchar_t* texto = nullptr;
  const DWORD n = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, 0, reinterpret_cast<wchar_t*>(&texto), 0, nullptr);
  std::wstring w = n > 0 && texto != nullptr ? std::wstring(texto, n) : std::wstring();
  if (texto != nullptr) LocalFree(texto);
  while (!w.empty() && (w.back() == L'\n' || w.back() == L'\r' || w.back() == L'.')) w.pop_back();
  return w.empty() ? "error " + std::to_string(error) : Utf8(w);
}

// Owns a handle from CreateFileW; INVALID_HANDLE_VALUE is its failure value, so that value is
// never closed.
class Manija {
 public:
  explicit Manija(HANDLE h) : h_(h) {}
  ~Manija() {
    if (h_ != INVALID_HANDLE_VALUE) CloseHandle(h_);
  }
  Manija(const Manija&) = delete;
  Manija& operator=(const Manija&) = delete;
  HANDLE h() const { return h_; }

 private:
  HANDLE h_;
};

}  // namespace

ResultadoArchivo<std::string> LeerArchivoAcotado(const std::string& ruta, std::size_t limite,
                                                 const Interrupcion& interrumpido) {
  const auto falla = [&](std::string que) { return FallaArchivo(ruta, 0, std::move(que)); };
  const std::wstring nombre = RutaDeUtf8(ruta).wstring();
  const DWORD atributos = GetFileAttributesW(nombre.c_str());
  if (atributos == INVALID_FILE_ATTRIBUTES) return falla(Razon(GetLastError()));
  // CreateFileW would refuse a folder with an access error, which would read as a missing
  // permission.
  if ((atributos & FILE_ATTRIBUTE_DIRECTORY) != 0) return falla("es una carpeta, no un archivo");
  // Sharing read, write and delete lets a file that other programs hold open still be read.
  const Manija f(CreateFileW(nombre.c_str(), GENERIC_READ,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (f.h() == INVALID_HANDLE_VALUE) return falla(Razon(GetLastError()));
  // A console, a port or a pipe: not a file on a disk.
  if (GetFileType(f.h()) != FILE_TYPE_DISK) return falla("es un dispositivo, no un archivo");
  LARGE_INTEGER tamano{};
  if (!GetFileSizeEx(f.h(), &tamano)) return falla(Razon(GetLastError()));
  // For example, with a 1 MB limit, a file of 1048577 bytes gives "ocupa más de 1 MB" before
  // anything is read.
  if (static_cast<unsigned long long>(tamano.QuadPart) > limite) {
    return falla("ocupa más de " + TextoTamano(limite));
  }

  std::string texto;
  // The reserve is bounded by the limit, checked just above.
  texto.reserve(static_cast<std::size_t>(tamano.QuadPart));
  constexpr DWORD kBloque = 64 * 1024;
  std::string bloque(kBloque, '\0');
  for (;;) {
    if (interrumpido && interrumpido()) return falla("lectura interrumpida");
    DWORD n = 0;
    if (!ReadFile(f.h(), bloque.data(), kBloque, &n, nullptr)) {
      return falla(Razon(GetLastError()));
    }
    // ReadFile returns zero bytes at the end of the file.
    if (n == 0) break;
    // A file that grows while it is read is stopped here; each block adds at most 64 KB.
    if (texto.size() + n > limite) return falla("ocupa más de " + TextoTamano(limite));
    texto.append(bloque.data(), n);
  }
  return texto;
}

}  // namespace ktz::poses
