/*
 * A pseudo-terminal controller for tests of the real serial control. The constructor opens a
 * master and slave pair, puts the slave in raw mode and starts a thread running Bucle. Bucle waits
 * on the master and on a wake-up pipe, and frames the bytes it receives into command messages by
 * letter and argument count. Each complete message goes to Atender, which records it under the
 * mutex, asks the current responder for a Respuesta, and writes its pieces back after the given
 * pauses. The destructor writes to the wake-up pipe so the thread ends before any descriptor is
 * closed.
 */
#include "controladora_pty.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <stdexcept>
#include <utility>

namespace ktz::pruebas {

namespace {
// Argument bytes after each command letter; 0 for bytes that start no command.
int Argumentos(char letra) {
  // Bucle frames messages from these counts: 'P' with its channel is 2 bytes, 'S' is 3, and 'T' is
  // 29. Any other letter returns -1, and Bucle drops such bytes while no message is pending.
  switch (letra) {
    case 'P':
    case 'A':
    case 'Q':
    case 'R':
    case 'Z':
      return 1;
    case 'S':
    case 'I':
    case 'O':
    case 'N':
      return 2;
    case 'T':
      return 28;
    default:
      return -1;
  }
}
}  // namespace

ControladoraPty::ControladoraPty() {
  // The default board reports 100 on channel 0 up to 127 on channel 27.
  for (int i = 0; i < 28; ++i) posiciones_[i] = static_cast<std::uint8_t>(100 + i);
  maestro_ = posix_openpt(O_RDWR | O_NOCTTY);
  if (maestro_ < 0 || grantpt(maestro_) != 0 || unlockpt(maestro_) != 0) {
    throw std::runtime_error("no pty");
  }
  ruta_ = ptsname(maestro_);
  esclavo_ = open(ruta_.c_str(), O_RDWR | O_NOCTTY);
  // Raw mode on the slave stops the line discipline from echoing, translating or buffering bytes,
  // so any byte value, including '\r' and 0, passes through as a position.
  termios t{};
  tcgetattr(esclavo_, &t);
  cfmakeraw(&t);
  tcsetattr(esclavo_, TCSANOW, &t);
  if (pipe(despertar_) != 0) throw std::runtime_error("no pipe");
  // Atender calls the responder while holding mutex_, so the default Sano reads and writes
  // posiciones_ under the same lock as Posicion.
  responder_ = [this](const std::string& m) { return Sano(m); };
  // The thread starts last, once the master, the slave and the pipe are all open.
  hilo_ = std::thread([this] { Bucle(); });
}

ControladoraPty::~ControladoraPty() {
  // poll in Bucle waits with no time limit; this one byte makes the pipe readable so the thread
  // returns and join can finish.
  const char c = 0;
  (void)!write(despertar_[1], &c, 1);
  hilo_.join();
  // A Respuesta with cerrar set has already closed the master, so it is not closed a second time.
  if (!cerrado_) close(maestro_);
  close(esclavo_);
  close(despertar_[0]);
  close(despertar_[1]);
}

void ControladoraPty::FijarResponder(Responder responder) {
  std::lock_guard l(mutex_);
  responder_ = std::move(responder);
}

ControladoraPty::Respuesta ControladoraPty::Sano(const std::string& m) {
  // Bucle only hands over complete messages, so m holds the letter and exactly its argument bytes:
  // m[1] and m[2] for 'S', m[1] to m[28] for 'T'.
  switch (m[0]) {
    case 'P': {
      const auto canal = static_cast<std::uint8_t>(m[1]);
      // On the default board, 'P' then 5 answers the byte 105 followed by '\r'. A channel of 28 or
      // more answers 0 and '\r'.
      const char valor = canal < 28 ? static_cast<char>(posiciones_[canal]) : '\0';
      return {{{std::chrono::microseconds(0), std::string{valor, '\r'}}}};
    }
    case 'S':
      // An 'S' for a channel out of range changes nothing. Like 'T', it gets no answer.
      if (static_cast<std::uint8_t>(m[1]) < 28) {
        posiciones_[static_cast<std::uint8_t>(m[1])] = static_cast<std::uint8_t>(m[2]);
      }
      return {};
    case 'T':
      for (int i = 0; i < 28; ++i) posiciones_[i] = static_cast<std::uint8_t>(m[1 + i]);
      return {};
    case 'I':
    case 'A':
      return {{{std::chrono::microseconds(0), "OK\r"}}};
    default:
      return {};
  }
}

// A copy is returned under the lock because the thread keeps appending while the test reads.
std::vector<std::string> ControladoraPty::Recibidos() const {
  std::lock_guard l(mutex_);
  return recibidos_;
}

std::vector<std::chrono::steady_clock::time_point> ControladoraPty::Llegadas() const {
  std::lock_guard l(mutex_);
  return llegadas_;
}

void ControladoraPty::OlvidarRecibidos() {
  std::lock_guard l(mutex_);
  recibidos_.clear();
  llegadas_.clear();
}

std::uint8_t ControladoraPty::Posicion(int canal) const {
  std::lock_guard l(mutex_);
  return posiciones_[canal];
}

int ControladoraPty::Baudios() const {
  termios t{};
  tcgetattr(esclavo_, &t);
  // Only the five listed line speeds are recognised. Any other speed the panel set reads as -1.
  switch (cfgetospeed(&t)) {
    case B9600:
      return 9600;
    case B19200:
      return 19200;
    case B38400:
      return 38400;
    case B57600:
      return 57600;
    case B115200:
      return 115200;
    default:
      return -1;
  }
}

// The bytes go straight to the master from the caller's thread, so the panel reads them as data
// the board sent unprompted.
void ControladoraPty::Enviar(const std::string& bytes) {
  (void)!write(maestro_, bytes.data(), bytes.size());
}

void ControladoraPty::Atender(const std::string& mensaje) {
  // The message is recorded and answered inside the lock, so FijarResponder cannot swap the
  // responder mid-call. The pauses and writes happen after the lock is released, so Recibidos and
  // Posicion are not blocked while an answer is delayed.
  Respuesta r;
  {
    std::lock_guard l(mutex_);
    recibidos_.push_back(mensaje);
    llegadas_.push_back(std::chrono::steady_clock::now());
    r = responder_(mensaje);
  }
  for (const auto& [pausa, bytes] : r.trozos) {
    if (pausa.count() > 0) std::this_thread::sleep_for(pausa);
    (void)!write(maestro_, bytes.data(), bytes.size());
  }
  // Closing the master looks like a pulled cable on the panel's side. cerrado_ also ends the
  // framing loop and the Bucle loop.
  if (r.cerrar) {
    cerrado_ = true;
    close(maestro_);
  }
}

void ControladoraPty::Bucle() {
  char buffer[256];
  while (!cerrado_) {
    pollfd p[2] = {{maestro_, POLLIN, 0}, {despertar_[0], POLLIN, 0}};
    // A failed poll, such as one interrupted by a signal, is simply retried.
    if (poll(p, 2, -1) < 0) continue;
    // The wake-up pipe is checked before the master, so shutdown wins even while bytes are
    // waiting.
    if (p[1].revents) return;
    const ssize_t n = read(maestro_, buffer, sizeof buffer);
    if (n <= 0) continue;
    // cerrado_ is checked on every byte, so bytes that follow a closing answer in the same read
    // are not framed.
    for (ssize_t i = 0; i < n && !cerrado_; ++i) {
      if (pendiente_.empty() && Argumentos(buffer[i]) < 0) continue;  // not a command: skipped
      pendiente_.push_back(buffer[i]);
      // pendiente_ keeps a partial message across reads. 'S', 3, 200 arriving in two reads is
      // dispatched once its third byte makes the size 1+2. Argument bytes are never checked as
      // letters.
      if (static_cast<int>(pendiente_.size()) == 1 + Argumentos(pendiente_[0])) {
        // std::exchange hands the message over and leaves pendiente_ empty for the next letter.
        Atender(std::exchange(pendiente_, {}));
      }
    }
  }
}

}  // namespace ktz::pruebas
