// `ktz-servo28-cli serve --play`, the show that runs by itself, as a process against the virtual
// controller on a pseudo-terminal (at 9600 baud, as the settings say): how far the show's messages
// lag behind its timeline over several turns (the lag of the first message is taken as the
// origin, so a show that drifts turn after turn shows it), the processor share of the process while
// it plays and while it waits for a board that is not there, and how long the API's "stop" and
// SIGTERM take to end it.
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "lanzar_proceso.h"
#include "sim/controlador.h"
#include "sim/pty_serie.h"

namespace {

using Reloj = std::chrono::steady_clock;
using std::chrono::milliseconds;

double Ms(Reloj::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

double Mediana(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// Processor time of a process so far, in seconds (utime + stime of /proc/PID/stat).
double Procesador(pid_t pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
  std::string todo((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  const auto cierre = todo.rfind(')');
  if (cierre == std::string::npos) return -1;
  std::istringstream resto(todo.substr(cierre + 2));
  std::string campo;
  long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && resto >> campo; ++i) {
    if (i == 14) utime = std::stol(campo);
    if (i == 15) stime = std::stol(campo);
  }
  return static_cast<double>(utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

struct Llegada {
  Reloj::time_point cuando;
  int canal1;
};

// The "T" the controller receives, with when.
class Traza {
 public:
  explicit Traza(ktz::sim::Controlador& c) {
    c.registro().AlAnotar([this](const ktz::sim::MensajeRecibido& m) {
      if (m.bytes.size() < 2 || m.bytes[0] != 'T') return;
      const std::lock_guard<std::mutex> cerrojo(m_);
      llegadas_.push_back({Reloj::now(), m.bytes[1]});
    });
  }
  std::vector<Llegada> Llegadas() {
    const std::lock_guard<std::mutex> cerrojo(m_);
    return llegadas_;
  }

 private:
  std::mutex m_;
  std::vector<Llegada> llegadas_;
};

pid_t Lanzar(const std::string& carpeta, const std::vector<std::string>& argumentos) {
  ktz::banco::Lanzamiento lanzamiento{
      {KTZ_CLI},
      {"XDG_CACHE_HOME=" + carpeta, "XDG_CONFIG_HOME=" + carpeta, "XDG_RUNTIME_DIR=" + carpeta,
       "KTZ_SERVO28_API=" + carpeta + "/panel.sock"},
      {"XDG_", "DISPLAY="}};
  lanzamiento.argumentos.insert(lanzamiento.argumentos.end(), argumentos.begin(), argumentos.end());
  lanzamiento.salida.clear();
  return ktz::banco::Lanzar(lanzamiento);
}

// SIGTERM to the process's end.
double Terminar(pid_t pid) {
  const auto antes = Reloj::now();
  ::kill(pid, SIGTERM);
  int estado = 0;
  ::waitpid(pid, &estado, 0);
  return Ms(Reloj::now() - antes);
}

// One request on the API and its answer; the time it took.
double Pedir(const std::string& carpeta, const std::string& linea) {
  const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un dir{};
  dir.sun_family = AF_UNIX;
  const std::string ruta = carpeta + "/panel.sock";
  ruta.copy(dir.sun_path, sizeof dir.sun_path - 1);
  if (::connect(s, reinterpret_cast<sockaddr*>(&dir), sizeof dir) != 0) {
    ::close(s);
    return -1;
  }
  const auto antes = Reloj::now();
  const std::string todo = linea + "\n";
  if (::write(s, todo.data(), todo.size()) < 0) return -1;
  char c = 0;
  while (::read(s, &c, 1) == 1 && c != '\n') {
  }
  const double ms = Ms(Reloj::now() - antes);
  ::close(s);
  return ms;
}

bool Esperar(const std::function<bool()>& condicion, std::chrono::seconds plazo) {
  const auto fin = Reloj::now() + plazo;
  while (Reloj::now() < fin) {
    if (condicion()) return true;
    std::this_thread::sleep_for(milliseconds(10));
  }
  return condicion();
}

}  // namespace

int main() {
  char plantilla[] = "/tmp/bench-servir-XXXXXX";
  if (::mkdtemp(plantilla) == nullptr) return 1;
  const std::string carpeta = plantilla;

  ktz::sim::Controlador controlador;
  // The servos stand where each turn begins, so the first one is whole.
  for (int c = 0; c < 28; ++c) controlador.FijarPosicion(c, 1);
  Traza traza(controlador);
  ktz::sim::PtySerie pty(controlador, {});
  {
    std::ofstream(carpeta + "/Conf.ini") << "[Settings]\nModo=0\nPuerto=1\nBaudios=9600\n"
                                         << "[Puertos]\nCOM1=" << pty.RutaEsclavo() << "\n";
    std::ostringstream s;
    s << R"({"formato": "ktz-servo28-secuencia", "version": 1, "pasos": [)";
    for (const int p : {255, 1}) {
      s << (p == 1 ? "," : "") << R"({"posiciones": [)";
      for (int c = 0; c < 28; ++c) s << (c ? "," : "") << p;
      s << R"(], "duracion": 2})";
    }
    s << "]}";
    std::ofstream(carpeta + "/show.json") << s.str();
  }
  const std::vector<std::string> show{
      "--config", carpeta + "/Conf.ini", "serve", "--play", carpeta + "/show.json", "--loop", "0"};

  // Four turns of 4 s: channel 1 up from 1 to 255 in 2 s and down again, over and over.
  const pid_t pid = Lanzar(carpeta, show);
  if (pid < 0 || !Esperar([&] { return !traza.Llegadas().empty(); }, std::chrono::seconds(20))) {
    std::printf("serve --play: the show never started\n");
    return 1;
  }
  const auto inicioMedida = Reloj::now();
  const double cpuAntes = Procesador(pid);
  std::this_thread::sleep_for(milliseconds(16000));
  const double cpu = Procesador(pid) - cpuAntes;
  const double lapso = Ms(Reloj::now() - inicioMedida) / 1000;
  const double stop = Pedir(carpeta, R"({"op": "stop"})");
  const auto trasStop = Reloj::now();
  std::this_thread::sleep_for(milliseconds(500));
  const auto llegadas = traza.Llegadas();
  std::size_t despues = 0;
  for (const auto& l : llegadas) despues += l.cuando > trasStop;
  const double termino = Terminar(pid);

  // The timeline: turn n starts at origin + 4n s; within a turn channel 1 reaches p at
  // 2 (p - 1) / 254 s on the way up and at 2 + 2 (255 - p) / 254 s on the way down. A turn starts
  // with the first message whose channel 1 is lower than the one before after the way down.
  std::vector<double> retrasos;
  int vuelta = 0;
  bool bajando = false;
  Reloj::time_point origen{};
  std::vector<double> primeraVuelta, ultimaVuelta;
  for (std::size_t k = 0; k < llegadas.size(); ++k) {
    const int p = llegadas[k].canal1;
    if (k > 0) {
      const int antes = llegadas[k - 1].canal1;
      if (!bajando && p < antes) bajando = true;
      if (bajando && p > antes) {
        bajando = false;
        ++vuelta;
      }
    }
    const double seg =
        4.0 * vuelta + (bajando ? 2.0 + 2.0 * (255 - p) / 254.0 : 2.0 * (p - 1) / 254.0);
    const auto ideal =
        std::chrono::duration_cast<Reloj::duration>(std::chrono::duration<double>(seg));
    if (k == 0) origen = llegadas[0].cuando - ideal;
    const double r = Ms(llegadas[k].cuando - (origen + ideal));
    if (llegadas[k].cuando > trasStop) break;
    retrasos.push_back(r);
    (vuelta == 0 ? primeraVuelta : ultimaVuelta).push_back(r);
  }
  if (retrasos.empty()) return 1;
  std::printf(
      "serve --play at 9600 baud, %d turns of 4 s, %zu \"T\": lag behind the timeline "
      "(the first message's is 0): median %.1f ms, largest %.1f ms, smallest %.1f ms "
      "(+-%.1f ms of position rounding)\n",
      vuelta, retrasos.size(), Mediana(retrasos),
      *std::max_element(retrasos.begin(), retrasos.end()),
      *std::min_element(retrasos.begin(), retrasos.end()), 2000.0 / 254 / 2);
  std::printf("  drift: median lag of the first turn %.1f ms, of the last %.1f ms\n",
              Mediana(primeraVuelta), Mediana(ultimaVuelta));
  std::printf("  processor while it plays: %.2f %% of one core over %.1f s (goal under 5 %%)\n",
              100.0 * cpu / lapso, lapso);
  std::printf(
      "  API \"stop\" answered in %.1f ms; \"T\" after it: %zu; SIGTERM to its end: %.1f ms "
      "(target under 500 ms)\n",
      stop, despues, termino);

  // No board at all: it looks every second, idle in between.
  {
    std::ofstream(carpeta + "/Conf.ini") << "[Settings]\nModo=0\nPuerto=1\nBaudios=9600\n"
                                         << "[Puertos]\nCOM1=" << carpeta << "/no-hay\n";
  }
  const pid_t espera = Lanzar(carpeta, show);
  std::this_thread::sleep_for(milliseconds(1500));
  const double antesEspera = Procesador(espera);
  std::this_thread::sleep_for(milliseconds(10000));
  const double cpuEspera = Procesador(espera) - antesEspera;
  const double terminoEspera = Terminar(espera);
  std::printf(
      "serve --play waiting for a board that is not there: processor %.3f %% over 10 s "
      "(target under 1 %%); SIGTERM to its end: %.1f ms\n",
      100.0 * cpuEspera / 10.0, terminoEspera);
  std::filesystem::remove_all(carpeta);
  return 0;
}
