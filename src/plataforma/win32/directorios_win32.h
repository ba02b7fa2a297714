#pragma once

#include <functional>
#include <string>

namespace ktz::win32 {

// The folder of the running program.
std::wstring DirectorioPrograma();

// Whether a file can be created in `directorio`, found out by creating one (removed at once):
// permission bits say nothing of virtualised or read-only media, a full disk or a share.
bool AdmiteEscritura(const std::wstring& directorio);

// Where "Conf.ini" lives: `programa` when a file can be created there, else the folder that
// `alternativa` gives (made when missing). When neither can be had, `programa` still: writes then
// fail quietly, as they would have anyway.
std::wstring ElegirDirectorio(const std::wstring& programa,
                              const std::function<std::wstring()>& alternativa);

// The settings of the panel: beside the program, or %APPDATA%\ktz-servo28 when the program's
// folder cannot be written (Program Files).
std::string DirectorioConfiguracion();
// The demo's settings, apart from a real set-up's: %LOCALAPPDATA%\ktz-servo28\demo.
std::string DirectorioConfiguracionDemo();

// A path as the system's ANSI functions (the profile functions) take it: in the ANSI code page,
// or, where that cannot spell it, its short form.
std::string RutaAnsi(const std::wstring& ruta);

}  // namespace ktz::win32
