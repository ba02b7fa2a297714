/*
 * Converts between the core's UTF-8 and the system's UTF-16 by first asking the converter for the
 * length, then filling a string of exactly that length. It also turns system error codes into
 * readable UTF-8 text.
 */
#include "plataforma/win32/texto_win32.h"

namespace ktz::win32 {

std::wstring Utf16(const std::string& utf8) {
  // A zero length makes the converter fail, so empty input is answered here.
  if (utf8.empty()) return {};
  const int n =
      MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  // The explicit length means `n` excludes any terminator, so the string holds only the text.
  std::wstring texto(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), texto.data(), n);
  return texto;
}

std::string Utf8(const std::wstring& utf16) {
  if (utf16.empty()) return {};
  const int n = WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()),
                                    nullptr, 0, nullptr, nullptr);
  std::string texto(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()), texto.data(), n,
                      nullptr, nullptr);
  return texto;
}

std::string DescripcionError(DWORD codigo) {
  wchar_t* bufer = nullptr;
  const DWORD n = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, codigo, 0, reinterpret_cast<wchar_t*>(&bufer), 0, nullptr);
  // The system allocated the buffer, so it is freed with LocalFree.
  std::wstring texto = n > 0 && bufer != nullptr ? std::wstring(bufer, n) : std::wstring();
  if (bufer != nullptr) LocalFree(bufer);
  // The composed messages append "... <what>", which reads badly after a full stop.
  while (!texto.empty() && (texto.back() == L'\r' || texto.back() == L'\n' ||
                            texto.back() == L' ' || texto.back() == L'.')) {
    texto.pop_back();
  }
  // For example, code 5 with no system text gives "Error 5".
  if (texto.empty()) return "Error " + std::to_string(codigo);
  return Utf8(texto);
}

}  // namespace ktz::win32
