#include <windows.h>
// After windows.h, which they need.
#include <shellapi.h>
#include <winternl.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <optional>

#include "cli/sistema.h"
#include "links/hid/plataforma_del_sistema.h"
#include "plataforma/consola_cli.h"
#include "plataforma/win32/canal_tuberia.h"
#include "plataforma/win32/control_serie_win32.h"
#include "plataforma/win32/directorios_win32.h"
#include "plataforma/win32/eventos_win32.h"
#include "plataforma/win32/texto_win32.h"
#include "sim/demo_en_proceso.h"

namespace ktz::app {

namespace {

std::atomic<int> gSenal{0};
win32::EventosWin32* gEventos = nullptr;

// Runs on a thread of its own: notes the signal and wakes the wait of the main thread, which stops
// after the step in flight. Ctrl+C and Ctrl+Break do not end the process by themselves.
BOOL WINAPI AlControlDeConsola(DWORD tipo) {
  const int senal = tipo == CTRL_C_EVENT || tipo == CTRL_BREAK_EVENT ? SIGINT : SIGTERM;
  int nada = 0;
  gSenal.compare_exchange_strong(nada, senal);
  if (gEventos != nullptr) gEventos->Despertar();
  return TRUE;
}

// What NtQueryInformationFile tells of a pipe's end (FilePipeLocalInformation), as the driver kit
// lays it out; mingw's headers leave it out.
struct InformacionTuberia {
  ULONG tipo, configuracion, instanciasMaximas, instancias, cuotaEntrada, porLeer, cuotaSalida,
      libreParaEscribir, estado, extremo;
};
constexpr ULONG kInformacionLocalDeTuberia = 24;  // FilePipeLocalInformation
constexpr ULONG kTuberiaCerrandose = 4;           // FILE_PIPE_CLOSING_STATE: the other end closed

// Standard output's reader has closed its end of a pipe: asked of the pipe, never by a write, for
// a write of nothing reaches a reader as a read of nothing, which it may take for the end. A
// console, a file or a host's own kind of pipe never reports that.
bool SalidaCerrada() {
  using Consulta = LONG(NTAPI*)(HANDLE, PIO_STATUS_BLOCK, PVOID, ULONG, ULONG);
  static const auto consultar = reinterpret_cast<Consulta>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleA("ntdll.dll"), "NtQueryInformationFile")));
  const HANDLE salida = GetStdHandle(STD_OUTPUT_HANDLE);
  if (consultar == nullptr || salida == nullptr || salida == INVALID_HANDLE_VALUE ||
      GetFileType(salida) != FILE_TYPE_PIPE) {
    return false;
  }
  IO_STATUS_BLOCK io{};
  InformacionTuberia info{};
  return consultar(salida, &io, &info, sizeof info, kInformacionLocalDeTuberia) == 0 &&
         info.estado == kTuberiaCerrandose;
}

class ConsolaWindows : public ConsolaCli {
 public:
  explicit ConsolaWindows(bool demo) {
    // The sentences are UTF-8, as the console shows them.
    SetConsoleOutputCP(CP_UTF8);
    gEventos = &eventos_;
    SetConsoleCtrlHandler(AlControlDeConsola, TRUE);
    if (demo) {
      demo_.emplace([this] { eventos_.Despertar(); }, nullptr);
    } else {
      sistema_ = links::hid::PlataformaDelSistema();
      puerto_.emplace(eventos_);
    }
    links::ControlSerie& serie =
        demo ? demo_->Serie() : static_cast<links::ControlSerie&>(*puerto_);
    links::hid::Plataforma& hid = demo ? demo_->Hid() : *sistema_;
    recursos_.emplace(cli::Recursos{
        eventos_, serie,
        // Windows names COMn itself: no port map.
        [](const std::map<int, std::string>&) {}, hid,
        [demo]() -> std::vector<cli::PuertoDelSistema> {
          if (demo) return {{1, "COM1"}};
          return cli::PuertosDelSistema();
        },
        [] { return gSenal.load(); },
        demo ? win32::DirectorioConfiguracionDemo() : win32::DirectorioConfiguracion(), std::cout,
        std::cerr, demo});
    const std::string direccion = win32::DireccionPanel();
    recursos_->direccionPanel = direccion;
    recursos_->conectarPanel = [this, direccion] {
      return win32::ConectarLocal(eventos_, eventos_, direccion);
    };
    recursos_->servirPanel = [this, direccion] {
      return win32::ServirLocal(eventos_, eventos_, direccion);
    };
    recursos_->salidaCerrada = SalidaCerrada;
  }
  ~ConsolaWindows() override {
    SetConsoleCtrlHandler(AlControlDeConsola, FALSE);
    gEventos = nullptr;
  }

  cli::Recursos& Recursos() override { return *recursos_; }

 private:
  win32::EventosWin32 eventos_;
  std::optional<win32::ControlSerieWin32> puerto_;
  std::optional<sim::DemoEnProceso> demo_;
  std::unique_ptr<links::hid::Plataforma> sistema_;
  std::optional<cli::Recursos> recursos_;
};

}  // namespace

std::unique_ptr<ConsolaCli> CrearConsola(bool demo) {
  return std::make_unique<ConsolaWindows>(demo);
}

std::vector<std::string> Argumentos(int argc, char** argv) {
  // argv is in the code page, which cannot name every file: the wide command line can.
  int n = 0;
  LPWSTR* anchos = CommandLineToArgvW(GetCommandLineW(), &n);
  if (anchos == nullptr) return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
  std::vector<std::string> argumentos;
  for (int i = 1; i < n; ++i) argumentos.push_back(win32::Utf8(anchos[i]));
  LocalFree(anchos);
  return argumentos;
}

}  // namespace ktz::app
