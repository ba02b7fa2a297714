// A take in the Windows panel under Wine: the main window over USB to the in-process virtual
// controller, four channels limited to 100 units a second ramped 50 -> 250 -> 50 by program as
// their sliders would be: the processor share of the motion with a take recording and without
// one, and of a 2 s take in which nothing moves. Needs a display (scripts/wine-x11.sh).
#include <windows.h>
// After windows.h, which it needs.
#include <commctrl.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "banco_win32.h"
#include "dobles/eventos_falsos.h"
#include "plataforma/win32/control_serie_win32.h"
#include "plataforma/win32/eventos_win32.h"
#include "settings/funciones.h"
#include "settings/variables.h"
#include "sim/controlador.h"
#include "sim/hid_virtual.h"
#include "ui/win32/frm_main_win32.h"

namespace {

using Reloj = std::chrono::steady_clock;
using namespace std::chrono_literals;

}  // namespace

int main() {
  INITCOMMONCONTROLSEX controles{sizeof controles, ICC_STANDARD_CLASSES | ICC_WIN95_CLASSES};
  InitCommonControlsEx(&controles);
  char temporal[MAX_PATH];
  GetTempPathA(MAX_PATH, temporal);
  const std::string directorio =
      std::string(temporal) + "ktz-grabar-" + std::to_string(GetCurrentProcessId());
  CreateDirectoryA(directorio.c_str(), nullptr);
  const std::string ini = directorio + "\\Conf.ini";
  WritePrivateProfileStringA("Settings", "Modo", "1", ini.c_str());
  for (int i = 1; i <= 4; ++i) {
    WritePrivateProfileStringA("Canales", ("Velocidad" + std::to_string(i)).c_str(), "100",
                               ini.c_str());
  }

  ktz::win32::EventosWin32 eventos;
  ktz::win32::ControlSerieWin32 serie(eventos);
  ktz::sim::Controlador placa;
  ktz::sim::PlataformaHidVirtual hid;
  hid.AgregarControlador(placa);
  ktz::settings::Variables vars;
  ktz::settings::Funciones funciones(directorio, eventos);
  ktz::dobles::MensajesGrabados mensajes;
  ktz::win32::FrmMainWin32 ventana(vars, funciones, eventos, mensajes, serie, hid, "grabar");
  eventos.FiltrarMensajes(
      [&](MSG& m) { return ventana.TraducirAtajo(m) || ktz::win32::NavegarFormularios(m); });
  auto& panel = ventana.Logica();
  panel.Form_Load();
  if (!panel.Cargado() || !mensajes.vistos.empty()) {
    std::fprintf(stderr, "the panel did not load over USB: %s\n",
                 mensajes.vistos.empty() ? "" : mensajes.vistos[0].texto.c_str());
    return 1;
  }
  const auto esperar = [&](auto condicion, std::chrono::milliseconds plazo) {
    ktz::anfitrion::EsperarHasta(eventos, condicion, eventos.Ahora() + plazo);
  };
  const auto movimiento = [&](bool grabar) {
    const double cpu0 = ktz::banco::SegundosDeProcesador();
    const auto t0 = Reloj::now();
    if (grabar) panel.IniciarToma();
    for (const int destino : {250, 50}) {
      std::vector<std::pair<int, int>> cuatro;
      for (int i = 0; i < 4; ++i) cuatro.emplace_back(i, destino);
      panel.MoverDeslizadores(cuatro);
      esperar([&] { return !panel.Rampas().EnCamino(); }, 10s);
    }
    std::size_t pasos = 0;
    if (grabar) {
      const auto toma = panel.TerminarToma();
      pasos = toma ? toma->pasos.size() : 0;
    }
    const double pared = ktz::banco::SegundosDesde(t0);
    return std::make_pair(100 * (ktz::banco::SegundosDeProcesador() - cpu0) / pared, pasos);
  };
  // Where each servo stands becomes known by a first move.
  for (int i = 0; i < 4; ++i) panel.MoverDeslizadores({{i, 50}});
  esperar([] { return false; }, 500ms);
  const auto sin = movimiento(false);
  const auto con = movimiento(true);
  std::printf(
      "Windows panel under Wine, a 4-channel ramp (4 s) over USB: processor share %.2f %% with a "
      "take recording (%zu steps), %.2f %% without (goal: the take adds under 1 %%)\n",
      con.first, con.second, sin.first);
  const double cpu0 = ktz::banco::SegundosDeProcesador();
  const auto t0 = Reloj::now();
  panel.IniciarToma();
  esperar([] { return false; }, 2s);
  panel.TerminarToma();
  std::printf("  a 2 s take in which nothing moves: %.3f %% of a processor (goal: about 0)\n",
              100 * (ktz::banco::SegundosDeProcesador() - cpu0) / ktz::banco::SegundosDesde(t0));
  return 0;
}
