// The termios serial control on the console's poll() loop, against the virtual controller on a
// pseudo-terminal: the port's lock file, and bytes nobody asked for.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>

#include "anfitrion/falla.h"
#include "apoyo/directorio_temporal.h"
#include "plataforma/posix/cerrojo_puerto.h"
#include "plataforma/posix/control_serie_termios.h"
#include "plataforma/posix/eventos_posix.h"
#include "sim/controlador.h"
#include "sim/pty_serie.h"

using namespace std::chrono_literals;
using ktz::cli::CerrojoPuerto;
using ktz::prueba::LeerBytes;

namespace {

// A process that lives until it is ended: the holder of a lock. Ended and reaped, its pid names
// nobody.
class Proceso {
 public:
  Proceso() : pid_(::fork()) {
    if (pid_ == 0) {
      ::pause();
      ::_exit(0);
    }
  }
  ~Proceso() { Terminar(); }
  pid_t Pid() const { return pid_; }
  void Terminar() {
    if (pid_ <= 0 || terminado_) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    terminado_ = true;
  }

 private:
  pid_t pid_;
  bool terminado_ = false;
};

class ControlTermios : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directory(cerrojos);
    control.FijarPuertos({{1, pty.RutaEsclavo()}});
    control.CommPort(1);
    control.Settings("9600,N,8,1");
  }
  std::string Cerrojo() const { return CerrojoPuerto::Ruta(cerrojos, pty.RutaEsclavo()); }
  std::string AlAbrir() {
    try {
      control.PortOpen(true);
    } catch (const ktz::anfitrion::Falla& f) {
      return f.Descripcion();
    }
    return {};
  }

  ktz::prueba::DirectorioTemporal dir;
  const std::string cerrojos = dir.Archivo("lock");
  ktz::sim::Controlador placa;
  ktz::sim::PtySerie pty{placa};
  ktz::cli::EventosPosix ev;
  ktz::cli::ControlSerieTermios control{ev, {dir.Archivo("no-existe"), cerrojos}};
};

TEST_F(ControlTermios, TheLockFileIsOursWhileThePortIsOpen) {
  // The lock of a pty is named after its path below /dev.
  std::string nombre = pty.RutaEsclavo().substr(5);
  std::replace(nombre.begin(), nombre.end(), '/', '_');
  EXPECT_EQ(Cerrojo(), cerrojos + "/LCK.." + nombre);
  ASSERT_EQ(AlAbrir(), "");
  const auto contenido = LeerBytes(Cerrojo());
  ASSERT_TRUE(contenido);
  char esperado[16];
  std::snprintf(esperado, sizeof esperado, "%10ld\n", static_cast<long>(::getpid()));
  EXPECT_EQ(contenido->substr(0, 11), esperado);
  EXPECT_NE(contenido->find(std::string("\n") + program_invocation_short_name + "\n"),
            std::string::npos);
  control.PortOpen(false);
  EXPECT_FALSE(std::filesystem::exists(Cerrojo()));
  // Nothing else is left in the folder (the file written before it was linked in place).
  EXPECT_TRUE(std::filesystem::is_empty(cerrojos));
}

// Held by a live process, in the forms serial programs write: the open fails, names the holder,
// and leaves the lock as it was. Root is refused too: the lock binds whoever opens.
TEST_F(ControlTermios, APortLockedByALiveProcessIsRefusedNamingTheHolder) {
  Proceso otro;
  const std::string pid = std::to_string(otro.Pid());
  struct Caso {
    std::string contenido, quien;
  };
  const Caso casos[] = {
      {std::string(10 - pid.size(), ' ') + pid + "\nminicom\nmaquina\n", "minicom, pid " + pid},
      {std::string(10 - pid.size(), ' ') + pid + " picocom usuario\n", "picocom, pid " + pid},
      // No name in the file: the system's name of the process.
      {pid + "\n", "ktz_posix_tests, pid " + pid},
  };
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.contenido);
    ktz::prueba::GuardarBytes(Cerrojo(), caso.contenido);
    EXPECT_EQ(AlAbrir(), "El puerto COM1 (" + pty.RutaEsclavo() +
                             ") lo está usando otro programa (" + caso.quien + ")");
    EXPECT_FALSE(control.PortOpen());
    EXPECT_EQ(LeerBytes(Cerrojo()), caso.contenido);
  }
}

// A lock left by a process that is gone, or one that names nobody, is taken over.
TEST_F(ControlTermios, AStaleLockIsTakenOver) {
  Proceso ido;
  ido.Terminar();
  for (const std::string& contenido :
       {std::to_string(ido.Pid()) + "\nminicom\n", std::string("\n")}) {
    SCOPED_TRACE(contenido);
    ktz::prueba::GuardarBytes(Cerrojo(), contenido);
    ASSERT_EQ(AlAbrir(), "");
    EXPECT_EQ(std::stol(*LeerBytes(Cerrojo())), ::getpid());
    control.PortOpen(false);
  }
}

// Two names of one device (a link in the port map, the device itself) share one lock: a second
// control in the same process, however it names the port, finds it held.
TEST_F(ControlTermios, TwoNamesOfOneDeviceShareTheLock) {
  const auto enlace = dir.Archivo("com1");
  std::filesystem::create_symlink(pty.RutaEsclavo(), enlace);
  EXPECT_EQ(CerrojoPuerto::Ruta(cerrojos, enlace), Cerrojo());
  ASSERT_EQ(AlAbrir(), "");
  ktz::cli::ControlSerieTermios otro(ev, {cerrojos});
  otro.FijarPuertos({{2, enlace}});
  otro.CommPort(2);
  try {
    otro.PortOpen(true);
    ADD_FAILURE() << "opened a port held by another control";
  } catch (const ktz::anfitrion::Falla& f) {
    EXPECT_EQ(f.Descripcion(), "El puerto COM2 (" + enlace + ") lo está usando otro programa (" +
                                   program_invocation_short_name + ", pid " +
                                   std::to_string(::getpid()) + ")");
  }
  control.PortOpen(false);
  otro.PortOpen(true);
  EXPECT_TRUE(otro.PortOpen());
}

// With no lock folder that admits writing, the exclusive open guards the port alone.
TEST_F(ControlTermios, WithoutALockFolderThePortStillOpens) {
  ktz::cli::ControlSerieTermios sinCarpeta(ev, {dir.Archivo("no-existe")});
  sinCarpeta.FijarPuertos({{1, pty.RutaEsclavo()}});
  sinCarpeta.CommPort(1);
  sinCarpeta.PortOpen(true);
  EXPECT_TRUE(sinCarpeta.PortOpen());
}

// The tool's loop while the board floods the line: the control takes the bytes as they come and
// keeps only the newest few KB; the answer to a later question is read as usual.
TEST_F(ControlTermios, AFloodKeepsWithinTheBoundAndTheNextAnswerIsRead) {
  ASSERT_EQ(AlAbrir(), "");
  pty.Inundar(8'000'000);
  std::size_t mayor = 0;
  EXPECT_TRUE(ktz::anfitrion::EsperarHasta(
      ev,
      [&] {
        mayor = std::max(mayor, static_cast<std::size_t>(control.InBufferCount()));
        return pty.InundacionPendiente() == 0;
      },
      ev.Ahora() + 60s));
  EXPECT_LE(mayor, ktz::links::kTopeRecibidos);
  EXPECT_GT(mayor, 0u);
  ktz::anfitrion::EsperarHasta(
      ev, [] { return false; }, ev.Ahora() + 100ms);
  control.Input();
  placa.FijarPosicion(3, 77);
  control.Output(std::string{'P', 3});
  EXPECT_TRUE(ktz::anfitrion::EsperarHasta(
      ev, [&] { return control.InBufferCount() >= 2; }, ev.Ahora() + 5s));
  EXPECT_EQ(control.Input(), std::string("\x4d\r"));
}

}  // namespace
