/*
 * Turns the core's file request into the system's open or save chooser. FiltroWin32 rewrites the
 * core's filter text into the null-separated list the chooser reads. ElegirArchivo converts each
 * string to UTF-16, fills OPENFILENAMEW and returns the chosen path in UTF-8.
 */
#include "ui/win32/elegir_archivo_win32.h"

// After windows.h, which it needs.
#include <commdlg.h>

#include <algorithm>
#include <vector>

#include "plataforma/win32/texto_win32.h"

namespace ktz::win32 {

std::wstring FiltroWin32(std::string_view filtro) {
  std::wstring resultado;
  while (!filtro.empty()) {
    const auto fin = filtro.find(";;");
    const std::string_view entrada = filtro.substr(0, fin);
    filtro = fin == std::string_view::npos ? std::string_view() : filtro.substr(fin + 2);
    const auto abre = entrada.rfind('(');
    const auto cierra = entrada.rfind(')');
    if (abre == std::string_view::npos || cierra == std::string_view::npos || cierra < abre)
      continue;
    std::string patrones;
    std::string_view resto = entrada.substr(abre + 1, cierra - abre - 1);
    while (!resto.empty()) {
      const auto espacio = resto.find(' ');
      std::string_view patron = resto.substr(0, espacio);
      resto = espacio == std::string_view::npos ? std::string_view() : resto.substr(espacio + 1);
      // Runs of spaces yield empty pieces, which are skipped so no empty pattern sits between two
      // semicolons.
      if (patron.empty()) continue;
      if (!patrones.empty()) patrones += ';';
      // Windows' "any file" is "*.*"; a bare "*" there matches only names without a dot.
      patrones += patron == "*" ? std::string("*.*") : std::string(patron);
    }
    resultado += Utf16(std::string(entrada));
    resultado += L'\0';
    resultado += Utf16(patrones);
    resultado += L'\0';
  }
  // The final null ends the list; an empty filter yields only this one character.
  resultado += L'\0';
  return resultado;
}

std::optional<std::string> ElegirArchivo(HWND propietario, const PedidoArchivo& pedido) {
  // Room for any path the system accepts ("\\?\" paths included).
  std::vector<wchar_t> ruta(32768, L'\0');
  const std::wstring nombre = Utf16(pedido.nombre);
  // The proposed name is cut short enough to leave at least one null at the end of the buffer.
  nombre.copy(ruta.data(), std::min(nombre.size(), ruta.size() - 1));
  const std::wstring filtro = FiltroWin32(pedido.filtro);
  const std::wstring titulo = Utf16(pedido.titulo);
  const std::wstring extension = Utf16(pedido.extension);
  const std::wstring carpeta = Utf16(pedido.carpeta);
  OPENFILENAMEW ofn{};
  ofn.lStructSize = sizeof ofn;
  ofn.hwndOwner = propietario;
  ofn.lpstrFilter = filtro.c_str();
  // The first filter entry is the one selected when the chooser opens.
  ofn.nFilterIndex = 1;
  ofn.lpstrFile = ruta.data();
  ofn.nMaxFile = static_cast<DWORD>(ruta.size());
  ofn.lpstrInitialDir = carpeta.empty() ? nullptr : carpeta.c_str();
  ofn.lpstrTitle = titulo.c_str();
  ofn.lpstrDefExt = extension.empty() ? nullptr : extension.c_str();
  // The program's working folder stays where it was: the settings file is found beside the exe.
  ofn.Flags = OFN_EXPLORER | OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR | OFN_HIDEREADONLY |
              (pedido.guardar ? OFN_OVERWRITEPROMPT : OFN_FILEMUSTEXIST);
  const BOOL elegido = pedido.guardar ? GetSaveFileNameW(&ofn) : GetOpenFileNameW(&ofn);
  // A cancel, a chooser failure or an empty result gives nullopt; otherwise the path is read up to
  // its first null.
  if (!elegido || ruta[0] == L'\0') return std::nullopt;
  return Utf8(std::wstring(ruta.data()));
}

}  // namespace ktz::win32
