// The Windows panel's refresh of its 28 sliders (Leer_Posiciones, as at start or after a link
// switch) from the instant virtual controller behind a COM port that Wine maps to its
// pseudo-terminal, at 115200 baud, with the window up: as a ratio to the floor of 28 x (15 ms
// pause + 4 bytes on the wire), the same floor as the link alone (bench_lectura_28_win32). Every
// round moves each slider, so each read sets a scroll bar and its label. Where the time goes: from
// a read written to its answer taken (the pause and the poll), from the answer to the next read
// written (the window's own work), and the window's calls in between. Needs a display
// (scripts/wine-x11.sh) and the port of an instant board.
#include <windows.h>
// After windows.h, which it needs.
#include <commctrl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "banco_win32.h"
#include "dobles/eventos_falsos.h"
#include "links/modulo_rs232.h"
#include "plataforma/win32/control_serie_win32.h"
#include "plataforma/win32/eventos_win32.h"
#include "settings/funciones.h"
#include "settings/variables.h"
#include "sim/hid_virtual.h"
#include "ui/win32/frm_main_win32.h"

namespace {

using Reloj = std::chrono::steady_clock;

double Ms(Reloj::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

// The serial control as the panel drives it, noting when each read goes out and when its answer
// is taken in.
class SerieCronometrada : public ktz::links::ControlSerie {
 public:
  explicit SerieCronometrada(ktz::links::ControlSerie& real) : real_(real) {}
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
    if (!bytes.empty() && bytes[0] == 'P') {
      lecturas.push_back(Reloj::now());
      respuestas.push_back({});
      tomado_.clear();
    }
    return escrito;
  }
  ktz::links::Resultado<std::string> Input() override {
    auto leido = real_.Input();
    if (!leido) return leido;
    const std::string& recibido = *leido;
    tomado_ += recibido;
    // A position answer: the value, then a carriage return.
    if (!respuestas.empty() && respuestas.back() == Reloj::time_point{} && tomado_.size() >= 2 &&
        tomado_.find('\r', 1) != std::string::npos) {
      respuestas.back() = Reloj::now();
    }
    return leido;
  }
  ktz::links::Resultado<int> InBufferCount() const override { return real_.InBufferCount(); }
  ktz::links::Resultado<int> OutBufferCount() const override { return real_.OutBufferCount(); }

  std::vector<Reloj::time_point> lecturas, respuestas;

 private:
  ktz::links::ControlSerie& real_;
  std::string tomado_;
};

// The main window, timing what the refresh asks of its controls.
class VentanaCronometrada : public ktz::win32::FrmMainWin32 {
 public:
  using FrmMainWin32::FrmMainWin32;
  enum Llamada { kRango, kNombre, kValor, kTextoValor, kTextoNumero, kPosicion, kLlamadas };
  static constexpr const char* kNombres[kLlamadas] = {
      "FijarRango",      "FijarNombreCanal", "FijarValor (and the handler)",
      "FijarTextoValor", "FijarTextoNumero", "Posicion"};
  std::vector<double> tiempos[kLlamadas];

  void FijarRango(int i, int minimo, int maximo) override {
    Medir(kRango, [&] { FrmMainWin32::FijarRango(i, minimo, maximo); });
  }
  void FijarNombreCanal(int i, const std::string& nombre) override {
    Medir(kNombre, [&] { FrmMainWin32::FijarNombreCanal(i, nombre); });
  }
  void FijarValor(int i, int valor) override {
    Medir(kValor, [&] { FrmMainWin32::FijarValor(i, valor); });
  }
  void FijarTextoValor(int i, const std::string& texto) override {
    Medir(kTextoValor, [&] { FrmMainWin32::FijarTextoValor(i, texto); });
  }
  void FijarTextoNumero(int i, const std::string& texto) override {
    Medir(kTextoNumero, [&] { FrmMainWin32::FijarTextoNumero(i, texto); });
  }
  int Posicion(int i) const override {
    int p = 0;
    const_cast<VentanaCronometrada*>(this)->Medir(kPosicion,
                                                  [&] { p = FrmMainWin32::Posicion(i); });
    return p;
  }

 private:
  template <typename F>
  void Medir(Llamada llamada, F hacer) {
    const auto t = Reloj::now();
    hacer();
    tiempos[llamada].push_back(Ms(Reloj::now() - t));
  }
};

// How long each slider takes to paint itself, wherever that happens.
std::vector<double> pinturas;
LRESULT CALLBACK CronometrarPintura(HWND control, UINT mensaje, WPARAM w, LPARAM l, UINT_PTR,
                                    DWORD_PTR) {
  if (mensaje != WM_PAINT) return DefSubclassProc(control, mensaje, w, l);
  const auto t = Reloj::now();
  const LRESULT r = DefSubclassProc(control, mensaje, w, l);
  pinturas.push_back(Ms(Reloj::now() - t));
  return r;
}

double Percentil(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())))];
}

}  // namespace

int main() {
  INITCOMMONCONTROLSEX controles{sizeof controles, ICC_STANDARD_CLASSES | ICC_WIN95_CLASSES};
  InitCommonControlsEx(&controles);
  const auto puerto = ktz::banco::PuertoDe("KTZ_COM_SANA");
  char temporal[MAX_PATH];
  GetTempPathA(MAX_PATH, temporal);
  const std::string directorio =
      std::string(temporal) + "ktz-refresco-" + std::to_string(GetCurrentProcessId());
  CreateDirectoryA(directorio.c_str(), nullptr);
  const std::string ini = directorio + "\\Conf.ini";
  WritePrivateProfileStringA("Settings", "Modo", "0", ini.c_str());
  WritePrivateProfileStringA("Settings", "Puerto", std::to_string(puerto).c_str(), ini.c_str());
  WritePrivateProfileStringA("Settings", "Baudios", "115200", ini.c_str());

  ktz::win32::EventosWin32 eventos;
  ktz::win32::ControlSerieWin32 serieReal(eventos);
  SerieCronometrada serie(serieReal);
  ktz::sim::PlataformaHidVirtual hid;
  ktz::settings::Variables vars;
  ktz::settings::Funciones funciones(directorio, eventos);
  ktz::dobles::MensajesGrabados mensajes;
  VentanaCronometrada ventana(vars, funciones, eventos, mensajes, serie, hid, "refresco");
  eventos.FiltrarMensajes(
      [&ventana](MSG& m) { return ventana.TraducirAtajo(m) || ktz::win32::NavegarFormularios(m); });
  auto& logica = ventana.Logica();
  logica.Form_Load();
  const auto esperar = [&](int ms) {
    ktz::anfitrion::EsperarHasta(
        eventos, [] { return false; }, eventos.Ahora() + std::chrono::milliseconds(ms));
  };
  if (!vars.PuertoAbierto || !logica.Cargado() || !mensajes.vistos.empty()) {
    std::fprintf(stderr, "the panel did not load over COM%d: %s\n", puerto,
                 mensajes.vistos.empty() ? "" : mensajes.vistos[0].texto.c_str());
    return 1;
  }
  // Spread positions on the board (the slider handler sends each one), so the sliders stand apart.
  const auto posicion = [](int canal) { return 20 + (canal * 37) % 200; };
  for (int i = 0; i < 28; ++i) ventana.FijarValor(i, posicion(i));
  esperar(200);
  // From now on nothing but the refresh's reads goes out: the sliders are moved away before each
  // round and the refresh sets them back.
  SendMessageW(ventana.Formulario().Control("Check1"), BM_SETCHECK, BST_CHECKED, 0);

  constexpr double kSegundosPorByte = 10.0 / 115200;
  constexpr double kPiso = 28 * (0.015 + 4 * kSegundosPorByte);
  constexpr int kVueltas = 12;
  // The same reads by the serial link alone, over the same open port, in rounds between the
  // window's: the machine's noise falls on both alike.
  ktz::links::ModuloRs232 solo(vars, serie, eventos);
  struct Medidas {
    std::vector<double> rondas, pausas, entre, lecturas;
  } conVentana, sinVentana;
  const auto anotar = [&](Medidas& m, double segundos) {
    m.rondas.push_back(segundos);
    const auto& l = serie.lecturas;
    const auto& r = serie.respuestas;
    for (std::size_t k = 0; k < l.size(); ++k) {
      if (r[k] == Reloj::time_point{}) continue;
      m.pausas.push_back(Ms(r[k] - l[k]));
      if (k + 1 < l.size()) {
        m.entre.push_back(Ms(l[k + 1] - r[k]));
        m.lecturas.push_back(Ms(l[k + 1] - l[k]));
      }
    }
    serie.lecturas.clear();
    serie.respuestas.clear();
  };
  int malas = 0;
  std::vector<double> pintadosSlider;
  for (auto& t : ventana.tiempos) t.clear();
  for (int i = 0; i < 28; ++i) {
    SetWindowSubclass(ventana.Formulario().Control("VS1", i), &CronometrarPintura, 1, 0);
  }
  for (int vuelta = 0; vuelta < kVueltas; ++vuelta) {
    for (int i = 0; i < 28; ++i) ventana.FrmMainWin32::FijarValor(i, 255 - posicion(i));
    esperar(100);  // the window has painted them: that is not the refresh's work
    pinturas.clear();
    serie.lecturas.clear();
    serie.respuestas.clear();
    auto inicio = Reloj::now();
    for (int i = 0; i < 28; ++i) {
      const auto r = solo.LeerPosicion(i);
      if (!r || *r != posicion(i)) ++malas;
    }
    anotar(sinVentana, ktz::banco::SegundosDesde(inicio));
    esperar(20);
    pinturas.clear();
    inicio = Reloj::now();
    logica.Leer_Posiciones();
    const double segundos = ktz::banco::SegundosDesde(inicio);
    if (serie.lecturas.size() != 28) ++malas;
    anotar(conVentana, segundos);
    pintadosSlider.insert(pintadosSlider.end(), pinturas.begin(), pinturas.end());
    for (int i = 0; i < 28; ++i) {
      if (ventana.Posicion(i) != posicion(i)) ++malas;
    }
  }
  DeleteFileA(ini.c_str());
  RemoveDirectoryA(directorio.c_str());

  std::printf(
      "Windows panel refreshing 28 sliders over a Wine-mapped COM port, instant controller, "
      "115200 baud (%d rounds)\n",
      kVueltas);
  std::printf("  floor            %.1f ms = 28 x (15 ms + 4 bytes)\n", 1000 * kPiso);
  const auto informe = [&](const char* titulo, const Medidas& m) {
    const double mediana = ktz::banco::Mediana(m.rondas);
    std::printf("  %s\n", titulo);
    std::printf("    median %.1f ms (best %.1f ms, worst %.1f ms), ratio %.3f\n", 1000 * mediana,
                1000 * *std::min_element(m.rondas.begin(), m.rondas.end()),
                1000 * *std::max_element(m.rondas.begin(), m.rondas.end()), mediana / kPiso);
    std::printf(
        "    read to next read      median %.2f ms, 90%% %.2f ms, worst %.2f ms (15.35 due)\n",
        Percentil(m.lecturas, 0.5), Percentil(m.lecturas, 0.9), Percentil(m.lecturas, 1));
    std::printf(
        "      read to its answer   median %.2f ms, 90%% %.2f ms, worst %.2f ms (the pause)\n",
        Percentil(m.pausas, 0.5), Percentil(m.pausas, 0.9), Percentil(m.pausas, 1));
    std::printf("      answer to next read  median %.2f ms, 90%% %.2f ms, worst %.2f ms\n",
                Percentil(m.entre, 0.5), Percentil(m.entre, 0.9), Percentil(m.entre, 1));
    return mediana;
  };
  const double medianaVentana = informe("the window's refresh (Leer_Posiciones)", conVentana);
  const double medianaSolo =
      informe("the serial link alone, same port, rounds in between", sinVentana);
  std::printf("  ratio            %.3f (target 1.10 or less); the link alone %.3f\n",
              medianaVentana / kPiso, medianaSolo / kPiso);
  std::printf("  the window's calls, per read: median / worst\n");
  for (int k = 0; k < VentanaCronometrada::kLlamadas; ++k) {
    const auto& t = ventana.tiempos[k];
    std::printf("    %-30s %.3f / %.3f ms\n", VentanaCronometrada::kNombres[k], Percentil(t, 0.5),
                Percentil(t, 1));
  }
  std::printf("  a slider's paint (WM_PAINT)     median %.3f ms, worst %.3f ms, %.1f a refresh\n",
              Percentil(pintadosSlider, 0.5), Percentil(pintadosSlider, 1),
              static_cast<double>(pintadosSlider.size()) / kVueltas);
  std::printf("  sliders not at the board's position, or reads missing: %d\n", malas);
  std::printf("  timer resolution %s\n", eventos.AltaResolucion() ? "high" : "raised to 1 ms");
  return malas == 0 ? 0 : 1;
}
