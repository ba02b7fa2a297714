// ktz-servo28.exe: the KTZ-Servo 28 control panel on Windows.
#include <windows.h>
// After windows.h, which it needs.
#include <commctrl.h>

#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <string>

#include "links/hid/plataforma_del_sistema.h"
#include "panel/api_local.h"
#include "panel/disposicion.h"
#include "panel/textos.h"
#include "plataforma/win32/canal_tuberia.h"
#include "plataforma/win32/control_serie_win32.h"
#include "plataforma/win32/directorios_win32.h"
#include "plataforma/win32/eventos_win32.h"
#include "plataforma/win32/mandos_win32.h"
#include "plataforma/win32/texto_win32.h"
#include "settings/funciones.h"
#include "settings/variables.h"
#include "sim/demo_en_proceso.h"
#include "ui/win32/formulario_win32.h"
#include "ui/win32/frm_main_win32.h"
#include "ui/win32/mensajes_win32.h"

namespace {

constexpr const char* kTituloAplicacion = "KTZ-Servo 28";

constexpr const char* kAyuda =
    "Uso: ktz-servo28 [--demo [--trace]] [--help] [--version]\n"
    "Panel de control de la controladora de servos KTZ-Servo 28 (USB o RS-232).\n"
    "La configuración se guarda en Conf.ini, junto al programa; si esa carpeta no admite\n"
    "escritura, en %APPDATA%\\ktz-servo28.\n"
    "\n"
    "  --demo     usa una controladora virtual en lugar de la placa: responde por USB y en\n"
    "             todos los puertos COM; su configuración va aparte, en\n"
    "             %LOCALAPPDATA%\\ktz-servo28\\demo\n"
    "  --trace    con --demo, escribe en la salida cada mensaje que recibe la controladora\n";

struct Opciones {
  bool demo = false;
  bool traza = false;
};

// A windowed program has no console of its own: what it prints goes to the console it was started
// from, when there is one, or wherever its output was redirected.
void BuscarConsola() {
  const HANDLE salida = GetStdHandle(STD_OUTPUT_HANDLE);
  if (salida != nullptr && salida != INVALID_HANDLE_VALUE) return;
  if (!AttachConsole(ATTACH_PARENT_PROCESS)) return;
  SetConsoleOutputCP(CP_UTF8);
  std::freopen("CONOUT$", "w", stdout);
  std::freopen("CONOUT$", "w", stderr);
}

// Options that answer without a window: true with the exit code in `salida`.
bool Responder(int argc, char** argv, Opciones& opciones, int& salida) {
  for (int i = 1; i < argc; ++i) {
    const char* a = argv[i];
    if (std::strcmp(a, "--help") == 0 || std::strcmp(a, "-h") == 0 || std::strcmp(a, "/?") == 0) {
      BuscarConsola();
      std::fputs(kAyuda, stdout);
      salida = 0;
      return true;
    }
    if (std::strcmp(a, "--version") == 0) {
      BuscarConsola();
      std::printf("ktz-servo28 %s\n", KTZ_VERSION);
      salida = 0;
      return true;
    }
    if (std::strcmp(a, "--demo") == 0) {
      opciones.demo = true;
    } else if (std::strcmp(a, "--trace") == 0) {
      opciones.traza = true;
    } else {
      BuscarConsola();
      std::fprintf(stderr, "ktz-servo28: opción desconocida: %s (pruebe --help)\n", a);
      salida = 2;
      return true;
    }
  }
  if (opciones.traza && !opciones.demo) {
    BuscarConsola();
    std::fputs("ktz-servo28: --trace va con --demo\n", stderr);
    salida = 2;
    return true;
  }
  if (opciones.traza) BuscarConsola();
  return false;
}

// Runs the panel until its window is closed; returns the exit code.
int Ejecutar(const std::string& directorio, ktz::win32::EventosWin32& eventos,
             ktz::links::ControlSerie& puertoSerie, ktz::links::hid::Plataforma& plataforma,
             const std::string& titulo, bool demo) {
  ktz::settings::Variables variables;
  ktz::settings::Funciones funciones(directorio, eventos);
  ktz::win32::MensajesWin32 mensajes(kTituloAplicacion);
  // The game controllers, polled from this loop; they outlive the window that listens to them.
  const auto sistemaMandos = ktz::win32::SistemaMandosWindows(eventos);
  ktz::win32::MandosWin32 mandos(*sistemaMandos);
  ktz::win32::FrmMainWin32 ventana(variables, funciones, eventos, mensajes, puertoSerie, plataforma,
                                   titulo);
  eventos.FiltrarMensajes(
      [&ventana](MSG& m) { return ventana.TraducirAtajo(m) || ktz::win32::NavegarFormularios(m); });

  // The local API, served from this loop while the window lives (declared after it, so gone
  // before it); requests that come before the window has loaded are refused as busy. A panel
  // that cannot serve runs on without it.
  const ktz::panel::ApiDeVentana servida = ktz::panel::ServirApiDeVentana(
      ventana.Logica(), ktz::win32::ServirLocal(eventos, eventos, ktz::win32::DireccionPanel()),
      demo);
  const std::string& sinApi = servida.sinApi;

  ventana.Logica().UsarMandos(mandos);
  ventana.Logica().Form_Load();
  if (!sinApi.empty() && !eventos.Terminando() && IsWindowVisible(ventana.Ventana())) {
    mensajes.Mostrar(sinApi, "API local", ktz::anfitrion::Icono::Advertencia);
  }
  while (!eventos.Terminando()) eventos.EsperarEvento(ktz::anfitrion::Instante::max());
  // The filter refers to the window, which goes now.
  eventos.FiltrarMensajes(ktz::win32::NavegarFormularios);
  return eventos.CodigoSalida();
}

}  // namespace

int main(int argc, char** argv) {
  Opciones opciones;
  int salida = 0;
  if (Responder(argc, argv, opciones, salida)) return salida;

  INITCOMMONCONTROLSEX controles{sizeof controles, ICC_STANDARD_CLASSES | ICC_WIN95_CLASSES};
  InitCommonControlsEx(&controles);
  const std::string titulo(ktz::panel::FormularioPrincipal().titulo);
  try {
    ktz::win32::EventosWin32 eventos;
    eventos.FiltrarMensajes(ktz::win32::NavegarFormularios);
    if (opciones.demo) {
      ktz::sim::DemoEnProceso demo([&eventos] { eventos.Despertar(); },
                                   opciones.traza ? stdout : nullptr);
      return Ejecutar(ktz::win32::DirectorioConfiguracionDemo(), eventos, demo.Serie(), demo.Hid(),
                      titulo + ktz::panel::kMarcaDemo, true);
    }
    ktz::win32::ControlSerieWin32 puertoSerie(eventos);
    const auto plataforma = ktz::links::hid::PlataformaDelSistema();
    return Ejecutar(ktz::win32::DirectorioConfiguracion(), eventos, puertoSerie, *plataforma,
                    titulo, false);
  } catch (const std::exception& e) {
    // Nothing the panel does throws; this is the system refusing a window or a timer.
    MessageBoxW(nullptr, ktz::win32::Utf16(e.what()).c_str(),
                ktz::win32::Utf16(kTituloAplicacion).c_str(), MB_OK | MB_ICONERROR);
    return 1;
  }
}
