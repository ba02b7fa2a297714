#include "ui/win32/mensajes_win32.h"

#include <windows.h>

#include "plataforma/win32/texto_win32.h"

namespace ktz::win32 {

namespace {
UINT Estilo(anfitrion::Icono icono) {
  switch (icono) {
    case anfitrion::Icono::Informacion:
      return MB_ICONINFORMATION;
    case anfitrion::Icono::Advertencia:
      return MB_ICONWARNING;
    case anfitrion::Icono::Critico:
      return MB_ICONERROR;
    case anfitrion::Icono::Ninguno:
      break;
  }
  return 0;
}
}  // namespace

void MensajesWin32::Mostrar(const std::string& texto, const std::string& titulo,
                            anfitrion::Icono icono) {
  // A slider held down repeats its arrow on a timer that the box's own loop would go on serving:
  // the press ends here, before the box comes up.
  ReleaseCapture();
  HWND propietario = GetActiveWindow();
  const UINT modalidad = propietario != nullptr ? MB_APPLMODAL : MB_TASKMODAL;
  MessageBoxW(propietario, Utf16(texto).c_str(),
              Utf16(titulo.empty() ? tituloAplicacion_ : titulo).c_str(),
              MB_OK | Estilo(icono) | modalidad | MB_SETFOREGROUND);
}

}  // namespace ktz::win32
