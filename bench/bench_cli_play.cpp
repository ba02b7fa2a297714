// `play` on the console event layer in real time, over a serial line simulated at its true speed
// (each byte leaves 10 bit times after the one before): how far the servos lag behind the timeline
// and how much of the line's capacity the "T" messages use, at 9600 and 115200 baud.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <deque>
#include <string>
#include <vector>

#include "cli/reproductor.h"
#include "links/modulo_rs232.h"
#include "plataforma/posix/eventos_posix.h"

namespace {

using Reloj = std::chrono::steady_clock;
using ktz::anfitrion::Instante;

// A serial port whose output leaves at `baudios` in real time. It tells the event loop when the
// output it holds will have left, so waits on OutBufferCount block until then.
class LineaSimulada : public ktz::links::ControlSerie, public ktz::cli::FuentePosix {
 public:
  LineaSimulada(ktz::cli::EventosPosix& ev, int baudios) : ev_(ev), baudios_(baudios) {
    ev_.Agregar(*this);
  }
  ~LineaSimulada() override { ev_.Quitar(*this); }

  void CommPort(std::int16_t) override {}
  void Settings(const std::string&) override {}
  void InputLen(int) override {}
  bool PortOpen() const override { return abierto_; }
  void PortOpen(bool abrir) override { abierto_ = abrir; }
  void Output(const std::string& bytes) override {
    const auto ahora = Reloj::now();
    auto sale = std::max(ahora, ultimo_);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      sale += std::chrono::nanoseconds(10'000'000'000LL / baudios_);
      salidas_.push_back(sale);
    }
    ultimo_ = sale;
    llegadas.push_back({sale, bytes});
  }
  std::string Input() override { return {}; }
  int InBufferCount() const override { return 0; }
  int OutBufferCount() const override {
    const auto ahora = Reloj::now();
    while (!salidas_.empty() && salidas_.front() <= ahora) salidas_.pop_front();
    return static_cast<int>(salidas_.size());
  }

  int Descriptor() const override { return -1; }
  void Atender(short) override {}
  std::optional<Instante> Revision() const override {
    OutBufferCount();
    if (salidas_.empty()) return std::nullopt;
    return salidas_.back();
  }

  struct Llegada {
    Instante cuando;  // its last byte has left: the board has it
    std::string bytes;
  };
  std::vector<Llegada> llegadas;

 private:
  ktz::cli::EventosPosix& ev_;
  int baudios_;
  bool abierto_ = false;
  Instante ultimo_{};
  mutable std::deque<Instante> salidas_;
};

double Mediana(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

int Medir(int baudios) {
  ktz::cli::EventosPosix ev;
  LineaSimulada linea(ev, baudios);
  ktz::settings::Variables variables;
  variables.Puerto = 1;
  variables.Baudios = std::to_string(baudios);
  ktz::links::ModuloRs232 placa(variables, linea, ev);
  if (!placa.Abrir()) return 1;
  ktz::cli::Reproductor reproductor(placa, ev, [] { return 0; });

  // Channel 1 sweeps 1..255 and back; the others follow at their own offsets.
  std::array<std::uint8_t, 28> abajo{}, arriba{};
  abajo.fill(1);
  arriba.fill(255);
  using std::chrono::milliseconds;
  const ktz::poses::Secuencia s{
      {{{arriba, {}}, milliseconds(2000)}, {{abajo, {}}, milliseconds(2000)}}};
  const auto viaje = placa.TiempoEnLinea(ktz::cli::Reproductor::kBytesT);
  const auto inicio = Reloj::now() + viaje;  // the timeline's origin, as the player sets it
  const auto r = reproductor.Reproducir(s, 1, abajo);
  if (r.falla) return 1;

  // The timeline instant at which channel 1 reaches `p`: on the way up in the first 2 s, down
  // after. The way down starts with the first message whose channel 1 is lower than the one before.
  std::size_t primeraBajada = linea.llegadas.size();
  for (std::size_t k = 1; k < linea.llegadas.size(); ++k) {
    if (static_cast<unsigned char>(linea.llegadas[k].bytes[1]) <
        static_cast<unsigned char>(linea.llegadas[k - 1].bytes[1])) {
      primeraBajada = k;
      break;
    }
  }
  auto tau = [&](std::size_t k, int p) {
    const bool bajada = k >= primeraBajada;
    const double fr = (p - 1) / 254.0;
    const double seg = bajada ? 2.0 + 2.0 * (1 - fr) : 2.0 * fr;
    return inicio + std::chrono::duration_cast<Reloj::duration>(std::chrono::duration<double>(seg));
  };
  std::vector<double> retrasoLlegada, retrasoServo;
  for (std::size_t k = 0; k < linea.llegadas.size(); ++k) {
    const auto& l = linea.llegadas[k];
    const int p = static_cast<unsigned char>(l.bytes[1]);
    const auto t = tau(k, p);
    retrasoLlegada.push_back(std::chrono::duration<double, std::milli>(l.cuando - t).count());
    // Until the next message arrives the servo holds this position while the timeline moves on.
    const auto siguiente = k + 1 < linea.llegadas.size() ? linea.llegadas[k + 1].cuando : l.cuando;
    retrasoServo.push_back(std::chrono::duration<double, std::milli>(siguiente - t).count());
  }
  const double enLinea = std::chrono::duration<double, std::milli>(viaje).count();
  const double uso = static_cast<double>(r.pasos) * enLinea / 4000.0;
  std::printf("play at %d baud: 4 s of motion, %d \"T\" messages, period %.1f ms\n", baudios,
              r.pasos, std::chrono::duration<double, std::milli>(reproductor.Periodo()).count());
  std::printf(
      "  lag of each message's arrival behind its timeline instant: largest %.1f ms, "
      "median %.1f ms (+-%.1f ms of position rounding)\n",
      *std::max_element(retrasoLlegada.begin(), retrasoLlegada.end()), Mediana(retrasoLlegada),
      2000.0 / 254 / 2);
  std::printf(
      "  servo lag behind the timeline until the next message: largest %.1f ms, median "
      "%.1f ms (one step is %.1f ms)\n",
      *std::max_element(retrasoServo.begin(), retrasoServo.end()), Mediana(retrasoServo),
      std::chrono::duration<double, std::milli>(reproductor.Periodo()).count());
  std::printf("  share of the line's capacity used: %.1f %%\n", 100 * uso);
  return 0;
}

}  // namespace

int main() {
  return Medir(9600) | Medir(115200);
}
