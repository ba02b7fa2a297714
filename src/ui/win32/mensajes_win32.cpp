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

bool EsBarra(HWND ventana) {
  wchar_t clase[16] = L"";
  GetClassNameW(ventana, clase, 16);
  return lstrcmpiW(clase, L"ScrollBar") == 0;
}
}  // namespace

void MensajesWin32::Mostrar(const std::string& texto, const std::string& titulo,
                            anfitrion::Icono icono) {
  // A slider held down repeats its arrow on a timer of the scroll bar's own, which the box's loop
  // would go on serving: the press ends here, before the box comes up. The scroll bar sets that
  // timer again once the handler that showed the box returns, and the button's release went to
  // the box; so it is told the button went up away from its arrows, which stops the timer, as
  // soon as it looks at its messages again.
  HWND sostenida = GetCapture();
  ReleaseCapture();
  HWND propietario = GetActiveWindow();
  const UINT modalidad = propietario != nullptr ? MB_APPLMODAL : MB_TASKMODAL;
  MessageBoxW(propietario, Utf16(texto).c_str(),
              Utf16(titulo.empty() ? tituloAplicacion_ : titulo).c_str(),
              MB_OK | Estilo(icono) | modalidad | MB_SETFOREGROUND);
  if (sostenida != nullptr && IsWindow(sostenida) && EsBarra(sostenida)) {
    PostMessageW(sostenida, WM_LBUTTONUP, 0, MAKELPARAM(-1, -1));
  }
}

}  // namespace ktz::win32
