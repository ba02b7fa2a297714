// The Windows panel's sequence window for the README, as the Qt one is drawn: the main window over
// the virtual controller (USB, in process), a three-step motion built from its sliders, the second
// step renamed, quicker and eased, and selected. The window's client area is read back from its
// own device context and saved as a 24-bit BMP (scripts/screenshot.sh makes the PNG). Needs a
// display (scripts/wine-x11.sh). Exits non-zero when the window never showed, its picture is blank
// or cannot be written.
#include <windows.h>
// After windows.h, which it needs.
#include <commctrl.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "apoyo/directorio_temporal.h"
#include "dobles/eventos_falsos.h"
#include "panel/principal.h"
#include "panel/textos.h"
#include "panel/ventana_secuencia.h"
#include "plataforma/win32/control_serie_win32.h"
#include "plataforma/win32/eventos_win32.h"
#include "settings/funciones.h"
#include "settings/variables.h"
#include "sim/controlador.h"
#include "sim/hid_virtual.h"
#include "ui/win32/frm_main_win32.h"
#include "ui/win32/frm_secuencia_win32.h"

namespace {

// The client area of `ventana` as it is on the screen, bottom row first, 3 bytes a pixel (blue,
// green, red) and rows padded to 4 bytes: a BMP's pixels.
struct Imagen {
  int ancho = 0, alto = 0;
  std::vector<unsigned char> pixeles;
  std::size_t Fila() const { return (static_cast<std::size_t>(ancho) * 3 + 3) / 4 * 4; }
  COLORREF Pixel(int x, int y) const {
    const unsigned char* p =
        &pixeles[static_cast<std::size_t>(alto - 1 - y) * Fila() + static_cast<std::size_t>(x) * 3];
    return RGB(p[2], p[1], p[0]);
  }
};

Imagen Leer(HWND ventana) {
  Imagen imagen;
  RECT r;
  GetClientRect(ventana, &r);
  imagen.ancho = r.right;
  imagen.alto = r.bottom;
  HDC pantalla = GetDC(ventana);
  HDC memoria = CreateCompatibleDC(pantalla);
  HBITMAP mapa = CreateCompatibleBitmap(pantalla, imagen.ancho, imagen.alto);
  HGDIOBJ antes = SelectObject(memoria, mapa);
  BitBlt(memoria, 0, 0, imagen.ancho, imagen.alto, pantalla, 0, 0, SRCCOPY);
  SelectObject(memoria, antes);
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = imagen.ancho;
  info.bmiHeader.biHeight = imagen.alto;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 24;
  info.bmiHeader.biCompression = BI_RGB;
  imagen.pixeles.resize(imagen.Fila() * static_cast<std::size_t>(imagen.alto));
  if (GetDIBits(memoria, mapa, 0, static_cast<UINT>(imagen.alto), imagen.pixeles.data(), &info,
                DIB_RGB_COLORS) != imagen.alto) {
    imagen.pixeles.clear();
  }
  DeleteObject(mapa);
  DeleteDC(memoria);
  ReleaseDC(ventana, pantalla);
  return imagen;
}

bool GuardarBmp(const Imagen& imagen, const std::string& ruta) {
  BITMAPFILEHEADER archivo{};
  BITMAPINFOHEADER cabecera{};
  cabecera.biSize = sizeof cabecera;
  cabecera.biWidth = imagen.ancho;
  cabecera.biHeight = imagen.alto;
  cabecera.biPlanes = 1;
  cabecera.biBitCount = 24;
  cabecera.biCompression = BI_RGB;
  archivo.bfType = 0x4D42;  // "BM"
  archivo.bfOffBits = sizeof archivo + sizeof cabecera;
  archivo.bfSize = static_cast<DWORD>(archivo.bfOffBits + imagen.pixeles.size());
  std::ofstream salida(ruta, std::ios::binary);
  salida.write(reinterpret_cast<const char*>(&archivo), sizeof archivo);
  salida.write(reinterpret_cast<const char*>(&cabecera), sizeof cabecera);
  salida.write(reinterpret_cast<const char*>(imagen.pixeles.data()),
               static_cast<std::streamsize>(imagen.pixeles.size()));
  return static_cast<bool>(salida.flush());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTPUT.bmp\n", argv[0]);
    return 2;
  }
  INITCOMMONCONTROLSEX controles{sizeof controles,
                                 ICC_STANDARD_CLASSES | ICC_WIN95_CLASSES | ICC_LISTVIEW_CLASSES};
  InitCommonControlsEx(&controles);
  const ktz::prueba::DirectorioTemporal carpeta;
  ktz::prueba::GuardarBytes(carpeta.Archivo("Conf.ini"), "[Settings]\nModo=1\n");

  ktz::sim::Controlador placa;
  for (int i = 0; i < ktz::sim::kCanales; ++i) {
    placa.FijarPosicion(i, static_cast<std::uint8_t>(128 + 90 * ((i % 7) - 3) / 3));
  }
  ktz::sim::PlataformaHidVirtual hid;
  hid.AgregarControlador(placa);
  ktz::win32::EventosWin32 eventos;
  ktz::win32::ControlSerieWin32 serie(eventos);
  ktz::settings::Variables vars;
  ktz::settings::Funciones funciones(carpeta.Ruta().string(), eventos);
  ktz::dobles::MensajesGrabados mensajes;
  ktz::win32::FrmMainWin32 ventana(vars, funciones, eventos, mensajes, serie, hid, "KTZ-Servo 28");
  auto& logica = ventana.Logica();
  logica.Form_Load();
  const auto esperar = [&](int ms) {
    ktz::anfitrion::EsperarHasta(
        eventos, [] { return false; }, eventos.Ahora() + std::chrono::milliseconds(ms));
  };

  // A wave of the arm: three steps taken from the sliders, one eased and quicker.
  logica.AbrirSecuencia();
  ktz::panel::VentanaSecuencia* secuencia = logica.SecuenciaAbierta();
  ktz::win32::FrmSecuenciaWin32* formulario = ventana.Secuencia();
  if (!logica.Cargado() || secuencia == nullptr || formulario == nullptr) {
    std::fprintf(stderr, "the sequence window did not open\n");
    return 1;
  }
  const std::array<std::array<int, 3>, 3> brazo{{{60, 200, 128}, {180, 90, 140}, {128, 128, 60}}};
  for (const auto& pose : brazo) {
    for (std::size_t c = 0; c < pose.size(); ++c) ventana.FijarValor(int(c) + 4, pose[c]);
    secuencia->CmdAnadir_Click();
  }
  secuencia->LstPasos_Editado(1, ktz::panel::CampoPaso::Nombre, "saludo");
  secuencia->LstPasos_Editado(1, ktz::panel::CampoPaso::Duracion, "0.6");
  secuencia->LstPasos_Editado(1, ktz::panel::CampoPaso::Movimiento, ktz::panel::kTextoSuave);
  formulario->SeleccionarPaso(1);
  SetForegroundWindow(formulario->Ventana());
  SetFocus(formulario->Lista());
  esperar(700);  // shown and painted

  const Imagen imagen = Leer(formulario->Ventana());
  // Drawn: the background, the list's, its text and the selected row's at least.
  std::set<COLORREF> colores;
  for (int y = 0; y < imagen.alto && !imagen.pixeles.empty(); ++y) {
    for (int x = 0; x < imagen.ancho; ++x) colores.insert(imagen.Pixel(x, y));
  }
  const bool enBlanco = colores.size() < 4 || !IsWindowVisible(formulario->Ventana());
  if (secuencia->Secuencia().pasos.size() != 3) {
    std::fprintf(stderr, "the three steps were not built\n");
    return 1;
  }
  if (enBlanco || !GuardarBmp(imagen, argv[1])) {
    std::fprintf(stderr, "the sequence window could not be grabbed%s\n",
                 enBlanco ? ": it shows nothing" : "");
    return 1;
  }
  std::printf("saved %s (%dx%d)\n", argv[1], imagen.ancho, imagen.alto);
  return 0;
}
