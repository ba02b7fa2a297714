// The termios serial control on the console's poll() loop, against the virtual controller on a
// pseudo-terminal: the port's lock file, and bytes nobody asked for.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>

#include "apoyo/directorio_temporal.h"
#include "plataforma/posix/cerrojo_puerto.h"
#include "plataforma/posix/control_serie_termios.h"
#include "plataforma/posix/eventos_posix.h"
#include "sim/controlador.h"
#include "sim/pty_serie.h"

using namespace std::chrono_literals;
using ktz::cli::CerrojoPuerto;
using ktz::links::Motivo;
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
    ASSERT_TRUE(control.CommPort(1));
    ASSERT_TRUE(control.Settings("9600,N,8,1"));
  }
  std::string Cerrojo() const { return CerrojoPuerto::Ruta(cerrojos, pty.RutaEsclavo()); }
  // Why the open failed; nothing when it opened.
  std::optional<ktz::links::FallaEnlace> FallaAlAbrir() {
    const auto abierto = control.PortOpen(true);
    if (abierto) return std::nullopt;
    return abierto.Falla();
  }
  std::string AlAbrir() {
    const auto falla = FallaAlAbrir();
    return falla ? falla->descripcion : std::string();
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
  ASSERT_TRUE(control.PortOpen(false));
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
    std::string contenido, programa;
  };
  const Caso casos[] = {
      {std::string(10 - pid.size(), ' ') + pid + "\nminicom\nmaquina\n", "minicom"},
      {std::string(10 - pid.size(), ' ') + pid + " picocom usuario\n", "picocom"},
      // No name in the file: the system's name of the process.
      {pid + "\n", "ktz_posix_tests"},
  };
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.contenido);
    ktz::prueba::GuardarBytes(Cerrojo(), caso.contenido);
    const auto falla = FallaAlAbrir();
    ASSERT_TRUE(falla) << "opened a held port";
    EXPECT_EQ(falla->motivo, Motivo::EnUso);
    EXPECT_EQ(falla->poseedor.pid, otro.Pid());
    EXPECT_EQ(falla->poseedor.programa, caso.programa);
    EXPECT_EQ(falla->descripcion, "El puerto COM1 (" + pty.RutaEsclavo() +
                                      ") lo está usando otro programa (" + caso.programa +
                                      ", pid " + pid + ")");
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
    ASSERT_TRUE(control.PortOpen(false));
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
  ASSERT_TRUE(otro.CommPort(2));
  const auto segundo = otro.PortOpen(true);
  ASSERT_FALSE(segundo) << "opened a port held by another control";
  EXPECT_EQ(segundo.Falla().motivo, Motivo::EnUso);
  EXPECT_EQ(segundo.Falla().descripcion,
            "El puerto COM2 (" + enlace + ") lo está usando otro programa (" +
                program_invocation_short_name + ", pid " + std::to_string(::getpid()) + ")");
  ASSERT_TRUE(control.PortOpen(false));
  ASSERT_TRUE(otro.PortOpen(true));
  EXPECT_TRUE(otro.PortOpen());
}

// With no lock folder that admits writing, the exclusive open guards the port alone.
TEST_F(ControlTermios, WithoutALockFolderThePortStillOpens) {
  ktz::cli::ControlSerieTermios sinCarpeta(ev, {dir.Archivo("no-existe")});
  sinCarpeta.FijarPuertos({{1, pty.RutaEsclavo()}});
  ASSERT_TRUE(sinCarpeta.CommPort(1));
  ASSERT_TRUE(sinCarpeta.PortOpen(true));
  EXPECT_TRUE(sinCarpeta.PortOpen());
}

// Each way an open fails has its kind, and the description names the device; nothing stays held.
TEST_F(ControlTermios, AnOpenThatFailsSaysWhy) {
  const std::string archivo = dir.Archivo("archivo");
  ktz::prueba::GuardarBytes(archivo, "no soy un puerto");
  struct Caso {
    std::string ruta;
    Motivo motivo;
    std::string descripcion;
  };
  const Caso casos[] = {
      {dir.Archivo("ttyUSB9"), Motivo::NoEncontrada,
       "No such file or directory (" + dir.Archivo("ttyUSB9") + ")"},
      {archivo, Motivo::NoEsSerie, archivo + " no es un puerto serie"},
      {"/dev/null", Motivo::NoEsSerie, "/dev/null no es un puerto serie"},
  };
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.ruta);
    control.FijarPuertos({{1, caso.ruta}});
    const auto falla = FallaAlAbrir();
    ASSERT_TRUE(falla) << "opened";
    EXPECT_EQ(falla->motivo, caso.motivo);
    EXPECT_EQ(falla->descripcion, caso.descripcion);
    EXPECT_FALSE(control.PortOpen());
    EXPECT_TRUE(std::filesystem::is_empty(cerrojos)) << "a lock stayed behind";
  }
  // Settings the port cannot take are refused before anything opens.
  EXPECT_EQ(control.Settings("9601,N,8,1").Falla().motivo, Motivo::Configuracion);
  EXPECT_EQ(control.Settings("9600,Q,8,1").Falla().motivo, Motivo::Configuracion);
  EXPECT_EQ(control.CommPort(0).Falla().motivo, Motivo::Configuracion);
  // A closed port says so to every member that needs it open.
  EXPECT_EQ(control.Output("x").Falla().motivo, Motivo::NoAbierta);
  EXPECT_EQ(control.InBufferCount().Falla().motivo, Motivo::NoAbierta);
}

// How the system's error numbers read as the link's reasons.
TEST(MotivoDeErrno, EachErrorHasItsKind) {
  const std::pair<int, Motivo> casos[] = {
      {ENOENT, Motivo::NoEncontrada}, {ENODEV, Motivo::NoEncontrada}, {ENXIO, Motivo::NoEncontrada},
      {EACCES, Motivo::SinPermiso},   {EPERM, Motivo::SinPermiso},    {EBUSY, Motivo::EnUso},
      {ENOTTY, Motivo::NoEsSerie},    {EIO, Motivo::Sistema},         {EINVAL, Motivo::Sistema},
      {0, Motivo::Sistema},
  };
  for (const auto& [error, motivo] : casos) {
    SCOPED_TRACE(error);
    EXPECT_EQ(ktz::cli::MotivoDeErrno(error), motivo);
  }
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
        mayor = std::max(mayor,
                         static_cast<std::size_t>(ktz::links::CuentaO0(control.InBufferCount())));
        return pty.InundacionPendiente() == 0;
      },
      ev.Ahora() + 60s));
  EXPECT_LE(mayor, ktz::links::kTopeRecibidos);
  EXPECT_GT(mayor, 0u);
  ktz::anfitrion::EsperarHasta(
      ev, [] { return false; }, ev.Ahora() + 100ms);
  ASSERT_TRUE(control.Input());
  placa.FijarPosicion(3, 77);
  ASSERT_TRUE(control.Output(std::string{'P', 3}));
  EXPECT_TRUE(ktz::anfitrion::EsperarHasta(
      ev, [&] { return ktz::links::CuentaO0(control.InBufferCount()) >= 2; }, ev.Ahora() + 5s));
  EXPECT_EQ(control.Input(), std::string("\x4d\r"));
}

// What the last holder of a port wrote is still its peer's to read when the next holder opens it:
// the new holder drops only what came in before it, never the other's last message on its way.
TEST(ControlTermiosSinLeer, AnOpenLeavesTheLastHoldersMessageOnItsWay) {
  const int maestro = ::posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(maestro, 0);
  ASSERT_EQ(::grantpt(maestro), 0);
  ASSERT_EQ(::unlockpt(maestro), 0);
  const std::string esclavo = ::ptsname(maestro);
  ktz::prueba::DirectorioTemporal dir;
  ktz::cli::EventosPosix ev;
  const auto abrir = [&](ktz::cli::ControlSerieTermios& c) {
    c.FijarPuertos({{1, esclavo}});
    ASSERT_TRUE(c.CommPort(1));
    ASSERT_TRUE(c.Settings("9600,N,8,1"));
    ASSERT_TRUE(c.PortOpen(true));
  };
  {
    ktz::cli::ControlSerieTermios primero{ev, {dir.Archivo("no-existe"), dir.Archivo("lock")}};
    abrir(primero);
    ASSERT_TRUE(primero.Output(std::string{'S', 4, 90}));
    ASSERT_TRUE(primero.PortOpen(false));
  }
  ktz::cli::ControlSerieTermios segundo{ev, {dir.Archivo("no-existe"), dir.Archivo("lock")}};
  abrir(segundo);
  // The peer only now reads.
  std::string leido;
  pollfd p{maestro, POLLIN, 0};
  while (leido.size() < 3 && ::poll(&p, 1, 2000) > 0) {
    char trozo[16];
    const ssize_t n = ::read(maestro, trozo, sizeof trozo);
    if (n <= 0) break;
    leido.append(trozo, static_cast<std::size_t>(n));
  }
  EXPECT_EQ(leido, (std::string{'S', 4, 90}));
  ::close(maestro);
}

}  // namespace
