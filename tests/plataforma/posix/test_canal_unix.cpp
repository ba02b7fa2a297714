// The local API's Unix socket: a server and its clients on one poll() loop, over real sockets in a
// private folder; the folder and file checks; and, run as root, a second user kept out.
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>

#include "apoyo/directorio_temporal.h"
#include "plataforma/posix/canal_unix.h"
#include "plataforma/posix/eventos_posix.h"

namespace {

using namespace std::chrono_literals;
using ktz::anfitrion::FallaCanal;
using ktz::anfitrion::ServidorLocal;
using Motivo = FallaCanal::Motivo;

// What the server told, per connection.
struct Oido : ServidorLocal::Oyente {
  std::vector<int> conectadas;
  std::map<int, std::string> recibido;
  std::vector<int> cerradas;
  void Conectada(int c) override { conectadas.push_back(c); }
  void Recibido(int c, std::string_view b) override { recibido[c].append(b); }
  void Cerrada(int c) override { cerradas.push_back(c); }
};

mode_t Modo(const std::string& ruta) {
  struct stat st {};
  EXPECT_EQ(::lstat(ruta.c_str(), &st), 0) << ruta;
  return st.st_mode & 07777;
}

// A socket file that nobody listens on, as a panel that crashed leaves it.
void SocketMuerto(const std::string& ruta) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un dir{};
  dir.sun_family = AF_UNIX;
  std::strncpy(dir.sun_path, ruta.c_str(), sizeof dir.sun_path - 1);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&dir), sizeof dir), 0) << std::strerror(errno);
  ::close(fd);
}

class CanalUnix : public ::testing::Test {
 protected:
  ktz::prueba::DirectorioTemporal dir;
  std::string carpeta = dir.Archivo("api");
  std::string ruta = carpeta + "/panel.sock";
  ktz::cli::EventosPosix ev;
  Oido oido;

  std::unique_ptr<ServidorLocal> Servir() {
    auto r = ktz::cli::ServirLocal(ev, ruta);
    if (!r) {
      ADD_FAILURE() << r.Falla().descripcion;
      return nullptr;
    }
    auto s = r.Tomar();
    s->Escuchar(oido);
    return s;
  }
  std::unique_ptr<ktz::anfitrion::ClienteLocal> Conectar() {
    auto r = ktz::cli::ConectarLocal(ev, ruta);
    if (!r) {
      ADD_FAILURE() << r.Falla().descripcion;
      return nullptr;
    }
    return r.Tomar();
  }
  // Receives until `n` bytes have come; stops short when the connection ends or 10 s bring nothing.
  std::string RecibirHasta(ktz::anfitrion::ClienteLocal& c, std::size_t n) {
    std::string r;
    while (r.size() < n) {
      const std::size_t antes = r.size();
      if (!c.Recibir(r, ev.Ahora() + 10s) || r.size() == antes) break;
    }
    return r;
  }
  bool Esperar(const std::function<bool()>& condicion) {
    return ktz::anfitrion::EsperarHasta(ev, condicion, ev.Ahora() + 10s);
  }
};

TEST_F(CanalUnix, ServesAndConnectsBothWaysInAFolderOfTheUsersAlone) {
  auto servidor = Servir();
  ASSERT_TRUE(servidor);
  EXPECT_EQ(servidor->Direccion(), ruta);
  EXPECT_EQ(Modo(carpeta), 0700u);
  EXPECT_EQ(std::filesystem::symlink_status(ruta).type(), std::filesystem::file_type::socket);
  EXPECT_EQ(Modo(ruta), 0600u);

  auto uno = Conectar();
  auto dos = Conectar();
  ASSERT_TRUE(uno && dos);
  ASSERT_TRUE(Esperar([&] { return oido.conectadas.size() == 2; }));
  EXPECT_NE(oido.conectadas[0], oido.conectadas[1]);

  ASSERT_TRUE(uno->Enviar("{\"op\":\"get\"}\n", ev.Ahora() + 5s));
  ASSERT_TRUE(dos->Enviar("segundo", ev.Ahora() + 5s));
  ASSERT_TRUE(Esperar([&] {
    return oido.recibido[oido.conectadas[0]] == "{\"op\":\"get\"}\n" &&
           oido.recibido[oido.conectadas[1]] == "segundo";
  }));

  // Answers reach their own client only.
  EXPECT_TRUE(servidor->Enviar(oido.conectadas[1], "para dos\n"));
  EXPECT_TRUE(servidor->Enviar(oido.conectadas[0], "para uno\n"));
  const std::string b = RecibirHasta(*dos, 9);
  const std::string a = RecibirHasta(*uno, 9);
  EXPECT_EQ(a, "para uno\n");
  EXPECT_EQ(b, "para dos\n");

  // A receive with nothing coming ends at its deadline, connection still up.
  std::string nada;
  EXPECT_TRUE(uno->Recibir(nada, ev.Ahora() + 30ms));
  EXPECT_EQ(nada, "");

  // A client that goes is told once; an unknown connection takes nothing.
  const int primera = oido.conectadas[0];
  uno.reset();
  ASSERT_TRUE(Esperar([&] { return oido.cerradas.size() == 1; }));
  EXPECT_EQ(oido.cerradas[0], primera);
  EXPECT_FALSE(servidor->Enviar(primera, "tarde"));
  EXPECT_FALSE(servidor->Enviar(12345, "nadie"));
  EXPECT_EQ(servidor->PorEnviar(primera), 0u);

  // The server closing a connection: the client sees the end, the server's listener hears nothing.
  servidor->Cerrar(oido.conectadas[1]);
  std::string resto;
  ASSERT_TRUE(ktz::anfitrion::EsperarHasta(
      ev, [&] { return !dos->Recibir(resto, ev.Ahora()); }, ev.Ahora() + 5s));
  EXPECT_EQ(oido.cerradas.size(), 1u);
  EXPECT_FALSE(dos->Enviar("x", ev.Ahora() + 1s));

  // Gone with the server: the file too, and then nobody listens there.
  servidor.reset();
  EXPECT_FALSE(std::filesystem::exists(ruta));
  auto r = ktz::cli::ConectarLocal(ev, ruta);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.Falla().motivo, Motivo::NadieEscucha);
}

TEST_F(CanalUnix, ABigAnswerToASlowReaderIsQueuedAndArrivesWholeAndInOrder) {
  auto servidor = Servir();
  auto cliente = Conectar();
  ASSERT_TRUE(servidor && cliente);
  ASSERT_TRUE(Esperar([&] { return !oido.conectadas.empty(); }));
  const int c = oido.conectadas[0];

  std::string grande(8 << 20, '\0');
  for (std::size_t i = 0; i < grande.size(); ++i) grande[i] = static_cast<char>('a' + (i * 7) % 26);
  // Never blocks: what the socket does not take now waits in the queue.
  const auto antes = ev.Ahora();
  ASSERT_TRUE(servidor->Enviar(c, grande));
  ASSERT_TRUE(servidor->Enviar(c, "fin\n"));
  // Nobody reads yet, so a send that waited for the reader would never return; the bound is only
  // there to fail rather than hang, and is loose for a loaded or emulated machine copying 8 MB.
  EXPECT_LT(ev.Ahora() - antes, 10s);
  EXPECT_GT(servidor->PorEnviar(c), 0u);
  EXPECT_LE(servidor->PorEnviar(c), grande.size() + 4);

  // The client reads in its own time; the loop sends more as the socket drains.
  const std::string llegado = RecibirHasta(*cliente, grande.size() + 4);
  EXPECT_EQ(llegado.size(), grande.size() + 4);
  EXPECT_TRUE(llegado == grande + "fin\n");
  EXPECT_EQ(servidor->PorEnviar(c), 0u);

  // A client that hangs up with output still queued: the server hears it, and no SIGPIPE ends the
  // program (this test would die of it).
  ASSERT_TRUE(servidor->Enviar(c, grande));
  ASSERT_GT(servidor->PorEnviar(c), 0u);
  cliente.reset();
  ASSERT_TRUE(Esperar([&] { return oido.cerradas.size() == 1; }));
  EXPECT_FALSE(servidor->Enviar(c, "x"));
  EXPECT_EQ(servidor->PorEnviar(c), 0u);

  // And it serves the next one.
  auto otro = Conectar();
  ASSERT_TRUE(otro);
  ASSERT_TRUE(otro->Enviar("hola", ev.Ahora() + 5s));
  ASSERT_TRUE(Esperar([&] { return oido.conectadas.size() == 2; }));
  ASSERT_TRUE(Esperar([&] { return oido.recibido[oido.conectadas[1]] == "hola"; }));
}

TEST_F(CanalUnix, AClientCanCloseItselfFromInsideWhatItSentAndOthersGoOn) {
  // The listener drops a client on its first bytes (as a line too long is answered), while a
  // second client's bytes wait in the same poll.
  struct Cortante : Oido {
    ServidorLocal* servidor = nullptr;
    void Recibido(int c, std::string_view b) override {
      Oido::Recibido(c, b);
      if (b.find('!') != std::string_view::npos) servidor->Cerrar(c);
    }
  } cortante;
  auto r = ktz::cli::ServirLocal(ev, ruta);
  ASSERT_TRUE(r);
  auto servidor = r.Tomar();
  cortante.servidor = servidor.get();
  servidor->Escuchar(cortante);
  auto malo = Conectar();
  auto bueno = Conectar();
  ASSERT_TRUE(Esperar([&] { return cortante.conectadas.size() == 2; }));
  // Whether the send ends whole or cut by the close depends on the socket's buffer.
  static_cast<void>(malo->Enviar(std::string(300000, '!'), ev.Ahora() + 5s));
  ASSERT_TRUE(bueno->Enviar("bien", ev.Ahora() + 5s));
  std::string resto;
  ASSERT_TRUE(ktz::anfitrion::EsperarHasta(
      ev, [&] { return !malo->Recibir(resto, ev.Ahora()); }, ev.Ahora() + 5s));
  ASSERT_TRUE(Esperar([&] { return cortante.recibido[cortante.conectadas[1]] == "bien"; }));
  EXPECT_TRUE(cortante.cerradas.empty());  // closed by the listener itself: not told back
  ASSERT_TRUE(servidor->Enviar(cortante.conectadas[1], "ok"));
  EXPECT_EQ(RecibirHasta(*bueno, 2), "ok");
}

// The sanitizers' runtime opens a pipe to learn whether memory can be read before it checks an
// object's type: in a process left without descriptors every such check fails, falsely.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitizadores = true;
#else
constexpr bool kSanitizadores = false;
#endif

TEST_F(CanalUnix, OutOfDescriptorsAWaitingClientNeitherSpinsTheLoopNorIsLost) {
  if (kSanitizadores) GTEST_SKIP() << "the sanitizers need descriptors of their own";
  auto servidor = Servir();
  auto uno = Conectar();
  ASSERT_TRUE(servidor && uno);
  ASSERT_TRUE(Esperar([&] { return oido.conectadas.size() == 1; }));

  // A client whose connection the server cannot take: no descriptor number is left for it.
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int libre = ::dup(0);
  ::close(libre);
  rlimit antes{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &antes), 0);
  rlimit poco = antes;
  poco.rlim_cur = static_cast<rlim_t>(libre);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &poco), 0);
  sockaddr_un dir{};
  dir.sun_family = AF_UNIX;
  std::strncpy(dir.sun_path, ruta.c_str(), sizeof dir.sun_path - 1);
  ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&dir), sizeof dir), 0);
  ev.EsperarEvento(ev.Ahora() + 50ms);  // the accept that fails
  // The loop blocks to its deadline: it is not woken again and again by the waiting client.
  const auto t0 = ev.Ahora();
  ev.EsperarEvento(ev.Ahora() + 200ms);
  EXPECT_GE(ev.Ahora() - t0, 200ms);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &antes), 0);
  EXPECT_EQ(oido.conectadas.size(), 1u);

  // A connection ends: the waiting client is taken and heard.
  uno.reset();
  ASSERT_TRUE(::send(fd, "tarde", 5, MSG_NOSIGNAL) == 5);
  ASSERT_TRUE(Esperar([&] { return oido.conectadas.size() == 2; }));
  EXPECT_TRUE(Esperar([&] { return oido.recibido[oido.conectadas[1]] == "tarde"; }));
  ::close(fd);
}

TEST_F(CanalUnix, AStaleSocketIsReplacedALiveOneLeftAlone) {
  std::filesystem::create_directory(carpeta);
  std::filesystem::permissions(carpeta, std::filesystem::perms::owner_all);
  SocketMuerto(ruta);
  {
    auto r = ktz::cli::ConectarLocal(ev, ruta);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.Falla().motivo, Motivo::NadieEscucha) << r.Falla().descripcion;
  }
  auto servidor = Servir();
  ASSERT_TRUE(servidor);
  EXPECT_EQ(Modo(ruta), 0600u);

  auto segundo = ktz::cli::ServirLocal(ev, ruta);
  ASSERT_FALSE(segundo);
  EXPECT_EQ(segundo.Falla().motivo, Motivo::YaServido);
  EXPECT_NE(segundo.Falla().descripcion.find(ruta), std::string::npos);
  // The first still serves, on the same file.
  auto cliente = Conectar();
  ASSERT_TRUE(cliente);
  ASSERT_TRUE(cliente->Enviar("x", ev.Ahora() + 5s));
  EXPECT_TRUE(Esperar([&] { return oido.recibido.size() == 1; }));
}

TEST_F(CanalUnix, AFolderOrFileThatIsNotPrivatelyOursIsRefused) {
  namespace fs = std::filesystem;
  struct Caso {
    const char* que;
    std::function<void(const std::string& carpeta, const std::string& ruta)> preparar;
    Motivo servir;
  };
  const std::vector<Caso> casos = {
      {"folder others may enter",
       [](const std::string& c, const std::string&) {
         fs::create_directory(c);
         ::chmod(c.c_str(), 0755);
       },
       Motivo::Ajeno},
      {"folder others may write",
       [](const std::string& c, const std::string&) {
         fs::create_directory(c);
         ::chmod(c.c_str(), 0733);
       },
       Motivo::Ajeno},
      {"folder is a link to a private one",
       [](const std::string& c, const std::string&) {
         fs::create_directory(c + ".real");
         ::chmod((c + ".real").c_str(), 0700);
         fs::create_directory_symlink(c + ".real", c);
       },
       Motivo::Ajeno},
      {"a plain file where the socket goes",
       [](const std::string& c, const std::string& r) {
         fs::create_directory(c);
         ::chmod(c.c_str(), 0700);
         std::ofstream(r) << "mio";
       },
       Motivo::Sistema},
  };
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.que);
    ktz::prueba::DirectorioTemporal d;
    const std::string c = d.Archivo("api");
    const std::string r = c + "/panel.sock";
    caso.preparar(c, r);
    auto s = ktz::cli::ServirLocal(ev, r);
    ASSERT_FALSE(s);
    EXPECT_EQ(s.Falla().motivo, caso.servir) << s.Falla().descripcion;
    EXPECT_FALSE(s.Falla().descripcion.empty());
  }
  // A file of the user's is never removed to make room.
  ktz::prueba::DirectorioTemporal d;
  fs::create_directory(d.Archivo("api"));
  ::chmod(d.Archivo("api").c_str(), 0700);
  std::ofstream(d.Archivo("api/panel.sock")) << "mio";
  ASSERT_FALSE(ktz::cli::ServirLocal(ev, d.Archivo("api/panel.sock")));
  std::ifstream f(d.Archivo("api/panel.sock"));
  std::string dentro;
  f >> dentro;
  EXPECT_EQ(dentro, "mio");

  // A path longer than a socket address holds is a clear failure, not a truncated name.
  const std::string larga = dir.Archivo(std::string(200, 'x') + "/panel.sock");
  auto s = ktz::cli::ServirLocal(ev, larga);
  ASSERT_FALSE(s);
  EXPECT_EQ(s.Falla().motivo, Motivo::Sistema);

  // The client: no folder, no socket → no panel.
  for (const std::string& nadie : {dir.Archivo("no-hay/panel.sock"), dir.Archivo("panel.sock")}) {
    auto r = ktz::cli::ConectarLocal(ev, nadie);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.Falla().motivo, Motivo::NadieEscucha) << nadie;
  }
}

TEST(DireccionPanel, FollowsTheOverrideThenTheRuntimeFolderThenTmp) {
  const auto guardar = [](const char* n) -> std::optional<std::string> {
    const char* v = std::getenv(n);
    return v ? std::optional<std::string>(v) : std::nullopt;
  };
  const auto api = guardar("KTZ_SERVO28_API");
  const auto xdg = guardar("XDG_RUNTIME_DIR");
  const std::string tmp = "/tmp/ktz-servo28-" + std::to_string(::geteuid()) + "/panel.sock";
  struct Caso {
    const char* api;
    const char* xdg;
    std::string esperada;
  };
  for (const Caso& caso :
       {Caso{"/x/y.sock", "/run/user/7", "/x/y.sock"},
        Caso{nullptr, "/run/user/7", "/run/user/7/ktz-servo28/panel.sock"},
        Caso{"", "/run/user/7", "/run/user/7/ktz-servo28/panel.sock"}, Caso{nullptr, nullptr, tmp},
        Caso{nullptr, "", tmp}, Caso{nullptr, "relativa", tmp}}) {
    SCOPED_TRACE(caso.esperada);
    caso.api ? ::setenv("KTZ_SERVO28_API", caso.api, 1) : ::unsetenv("KTZ_SERVO28_API");
    caso.xdg ? ::setenv("XDG_RUNTIME_DIR", caso.xdg, 1) : ::unsetenv("XDG_RUNTIME_DIR");
    EXPECT_EQ(ktz::cli::DireccionPanel(), caso.esperada);
  }
  api ? ::setenv("KTZ_SERVO28_API", api->c_str(), 1) : ::unsetenv("KTZ_SERVO28_API");
  xdg ? ::setenv("XDG_RUNTIME_DIR", xdg->c_str(), 1) : ::unsetenv("XDG_RUNTIME_DIR");
}

// ---- Another user: only as root, which can become one.

// Runs `hacer` as user `nobody` in a child process; its exit code.
int ComoOtroUsuario(const std::function<int()>& hacer) {
  const passwd* nadie = ::getpwnam("nobody");
  if (nadie == nullptr) return 99;
  const pid_t hijo = ::fork();
  if (hijo == 0) {
    if (::setgroups(0, nullptr) != 0 || ::setgid(nadie->pw_gid) != 0 ||
        ::setuid(nadie->pw_uid) != 0) {
      ::_exit(98);
    }
    ::_exit(hacer());
  }
  int estado = 0;
  ::waitpid(hijo, &estado, 0);
  return WIFEXITED(estado) ? WEXITSTATUS(estado) : 97;
}

// 0: could connect; 1: refused; 2: connected but closed by the server before any answer.
int ProbarConexion(const std::string& ruta) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un dir{};
  dir.sun_family = AF_UNIX;
  std::strncpy(dir.sun_path, ruta.c_str(), sizeof dir.sun_path - 1);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&dir), sizeof dir) != 0) return 1;
  ::send(fd, "{\"op\":\"state\"}\n", 15, MSG_NOSIGNAL);
  timeval cinco{5, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &cinco, sizeof cinco);
  char c;
  const ssize_t n = ::recv(fd, &c, 1, 0);
  return n == 0 || (n < 0 && errno == ECONNRESET) ? 2 : 0;
}

class CanalUnixOtroUsuario : public CanalUnix {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root, to run a process as a second user (nobody)";
    if (::getpwnam("nobody") == nullptr) GTEST_SKIP() << "no user 'nobody' on this system";
  }
};

TEST_F(CanalUnixOtroUsuario, CannotConnectAndIsClosedEvenWhenTheFileLetsItIn) {
  auto servidor = Servir();
  ASSERT_TRUE(servidor);
  // The folder and file as they are: the system itself keeps the other user out.
  EXPECT_EQ(ComoOtroUsuario([&] { return ProbarConexion(ruta); }), 1);

  // Opened wide by mistake: the server still closes the stranger before anything is heard.
  ASSERT_EQ(::chmod(carpeta.c_str(), 0777), 0);
  ASSERT_EQ(::chmod(ruta.c_str(), 0777), 0);
  // The child tells its result through a pipe the loop watches, so the server runs meanwhile.
  struct Tubo : ktz::cli::FuentePosix {
    int extremos[2] = {-1, -1};
    int resultado = -1;
    int Descriptor() const override { return resultado < 0 ? extremos[0] : -1; }
    void Atender(short) override {
      unsigned char c = 0;
      resultado = ::read(extremos[0], &c, 1) == 1 ? c : 96;
    }
    std::optional<ktz::anfitrion::Instante> Revision() const override { return std::nullopt; }
  } tubo;
  ASSERT_EQ(::pipe(tubo.extremos), 0);
  const pid_t hijo = ::fork();
  if (hijo == 0) {
    const passwd* nadie = ::getpwnam("nobody");
    unsigned char r = 98;
    if (::setgroups(0, nullptr) == 0 && ::setgid(nadie->pw_gid) == 0 &&
        ::setuid(nadie->pw_uid) == 0) {
      r = static_cast<unsigned char>(ProbarConexion(ruta));
    }
    static_cast<void>(::write(tubo.extremos[1], &r, 1));
    ::_exit(0);
  }
  ev.Agregar(tubo);
  const bool dijo = Esperar([&] { return tubo.resultado >= 0; });
  ev.Quitar(tubo);
  if (!dijo) ::kill(hijo, SIGKILL);
  ::waitpid(hijo, nullptr, 0);
  ::close(tubo.extremos[0]);
  ::close(tubo.extremos[1]);
  const int resultado = tubo.resultado;
  EXPECT_EQ(resultado, 2);
  EXPECT_TRUE(oido.conectadas.empty());
  EXPECT_TRUE(oido.recibido.empty());
}

TEST_F(CanalUnixOtroUsuario, AFolderOrSocketOfAnotherUserIsNeverUsed) {
  const passwd* nadie = ::getpwnam("nobody");
  // The folder belongs to another user: neither served nor connected to.
  std::filesystem::create_directory(carpeta);
  ASSERT_EQ(::chmod(carpeta.c_str(), 0700), 0);
  ASSERT_EQ(::chown(carpeta.c_str(), nadie->pw_uid, nadie->pw_gid), 0);
  auto s = ktz::cli::ServirLocal(ev, ruta);
  ASSERT_FALSE(s);
  EXPECT_EQ(s.Falla().motivo, Motivo::Ajeno);
  auto c = ktz::cli::ConectarLocal(ev, ruta);
  ASSERT_FALSE(c);
  EXPECT_EQ(c.Falla().motivo, Motivo::Ajeno);

  // Our folder, their socket file (a stranger's stale socket): neither replaced nor used.
  ASSERT_EQ(::chown(carpeta.c_str(), ::geteuid(), ::getegid()), 0);
  SocketMuerto(ruta);
  ASSERT_EQ(::lchown(ruta.c_str(), nadie->pw_uid, nadie->pw_gid), 0);
  s = ktz::cli::ServirLocal(ev, ruta);
  ASSERT_FALSE(s);
  EXPECT_EQ(s.Falla().motivo, Motivo::Ajeno);
  EXPECT_TRUE(std::filesystem::exists(std::filesystem::symlink_status(ruta)));
  c = ktz::cli::ConectarLocal(ev, ruta);
  ASSERT_FALSE(c);
  EXPECT_EQ(c.Falla().motivo, Motivo::Ajeno);
}

}  // namespace
