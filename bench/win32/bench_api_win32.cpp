// The Windows panel's local API under Wine: the main window over the instant virtual controller
// behind a COM port at 115200 baud, serving its named pipe; a client on a thread of its own, with
// its own event layer, as the tool would be in its own process. Figures:
//   - round trip of "get 5" (target: median under 2 ms)
//   - a "set" from the client's write to its "S" handed to the serial port, and its answer
//   - 1,000 requests a second for 10 s from one client with the window live: how many were
//     answered, their latency, and how late the panel's loop took a message posted to it every
//     5 ms meanwhile (its stall; target: under 20 ms)
// Needs a display (scripts/wine-x11.sh) and the port of an instant board (KTZ_COM_SANA).
#include <windows.h>
// After windows.h, which it needs.
#include <commctrl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "banco_win32.h"
#include "dobles/eventos_falsos.h"
#include "panel/api_local.h"
#include "plataforma/win32/canal_tuberia.h"
#include "plataforma/win32/control_serie_win32.h"
#include "plataforma/win32/eventos_win32.h"
#include "settings/funciones.h"
#include "settings/variables.h"
#include "sim/hid_virtual.h"
#include "ui/win32/frm_main_win32.h"

namespace {

using Reloj = std::chrono::steady_clock;
using namespace std::chrono_literals;

double Ms(Reloj::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

double Percentil(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())))];
}

// The serial control as the panel drives it, noting when each "S" is handed to the port.
class SerieMarcada : public ktz::links::ControlSerie {
 public:
  explicit SerieMarcada(ktz::links::ControlSerie& real) : real_(real) {}
  ktz::links::Resultado<void> CommPort(std::int16_t puerto) override {
    return real_.CommPort(puerto);
  }
  ktz::links::Resultado<void> Settings(const std::string& configuracion) override {
    return real_.Settings(configuracion);
  }
  ktz::links::Resultado<void> InputLen(int longitud) override { return real_.InputLen(longitud); }
  bool PortOpen() const override { return real_.PortOpen(); }
  ktz::links::Resultado<void> PortOpen(bool abrir) override { return real_.PortOpen(abrir); }
  ktz::links::Resultado<void> Output(const std::string& bytes) override {
    auto escrito = real_.Output(bytes);
    if (!escrito) return escrito;
    if (!bytes.empty() && bytes[0] == 'S') {
      const std::lock_guard<std::mutex> cerrojo(mutex);
      eses.push_back(Reloj::now());
    }
    return escrito;
  }
  ktz::links::Resultado<std::string> Input() override { return real_.Input(); }
  ktz::links::Resultado<int> InBufferCount() const override { return real_.InBufferCount(); }
  ktz::links::Resultado<int> OutBufferCount() const override { return real_.OutBufferCount(); }

  std::mutex mutex;
  std::vector<Reloj::time_point> eses;

 private:
  ktz::links::ControlSerie& real_;
};

// The client's side: lines out, lines back, every wait in its own event layer.
class Cliente {
 public:
  Cliente(ktz::win32::EventosWin32& ev, ktz::anfitrion::ClienteLocal& c) : ev_(ev), c_(c) {}

  bool Enviar(const std::string& linea) { return c_.Enviar(linea, ev_.Ahora() + 5s); }

  // The next line that came, waiting until `limite`; empty when none came by then.
  std::string Linea(Reloj::time_point limite) {
    for (;;) {
      const auto fin = resto_.find('\n');
      if (fin != std::string::npos) {
        std::string linea = resto_.substr(0, fin);
        resto_.erase(0, fin + 1);
        return linea;
      }
      if (ev_.Ahora() >= limite || !c_.Recibir(resto_, limite)) return {};
    }
  }

 private:
  ktz::win32::EventosWin32& ev_;
  ktz::anfitrion::ClienteLocal& c_;
  std::string resto_;
};

struct Resultados {
  bool bien = false;
  std::string falla;
  std::vector<double> get, set, setHastaS;
  int cargaEnviadas = 0, cargaRespondidas = 0;
  double cargaSegundos = 0;
  std::vector<double> cargaLatencias;
};

// The id of an answer line: {"id":N,...}.
long IdDe(const std::string& linea) {
  const auto p = linea.find("\"id\":");
  return p == std::string::npos ? -1 : std::strtol(linea.c_str() + p + 5, nullptr, 10);
}

void Medir(const std::string& nombre, SerieMarcada& serie, Resultados& r) {
  ktz::win32::EventosWin32 ev;
  auto conectado = ktz::win32::ConectarLocal(ev, ev, nombre);
  if (!conectado) {
    r.falla = "could not connect: " + conectado.Falla().descripcion;
    return;
  }
  Cliente cliente(ev, *conectado.Valor());
  long id = 0;
  const auto pedir = [&](const std::string& cuerpo) {
    const long n = ++id;
    if (!cliente.Enviar("{\"id\":" + std::to_string(n) + "," + cuerpo + "}\n")) return false;
    for (;;) {
      const std::string linea = cliente.Linea(ev.Ahora() + 5s);
      if (linea.empty()) return false;
      if (IdDe(linea) == n) return linea.find("\"ok\":true") != std::string::npos;
    }
  };

  for (int i = 0; i < 50; ++i) pedir("\"op\":\"get\",\"canales\":[5]");
  for (int i = 0; i < 2000; ++i) {
    const auto t = Reloj::now();
    if (!pedir("\"op\":\"get\",\"canales\":[5]")) {
      r.falla = "a get was not answered";
      return;
    }
    r.get.push_back(Ms(Reloj::now() - t));
  }

  for (int i = 0; i < 200; ++i) {
    std::size_t antes = 0;
    {
      const std::lock_guard<std::mutex> cerrojo(serie.mutex);
      antes = serie.eses.size();
    }
    const auto t = Reloj::now();
    if (!pedir("\"op\":\"set\",\"canales\":{\"5\":" + std::to_string(100 + i % 2 * 50) + "}")) {
      r.falla = "a set was not answered";
      return;
    }
    r.set.push_back(Ms(Reloj::now() - t));
    const std::lock_guard<std::mutex> cerrojo(serie.mutex);
    if (serie.eses.size() != antes + 1) {
      r.falla = "a set did not send one S";
      return;
    }
    r.setHastaS.push_back(Ms(serie.eses.back() - t));
  }

  // One request every millisecond, on a schedule; answers taken as they come.
  const auto inicio = Reloj::now();
  const auto fin = inicio + 10s;
  std::vector<Reloj::time_point> enviadas;
  auto proxima = inicio;
  const long primerId = id + 1;
  while (Reloj::now() < fin) {
    while (Reloj::now() >= proxima && proxima < fin) {
      const long n = ++id;
      enviadas.push_back(Reloj::now());
      if (!cliente.Enviar("{\"id\":" + std::to_string(n) + ",\"op\":\"get\",\"canales\":[5]}\n")) {
        r.falla = "the load's requests could not be sent";
        return;
      }
      proxima += 1ms;
    }
    const std::string linea = cliente.Linea(std::min(proxima, fin));
    const long n = IdDe(linea);
    if (n >= primerId && n - primerId < static_cast<long>(enviadas.size())) {
      ++r.cargaRespondidas;
      r.cargaLatencias.push_back(
          Ms(Reloj::now() - enviadas[static_cast<std::size_t>(n - primerId)]));
    }
  }
  // The answers still on their way.
  while (r.cargaRespondidas < static_cast<int>(enviadas.size())) {
    const std::string linea = cliente.Linea(Reloj::now() + 2s);
    if (linea.empty()) break;
    const long n = IdDe(linea);
    if (n >= primerId && n - primerId < static_cast<long>(enviadas.size())) {
      ++r.cargaRespondidas;
      r.cargaLatencias.push_back(
          Ms(Reloj::now() - enviadas[static_cast<std::size_t>(n - primerId)]));
    }
  }
  r.cargaEnviadas = static_cast<int>(enviadas.size());
  r.cargaSegundos = std::chrono::duration<double>(Reloj::now() - inicio).count();
  r.bien = true;
}

constexpr UINT kSonda = WM_APP + 41;

}  // namespace

int main() {
  INITCOMMONCONTROLSEX controles{sizeof controles, ICC_STANDARD_CLASSES | ICC_WIN95_CLASSES};
  InitCommonControlsEx(&controles);
  const auto puerto = ktz::banco::PuertoDe("KTZ_COM_SANA");
  char temporal[MAX_PATH];
  GetTempPathA(MAX_PATH, temporal);
  const std::string directorio =
      std::string(temporal) + "ktz-api-" + std::to_string(GetCurrentProcessId());
  CreateDirectoryA(directorio.c_str(), nullptr);
  const std::string ini = directorio + "\\Conf.ini";
  WritePrivateProfileStringA("Settings", "Modo", "0", ini.c_str());
  WritePrivateProfileStringA("Settings", "Puerto", std::to_string(puerto).c_str(), ini.c_str());
  WritePrivateProfileStringA("Settings", "Baudios", "115200", ini.c_str());

  ktz::win32::EventosWin32 eventos;
  ktz::win32::ControlSerieWin32 serieReal(eventos);
  SerieMarcada serie(serieReal);
  ktz::sim::PlataformaHidVirtual hid;
  ktz::settings::Variables vars;
  ktz::settings::Funciones funciones(directorio, eventos);
  ktz::dobles::MensajesGrabados mensajes;
  ktz::win32::FrmMainWin32 ventana(vars, funciones, eventos, mensajes, serie, hid, "api");

  // How late the loop takes a message posted to it: its stall.
  std::mutex mutexSonda;
  std::vector<double> retrasos;
  eventos.FiltrarMensajes([&](MSG& m) {
    if (m.hwnd == nullptr && m.message == kSonda) {
      const auto enviada = Reloj::time_point(Reloj::duration(static_cast<Reloj::rep>(m.lParam)));
      const std::lock_guard<std::mutex> cerrojo(mutexSonda);
      retrasos.push_back(Ms(Reloj::now() - enviada));
      return true;
    }
    return ventana.TraducirAtajo(m) || ktz::win32::NavegarFormularios(m);
  });
  auto& logica = ventana.Logica();
  logica.Form_Load();
  if (!vars.PuertoAbierto || !logica.Cargado() || !mensajes.vistos.empty()) {
    std::fprintf(stderr, "the panel did not load over COM%d: %s\n", puerto,
                 mensajes.vistos.empty() ? "" : mensajes.vistos[0].texto.c_str());
    return 1;
  }
  const std::string nombre = "\\\\.\\pipe\\ktz-bench-api-" + std::to_string(GetCurrentProcessId());
  auto servido = ktz::win32::ServirLocal(eventos, eventos, nombre);
  if (!servido) {
    std::fprintf(stderr, "cannot serve %s: %s\n", nombre.c_str(),
                 servido.Falla().descripcion.c_str());
    return 1;
  }
  auto servidor = servido.Tomar();
  ktz::panel::ApiLocal api(logica, *servidor);

  Resultados r;
  std::atomic<bool> terminado{false};
  const DWORD hiloPanel = GetCurrentThreadId();
  std::thread cliente([&] {
    Medir(nombre, serie, r);
    terminado = true;
    PostThreadMessageW(hiloPanel, WM_NULL, 0, 0);
  });
  std::thread sonda([&] {
    while (!terminado) {
      PostThreadMessageW(hiloPanel, kSonda, 0,
                         static_cast<LPARAM>(Reloj::now().time_since_epoch().count()));
      std::this_thread::sleep_for(5ms);
    }
  });
  // The measured stall covers the load alone; the rest is taken too, but not told apart.
  while (!terminado) eventos.EsperarEvento(eventos.Ahora() + 100ms);
  cliente.join();
  sonda.join();

  if (!r.bien) {
    std::fprintf(stderr, "bench_api_win32: %s\n", r.falla.c_str());
    return 1;
  }
  const double medianaGet = Percentil(r.get, 0.5);
  std::printf(
      "get 5 round trip, %zu requests: median %.3f ms, p99 %.3f ms, max %.3f ms"
      " (target: median under 2 ms: %s)\n",
      r.get.size(), medianaGet, Percentil(r.get, 0.99), Percentil(r.get, 1.0),
      medianaGet < 2.0 ? "met" : "NOT met");
  std::printf(
      "set 5, %zu requests: its S handed to the port after median %.3f ms (p99 %.3f ms);"
      " its answer back after median %.3f ms (p99 %.3f ms)\n",
      r.set.size(), Percentil(r.setHastaS, 0.5), Percentil(r.setHastaS, 0.99),
      Percentil(r.set, 0.5), Percentil(r.set, 0.99));
  const double porSegundo = r.cargaRespondidas / r.cargaSegundos;
  std::printf(
      "load: %d get requests on a 1 ms schedule for 10 s, %d answered (%.0f a second);"
      " latency median %.3f ms, p99 %.3f ms, max %.3f ms\n",
      r.cargaEnviadas, r.cargaRespondidas, porSegundo, Percentil(r.cargaLatencias, 0.5),
      Percentil(r.cargaLatencias, 0.99), Percentil(r.cargaLatencias, 1.0));
  const std::lock_guard<std::mutex> cerrojo(mutexSonda);
  const double peor = Percentil(retrasos, 1.0);
  std::printf(
      "the panel's loop, a message posted every 5 ms during the run (%zu): taken after"
      " median %.3f ms, p99 %.3f ms, max %.3f ms (target: stall under 20 ms: %s)\n",
      retrasos.size(), Percentil(retrasos, 0.5), Percentil(retrasos, 0.99), peor,
      peor < 20.0 ? "met" : "NOT met");
  std::printf("1,000 requests a second: %s\n",
              r.cargaRespondidas == r.cargaEnviadas && porSegundo >= 950 ? "met" : "NOT met");
  return 0;
}
