// The panel's local API over its Unix socket: the main window on the real Qt event loop (serial
// mode, the virtual board behind a pty at 115200 baud) serving a client on a thread of its own.
//   - round trip of `get 5` (median, p99);
//   - a `set` to its 3 bytes of "S" read at the pty's master;
//   - 1,000 requests a second from one client for 10 s: the rate achieved, the loop's largest stall
//     (a 5 ms timer's lateness) and the user-interface thread's processor share;
//   - hostile clients for 5 s: the loop's largest stall, and another client's round trips.
#include <QApplication>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include <sys/socket.h>
#include <sys/un.h>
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

// Converts a steady-clock duration to milliseconds as a double, so sub-millisecond round trips
// keep their fraction.
double Ms(Reloj::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

// Reads the processor time of the thread that calls it. Called through a blocking queued call on
// qApp, it reads the user-interface thread's time, not the client's.
double CpuHilo() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// A blocking client of the panel's Unix socket that sends whole requests and reads answers one
// newline-terminated line at a time, buffering whatever arrives past the current line.
class Cliente {
 public:
  explicit Cliente(const std::string& ruta) {
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un dir{};
    dir.sun_family = AF_UNIX;
    // The address is zero-filled first and at most size minus one bytes are copied, so the path
    // always ends in a zero byte; a longer path is cut short.
    ruta.copy(dir.sun_path, sizeof dir.sun_path - 1);
    // A failed connect only leaves Ok() false; callers check it before using the client.
    ok_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&dir), sizeof dir) == 0;
    // With a 5 s receive timeout, recv fails instead of blocking forever, which is what lets Linea
    // return empty when the panel stops answering.
    timeval cinco{5, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &cinco, sizeof cinco);
  }
  ~Cliente() { ::close(fd_); }
  bool Ok() const { return ok_; }
  int Fd() const { return fd_; }
  bool Enviar(const std::string& s) {
    // MSG_NOSIGNAL turns a peer that closed into an error rather than SIGPIPE. Success means the
    // whole string went out in this one call.
    return ::send(fd_, s.data(), s.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(s.size());
  }
  // The next line, empty when the connection ended or 5 s passed.
  std::string Linea() {
    for (;;) {
      // mirado_ marks how much of buffer_ was already searched, so each pass scans only new bytes.
      // Example: "ab" searched (mirado_ 2), then "c\nd" arrives: the newline is found at 3, "abc"
      // is returned, and "d" stays for the next call.
      const auto fin = buffer_.find('\n', mirado_);
      if (fin != std::string::npos) {
        std::string l = buffer_.substr(0, fin);
        buffer_.erase(0, fin + 1);
        mirado_ = 0;
        return l;
      }
      mirado_ = buffer_.size();
      char trozo[65536];
      const ssize_t n = ::recv(fd_, trozo, sizeof trozo, 0);
      // End of stream, an error or the 5 s timeout all give an empty line; bytes already buffered
      // stay for a later call.
      if (n <= 0) return {};
      buffer_.append(trozo, static_cast<std::size_t>(n));
    }
  }

 private:
  int fd_ = -1;
  bool ok_ = false;
  std::string buffer_;
  std::size_t mirado_ = 0;
};

// Nearest-rank percentile on a sorted copy: index p times size, clamped to the last element.
// Example: 2000 values at p 0.99 give index 1980; p 1.0 gives 2000, clamped to 1999, the maximum.
double Percentil(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())))];
}

}  // namespace

int main(int argc, char** argv) {
  // Without a platform chosen, Qt runs offscreen, so the bench needs no display.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication aplicacion(argc, argv);
  const ktz::prueba::DirectorioTemporal carpeta;

  ktz::sim::Configuracion memoria;
  memoria.indiceVelocidad = 4;  // 115200 baud
  ktz::sim::Controlador placa(memoria);
  ktz::sim::PtySerie pty(placa);
  // Serial mode on port 1, with COM1 mapped to the pty's slave end, so the panel talks to the
  // virtual board at the same speed the board was set to.
  ktz::prueba::GuardarBytes(
      carpeta.Archivo("Conf.ini"),
      "[Settings]\nModo=0\nPuerto=1\nBaudios=115200\n[Puertos]\nCOM1=" + pty.RutaEsclavo() + "\n");
  ktz::sim::PlataformaHidVirtual hid;
  ktz::prueba::PanelQt panel(carpeta.Ruta().string(), hid);
  // The map of ports the window reads from its settings is handed to the serial control, which is
  // how COM1 becomes the pty path.
  panel.ventana.AlLeerPuertos(
      [&](const ktz::links::MapaPuertos& m) { panel.puerto.FijarPuertos(m); });
  const std::string ruta = carpeta.Archivo("api/panel.sock");
  // Failing to listen on the socket ends the bench with 1 before any window is shown.
  auto servido = ktz::cli::ServirLocal(panel.eventos, ruta);
  if (!servido) {
    std::fprintf(stderr, "cannot serve: %s\n", servido.Falla().descripcion.c_str());
    return 1;
  }
  auto servidor = servido.Tomar();
  // The API ties the window's logic to the server and must outlive the event loop below.
  ktz::panel::ApiLocal api(panel.ventana.Logica(), *servidor);
  panel.ventana.show();
  // Form_Load opens the port and runs the start-up refresh; if the port stayed closed, no
  // measurement would mean anything.
  panel.ventana.Form_Load();
  if (!panel.variables.PuertoAbierto) {
    std::fprintf(stderr, "the panel could not open %s\n", pty.RutaEsclavo().c_str());
    return 1;
  }

  // Atomic because the timer on the user-interface thread raises it while the client thread resets
  // and reads it.
  std::atomic<long long> peorPausaUs{0};
  QTimer pulso;
  pulso.setTimerType(Qt::PreciseTimer);
  auto ultimo = Reloj::now();
  // Lateness is the gap between ticks minus the 5 ms period. Example: ticks 12 ms apart give 7000
  // µs.
  QObject::connect(&pulso, &QTimer::timeout, [&] {
    const auto ahora = Reloj::now();
    const long long us =
        std::chrono::duration_cast<std::chrono::microseconds>(ahora - ultimo).count() - 5000;
    ultimo = ahora;
    if (us > peorPausaUs) peorPausaUs = us;
  });
  pulso.start(5);

  int salida = 0;
  // Every phase runs on this thread while the main thread runs the Qt loop; the phases are
  // sequential and share one connection c.
  std::thread cliente([&] {
    // Records the exit code and queues QApplication::exit on the loop's thread; `return fin(...)`
    // then ends this thread.
    auto fin = [&](int s) {
      salida = s;
      QMetaObject::invokeMethod(
          qApp, [] { QApplication::exit(0); }, Qt::QueuedConnection);
    };
    Cliente c(ruta);
    if (!c.Ok()) return fin(1);
    // Idle first: the start's refresh refuses moves.
    for (int i = 0;; ++i) {
      c.Enviar("{\"id\":0,\"op\":\"state\"}\n");
      const auto e = nlohmann::json::parse(c.Linea(), nullptr, false);
      // A missing "ocupado" field counts as busy, so only an explicit false ends the wait.
      if (e.is_object() && e.value("ok", false) && !e.value("ocupado", true)) break;
      if (i > 3000) return fin(1);
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }

    // get 5.
    constexpr int kGets = 2000;
    std::vector<double> rt;
    for (int i = 0; i < kGets; ++i) {
      const auto t0 = Reloj::now();
      c.Enviar("{\"id\":" + std::to_string(i) + ",\"op\":\"get\",\"canales\":[5]}\n");
      // An empty line means no answer within 5 s or a closed connection, and ends the run with 1.
      if (c.Linea().empty()) return fin(1);
      rt.push_back(Ms(Reloj::now() - t0));
    }
    std::printf("Round trip of get 5 over the socket (%d requests)\n", kGets);
    std::printf("  median %.3f ms (target under 2 ms)\n", Percentil(rt, 0.5));
    std::printf("  p99    %.3f ms\n", Percentil(rt, 0.99));
    std::printf("  max    %.3f ms\n", Percentil(rt, 1.0));

    // set to the wire.
    constexpr int kSets = 300;
    std::vector<double> alCable;
    for (int i = 0; i < kSets; ++i) {
      // The board's message count before the send; the wait below is for one more, and its
      // timestamp minus t0 is the time from the request to the bytes reaching the board.
      const std::size_t antes = placa.registro().Cantidad();
      const auto t0 = Reloj::now();
      c.Enviar("{\"id\":" + std::to_string(i) +
               ",\"op\":\"set\",\"canales\":{\"5\":" + std::to_string(100 + i % 2) + "}}\n");
      if (!placa.registro().EsperarMensajes(antes + 1, std::chrono::seconds(5))) return fin(1);
      alCable.push_back(Ms(placa.registro().Mensajes().back().instante - t0));
      if (c.Linea().find("\"ok\":true") == std::string::npos) return fin(1);
      // The link's own pacing between messages is not the API's.
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    std::printf("A set 5=N to its 3 bytes of \"S\" at the pty master (%d sets)\n", kSets);
    std::printf("  median %.3f ms (target under 2 ms)\n", Percentil(alCable, 0.5));
    std::printf("  p99    %.3f ms\n", Percentil(alCable, 0.99));

    // 1,000 requests a second for 10 s, one in ten a set; answers read by a second thread.
    constexpr int kSegundos = 10;
    constexpr int kPorSegundo = 1000;
    // The same loop left idle as long, for scale: on a busy machine the system's own scheduling
    // delays a timer too.
    peorPausaUs = 0;
    // The same 10 s with no requests, so the stall seen under load can be set against the
    // machine's own scheduling.
    std::this_thread::sleep_for(std::chrono::seconds(kSegundos));
    const double pausaEnReposo = static_cast<double>(peorPausaUs.load()) / 1000.0;

    std::atomic<int> respuestas{0};
    std::atomic<int> malas{0};
    // Answers are read on their own thread so the sender keeps to the clock instead of waiting for
    // each reply; the reader stops at the first empty line.
    std::thread lector([&] {
      for (int i = 0; i < kSegundos * kPorSegundo; ++i) {
        const std::string l = c.Linea();
        if (l.empty()) return;
        if (l.find("\"ok\":true") == std::string::npos) ++malas;
        ++respuestas;
      }
    });
    double cpu0 = 0;
    // BlockingQueuedConnection runs the lambda on the loop's thread and waits for it, so cpu0 is
    // that thread's time when the load starts.
    QMetaObject::invokeMethod(
        qApp, [&] { cpu0 = CpuHilo(); }, Qt::BlockingQueuedConnection);
    peorPausaUs = 0;
    const auto inicio = Reloj::now();
    for (int i = 0; i < kSegundos * kPorSegundo; ++i) {
      std::this_thread::sleep_until(inicio +
                                    std::chrono::microseconds(i * 1'000'000 / kPorSegundo));
      const std::string id = std::to_string(i);
      // Every tenth request (i ending in 9) sets channel 7 to 90 plus i mod 20: i 9 gives 99, i 19
      // gives 109; the rest are get 5.
      c.Enviar(i % 10 == 9 ? "{\"id\":" + id + ",\"op\":\"set\",\"canales\":{\"7\":" +
                                 std::to_string(90 + i % 20) + "}}\n"
                           : "{\"id\":" + id + ",\"op\":\"get\",\"canales\":[5]}\n");
    }
    lector.join();
    const double segundos = Ms(Reloj::now() - inicio) / 1000.0;
    double cpu1 = 0;
    QMetaObject::invokeMethod(
        qApp, [&] { cpu1 = CpuHilo(); }, Qt::BlockingQueuedConnection);
    std::printf("%d requests a second from one client for %d s (one in ten a set)\n", kPorSegundo,
                kSegundos);
    std::printf("  achieved %.0f answers/s (target 1000), %d refused\n",
                respuestas.load() / segundos, malas.load());
    std::printf(
        "  the loop's largest stall %.1f ms (target under 20 ms; idle for as long: %.1f ms)\n",
        static_cast<double>(peorPausaUs.load()) / 1000.0, pausaEnReposo);
    std::printf("  user-interface thread's processor share %.1f %%\n",
                100.0 * (cpu1 - cpu0) / segundos);
    // Any missing answer, including a refused one that never came, fails the run.
    if (respuestas.load() != kSegundos * kPorSegundo) return fin(1);

    // Hostile clients at once: a 10 MB line, garbage, one subscribed that never reads while
    // another floods moves of all 28 channels, nine more than the panel takes; meanwhile this
    // client's get 5.
    peorPausaUs = 0;
    std::atomic<bool> hostiles{true};
    // Sends 10 MiB with no newline, looping over partial sends, and stops as soon as the panel
    // refuses more.
    std::thread larga([&] {
      Cliente l(ruta);
      const std::string diez(10 << 20, 'a');
      std::size_t ido = 0;
      while (ido < diez.size()) {
        const ssize_t n = ::send(l.Fd(), diez.data() + ido, diez.size() - ido, MSG_NOSIGNAL);
        if (n <= 0) break;
        ido += static_cast<std::size_t>(n);
      }
    });
    // Each round sends three malformed or unknown requests and waits for three answers; each wait
    // can take up to 5 s.
    std::thread basura([&] {
      Cliente b(ruta);
      while (hostiles) {
        b.Enviar("{\"op\":\n\xff\xfe no es json\n{\"op\":\"volar\"}\n");
        for (int i = 0; i < 3; ++i) b.Linea();
      }
    });
    // Subscribes and never reads, so events made by the mover pile up toward this client.
    Cliente sordo(ruta);
    sordo.Enviar("{\"id\":1,\"op\":\"subscribe\"}\n");
    std::thread mover([&] {
      Cliente m(ruta);
      // Sets all 28 channels every 20 ms, channel k to 100 plus (i+k) mod 50, reading each answer
      // before the pause.
      for (int i = 0; hostiles; ++i) {
        std::string canales;
        for (int k = 1; k <= 28; ++k) {
          canales += (k > 1 ? "," : "") + std::string("\"") + std::to_string(k) +
                     "\":" + std::to_string(100 + (i + k) % 50);
        }
        m.Enviar("{\"id\":" + std::to_string(i) + ",\"op\":\"set\",\"canales\":{" + canales +
                 "}}\n");
        m.Linea();
        // Within what the line carries (84 bytes a set at 115200 baud: 7.3 ms).
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    });
    std::vector<double> durante;
    const auto inicioHostil = Reloj::now();
    for (int i = 0; Reloj::now() - inicioHostil < std::chrono::seconds(5); ++i) {
      // About once every 500 requests, nine extra clients connect and are closed again when the
      // block ends.
      if (i % 500 == 250) {
        std::vector<std::unique_ptr<Cliente>> muchos;
        for (int k = 0; k < 9; ++k) muchos.push_back(std::make_unique<Cliente>(ruta));
      }
      const auto t0 = Reloj::now();
      c.Enviar("{\"id\":" + std::to_string(i) + ",\"op\":\"get\",\"canales\":[5]}\n");
      if (c.Linea().empty()) return fin(1);
      durante.push_back(Ms(Reloj::now() - t0));
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // The flag stops the garbage and mover threads; the long-line thread ends on its own.
    hostiles = false;
    larga.join();
    basura.join();
    mover.join();
    std::printf(
        "Hostile clients for 5 s (a 10 MB line, garbage, a subscriber that never reads\n"
        "while 50 moves of all 28 channels a second make its events, nine surplus clients\n"
        "twice a second)\n");
    std::printf("  the loop's largest stall %.1f ms (target under 20 ms)\n",
                static_cast<double>(peorPausaUs.load()) / 1000.0);
    std::printf("  another client's get 5: median %.3f ms, p99 %.3f ms (%zu requests)\n",
                Percentil(durante, 0.5), Percentil(durante, 0.99), durante.size());

    // Moves faster than the line carries them: the serial control waits for room in the driver
    // for each message, outside the loop.
    peorPausaUs = 0;
    const auto inicioTope = Reloj::now();
    {
      Cliente m(ruta);
      // No pause between sets, only each answer's wait, so the rate is whatever the serial line
      // allows.
      for (int i = 0; Reloj::now() - inicioTope < std::chrono::seconds(3); ++i) {
        std::string canales;
        for (int k = 1; k <= 28; ++k) {
          canales += (k > 1 ? "," : "") + std::string("\"") + std::to_string(k) +
                     "\":" + std::to_string(100 + (i + k) % 50);
        }
        m.Enviar("{\"id\":" + std::to_string(i) + ",\"op\":\"set\",\"canales\":{" + canales +
                 "}}\n");
        m.Linea();
      }
    }
    std::printf("Moves of all 28 channels back to back for 3 s, beyond the line's 137 a second\n");
    std::printf("  the loop's largest stall %.1f ms (no target: the serial line's own wait)\n",
                static_cast<double>(peorPausaUs.load()) / 1000.0);
    fin(0);
  });
  // Returns once the client thread queues the exit.
  QApplication::exec();
  cliente.join();
  // salida is written before the exit is queued, and the join orders that write before this read.
  return salida;
}
