#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <string_view>

namespace ktz::win32 {

// What the file chooser asks for. `filtro` is written as the core writes it: entries
// "Name (*.a *.b)" joined by ";;", "*" for any file.
struct PedidoArchivo {
  bool guardar = false;  // a file to write (confirms replacing one), else one that exists
  std::string titulo;
  std::string filtro;
  std::string extension;  // added to a name typed without one
  std::string carpeta;    // where the chooser opens; empty for the system's choice
  std::string nombre;     // the file name proposed; empty for none
};

// The system's file chooser (GetSaveFileNameW / GetOpenFileNameW), modal to `propietario`: the
// chosen file's full path in UTF-8, or nothing when the user cancels or the chooser fails.
std::optional<std::string> ElegirArchivo(HWND propietario, const PedidoArchivo& pedido);

// The chooser's filter: "Name\0pattern;pattern\0...\0\0" from the core's form.
std::wstring FiltroWin32(std::string_view filtro);

}  // namespace ktz::win32
