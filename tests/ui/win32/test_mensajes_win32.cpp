// The message boxes of the Windows panel.

#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <string>
#include <thread>

#include "anfitrion/mensajes.h"
#include "plataforma/win32/texto_win32.h"
#include "ui/win32/mensajes_win32.h"

#include "ui/win32/banco_formularios_win32.h"

namespace {

using namespace ktz::prueba::formularios;

// A message box as the user sees it: found on the screen by another thread, read, and closed.
TEST(MensajesWin32, ShowTheTextsInUtf16WithTheirTitleAndIconAndEndASliderPress) {
  struct Caso {
    std::string texto, titulo;
    ktz::anfitrion::Icono icono;
    LPCWSTR iconoSistema;
    std::string tituloVisto;
  };
  const Caso casos[] = {
      {"Inicialice su controladora y pulse aceptar...", "Inicialización...",
       ktz::anfitrion::Icono::Informacion, IDI_INFORMATION, "Inicialización..."},
      {"Configuración de puerto no válida... Abrir puerto", "", ktz::anfitrion::Icono::Critico,
       IDI_ERROR, "Aplicación ñ"},
  };
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.texto);
    std::atomic<bool> visto = false;
    std::string textoVisto;
    bool iconoBien = false;
    // Mostrar blocks this thread until the box closes, so a second thread plays the user. It polls
    // every 10ms, up to 500 tries, for a dialog with the expected title.
    std::thread usuario([&] {
      const std::wstring titulo = ktz::win32::Utf16(caso.tituloVisto);
      for (int intento = 0; intento < 500 && !visto; ++intento) {
        if (HWND caja = FindWindowW(L"#32770", titulo.c_str())) {
          std::wstring texto(512, L'\0');
          texto.resize(static_cast<std::size_t>(GetDlgItemTextW(caja, 0xFFFF, texto.data(), 512)));
          textoVisto = ktz::win32::Utf8(texto);
          const auto icono = SendDlgItemMessageW(caja, 0x440, STM_GETICON, 0, 0);
          iconoBien = icono == reinterpret_cast<LRESULT>(LoadIconW(nullptr, caso.iconoSistema));
          visto = true;
          // Posting rather than sending keeps this thread from waiting on the box's thread; IDOK
          // closes the box so Mostrar returns.
          PostMessageW(caja, WM_COMMAND, IDOK, 0);
        }
        std::this_thread::sleep_for(10ms);
      }
    });
    // A slider held down: its capture ends before the box comes up.
    HWND dueno = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                 nullptr, nullptr);
    SetCapture(dueno);
    ktz::win32::MensajesWin32("Aplicación ñ").Mostrar(caso.texto, caso.titulo, caso.icono);
    EXPECT_EQ(GetCapture(), nullptr);
    // Joined only after Mostrar returns. The thread ends once it has seen the box or run out of
    // tries.
    usuario.join();
    DestroyWindow(dueno);
    ASSERT_TRUE(visto) << "no box titled " << caso.tituloVisto;
    EXPECT_EQ(textoVisto, caso.texto);
    EXPECT_TRUE(iconoBien);
  }
}

}  // namespace
