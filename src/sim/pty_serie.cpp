#include "sim/pty_serie.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <system_error>
#include <utility>

#include "sim/analizador_serie.h"
#include "sim/controlador.h"
#include "sim/descriptores.h"
#include "sim/pty_crudo.h"

namespace ktz::sim {

namespace {

using Reloj = std::chrono::steady_clock;
constexpr auto kGraciaAntesDeColgar = std::chrono::milliseconds(200);

std::optional<int> IndiceDeVelocidad(speed_t velocidad) {
  constexpr std::array<speed_t, 5> kVelocidades = {B9600, B19200, B38400, B57600, B115200};
  for (std::size_t i = 0; i < kVelocidades.size(); ++i) {
    if (kVelocidades[i] == velocidad) return static_cast<int>(i);
  }
  return std::nullopt;
}

// Bytes due on the line at a moment.
struct Salida {
  Reloj::time_point cuando;
  std::vector<std::uint8_t> bytes;
  int velocidad = 0;  // the board's speed index when it sends them
  std::size_t enviados = 0;
};

}  // namespace

PtySerie::PtySerie(Controlador& controlador, OpcionesPty opciones)
    : controlador_(controlador), opciones_(opciones) {
  try {
    auto par = AbrirParPty();
    maestro_ = par.maestro;
    esclavo_ = par.esclavo;
    rutaEsclavo_ = std::move(par.rutaEsclavo);
    // Watched from here on, so that our own open above does not count as the panel's.
    vigia_ = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (vigia_ < 0) FallaSistema("inotify_init1");
    if (::inotify_add_watch(vigia_, rutaEsclavo_.c_str(),
                            IN_OPEN | IN_CLOSE_WRITE | IN_CLOSE_NOWRITE) < 0) {
      FallaSistema("inotify_add_watch");
    }
    hilo_ = std::thread([this] { Servir(); });
  } catch (...) {
    Cerrar(maestro_);
    Cerrar(esclavo_);
    Cerrar(vigia_);
    throw;
  }
}

PtySerie::~PtySerie() {
  Detener();
}

void PtySerie::EnviarNoSolicitado(std::vector<std::uint8_t> bytes) {
  {
    std::lock_guard lock(mutex_);
    noSolicitados_.push_back(std::move(bytes));
  }
  despertador_.Tocar();
}

void PtySerie::Inundar(std::uint64_t cantidad) {
  inundacion_ += cantidad;
  despertador_.Tocar();
}

void PtySerie::Detener() {
  {
    std::lock_guard lock(mutex_);
    if (detener_ && !hilo_.joinable()) return;
    detener_ = true;
  }
  despertador_.Tocar();
  if (hilo_.joinable()) hilo_.join();
  conectado_ = false;
  Cerrar(maestro_);
  Cerrar(esclavo_);
  Cerrar(vigia_);
}

void PtySerie::PuertoAbiertoOCerrado() {
  alignas(inotify_event) std::array<char, 4096> eventos;
  bool visto = false;
  while (::read(vigia_, eventos.data(), eventos.size()) > 0) visto = true;
  if (!visto) return;
  // A real port starts empty when it is opened: what reached the line while nobody held it open,
  // or what the last holder left unread, is gone.
  ::tcflush(esclavo_, TCIFLUSH);
  // Whoever held the port may have made it exclusive and not lived to undo it; our own descriptor
  // keeps the terminal, and with it that flag, alive.
  ::ioctl(esclavo_, TIOCNXCL);
}

void PtySerie::Servir() {
  AnalizadorSerie analizador;
  std::deque<Salida> pendientes;
  Reloj::time_point ultimoPrevisto{};
  bool cerrarAlVaciar = false;
  std::optional<Reloj::time_point> cierre;

  // Whether the line's speed (set by whoever opened the slave) is the given one of the board.
  auto velocidadDeAcuerdo = [&](int indice) {
    if (!opciones_.comprobarVelocidad) return true;
    termios t{};
    if (::tcgetattr(esclavo_, &t) != 0) return false;
    return IndiceDeVelocidad(::cfgetospeed(&t)) == indice;
  };

  for (;;) {
    {
      std::lock_guard lock(mutex_);
      if (detener_) return;
      for (auto& b : noSolicitados_) {
        pendientes.push_back({Reloj::now(), std::move(b), controlador_.IndiceVelocidad()});
      }
      noSolicitados_.clear();
    }

    // Opens and closes first: an open that came before the bytes to send must not discard them.
    if (maestro_ >= 0) PuertoAbiertoOCerrado();

    // Send what is due, as far as the line takes it.
    bool lineaLlena = false;
    const auto ahora = Reloj::now();
    while (maestro_ >= 0 && !pendientes.empty() && pendientes.front().cuando <= ahora) {
      Salida& s = pendientes.front();
      if (!velocidadDeAcuerdo(s.velocidad)) {
        pendientes.pop_front();  // lost on a line at the wrong speed
        continue;
      }
      const auto n = ::write(maestro_, s.bytes.data() + s.enviados, s.bytes.size() - s.enviados);
      if (n < 0) {
        if (errno == EAGAIN || errno == EINTR) {
          lineaLlena = true;
          break;
        }
        pendientes.clear();
        break;
      }
      s.enviados += static_cast<std::size_t>(n);
      if (s.enviados == s.bytes.size()) pendientes.pop_front();
    }
    // The flood follows what is queued, one block at a time.
    if (maestro_ >= 0 && !lineaLlena && pendientes.empty() && inundacion_ > 0) {
      static const std::array<std::uint8_t, 65536> kRuido = [] {
        std::array<std::uint8_t, 65536> r{};
        for (std::size_t i = 0; i < r.size(); ++i) r[i] = static_cast<std::uint8_t>('A' + i % 26);
        return r;
      }();
      const auto cuanto =
          static_cast<std::size_t>(std::min<std::uint64_t>(inundacion_.load(), kRuido.size()));
      const auto n = ::write(maestro_, kRuido.data(), cuanto);
      if (n > 0) {
        inundacion_ -= static_cast<std::uint64_t>(n);
      } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
        lineaLlena = true;
      } else {
        inundacion_ = 0;
      }
    }
    std::optional<Reloj::time_point> despertarEn;
    if (!lineaLlena && !pendientes.empty()) despertarEn = pendientes.front().cuando;
    if (!lineaLlena && pendientes.empty() && inundacion_ > 0) despertarEn = Reloj::now();
    if (maestro_ >= 0 && cerrarAlVaciar && pendientes.empty()) {
      // The board drops the line: whoever has the slave open sees it hang up. A hang-up discards
      // what the reader has not taken yet, so the last answer gets a moment to be read first.
      if (!cierre) cierre = Reloj::now() + kGraciaAntesDeColgar;
      if (Reloj::now() >= *cierre) {
        conectado_ = false;
        Cerrar(maestro_);
        Cerrar(esclavo_);
        if (opciones_.alCaer) opciones_.alCaer();
      } else {
        despertarEn = *cierre;
      }
    }

    // The line and its opens are watched only while it is up; the wake-up always.
    std::array<pollfd, 2> fds{};
    std::size_t cuantos = 0;
    if (maestro_ >= 0) {
      fds[0] = {vigia_, POLLIN, 0};
      fds[1] = {maestro_, static_cast<short>(POLLIN | (lineaLlena ? POLLOUT : 0)), 0};
      cuantos = 2;
    }
    if (!despertador_.Esperar(std::span(fds.data(), cuantos), despertarEn)) return;
    if (cuantos < 2 || !(fds[1].revents & (POLLIN | POLLHUP | POLLERR))) continue;

    std::array<std::uint8_t, 4096> entrada;
    const auto n = ::read(maestro_, entrada.data(), entrada.size());
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    if (n <= 0) {
      // The line is gone under us; stop watching it rather than spin on its error.
      conectado_ = false;
      Cerrar(maestro_);
      Cerrar(esclavo_);
      continue;
    }
    if (cerrarAlVaciar || !velocidadDeAcuerdo(controlador_.IndiceVelocidad())) continue;
    for (const auto& mensaje :
         analizador.Agregar(std::span(entrada.data(), static_cast<std::size_t>(n)))) {
      // "A" answers at the speed it is leaving.
      const int velocidad = controlador_.IndiceVelocidad();
      const RespuestaSerie r = controlador_.AtenderSerie(mensaje);
      auto cuando = std::max(Reloj::now(), ultimoPrevisto);
      for (const Trozo& t : r.trozos) {
        cuando += t.pausa;
        pendientes.push_back({cuando, t.bytes, velocidad});
      }
      ultimoPrevisto = cuando;
      inundacion_ += opciones_.inundarTrasMensaje;
      if (r.desconectar) {
        cerrarAlVaciar = true;
        break;
      }
    }
  }
}

}  // namespace ktz::sim
