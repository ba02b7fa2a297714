// The Windows panel's sequence window playing a motion, with both windows up, over a COM port that
// Wine maps to the pseudo-terminal of the instant virtual controller, at 9600 and at 115200 baud:
// "Reproducir" clicked on two steps of 2 s (every channel up, then back down). Figures: how far the
// servos lag behind the timeline, the longest an event waited to be handled during the playback,
// and the processor share of the playback; then, from another playback, where the panel's thread
// spends its time (blocked in waits, in which window's handling of which message); last, a ramp of
// the 28 channels limited in speed, sent by "Enviar la posición a todos": its processor share, and
// on the way back the longest an event waited. Needs a display
// (scripts/wine-x11.sh) and the port of an instant board (scripts/bench-windows.sh).
//
// A pseudo-terminal carries bytes at once whatever the baud rate, so a servo's "T" is taken to
// arrive when a line at the configured speed would have carried its last byte: its hand-over to
// the port (timed here, as the port is called) plus its bytes' wire time, behind any message still
// on the wire. The timeline instant of a message comes from its positions: channel c spans
// 254 - c steps, so each channel's rounding bounds the step's fraction differently: together they
// place it within a millisecond or two mid-step, within half a position's time (3.9 ms) at the
// step's ends, where every channel's first change comes alike. The widest is printed.
#include <windows.h>
// After windows.h, which it needs.
#include <commctrl.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "banco_win32.h"
#include "dobles/eventos_falsos.h"
#include "links/modulo_rs232.h"
#include "panel/principal.h"
#include "panel/ventana_secuencia.h"
#include "plataforma/win32/control_serie_win32.h"
#include "plataforma/win32/eventos_win32.h"
#include "poses/reproductor.h"
#include "settings/funciones.h"
#include "settings/variables.h"
#include "sim/hid_virtual.h"
#include "ui/win32/frm_main_win32.h"
#include "ui/win32/frm_secuencia_win32.h"

namespace {

using Reloj = std::chrono::steady_clock;
using ktz::panel::CampoPaso;

double Ms(Reloj::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

double Percentil(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())))];
}

double SegundosDeHilo() {
  FILETIME creacion, fin, nucleo, usuario;
  GetThreadTimes(GetCurrentThread(), &creacion, &fin, &nucleo, &usuario);
  const auto segundos = [](const FILETIME& t) {
    return static_cast<double>((static_cast<unsigned long long>(t.dwHighDateTime) << 32) |
                               t.dwLowDateTime) /
           1e7;
  };
  return segundos(nucleo) + segundos(usuario);
}

// Where the panel's thread spends a playback: each message handled by a window of the panel, less
// the messages it sent on to others (nested), summed by window and message; and the time blocked
// in the event layer's waits. The handler of the click that plays is left out: it is the playback.
struct Cronista {
  bool activo = false;
  std::map<HWND, std::string> nombres;
  HWND excluida = nullptr;                              // the window whose WM_COMMAND plays
  HWND boton = nullptr;                                 // the button that plays
  std::map<std::string, std::pair<double, int>> sumas;  // ms and messages
  std::vector<double> pila;
  double atendido = 0;   // ms in top-level handlers
  double bloqueado = 0;  // ms blocked in waits

  std::string Nombre(HWND w, UINT m) const {
    const auto n = nombres.find(w);
    std::string quien = n != nombres.end() ? n->second : "?";
    if (n == nombres.end()) {
      char clase[64] = "";
      GetClassNameA(w, clase, sizeof clase);
      quien = clase;
    }
    char que[32];
    switch (m) {
      case WM_PAINT:
        return quien + " WM_PAINT";
      case WM_ERASEBKGND:
        return quien + " WM_ERASEBKGND";
      case WM_SETTEXT:
        return quien + " WM_SETTEXT";
      case WM_CTLCOLORSTATIC:
        return quien + " WM_CTLCOLORSTATIC";
      case WM_CTLCOLORSCROLLBAR:
        return quien + " WM_CTLCOLORSCROLLBAR";
      case WM_NOTIFY:
        return quien + " WM_NOTIFY";
      case WM_APP + 0x128:
        return quien + " applying the sliders (posted)";
      default:
        std::snprintf(que, sizeof que, " 0x%04x", m);
        return quien + que;
    }
  }
};
Cronista cronista;

LRESULT CALLBACK Cronometrar(HWND w, UINT m, WPARAM wp, LPARAM lp, UINT_PTR, DWORD_PTR) {
  Cronista& c = cronista;
  if (!c.activo || w == c.boton || (w == c.excluida && m == WM_COMMAND)) {
    return DefSubclassProc(w, m, wp, lp);
  }
  c.pila.push_back(0);
  const auto t = Reloj::now();
  const LRESULT r = DefSubclassProc(w, m, wp, lp);
  const double d = Ms(Reloj::now() - t);
  const double anidado = c.pila.back();
  c.pila.pop_back();
  if (c.pila.empty()) {
    c.atendido += d;
  } else {
    c.pila.back() += d;
  }
  auto& suma = c.sumas[c.Nombre(w, m)];
  suma.first += d - anidado;
  ++suma.second;
  return r;
}

void Cronometrar(HWND ventana, const std::string& nombre) {
  if (!cronista.nombres.count(ventana)) cronista.nombres[ventana] = nombre;
  SetWindowSubclass(ventana, &Cronometrar, 7, 0);
  EnumChildWindows(
      ventana,
      [](HWND hijo, LPARAM) -> BOOL {
        SetWindowSubclass(hijo, &Cronometrar, 7, 0);
        return TRUE;
      },
      0);
}

// The serial control as the panel drives it, noting when each "T" has been handed to the port.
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
    if (!bytes.empty() && bytes[0] == 'T') entregas.push_back({Reloj::now(), bytes});
    return escrito;
  }
  ktz::links::Resultado<std::string> Input() override { return real_.Input(); }
  ktz::links::Resultado<int> InBufferCount() const override { return real_.InBufferCount(); }
  ktz::links::Resultado<int> OutBufferCount() const override { return real_.OutBufferCount(); }

  struct Entrega {
    Reloj::time_point cuando;
    std::string bytes;
  };
  std::vector<Entrega> entregas;

 private:
  ktz::links::ControlSerie& real_;
};

// The Win32 event layer, telling the first time it is read after `Marcar`: the player reads it
// once as it starts, to set its timeline's origin.
class EventosMarcados : public ktz::win32::EventosWin32 {
 public:
  ktz::anfitrion::Instante Ahora() const override {
    const auto ahora = EventosWin32::Ahora();
    if (marcado_) {
      marcado_ = false;
      origen = ahora;
    }
    return ahora;
  }
  void EsperarEvento(ktz::anfitrion::Instante limite) override {
    const double atendido = cronista.atendido;
    const auto t = Reloj::now();
    EventosWin32::EsperarEvento(limite);
    if (cronista.activo)
      cronista.bloqueado += Ms(Reloj::now() - t) - (cronista.atendido - atendido);
  }
  void Marcar() { marcado_ = true; }
  mutable std::optional<ktz::anfitrion::Instante> origen;

 private:
  mutable bool marcado_ = false;
};

// The main window, marking the event layer as it turns busy: what the sequence window does
// right before the player starts.
class VentanaMarcada : public ktz::win32::FrmMainWin32 {
 public:
  VentanaMarcada(EventosMarcados& eventos, ktz::settings::Variables& vars,
                 ktz::settings::Funciones& funciones, ktz::anfitrion::Mensajes& mensajes,
                 ktz::links::ControlSerie& serie, ktz::links::hid::Plataforma& hid)
      : FrmMainWin32(vars, funciones, eventos, mensajes, serie, hid, "secuencia"),
        eventos_(eventos) {}
  void MostrarOcupado(bool ocupado) override {
    FrmMainWin32::MostrarOcupado(ocupado);
    if (ocupado && marcar) eventos_.Marcar();
  }
  bool marcar = false;

 private:
  EventosMarcados& eventos_;
};

// Another thread posts a message to a window of the panel's thread, waits for it to be handled,
// pauses a millisecond and posts the next: how long each waited is how long the event loop was
// kept from its events.
class Sonda {
 public:
  Sonda() {
    WNDCLASSW clase{};
    clase.lpfnWndProc = &Sonda::Proc;
    clase.hInstance = GetModuleHandleW(nullptr);
    clase.lpszClassName = L"ktzSonda";
    RegisterClassW(&clase);
    ventana_ = CreateWindowW(L"ktzSonda", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                             clase.hInstance, nullptr);
    SetWindowLongPtrW(ventana_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    atendida_ = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    salida_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  }
  ~Sonda() {
    Parar();
    DestroyWindow(ventana_);
    CloseHandle(atendida_);
    CloseHandle(salida_);
  }
  void Arrancar() {
    demoras.clear();
    enviadas.clear();
    fin_ = false;
    ResetEvent(salida_);
    hilo_ = std::thread([this] {
      while (!fin_) {
        enviada_ = Reloj::now().time_since_epoch().count();
        PostMessageW(ventana_, WM_APP, 0, 0);
        WaitForSingleObject(atendida_, 5000);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      SetEvent(salida_);
    });
  }
  void Parar() {
    if (!hilo_.joinable()) return;
    fin_ = true;
    // The last message is handled here, so the thread's wait ends.
    for (;;) {
      MSG m;
      while (PeekMessageW(&m, ventana_, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
      if (MsgWaitForMultipleObjects(1, &salida_, FALSE, 100, QS_POSTMESSAGE) == WAIT_OBJECT_0) {
        break;
      }
    }
    hilo_.join();
  }
  std::vector<double> demoras;  // ms
  std::vector<Reloj::time_point> enviadas;

 private:
  static LRESULT CALLBACK Proc(HWND ventana, UINT mensaje, WPARAM w, LPARAM l) {
    if (mensaje != WM_APP) return DefWindowProcW(ventana, mensaje, w, l);
    auto* sonda = reinterpret_cast<Sonda*>(GetWindowLongPtrW(ventana, GWLP_USERDATA));
    const Reloj::time_point enviada{Reloj::duration(sonda->enviada_.load())};
    sonda->demoras.push_back(Ms(Reloj::now() - enviada));
    sonda->enviadas.push_back(enviada);
    SetEvent(sonda->atendida_);
    return 0;
  }
  HWND ventana_ = nullptr;
  HANDLE atendida_ = nullptr;
  HANDLE salida_ = nullptr;  // the thread is past its last message
  std::thread hilo_;
  std::atomic<bool> fin_{false};
  std::atomic<Reloj::rep> enviada_{0};
};

constexpr int kCanales = 28;
constexpr double kDuracionPaso = 2.0;  // s
// The poses: every channel at 1, and channel c at 255 - c.
int Alto(int canal) {
  return 255 - canal;
}

// The fraction of its step that a "T" stands for, within every channel's rounding of it: the middle
// of what they all admit and half its width. From 1 up to Alto(c) in the first step (`subida`),
// back down in the second.
std::optional<std::pair<double, double>> Fraccion(const std::string& t, bool subida) {
  double desde = 0, hasta = 1;
  for (int c = 0; c < kCanales; ++c) {
    const int v = static_cast<unsigned char>(t[static_cast<std::size_t>(c) + 1]);
    const double tramo = Alto(c) - 1;
    // The step's value before rounding is within half a position of v.
    double a = (v - 1 - 0.5) / tramo, b = (v - 1 + 0.5) / tramo;
    if (!subida) std::tie(a, b) = std::pair(1 - b, 1 - a);
    desde = std::max(desde, a);
    hasta = std::min(hasta, b);
  }
  if (desde > hasta) return std::nullopt;
  return std::pair((desde + hasta) / 2, (hasta - desde) / 2);
}

struct Figuras {
  std::size_t mensajes = 0;
  double periodo = 0, mediana = 0, p99 = 0, mayor = 0, incertidumbre = 0;
  double pared = 0, procesador = 0, procesadorHilo = 0;
  std::vector<double> demoras;
  double mayorDemoraEn = 0;  // s into the playback
  int malas = 0;
};

// A ramp of the 28 channels, each limited to kVelocidadRampa units a second, sent by "Enviar la
// posición a todos" from 1 to where the first step ends.
constexpr int kVelocidadRampa = 100;
struct FigurasRampa {
  std::size_t mensajes = 0;
  double pared = 0, procesador = 0;
  std::vector<double> demoras;
  int malas = 0;
};

class Banco {
 public:
  explicit Banco(int baudios) : baudios_(baudios) {
    puerto_ = ktz::banco::PuertoDe("KTZ_COM_SANA");
    char temporal[MAX_PATH];
    GetTempPathA(MAX_PATH, temporal);
    directorio_ = std::string(temporal) + "ktz-secuencia-" + std::to_string(GetCurrentProcessId()) +
                  "-" + std::to_string(baudios);
    CreateDirectoryA(directorio_.c_str(), nullptr);
    ini_ = directorio_ + "\\Conf.ini";
    WritePrivateProfileStringA("Settings", "Modo", "0", ini_.c_str());
    WritePrivateProfileStringA("Settings", "Puerto", std::to_string(puerto_).c_str(), ini_.c_str());
    WritePrivateProfileStringA("Settings", "Baudios", std::to_string(baudios).c_str(),
                               ini_.c_str());
  }
  ~Banco() {
    DeleteFileA(ini_.c_str());
    RemoveDirectoryA(directorio_.c_str());
  }

  // Three playbacks in the same windows: a plain one; one with the probe beside it (its own
  // handling costs the panel's thread a little: the processor is measured without it); one timing
  // the windows' handlers.
  std::array<Figuras, 3> Medir() {
    std::array<Figuras, 3> figuras;
    EventosMarcados eventos;
    ktz::win32::ControlSerieWin32 serieReal(eventos);
    SerieCronometrada serie(serieReal);
    ktz::sim::PlataformaHidVirtual hid;
    ktz::settings::Variables vars;
    ktz::settings::Funciones funciones(directorio_, eventos);
    ktz::dobles::MensajesGrabados mensajes;
    VentanaMarcada ventana(eventos, vars, funciones, mensajes, serie, hid);
    eventos.FiltrarMensajes([&ventana](MSG& m) {
      return ventana.TraducirAtajo(m) || ktz::win32::NavegarFormularios(m);
    });
    auto& logica = ventana.Logica();
    logica.Form_Load();
    if (!vars.PuertoAbierto || !logica.Cargado() || !mensajes.vistos.empty()) {
      std::fprintf(stderr, "the panel did not load over COM%d: %s\n", puerto_,
                   mensajes.vistos.empty() ? "" : mensajes.vistos[0].texto.c_str());
      std::exit(1);
    }
    logica.AbrirSecuencia();
    ktz::panel::VentanaSecuencia* secuencia = logica.SecuenciaAbierta();
    ktz::win32::FrmSecuenciaWin32* formulario = ventana.Secuencia();
    if (secuencia == nullptr || formulario == nullptr) {
      std::fprintf(stderr, "the sequence window did not open\n");
      std::exit(1);
    }
    const auto esperar = [&](int ms) {
      ktz::anfitrion::EsperarHasta(
          eventos, [] { return false; }, eventos.Ahora() + std::chrono::milliseconds(ms));
    };
    const auto pulsar = [&](const char* boton) {
      SendMessageW(formulario->Formulario().Control(boton), BM_CLICK, 0, 0);
    };
    // The sliders set with "No enviar" checked, so nothing goes to the board meanwhile.
    const HWND check1 = ventana.Formulario().Control("Check1");
    const auto poner = [&](auto posicion) {
      SendMessageW(check1, BM_SETCHECK, BST_CHECKED, 0);
      for (int i = 0; i < kCanales; ++i) ventana.FijarValor(i, posicion(i));
      esperar(50);
      SendMessageW(check1, BM_SETCHECK, BST_UNCHECKED, 0);
    };
    poner([](int) { return 1; });
    pulsar("CmdAnadir");
    poner(Alto);
    pulsar("CmdAnadir");
    pulsar("CmdSubir");
    secuencia->LstPasos_Editado(0, CampoPaso::Duracion, "2");
    secuencia->LstPasos_Editado(1, CampoPaso::Duracion, "2");
    ktz::links::ModuloRs232 medida(vars, serie, eventos);
    const auto viaje = medida.TiempoEnLinea(ktz::poses::Reproductor::kBytesT);
    for (std::size_t vez = 0; vez < figuras.size(); ++vez) {
      Figuras& f = figuras[vez];
      const bool sondear = vez == 1, diagnosticar = vez == 2;
      // From the first step, the sliders where the second one ends; nothing sent.
      SendMessageW(check1, BM_SETCHECK, BST_CHECKED, 0);
      secuencia->LstPasos_Click(0);
      poner([](int) { return 1; });
      // The servos there too: a playback starts each from where it stands.
      SendMessageW(ventana.Formulario().Control("Command1"), BM_CLICK, 0, 0);
      esperar(300);  // the windows have painted the list and the sliders
      if (secuencia->Seleccion() != 0 || secuencia->Secuencia().pasos.size() != 2) {
        std::fprintf(stderr, "the two steps were not built: %zu steps, row %d selected\n",
                     secuencia->Secuencia().pasos.size(), secuencia->Seleccion());
        std::exit(1);
      }
      Reproducir(f, sondear, diagnosticar, eventos, serie, ventana, *formulario, mensajes, viaje);
      // The board holds the last step's pose: every message reached it.
      const auto& ultimo = secuencia->Secuencia().pasos.back().pose.posiciones;
      for (int i = 0; i < kCanales; i += 9) {
        const auto leida = medida.LeerPosicion(i);
        if (!leida || *leida != ultimo[static_cast<std::size_t>(i)]) ++f.malas;
      }
    }
    MedirRampa(eventos, serie, ventana, mensajes, medida, poner, esperar);
    return figuras;
  }

  const FigurasRampa& Rampa() const { return rampa_; }

 private:
  // The servos stand at 1 (the playback's last pose): every channel gets a speed, the sliders go
  // up without sending, and "Enviar la posición a todos" ramps them there, a "T" a frame; then
  // back down to 1 the same way, with the probe beside it (its own handling costs the panel's
  // thread a little: the processor is measured on the way up, without it).
  template <typename Poner, typename Esperar>
  void MedirRampa(EventosMarcados& eventos, SerieCronometrada& serie, VentanaMarcada& ventana,
                  ktz::dobles::MensajesGrabados& mensajes, ktz::links::ModuloRs232& medida,
                  Poner&& poner, Esperar&& esperar) {
    auto& logica = ventana.Logica();
    ktz::links::AjustesCanales reglas = logica.Canales();
    for (auto& canal : reglas.canales) canal.velocidad = kVelocidadRampa;
    logica.AplicarCanales(reglas);
    const auto rampa = [&](auto destino, bool sondear) {
      poner(destino);
      esperar(300);
      serie.entregas.clear();
      Sonda sonda;
      if (sondear) sonda.Arrancar();
      const double procesador0 = ktz::banco::SegundosDeProcesador();
      const auto t0 = Reloj::now();
      SendMessageW(ventana.Formulario().Control("Command1"), BM_CLICK, 0, 0);
      ktz::anfitrion::EsperarHasta(
          eventos, [&] { return !logica.Rampas().EnCamino(); },
          eventos.Ahora() + std::chrono::seconds(10));
      const double pared = ktz::banco::SegundosDesde(t0);
      const double procesador = ktz::banco::SegundosDeProcesador() - procesador0;
      sonda.Parar();
      if (logica.Rampas().EnCamino() || !mensajes.vistos.empty()) ++rampa_.malas;
      for (int i = 0; i < kCanales; i += 9) {
        const auto leida = medida.LeerPosicion(i);
        if (!leida || *leida != destino(i)) ++rampa_.malas;
      }
      if (sondear) {
        rampa_.demoras = sonda.demoras;
      } else {
        rampa_.pared = pared;
        rampa_.procesador = procesador;
        rampa_.mensajes = serie.entregas.size();
      }
    };
    rampa(Alto, false);
    rampa([](int) { return 1; }, true);
  }

  FigurasRampa rampa_;

  void Reproducir(Figuras& f, bool sondear, bool diagnosticar, EventosMarcados& eventos,
                  SerieCronometrada& serie, VentanaMarcada& ventana,
                  ktz::win32::FrmSecuenciaWin32& formulario,
                  ktz::dobles::MensajesGrabados& mensajes, std::chrono::microseconds viaje) {
    const auto pulsar = [&](const char* boton) {
      SendMessageW(formulario.Formulario().Control(boton), BM_CLICK, 0, 0);
    };
    f.periodo = Ms(std::max<Reloj::duration>(std::chrono::ceil<std::chrono::milliseconds>(viaje),
                                             std::chrono::milliseconds(20)));
    if (diagnosticar) {
      cronista = {};
      const auto& principal = ventana.Formulario();
      for (int i = 0; i < kCanales; ++i) {
        cronista.nombres[principal.Control("VS1", i)] = "slider";
        cronista.nombres[principal.Control("Lval", i)] = "value label";
        cronista.nombres[principal.Control("LNum", i)] = "number label";
      }
      cronista.nombres[formulario.Lista()] = "list of steps";
      cronista.excluida = formulario.Ventana();
      cronista.boton = formulario.Formulario().Control("CmdReproducir");
      Cronometrar(ventana.Ventana(), "main window");
      Cronometrar(formulario.Ventana(), "sequence window");
      cronista.activo = true;
    }
    serie.entregas.clear();
    eventos.origen.reset();
    ventana.marcar = true;
    Sonda sonda;
    if (sondear) sonda.Arrancar();
    const double procesador0 = ktz::banco::SegundosDeProcesador();
    const double hilo0 = SegundosDeHilo();
    const auto t0 = Reloj::now();
    pulsar("CmdReproducir");  // returns when the playback has ended
    f.pared = ktz::banco::SegundosDesde(t0);
    f.procesador = ktz::banco::SegundosDeProcesador() - procesador0;
    f.procesadorHilo = SegundosDeHilo() - hilo0;
    sonda.Parar();
    cronista.activo = false;
    ventana.marcar = false;
    f.demoras = sonda.demoras;
    if (!f.demoras.empty()) {
      const auto k = static_cast<std::size_t>(std::max_element(f.demoras.begin(), f.demoras.end()) -
                                              f.demoras.begin());
      f.mayorDemoraEn = std::chrono::duration<double>(sonda.enviadas[k] - t0).count();
    }
    if (!mensajes.vistos.empty()) {
      std::fprintf(stderr, "the playback failed: %s\n", mensajes.vistos[0].texto.c_str());
      ++f.malas;
    }
    if (!eventos.origen) {
      std::fprintf(stderr, "the player's start was not seen\n");
      std::exit(1);
    }
    mensajes.vistos.clear();
    Analizar(f, *eventos.origen + viaje, serie.entregas);
  }

  // Each "T"'s arrival against the timeline starting at `inicio`.
  void Analizar(Figuras& f, Reloj::time_point inicio,
                const std::vector<SerieCronometrada::Entrega>& entregas) {
    const auto porByte = std::chrono::nanoseconds(10'000'000'000LL / baudios_);
    Reloj::time_point libre{};  // when the line has carried what it was given
    bool subida = true;
    std::vector<double> retrasos;
    for (const auto& e : entregas) {
      const auto llega =
          std::max(e.cuando, libre) + porByte * static_cast<long long>(e.bytes.size());
      libre = llega;
      const auto fraccion = Fraccion(e.bytes, subida);
      if (e.bytes.size() != 1 + kCanales || !fraccion) {
        ++f.malas;
        continue;
      }
      const double segundos = (subida ? 0 : kDuracionPaso) + kDuracionPaso * fraccion->first;
      f.incertidumbre = std::max(f.incertidumbre, 1000 * kDuracionPaso * fraccion->second);
      const auto t = inicio + std::chrono::duration_cast<Reloj::duration>(
                                  std::chrono::duration<double>(segundos));
      retrasos.push_back(Ms(llega - t));
      // The first step ends with its pose exactly.
      bool enAlto = true;
      for (int c = 0; c < kCanales; ++c) {
        enAlto = enAlto &&
                 static_cast<unsigned char>(e.bytes[static_cast<std::size_t>(c) + 1]) == Alto(c);
      }
      if (enAlto) subida = false;
    }
    f.mensajes = entregas.size();
    if (retrasos.empty()) {
      ++f.malas;
      return;
    }
    f.mediana = Percentil(retrasos, 0.5);
    f.p99 = Percentil(retrasos, 0.99);
    f.mayor = *std::max_element(retrasos.begin(), retrasos.end());
  }

  int baudios_;
  std::int16_t puerto_ = 0;
  std::string directorio_, ini_;
};

}  // namespace

int main() {
  INITCOMMONCONTROLSEX controles{sizeof controles,
                                 ICC_STANDARD_CLASSES | ICC_WIN95_CLASSES | ICC_LISTVIEW_CLASSES};
  InitCommonControlsEx(&controles);
  int malas = 0;
  for (int baudios : {9600, 115200}) {
    Banco banco(baudios);
    const auto [medida, sondeada, diagnosticada] = banco.Medir();
    malas += medida.malas + sondeada.malas;
    std::printf(
        "Windows panel playing 2 steps of 2 s from its sequence window, COM port mapped by Wine to "
        "the virtual controller, %d baud: %zu \"T\" messages, period %.1f ms\n",
        baudios, medida.mensajes, medida.periodo);
    std::printf(
        "  lag of the servos behind the timeline: median %.2f ms, largest %.2f ms (targets: under "
        "1 ms and 5 ms), 99%% %.2f ms (each message's instant within +-%.2f ms); with the probe "
        "running: median %.2f ms, largest %.2f ms\n",
        medida.mediana, medida.mayor, medida.p99, medida.incertidumbre, sondeada.mediana,
        sondeada.mayor);
    std::printf(
        "  longest an event waited to be handled during the playback: %.2f ms (target: under "
        "20 ms), %.2f s after the click; median %.2f ms, 99%% %.2f ms, %zu probes\n",
        Percentil(sondeada.demoras, 1), sondeada.mayorDemoraEn, Percentil(sondeada.demoras, 0.5),
        Percentil(sondeada.demoras, 0.99), sondeada.demoras.size());
    std::printf(
        "  processor share of the playback: %.2f %% (%.3f s in %.3f s; the panel's thread %.2f "
        "%%) (goal: under 5 %%)\n",
        100 * medida.procesador / medida.pared, medida.procesador, medida.pared,
        100 * medida.procesadorHilo / medida.pared);
    std::printf(
        "  where the panel's thread goes, in ms per \"T\" (another playback, %zu \"T\" in %.3f s): "
        "blocked in the event layer's waits %.2f, in the windows' handlers %.2f, the rest "
        "(player, port, view calls) %.2f; the handlers' largest:\n",
        diagnosticada.mensajes, diagnosticada.pared,
        cronista.bloqueado / static_cast<double>(diagnosticada.mensajes),
        cronista.atendido / static_cast<double>(diagnosticada.mensajes),
        (1000 * diagnosticada.pared - cronista.bloqueado - cronista.atendido) /
            static_cast<double>(diagnosticada.mensajes));
    const FigurasRampa& rampa = banco.Rampa();
    malas += rampa.malas;
    std::printf(
        "  a ramp of the 28 channels at %d units a second (\"Enviar la posicion a todos\", 1 to "
        "255-c): %zu messages in %.3f s, processor share %.2f %% (goal: under 5 %%), longest an "
        "event waited %.2f ms, median %.2f ms\n",
        kVelocidadRampa, rampa.mensajes, rampa.pared, 100 * rampa.procesador / rampa.pared,
        Percentil(rampa.demoras, 1), Percentil(rampa.demoras, 0.5));
    std::vector<std::pair<double, std::string>> orden;
    for (const auto& [nombre, suma] : cronista.sumas) {
      orden.push_back({suma.first, nombre + " (" + std::to_string(suma.second) + ")"});
    }
    std::sort(orden.rbegin(), orden.rend());
    for (std::size_t k = 0; k < std::min<std::size_t>(8, orden.size()); ++k) {
      std::printf("    %-58s %.3f\n", orden[k].second.c_str(),
                  orden[k].first / static_cast<double>(diagnosticada.mensajes));
    }
  }
  std::printf("  messages off the timeline, failures or a board not at the last pose: %d\n", malas);
  return malas == 0 ? 0 : 1;
}
