/*
 * Tests the Win32 named-pipe channel: the default pipe address, the pipe's owner and access list,
 * the local server and its clients, and how waits, queued output and hang-ups behave inside the
 * EventosWin32 loop. The CanalTuberia fixture owns one event loop, passed to ServirLocal and
 * ConectarLocal for both of their first two parameters, and an Oido listener that records each
 * connection, its bytes and its closing, and can run a test's hook on connect or receive. Every
 * wait goes through EsperarHasta, so the loop keeps dispatching server events while a test waits.
 * TuberiaCruda builds pipes by hand with a chosen security descriptor, to play servers this code
 * did not make.
 */
#include <gtest/gtest.h>
#include <windows.h>
// After windows.h, which they need.
#include <aclapi.h>
#include <sddl.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "anfitrion/canal_local.h"
#include "plataforma/win32/canal_tuberia.h"
#include "plataforma/win32/eventos_win32.h"
#include "plataforma/win32/texto_win32.h"

namespace {

using namespace std::chrono_literals;
using ktz::anfitrion::ClienteLocal;
using ktz::anfitrion::FallaCanal;
using ktz::anfitrion::Instante;
using ktz::anfitrion::ServidorLocal;
using ktz::win32::ConectarLocal;
using ktz::win32::DireccionPanel;
using ktz::win32::EventosWin32;
using ktz::win32::ServirLocal;
using Motivo = FallaCanal::Motivo;

// What the server tells, and what the test has it do in return.
class Oido : public ServidorLocal::Oyente {
 public:
  // The number is recorded before the hook runs, so conectadas lists every connection, even one
  // the hook turns away and closes at once.
  void Conectada(int conexion) override {
    conectadas.push_back(conexion);
    if (alConectar) alConectar(conexion);
  }
  // Bytes are appended per connection, so a message that arrives over several reads is compared
  // whole; operator[] makes the entry on first use.
  void Recibido(int conexion, std::string_view bytes) override {
    recibido[conexion].append(bytes);
    if (alRecibir) alRecibir(conexion, bytes);
  }
  // Only recording: tests compare the size of cerradas to catch a hang-up told twice, or a close
  // the server made itself told as a hang-up.
  void Cerrada(int conexion) override { cerradas.push_back(conexion); }

  std::vector<int> conectadas;
  std::vector<int> cerradas;
  std::map<int, std::string> recibido;
  std::function<void(int)> alConectar;
  std::function<void(int, std::string_view)> alRecibir;
};

// The current user's security id, as text.
std::wstring SidActual() {
  HANDLE token = nullptr;
  OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token);
  std::vector<BYTE> bufer(512);
  DWORD n = 0;
  GetTokenInformation(token, TokenUser, bufer.data(), static_cast<DWORD>(bufer.size()), &n);
  CloseHandle(token);
  wchar_t* texto = nullptr;
  ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(bufer.data())->User.Sid, &texto);
  // ConvertSidToStringSidW allocates the text for LocalFree; when it gave nothing the result is
  // empty, which the address test asserts against.
  std::wstring sid = texto != nullptr ? texto : L"";
  LocalFree(texto);
  return sid;
}

// A pipe made here by hand, with the given security: a stranger's server, or one that never
// reads.
class TuberiaCruda {
 public:
  // Converts the SDDL once and makes `instancias` instances of the same name with it; on the first
  // failure `error` keeps the system code and the instances made so far stay open until
  // destruction.
  TuberiaCruda(const std::string& nombre, const std::wstring& sddl, int instancias) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1,
                                                              &descriptor, nullptr)) {
      error = GetLastError();
      return;
    }
    // The descriptor is only borrowed: it is freed after the loop, and the handles are not
    // inheritable.
    SECURITY_ATTRIBUTES atributos{sizeof atributos, descriptor, FALSE};
    for (int i = 0; i < instancias; ++i) {
      HANDLE h = CreateNamedPipeW(ktz::win32::Utf16(nombre).c_str(),
                                  PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED,
                                  PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT,
                                  PIPE_UNLIMITED_INSTANCES, 4096, 4096, 0, &atributos);
      if (h == INVALID_HANDLE_VALUE) {
        error = GetLastError();
        break;
      }
      instancias_.push_back(h);
    }
    if (descriptor != nullptr) LocalFree(descriptor);
  }
  ~TuberiaCruda() {
    for (HANDLE h : instancias_) CloseHandle(h);
  }
  // False when no instance was made (including `instancias` of zero) or when any creation failed.
  bool Hecha() const { return !instancias_.empty() && error == ERROR_SUCCESS; }
  DWORD error = ERROR_SUCCESS;

 private:
  std::vector<HANDLE> instancias_;
};

class CanalTuberia : public ::testing::Test {
 protected:
  // Unique per process and per call, so successive tests never meet a pipe another left open;
  // process 4321's third call gives "\\\\.\\pipe\\ktz-prueba-4321-3".
  static std::string NombreNuevo() {
    static int contador = 0;
    return "\\\\.\\pipe\\ktz-prueba-" + std::to_string(GetCurrentProcessId()) + "-" +
           std::to_string(++contador);
  }

  // False when the deadline passes before the condition holds; the loop runs events throughout.
  bool Esperar(const std::function<bool()>& condicion, std::chrono::milliseconds plazo = 5s) {
    return ktz::anfitrion::EsperarHasta(ev, condicion, ev.Ahora() + plazo);
  }

  // On failure the test is marked failed and nullptr returned, so the caller's ASSERT_TRUE stops
  // it; on success the listener is attached before any client can connect.
  std::unique_ptr<ServidorLocal> Servir(const std::string& nombre) {
    auto r = ServirLocal(ev, ev, nombre);
    if (!r) {
      ADD_FAILURE() << "could not serve " << nombre << ": " << r.Falla().descripcion;
      return nullptr;
    }
    auto servidor = r.Tomar();
    servidor->Escuchar(oido);
    return servidor;
  }

  std::unique_ptr<ClienteLocal> Conectar(const std::string& nombre) {
    auto r = ConectarLocal(ev, ev, nombre);
    if (!r) {
      ADD_FAILURE() << "could not connect to " << nombre << ": " << r.Falla().descripcion;
      return nullptr;
    }
    return r.Tomar();
  }

  // The failure's motive, or nullopt when it went well.
  template <typename R>
  static std::optional<Motivo> MotivoDe(const R& r) {
    if (r) return std::nullopt;
    return r.Falla().motivo;
  }

  // What the client receives until `n` bytes have come, it ends, or 10 s pass.
  std::string Leer(ClienteLocal& cliente, std::size_t n) {
    std::string recibido;
    const Instante limite = ev.Ahora() + 10s;
    // Recibir appends to `recibido`, so the body is empty; it returns true on a silent deadline
    // without adding anything, so the time check is what ends a quiet wait, and false ends the
    // loop when the connection is gone.
    while (recibido.size() < n && ev.Ahora() < limite && cliente.Recibir(recibido, limite)) {
    }
    return recibido;
  }

  // Reads until the server hangs up; true when it did within 5 s.
  bool HastaElFinal(ClienteLocal& cliente, std::string& recibido) {
    // Only a false from Recibir means the server hung up; true means data or a passed deadline, so
    // the loop keeps reading until the limit.
    const Instante limite = ev.Ahora() + 5s;
    while (ev.Ahora() < limite) {
      if (!cliente.Recibir(recibido, limite)) return true;
    }
    return false;
  }

  // The number of the connection that has last been made.
  int Ultima() const { return oido.conectadas.empty() ? 0 : oido.conectadas.back(); }

  // Also the clock every deadline here is measured on.
  EventosWin32 ev;
  Oido oido;
};

TEST_F(CanalTuberia, TheAddressIsTheUsersPipeUnlessTheVariableNamesAnother) {
  struct Caso {
    const wchar_t* variable;  // nullptr: not set
    std::wstring esperada;
  };
  // Unset and empty both give the per-user pipe named by the SID; a bare name is put under
  // \\.\pipe\, and a full pipe path is used as it stands.
  const std::vector<Caso> casos = {
      {nullptr, L"\\\\.\\pipe\\ktz-servo28-" + SidActual()},
      {L"", L"\\\\.\\pipe\\ktz-servo28-" + SidActual()},
      {L"mi-panel", L"\\\\.\\pipe\\mi-panel"},
      {L"\\\\.\\pipe\\otro", L"\\\\.\\pipe\\otro"},
  };
  ASSERT_FALSE(SidActual().empty());
  for (const Caso& c : casos) {
    SetEnvironmentVariableW(L"KTZ_SERVO28_API", c.variable);
    EXPECT_EQ(ktz::win32::Utf16(DireccionPanel()), c.esperada)
        << "KTZ_SERVO28_API=" << (c.variable ? ktz::win32::Utf8(c.variable) : "(unset)");
  }
  // Cleared so later tests and the prefix check below see the default address.
  SetEnvironmentVariableW(L"KTZ_SERVO28_API", nullptr);
  // The default is the per-user pipe, so its suffix must be a SID in text, starting "S-1-".
  EXPECT_EQ(ktz::win32::Utf16(DireccionPanel()).rfind(L"\\\\.\\pipe\\ktz-servo28-S-1-", 0), 0u);
}

TEST_F(CanalTuberia, ClientsAndTheServerTalkBothWaysEachOnItsOwnConnection) {
  const std::string nombre = NombreNuevo();
  auto servidor = Servir(nombre);
  ASSERT_TRUE(servidor);
  EXPECT_EQ(servidor->Direccion(), nombre);
  auto uno = Conectar(nombre);
  auto dos = Conectar(nombre);
  ASSERT_TRUE(uno && dos);
  // Connections are only heard through the loop, hence the wait before comparing their numbers.
  ASSERT_TRUE(Esperar([&] { return oido.conectadas.size() == 2; }));
  EXPECT_NE(oido.conectadas[0], oido.conectadas[1]);

  ASSERT_TRUE(uno->Enviar("{\"id\":1}\n", ev.Ahora() + 5s));
  ASSERT_TRUE(dos->Enviar("{\"id\":2}\n", ev.Ahora() + 5s));
  ASSERT_TRUE(Esperar([&] {
    // Two messages of nine bytes each.
    return oido.recibido[oido.conectadas[0]].size() + oido.recibido[oido.conectadas[1]].size() ==
           18;
  }));
  // Which client got which number is the order they came in.
  EXPECT_EQ(oido.recibido[oido.conectadas[0]], "{\"id\":1}\n");
  EXPECT_EQ(oido.recibido[oido.conectadas[1]], "{\"id\":2}\n");

  EXPECT_TRUE(servidor->Enviar(oido.conectadas[1], "para dos\n"));
  EXPECT_TRUE(servidor->Enviar(oido.conectadas[0], "para uno\n"));
  EXPECT_EQ(Leer(*uno, 9), "para uno\n");
  EXPECT_EQ(Leer(*dos, 9), "para dos\n");
  // Zero means the queue for that connection has drained.
  EXPECT_TRUE(Esperar([&] { return servidor->PorEnviar(oido.conectadas[0]) == 0; }));
  EXPECT_TRUE(oido.cerradas.empty());

  // Unknown numbers are no connection.
  EXPECT_FALSE(servidor->Enviar(12345, "x"));
  EXPECT_EQ(servidor->PorEnviar(12345), 0u);
  // Closing a number that is no connection must just return.
  servidor->Cerrar(12345);
}

TEST_F(CanalTuberia, WithNoServerTheClientFindsNobodyAndANameOffThisMachineIsRefused) {
  const std::string nombre = NombreNuevo();
  EXPECT_EQ(MotivoDe(ConectarLocal(ev, ev, nombre)), Motivo::NadieEscucha);
  {
    auto servidor = Servir(nombre);
    ASSERT_TRUE(servidor);
    EXPECT_TRUE(Conectar(nombre));
  }
  // A server that ended leaves nothing behind: the name is free again.
  EXPECT_EQ(MotivoDe(ConectarLocal(ev, ev, nombre)), Motivo::NadieEscucha);
  EXPECT_TRUE(Servir(nombre));

  // A remote machine's pipe, a file path, the pipe prefix with no name and an empty name are all
  // refused as Sistema, both to serve and to connect.
  for (const char* ajeno : {"\\\\otro-equipo\\pipe\\ktz", "C:\\ktz.sock", "\\\\.\\pipe\\", ""}) {
    EXPECT_EQ(MotivoDe(ServirLocal(ev, ev, ajeno)), Motivo::Sistema) << ajeno;
    EXPECT_EQ(MotivoDe(ConectarLocal(ev, ev, ajeno)), Motivo::Sistema) << ajeno;
  }
}

TEST_F(CanalTuberia, ASecondServerOnTheNameIsYaServidoAndTheFirstServesOn) {
  const std::string nombre = NombreNuevo();
  auto primero = Servir(nombre);
  ASSERT_TRUE(primero);
  const auto segundo = ServirLocal(ev, ev, nombre);
  ASSERT_EQ(MotivoDe(segundo), Motivo::YaServido);
  // The failure names the pipe it could not take.
  EXPECT_NE(segundo.Falla().descripcion.find(nombre), std::string::npos);

  // The look the second one took is a client that came and went at once.
  ASSERT_TRUE(Esperar([&] { return oido.conectadas.size() == 1 && oido.cerradas.size() == 1; }));
  auto cliente = Conectar(nombre);
  ASSERT_TRUE(cliente);
  ASSERT_TRUE(Esperar([&] { return oido.conectadas.size() == 2; }));
  EXPECT_TRUE(primero->Enviar(Ultima(), "sigo\n"));
  EXPECT_EQ(Leer(*cliente, 5), "sigo\n");
}

TEST_F(CanalTuberia, OurPipeIsTheUsersAndLetsTheUserAloneIn) {
  const std::string nombre = NombreNuevo();
  auto servidor = Servir(nombre);
  ASSERT_TRUE(servidor);
  // Opened with READ_CONTROL only, to read the server pipe's security as a client sees it.
  HANDLE h = CreateFileW(ktz::win32::Utf16(nombre).c_str(), READ_CONTROL, 0, nullptr, OPEN_EXISTING,
                         0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  PSID dueno = nullptr;
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  ASSERT_EQ(
      GetSecurityInfo(h, SE_KERNEL_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                      &dueno, nullptr, &dacl, nullptr, &descriptor),
      static_cast<DWORD>(ERROR_SUCCESS));
  wchar_t* texto = nullptr;
  ASSERT_TRUE(ConvertSidToStringSidW(dueno, &texto));
  EXPECT_EQ(std::wstring(texto), SidActual()) << "the pipe's owner";
  LocalFree(texto);

  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  ASSERT_TRUE(GetSecurityDescriptorControl(descriptor, &control, &revision));
  // Without protection, inherited entries could be added to the single one checked below.
  EXPECT_TRUE(control & SE_DACL_PROTECTED)
      << "entries inherited from elsewhere could let others in";
  ASSERT_NE(dacl, nullptr) << "a pipe without a list of who may enter lets everyone in";
  ACL_SIZE_INFORMATION tamano{};
  ASSERT_TRUE(GetAclInformation(dacl, &tamano, sizeof tamano, AclSizeInformation));
  ASSERT_EQ(tamano.AceCount, 1u);
  void* entrada = nullptr;
  ASSERT_TRUE(GetAce(dacl, 0, &entrada));
  const auto* permitida = static_cast<ACCESS_ALLOWED_ACE*>(entrada);
  ASSERT_EQ(permitida->Header.AceType, ACCESS_ALLOWED_ACE_TYPE);
  texto = nullptr;
  // SidStart is the first word of the SID stored inside the ACE, so its address is the SID.
  ASSERT_TRUE(ConvertSidToStringSidW(const_cast<DWORD*>(&permitida->SidStart), &texto));
  EXPECT_EQ(std::wstring(texto), SidActual()) << "the one user let in";
  LocalFree(texto);
  // GetSecurityInfo allocated the descriptor that dueno and dacl point into, so it is freed only
  // after they are last used.
  LocalFree(descriptor);
  CloseHandle(h);
}

TEST_F(CanalTuberia, APipeOfAnotherUserIsNeverUsedNorServedOn) {
  // Owned by the system's account, open to all: only the owner check can tell it is not ours.
  const std::string nombre = NombreNuevo();
  // Four instances, so the client and server attempts each still find one.
  TuberiaCruda extrana(nombre, L"O:SYD:P(A;;GA;;;WD)", 4);
  if (!extrana.Hecha()) {
    // Windows lets no ordinary user give a pipe to another owner.
    GTEST_SKIP() << "a pipe owned by another user cannot be made here (error " << extrana.error
                 << ")";
  }
  EXPECT_EQ(MotivoDe(ConectarLocal(ev, ev, nombre)), Motivo::Ajeno);
  EXPECT_EQ(MotivoDe(ServirLocal(ev, ev, nombre)), Motivo::Ajeno);
}

TEST_F(CanalTuberia, ABigAnswerReachesAClientThatReadsLateWholeWhileOthersAreServed) {
  const std::string nombre = NombreNuevo();
  auto servidor = Servir(nombre);
  ASSERT_TRUE(servidor);
  // Answers each line it gets at once: the quick client.
  oido.alRecibir = [&](int conexion, std::string_view bytes) {
    servidor->Enviar(conexion, std::string("eco:") + std::string(bytes));
  };
  auto lento = Conectar(nombre);
  ASSERT_TRUE(Esperar([&] { return oido.conectadas.size() == 1; }));
  const int conexionLenta = Ultima();
  auto rapido = Conectar(nombre);
  ASSERT_TRUE(lento && rapido);
  ASSERT_TRUE(Esperar([&] { return oido.conectadas.size() == 2; }));

  // 3 MiB cycling through the alphabet in steps of 7: byte 4 is 'a' + 28 % 26, 'c'. A piece lost
  // or moved shows as a mismatch.
  std::string grande(3 * 1024 * 1024, '\0');
  for (std::size_t i = 0; i < grande.size(); ++i) grande[i] = static_cast<char>('a' + i * 7 % 26);
  const auto antes = ev.Ahora();
  ASSERT_TRUE(servidor->Enviar(conexionLenta, grande));
  // Enviar only queues: a client that never reads must not hold up the loop.
  EXPECT_LT(ev.Ahora() - antes, 500ms) << "queuing for a client that does not read blocked";
  // The pipe's buffers cannot hold more than a small part, so over 2 MiB must still be queued.
  EXPECT_GT(servidor->PorEnviar(conexionLenta), 2u * 1024 * 1024)
      << "a client that reads nothing cannot have taken most of it";

  for (int i = 0; i < 20; ++i) {
    const std::string linea = "ping " + std::to_string(i) + "\n";
    ASSERT_TRUE(rapido->Enviar(linea, ev.Ahora() + 5s));
    // The answer is the line plus "eco:", four bytes more: "ping 0\n" comes back as eleven.
    ASSERT_EQ(Leer(*rapido, linea.size() + 4), "eco:" + linea);
  }
  // The quick client's twenty exchanges did not drain the slow one's queue.
  EXPECT_GT(servidor->PorEnviar(conexionLenta), 2u * 1024 * 1024);

  const std::string leido = Leer(*lento, grande.size());
  ASSERT_EQ(leido.size(), grande.size());
  EXPECT_TRUE(leido == grande) << "the answer came cut or out of order";
  EXPECT_TRUE(Esperar([&] { return servidor->PorEnviar(conexionLenta) == 0; }));
}

TEST_F(CanalTuberia, TheClientsWaitsEndAtTheirDeadlinesInTheEventLoop) {
  // A server that takes a client and never reads nor writes.
  const std::string nombre = NombreNuevo();
  // Owned by and open to this user alone, with one instance that nothing ever reads from or writes
  // to.
  TuberiaCruda mudo(nombre, L"O:" + SidActual() + L"D:P(A;;GA;;;" + SidActual() + L")", 1);
  ASSERT_TRUE(mudo.Hecha());
  auto cliente = Conectar(nombre);
  ASSERT_TRUE(cliente);
  int ticks = 0;
  // Ticks prove the loop ran during the client's waits: 300 ms at 10 ms gives about 30, and more
  // than 5 is asked.
  ASSERT_TRUE(ev.IniciarTemporizador(10ms, [&] { ++ticks; }));

  // Nothing comes: the read ends at its deadline, having added nothing.
  std::string recibido = "antes";
  auto antes = ev.Ahora();
  EXPECT_TRUE(cliente->Recibir(recibido, antes + 300ms));
  auto lapso = ev.Ahora() - antes;
  EXPECT_EQ(recibido, "antes");
  EXPECT_GE(lapso, 300ms);
  EXPECT_LT(lapso, 3s);
  EXPECT_GT(ticks, 5) << "the wait did not let the loop run";

  // More than the pipe holds, to a server that never reads.
  ticks = 0;
  antes = ev.Ahora();
  // Four MiB cannot fit the 4096-byte pipe buffers, so the write waits out its deadline and fails.
  EXPECT_FALSE(cliente->Enviar(std::string(4 * 1024 * 1024, 'x'), antes + 300ms));
  lapso = ev.Ahora() - antes;
  EXPECT_GE(lapso, 300ms);
  EXPECT_LT(lapso, 3s);
  EXPECT_GT(ticks, 5) << "the wait did not let the loop run";
  // Half a message went: nothing after it could be read as meant.
  antes = ev.Ahora();
  // Fails at once, not at its 5 s deadline.
  EXPECT_FALSE(cliente->Enviar("{}\n", antes + 5s));
  EXPECT_LT(ev.Ahora() - antes, 1s);
  // Stopped before the callback's captured `ticks` goes out of scope.
  ev.DetenerTemporizador();
}

TEST_F(CanalTuberia, AClientThatHangsUpIsHeardOfOnceEvenWithAnswersQueuedForIt) {
  const std::string nombre = NombreNuevo();
  auto servidor = Servir(nombre);
  ASSERT_TRUE(servidor);
  auto tranquilo = Conectar(nombre);
  ASSERT_TRUE(Esperar([&] { return oido.conectadas.size() == 1; }));
  const int primera = Ultima();
  auto atascado = Conectar(nombre);
  ASSERT_TRUE(Esperar([&] { return oido.conectadas.size() == 2; }));
  const int segunda = Ultima();
  ASSERT_TRUE(tranquilo->Enviar("a medias", ev.Ahora() + 5s));
  ASSERT_TRUE(Esperar([&] { return oido.recibido[primera] == "a medias"; }));
  // Two MiB queued for a client that never reads, so its hang-up comes with output still pending.
  ASSERT_TRUE(servidor->Enviar(segunda, std::string(2 * 1024 * 1024, 'z')));

  tranquilo.reset();
  atascado.reset();
  ASSERT_TRUE(Esperar([&] { return oido.cerradas.size() == 2; }));
  // A while longer, for a second word of the same hang-up.
  Esperar([] { return false; }, 200ms);
  EXPECT_EQ(oido.cerradas.size(), 2u) << "a hang-up was told twice";
  // Either order, as the two hang-ups may be heard in either.
  EXPECT_TRUE((oido.cerradas == std::vector<int>{primera, segunda}) ||
              (oido.cerradas == std::vector<int>{segunda, primera}));
  for (int conexion : {primera, segunda}) {
    EXPECT_FALSE(servidor->Enviar(conexion, "tarde\n"));
    // The queue of a closed connection is dropped, and closing it again must be harmless.
    EXPECT_EQ(servidor->PorEnviar(conexion), 0u);
    servidor->Cerrar(conexion);
  }
  // The server serves on.
  auto otro = Conectar(nombre);
  ASSERT_TRUE(otro);
  ASSERT_TRUE(Esperar([&] { return oido.conectadas.size() == 3; }));
  EXPECT_TRUE(servidor->Enviar(Ultima(), "hola\n"));
  EXPECT_EQ(Leer(*otro, 5), "hola\n");
}

TEST_F(CanalTuberia, AClientTurnedAwayReadsItsLastLineThenTheEndAndTheServerTakesOthers) {
  // As the API does: beyond its clients, one line and the connection closed.
  const std::string nombre = NombreNuevo();
  auto servidor = Servir(nombre);
  ASSERT_TRUE(servidor);
  constexpr int kAdmitidos = 8;
  std::vector<int> abiertas;
  // Past kAdmitidos, the hook queues one line and closes; the client must still read that line
  // before the end.
  oido.alConectar = [&](int conexion) {
    if (static_cast<int>(abiertas.size()) < kAdmitidos) {
      abiertas.push_back(conexion);
      servidor->Enviar(conexion, "bienvenido\n");
      return;
    }
    servidor->Enviar(conexion, "demasiados\n");
    servidor->Cerrar(conexion);
  };
  std::vector<std::unique_ptr<ClienteLocal>> clientes;
  for (int i = 0; i < kAdmitidos; ++i) {
    clientes.push_back(Conectar(nombre));
    ASSERT_TRUE(clientes.back());
    // Eleven is the length of "bienvenido\n".
    EXPECT_EQ(Leer(*clientes.back(), 11), "bienvenido\n") << "client " << i;
  }
  for (int vez = 0; vez < 3; ++vez) {
    auto sobrante = Conectar(nombre);
    ASSERT_TRUE(sobrante) << "turned away " << vez;
    std::string recibido;
    EXPECT_TRUE(HastaElFinal(*sobrante, recibido)) << "the server did not hang up";
    EXPECT_EQ(recibido, "demasiados\n");
  }
  // Connections the server closed itself are not reported through Cerrada.
  EXPECT_TRUE(oido.cerradas.empty()) << "a connection the server closed was told as gone";

  // One goes: the next is let in; many come and go after, and every one is served.
  clientes.front().reset();
  ASSERT_TRUE(Esperar([&] { return oido.cerradas.size() == 1; }));
  // Removing the gone connection frees a place, so the next client is welcomed.
  std::erase(abiertas, oido.cerradas.front());
  for (int vez = 0; vez < 30; ++vez) {
    auto pasajero = Conectar(nombre);
    ASSERT_TRUE(pasajero) << "client " << vez;
    ASSERT_EQ(Leer(*pasajero, 11), "bienvenido\n") << "client " << vez;
    pasajero.reset();
    // One close came before the loop, so after pass `vez` there are vez + 2.
    ASSERT_TRUE(Esperar([&] { return oido.cerradas.size() == static_cast<std::size_t>(vez) + 2; }));
    std::erase(abiertas, oido.cerradas.back());
  }
  // Of the eight, one left and every passing client was removed again: seven remain.
  EXPECT_EQ(abiertas.size(), static_cast<std::size_t>(kAdmitidos - 1));
}

TEST_F(CanalTuberia, AListenerWaitingInsideWhatItHeardStillHearsEveryClient) {
  // The API plays a sequence inside the loop's nested waits, and a client may go meanwhile.
  const std::string nombre = NombreNuevo();
  auto servidor = Servir(nombre);
  ASSERT_TRUE(servidor);
  auto uno = Conectar(nombre);
  ASSERT_TRUE(Esperar([&] { return oido.conectadas.size() == 1; }));
  const int conexionUno = Ultima();
  auto dos = Conectar(nombre);
  ASSERT_TRUE(Esperar([&] { return oido.conectadas.size() == 2; }));
  const int conexionDos = Ultima();

  bool anidada = false;
  bool sirvioADos = false;
  // Acts only on uno's first "espera"; `anidada` guards against running again, since the nested
  // wait below dispatches more received bytes.
  oido.alRecibir = [&](int conexion, std::string_view bytes) {
    if (conexion != conexionUno || bytes.find("espera") == std::string_view::npos || anidada)
      return;
    anidada = true;
    EXPECT_TRUE(dos->Enviar("hola\n", ev.Ahora() + 5s));
    // A wait inside Recibido: the loop must still hear dos while uno's bytes are being handled.
    sirvioADos = Esperar([&] { return oido.recibido[conexionDos] == "hola\n"; });
    // The connection whose bytes are being heard goes, while they are heard.
    servidor->Cerrar(conexionUno);
  };
  ASSERT_TRUE(uno->Enviar("espera\n", ev.Ahora() + 5s));
  ASSERT_TRUE(Esperar([&] { return anidada; }));
  EXPECT_TRUE(sirvioADos);
  std::string resto;
  // The close made inside the handler reaches uno as the end of its connection.
  EXPECT_TRUE(HastaElFinal(*uno, resto));
  // That close was the server's own, so it is not reported as a hang-up.
  EXPECT_TRUE(oido.cerradas.empty());
  EXPECT_TRUE(servidor->Enviar(conexionDos, "sigue\n"));
  EXPECT_EQ(Leer(*dos, 6), "sigue\n");
}

}  // namespace
