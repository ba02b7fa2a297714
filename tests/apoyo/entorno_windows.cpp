#include <windows.h>

#include "apoyo/entorno.h"

namespace ktz::prueba {

bool BajoWine() {
  // Wine's ntdll exports its version; Windows' does not.
  const HMODULE ntdll = GetModuleHandleA("ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

}  // namespace ktz::prueba
