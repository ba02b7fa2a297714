// The panel's local API as a script meets it: the real window (Qt event loop, under xvfb-run with
// QT_QPA_PLATFORM=xcb) on the virtual board behind a pty, serving its Unix socket in a private
// folder; clients on a thread of their own speak raw JSON lines over real sockets.
//   - `set` 5=200 moves slider 5 and its label to 200, and the board hears exactly one "S" for
//     channel 5; `get` answers what the labels show.
//   - Hostile clients at once: garbage lines, a 10 MB line, one that subscribes to events and never
//     reads while another floods moves, then more clients than the panel takes. Meanwhile a real
//     click on a slider's arrow must move it, the loop's largest stall (a 5 ms timer's lateness)
//     must stay bounded, and a new client must be answered.
//   - The command-line tool finds the panel: its `set 5=120` moves slider 5 (one "S"), its `get 5`
//     prints it, its `play` of a small sequence shows on the sliders.
// Usage: api_panel TOOL. Exit 0 passes, 1 fails, 77 skips.
#include <QApplication>
#include <QLabel>
#include <QScrollBar>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include "apoyo/directorio_temporal.h"
#include "apoyo/panel_qt.h"
#include "panel/api_local.h"
#include "plataforma/posix/canal_unix.h"
#include "sim/controlador.h"
#include "sim/hid_virtual.h"
#include "sim/pty_serie.h"

namespace {

using Reloj = std::chrono::steady_clock;
using std::chrono::milliseconds;
using Json = nlohmann::json;

struct Fallo {
  std::string que;
};

[[noreturn]] void Fallar(const std::string& que) {
  throw Fallo{que};
}

void Pausa(int ms) {
  std::this_thread::sleep_for(milliseconds(ms));
}

template <typename F>
auto EnGui(F&& f) {
  using R = decltype(f());
  if constexpr (std::is_void_v<R>) {
    QMetaObject::invokeMethod(qApp, std::forward<F>(f), Qt::BlockingQueuedConnection);
  } else {
    R r{};
    QMetaObject::invokeMethod(
        qApp, [&] { r = f(); }, Qt::BlockingQueuedConnection);
    return r;
  }
}

bool Esperar(int segundos, const std::function<bool()>& condicion) {
  const auto limite = Reloj::now() + std::chrono::seconds(segundos);
  while (!condicion()) {
    if (Reloj::now() > limite) return false;
    Pausa(20);
  }
  return true;
}

// A script's connection: a blocking socket, every read bounded by a timeout.
class Cliente {
 public:
  explicit Cliente(const std::string& ruta) {
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un dir{};
    dir.sun_family = AF_UNIX;
    ruta.copy(dir.sun_path, sizeof dir.sun_path - 1);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&dir), sizeof dir) != 0) {
      Fallar("cannot connect to " + ruta + ": " + std::strerror(errno));
    }
    timeval diez{10, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &diez, sizeof diez);
    ::setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &diez, sizeof diez);
  }
  ~Cliente() { ::close(fd_); }
  Cliente(const Cliente&) = delete;
  Cliente& operator=(const Cliente&) = delete;

  // False when the panel closed the connection before all went.
  bool Enviar(std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n <= 0) return false;
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }
  // The next line; nullopt when the panel closed the connection (or nothing came in 10 s, which
  // `cerrada` tells apart).
  std::optional<std::string> Linea() {
    for (;;) {
      const auto fin = buffer_.find('\n');
      if (fin != std::string::npos) {
        std::string l = buffer_.substr(0, fin);
        buffer_.erase(0, fin + 1);
        return l;
      }
      char trozo[65536];
      const ssize_t n = ::recv(fd_, trozo, sizeof trozo, 0);
      if (n <= 0) {
        cerrada = n == 0 || errno == ECONNRESET;
        return std::nullopt;
      }
      buffer_.append(trozo, static_cast<std::size_t>(n));
    }
  }
  // Sends a request and returns its answer, skipping events.
  Json Pedir(Json peticion) {
    peticion["id"] = ++ultimo_;
    if (!Enviar(peticion.dump() + "\n")) Fallar("the panel closed a client mid-request");
    for (;;) {
      const auto l = Linea();
      if (!l) {
        Fallar((cerrada ? "the panel closed the connection on " : "no answer in 10 s to ") +
               peticion.dump());
      }
      Json r = Json::parse(*l, nullptr, false);
      if (r.is_discarded()) Fallar("an answer that is not JSON: " + *l);
      if (r.contains("id") && r["id"] == ultimo_) return r;
    }
  }
  int Descriptor() const { return fd_; }
  bool cerrada = false;

 private:
  int fd_ = -1;
  int ultimo_ = 0;
  std::string buffer_;
};

std::size_t MensajesS(const ktz::sim::Registro& registro, std::size_t desde, int canal = -1,
                      int posicion = -1) {
  std::size_t n = 0;
  const auto todos = registro.Mensajes();
  for (std::size_t i = desde; i < todos.size(); ++i) {
    const auto& b = todos[i].bytes;
    if (b.size() != 3 || b[0] != 'S') continue;
    if (canal >= 0 && b[1] != canal) continue;
    if (posicion >= 0 && b[2] != posicion) continue;
    ++n;
  }
  return n;
}

class Guion {
 public:
  Guion(ktz::prueba::PanelQt& panel, ktz::sim::Controlador& placa, std::string ruta,
        std::string herramienta, std::string carpeta, std::atomic<long long>& peorPausa)
      : p_(panel),
        placa_(placa),
        ruta_(std::move(ruta)),
        herramienta_(std::move(herramienta)),
        carpeta_(std::move(carpeta)),
        peorPausa_(peorPausa) {}

  void Correr() {
    Cliente script(ruta_);
    // Ready once loaded and idle (the start's refresh refuses moves as busy).
    if (!Esperar(30, [&] {
          const Json e = script.Pedir({{"op", "state"}});
          return e.value("ok", false) && !e.value("ocupado", true) &&
                 EnGui([&] { return p_.ventana.Cargado(); });
        })) {
      Fallar("the panel never became idle through the API");
    }
    UnMovimiento(script);
    Herramienta();
    Hostiles();
  }

  std::vector<std::string> informe;

 private:
  void UnMovimiento(Cliente& script) {
    const std::size_t antes = placa_.registro().Cantidad();
    const Json r = script.Pedir({{"op", "set"}, {"canales", {{"5", 200}}}});
    if (!r.value("ok", false) || r.value("enviado", false) != true) {
      Fallar("set 5=200 answered " + r.dump());
    }
    if (!Esperar(5, [&] {
          return EnGui([&] { return p_.ventana.VS1(4)->value(); }) == 200 &&
                 EnGui([&] { return p_.ventana.Lval(4)->text().toStdString(); }) == "200";
        })) {
      Fallar("slider 5 shows " + std::to_string(EnGui([&] { return p_.ventana.VS1(4)->value(); })) +
             ", label '" + EnGui([&] { return p_.ventana.Lval(4)->text().toStdString(); }) +
             "' after set 5=200");
    }
    placa_.registro().EsperarMensajes(antes + 1, milliseconds(3000));
    Pausa(300);  // a second message would have come by now
    const std::size_t s5 = MensajesS(placa_.registro(), antes, 4, 200);
    const std::size_t todas = MensajesS(placa_.registro(), antes);
    if (s5 != 1 || todas != 1) {
      Fallar("the board heard " + std::to_string(s5) + " \"S\" 5=200 and " + std::to_string(todas) +
             " \"S\" in all, not exactly one");
    }

    // get: each channel as its label shows it.
    const Json g = script.Pedir({{"op", "get"}});
    if (!g.value("ok", false) || !g["posiciones"].is_array() || g["posiciones"].size() != 28) {
      Fallar("get answered " + g.dump());
    }
    for (const Json& c : g["posiciones"]) {
      const int canal = c.at("canal").get<int>();
      const std::string etiqueta =
          EnGui([&] { return p_.ventana.Lval(canal - 1)->text().toStdString(); });
      if (std::to_string(c.at("posicion").get<int>()) != etiqueta) {
        Fallar("get says channel " + std::to_string(canal) + " is " + c.at("posicion").dump() +
               ", its label shows " + etiqueta);
      }
    }
    const Json uno = script.Pedir({{"op", "get"}, {"canales", {5}}});
    if (uno["posiciones"].size() != 1 || uno["posiciones"][0]["posicion"] != 200) {
      Fallar("get 5 answered " + uno.dump());
    }
    informe.push_back("set 5=200: slider and label at 200, one \"S\" on the wire; get agrees");
  }

  void Hostiles() {
    peorPausa_ = 0;
    // Garbage: each line answered with an error, the client kept.
    Cliente basura(ruta_);
    basura.Enviar("esto no es json\n{\"op\":\n\xff\xfe\x01\n[1,2]\n{\"op\":\"volar\"}\n");
    for (int i = 0; i < 5; ++i) {
      const auto l = basura.Linea();
      const Json r = l ? Json::parse(*l, nullptr, false) : Json();
      if (!r.is_object() || r.value("ok", true) != false) {
        Fallar("garbage line " + std::to_string(i) + " answered '" + l.value_or("(nothing)") + "'");
      }
    }
    const Json despues = basura.Pedir({{"op", "get"}, {"canales", {5}}});
    if (!despues.value("ok", false) || despues["posiciones"][0]["posicion"] != Deslizadores()[4]) {
      Fallar("the client that sent garbage is not served after it");
    }

    // Subscribed, never reads.
    Cliente sordo(ruta_);
    sordo.Enviar("{\"id\":1,\"op\":\"subscribe\"}\n");

    // A 10 MB line, on a thread of its own: the panel must cut it off.
    std::atomic<bool> largaCortada{false};
    std::thread larga([&] {
      Cliente c(ruta_);
      const std::string diez(10 << 20, 'a');
      c.Enviar(diez);  // stops early when the panel closes it
      while (c.Linea()) {
      }
      largaCortada = c.cerrada;
    });

    // Moves from another client, 28 events each for the deaf one: more than its socket holds, so
    // the panel must queue them and go on.
    Cliente mover(ruta_);
    for (int i = 0; i < 300; ++i) {
      Json canales = Json::object();
      for (int c = 1; c <= 28; ++c) canales[std::to_string(c)] = 100 + (i + c) % 50;
      const Json r = mover.Pedir({{"op", "set"}, {"canales", canales}});
      if (!r.value("ok", false)) Fallar("a move of the flood answered " + r.dump());
      // Paced within what the serial line carries (84 bytes a move): faster, the serial control
      // waits for the line, which the benchmark measures apart.
      Pausa(10);
    }

    // More clients than the panel takes: the surplus is told and closed.
    std::vector<std::unique_ptr<Cliente>> muchos;
    for (int i = 0; i < 9; ++i) muchos.push_back(std::make_unique<Cliente>(ruta_));
    int rechazados = 0;
    for (auto& c : muchos) {
      timeval corto{0, 300000};
      ::setsockopt(c->Descriptor(), SOL_SOCKET, SO_RCVTIMEO, &corto, sizeof corto);
      const auto l = c->Linea();
      if (l && l->find("demasiados") != std::string::npos) ++rechazados;
    }
    if (rechazados < 1) Fallar("nine more clients at once: none was refused");

    // A real click on slider 1's lower arrow moves it by one, while all of this is connected.
    const auto [x, y, antes] = EnGui([&] {
      QScrollBar* b = p_.ventana.VS1(0);
      const QPoint p = b->mapToGlobal(QPoint(b->width() / 2, b->height() - 4));
      return std::tuple<int, int, int>(p.x(), p.y(), b->value());
    });
    if (std::system(
            ("xdotool mousemove " + std::to_string(x) + " " + std::to_string(y) + " click 1")
                .c_str()) != 0) {
      Fallar("xdotool failed");
    }
    if (!Esperar(5, [&, antes = antes] {
          return EnGui([&] { return p_.ventana.VS1(0)->value(); }) != antes;
        })) {
      Fallar("a click on slider 1's arrow did not move it while the hostile clients were on");
    }

    larga.join();
    if (!largaCortada) Fallar("the 10 MB line did not close its client");

    // A newcomer is served while the deaf and the garbage clients stay on: once the surplus has
    // gone (the panel hears of the hang-ups from its loop, so a first try may still be refused).
    muchos.clear();
    Json e;
    double ms = 0;
    if (!Esperar(10, [&] {
          const auto t0 = Reloj::now();
          Cliente nuevo(ruta_);
          if (!nuevo.Enviar("{\"id\":1,\"op\":\"state\"}\n")) return false;
          const auto l = nuevo.Linea();
          if (!l || l->find("demasiados") != std::string::npos) return false;
          ms = std::chrono::duration<double, std::milli>(Reloj::now() - t0).count();
          e = Json::parse(*l, nullptr, false);
          return true;
        })) {
      Fallar("no newcomer was served in 10 s once the surplus clients had gone");
    }
    if (!e.is_object() || !e.value("ok", false) || e["canales"].size() != 28) {
      Fallar("state answered " + e.dump());
    }

    const long long peor = peorPausa_.load();
    char linea[200];
    std::snprintf(
        linea, sizeof linea,
        "hostile clients: the loop's largest stall %.1f ms; a newcomer's state in %.1f ms",
        static_cast<double>(peor) / 1000.0, ms);
    informe.push_back(linea);
    // Generous: the figure itself is the benchmark's; here a window frozen for good fails.
    if (peor > 1'000'000) Fallar(linea);
  }

  // Runs the tool with the panel's endpoint; its exit status, its standard output in `salida`.
  int Correr(const std::string& argumentos, std::string& salida, std::string& errores) {
    const std::string err = carpeta_ + "/errores.txt";
    const std::string orden =
        "KTZ_SERVO28_API='" + ruta_ + "' '" + herramienta_ + "' " + argumentos + " 2>'" + err + "'";
    FILE* f = ::popen(orden.c_str(), "r");
    if (f == nullptr) Fallar("cannot run " + orden);
    salida.clear();
    char trozo[4096];
    for (std::size_t n; (n = std::fread(trozo, 1, sizeof trozo, f)) > 0;) salida.append(trozo, n);
    const int estado = ::pclose(f);
    std::ifstream e(err);
    errores.assign(std::istreambuf_iterator<char>(e), std::istreambuf_iterator<char>());
    return WIFEXITED(estado) ? WEXITSTATUS(estado) : -1;
  }

  std::vector<int> Deslizadores() {
    return EnGui([&] {
      std::vector<int> v;
      for (int i = 0; i < 28; ++i) v.push_back(p_.ventana.VS1(i)->value());
      return v;
    });
  }

  // The command-line tool finds the panel and goes through it.
  void Herramienta() {
    std::string salida, errores;
    std::size_t antes = placa_.registro().Cantidad();
    if (Correr("set 5=120", salida, errores) != 0) Fallar("the tool's set failed: " + errores);
    if (errores.find("panel") == std::string::npos) {
      Fallar("the tool did not say it goes through the panel: '" + errores + "'");
    }
    if (!Esperar(5, [&] { return Deslizadores()[4] == 120; })) {
      Fallar("the tool's set 5=120 left slider 5 at " + std::to_string(Deslizadores()[4]));
    }
    placa_.registro().EsperarMensajes(antes + 1, milliseconds(3000));
    Pausa(300);
    if (MensajesS(placa_.registro(), antes, 4, 120) != 1 ||
        MensajesS(placa_.registro(), antes) != 1) {
      Fallar("the tool's set 5=120 did not give the board exactly one \"S\"");
    }
    if (Correr("get 5", salida, errores) != 0 || salida.find("120") == std::string::npos) {
      Fallar("the tool's get 5 printed '" + salida + "' " + errores);
    }

    // A small sequence: its poses show on the sliders while it plays, and it ends on its last.
    const std::string archivo = carpeta_ + "/vaiven.json";
    auto pose = [](int v) {
      std::string p;
      for (int i = 0; i < 28; ++i) p += (i ? "," : "") + std::to_string(v);
      return p;
    };
    ktz::prueba::GuardarBytes(archivo, R"({"formato": "ktz-servo28-secuencia", "version": 1,
 "pasos": [{"posiciones": [)" + pose(60) + R"(], "duracion": 0.6},
           {"posiciones": [)" + pose(180) + R"(], "duracion": 0.6}]})");
    std::atomic<bool> tocando{true};
    std::vector<int> vistos;
    std::thread mirar([&] {
      while (tocando) {
        const int v = Deslizadores()[0];
        if (vistos.empty() || vistos.back() != v) vistos.push_back(v);
        Pausa(10);
      }
    });
    antes = placa_.registro().Cantidad();
    const int estado = Correr("play '" + archivo + "'", salida, errores);
    tocando = false;
    mirar.join();
    if (estado != 0) Fallar("the tool's play failed: " + errores);
    const auto al_final = Deslizadores();
    if (std::any_of(al_final.begin(), al_final.end(), [](int v) { return v != 180; })) {
      Fallar("after the tool's play slider 1 shows " + std::to_string(al_final[0]) +
             ", not the last step's 180");
    }
    // The sliders follow a playback at a screen's pace, so the first step's last frame (60) may
    // fall between two of theirs; they come within a few units of it.
    const bool hacia60 = !vistos.empty() && *std::min_element(vistos.begin(), vistos.end()) <= 65;
    if (!hacia60 || vistos.size() < 4) {
      Fallar("slider 1 did not follow the tool's play (" + std::to_string(vistos.size()) +
             " values seen)");
    }
    informe.push_back(
        "the tool through the panel: set 5=120 moved slider 5 (one \"S\"), get 5 "
        "printed it, play showed " +
        std::to_string(vistos.size()) + " values on slider 1 and ended on its last pose");
  }

  ktz::prueba::PanelQt& p_;
  ktz::sim::Controlador& placa_;
  const std::string ruta_;
  const std::string herramienta_;
  const std::string carpeta_;
  std::atomic<long long>& peorPausa_;
};

}  // namespace

int main(int argc, char** argv) {
  if (std::system("command -v xdotool >/dev/null") != 0) {
    std::printf("SKIP: xdotool is not installed\n");
    return 77;
  }
  if (argc != 2) {
    std::printf("usage: %s TOOL\n", argv[0]);
    return 2;
  }
  QApplication aplicacion(argc, argv);
  if (QGuiApplication::platformName() != QLatin1String("xcb")) {
    std::printf("SKIP: needs an X display (platform %s)\n",
                qPrintable(QGuiApplication::platformName()));
    return 77;
  }

  ktz::sim::Configuracion memoria;
  memoria.indiceVelocidad = 4;
  ktz::sim::Controlador placa(memoria);
  ktz::sim::PtySerie pty(placa);
  const ktz::prueba::DirectorioTemporal carpeta;
  ktz::prueba::GuardarBytes(
      carpeta.Archivo("Conf.ini"),
      "[Settings]\nModo=0\nPuerto=1\nBaudios=115200\n[Puertos]\nCOM1=" + pty.RutaEsclavo() + "\n");
  const std::string ruta = carpeta.Archivo("api/panel.sock");

  ktz::sim::PlataformaHidVirtual hid;
  ktz::prueba::PanelQt panel(carpeta.Ruta().string(), hid);
  panel.ventana.AlLeerPuertos(
      [&](const ktz::links::MapaPuertos& m) { panel.puerto.FijarPuertos(m); });
  auto servido = ktz::cli::ServirLocal(panel.eventos, ruta);
  if (!servido) {
    std::printf("FAIL: cannot serve: %s\n", servido.Falla().descripcion.c_str());
    return 1;
  }
  auto servidor = servido.Tomar();
  ktz::panel::ApiLocal api(panel.ventana.Logica(), *servidor);

  // The loop's stalls: how late a 5 ms timer fires.
  std::atomic<long long> peorPausa{0};
  QTimer pulso;
  pulso.setTimerType(Qt::PreciseTimer);
  auto ultimo = Reloj::now();
  QObject::connect(&pulso, &QTimer::timeout, [&] {
    const auto ahora = Reloj::now();
    const long long us =
        std::chrono::duration_cast<std::chrono::microseconds>(ahora - ultimo).count() - 5000;
    ultimo = ahora;
    if (us > peorPausa) peorPausa = us;
  });
  pulso.start(5);
  panel.ventana.Form_Load();

  Guion guion(panel, placa, ruta, argv[1], carpeta.Ruta().string(), peorPausa);
  std::string fallo;
  std::thread usuario([&] {
    try {
      guion.Correr();
    } catch (const Fallo& f) {
      fallo = f.que;
    } catch (const std::exception& e) {
      fallo = e.what();
    }
    QMetaObject::invokeMethod(
        qApp, [] { QApplication::exit(0); }, Qt::QueuedConnection);
  });
  QApplication::exec();
  usuario.join();
  if (!fallo.empty()) {
    std::printf("FAIL: %s\n", fallo.c_str());
    return 1;
  }
  for (const auto& l : guion.informe) std::printf("%s\n", l.c_str());
  return 0;
}
