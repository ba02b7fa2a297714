#include "plataforma/win32/canal_tuberia.h"

// After windows.h, which they need.
#include <aclapi.h>
#include <sddl.h>

#include <algorithm>
#include <cwctype>
#include <list>
#include <vector>

#include "anfitrion/falla.h"
#include "api/protocolo.h"
#include "plataforma/win32/texto_win32.h"

namespace ktz::win32 {

namespace {

using anfitrion::FallaCanal;
using anfitrion::Instante;
using Motivo = FallaCanal::Motivo;

constexpr const wchar_t* kPrefijoLocal = L"\\\\.\\pipe\\";
// The pipe's buffers each way (advisory: the system may size them otherwise), and the most one
// read takes or one write hands over.
constexpr DWORD kBufer = 64 * 1024;
// Every client the API serves, and one more that it tells it is one too many.
constexpr int kInstancias = api::kClientesMaximos + 1;
// How long the client waits for a free instance of a live server (all taken only in the moment
// between a client over the limit connecting and the panel closing it).
constexpr auto kEsperaOcupada = std::chrono::seconds(2);
// Each wait for an instance is this short, so a tool waiting for one still takes Ctrl+C.
constexpr DWORD kEsperaInstancia = 50;
// Tries at taking a name that is freed or taken while the server looks at it.
constexpr int kIntentos = 3;

FallaCanal Falla(Motivo motivo, const std::string& descripcion) {
  return FallaCanal{motivo, descripcion};
}

// A copy of a security id, in bytes; empty when it could not be read.
using Sid = std::vector<BYTE>;

Sid CopiarSid(PSID sid) {
  if (sid == nullptr || !IsValidSid(sid)) return {};
  const auto* inicio = static_cast<const BYTE*>(sid);
  return Sid(inicio, inicio + GetLengthSid(sid));
}

bool MismoSid(const Sid& a, PSID b) {
  return !a.empty() && b != nullptr && IsValidSid(b) && EqualSid(const_cast<BYTE*>(a.data()), b);
}

// The user a process runs as; empty when its token cannot be read.
Sid UsuarioDelProceso(HANDLE proceso) {
  HANDLE token = nullptr;
  if (!OpenProcessToken(proceso, TOKEN_QUERY, &token)) return {};
  DWORD n = 0;
  GetTokenInformation(token, TokenUser, nullptr, 0, &n);
  std::vector<BYTE> bufer(n);
  Sid sid;
  if (n > 0 && GetTokenInformation(token, TokenUser, bufer.data(), n, &n)) {
    sid = CopiarSid(reinterpret_cast<TOKEN_USER*>(bufer.data())->User.Sid);
  }
  CloseHandle(token);
  return sid;
}

Sid UsuarioActual() {
  return UsuarioDelProceso(GetCurrentProcess());
}

std::wstring TextoSid(const Sid& sid) {
  wchar_t* texto = nullptr;
  if (sid.empty() || !ConvertSidToStringSidW(const_cast<BYTE*>(sid.data()), &texto)) return {};
  std::wstring resultado(texto);
  LocalFree(texto);
  return resultado;
}

// Only pipes of this machine: `\\server\pipe\...` would reach over the network.
bool EsLocal(const std::wstring& nombre) {
  const std::wstring prefijo(kPrefijoLocal);
  if (nombre.size() <= prefijo.size()) return false;
  return std::equal(prefijo.begin(), prefijo.end(), nombre.begin(),
                    [](wchar_t a, wchar_t b) { return std::towlower(a) == std::towlower(b); });
}

// Whose the server of an open pipe is: the pipe's owner, then the user of the server's process
// when the system tells them. A panel sets itself as its pipe's owner, which another user cannot
// do; the process check covers systems that let a pipe's owner be chosen freely.
enum class Dueno { Propio, Ajeno };

Dueno DuenoDelServidor(HANDLE tuberia, const Sid& yo) {
  PSID propietario = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (GetSecurityInfo(tuberia, SE_KERNEL_OBJECT, OWNER_SECURITY_INFORMATION, &propietario, nullptr,
                      nullptr, nullptr, &descriptor) == ERROR_SUCCESS) {
    const bool mio = MismoSid(yo, propietario);
    LocalFree(descriptor);
    if (!mio) return Dueno::Ajeno;
  }
  ULONG pid = 0;
  if (!GetNamedPipeServerProcessId(tuberia, &pid)) return Dueno::Propio;
  HANDLE proceso = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
  if (proceso == nullptr) return Dueno::Propio;
  const Sid suyo = UsuarioDelProceso(proceso);
  CloseHandle(proceso);
  if (!suyo.empty() && suyo != yo) return Dueno::Ajeno;
  return Dueno::Propio;
}

// Security that lets the user alone in, and makes the user the pipe's owner. Protected: nothing
// is inherited from elsewhere.
class Seguridad {
 public:
  explicit Seguridad(const Sid& usuario) {
    const std::wstring sid = TextoSid(usuario);
    const std::wstring sddl = L"O:" + sid + L"D:P(A;;GA;;;" + sid + L")";
    if (sid.empty() || !ConvertStringSecurityDescriptorToSecurityDescriptorW(
                           sddl.c_str(), SDDL_REVISION_1, &descriptor_, nullptr)) {
      descriptor_ = nullptr;
    }
    atributos_.nLength = sizeof atributos_;
    atributos_.lpSecurityDescriptor = descriptor_;
    atributos_.bInheritHandle = FALSE;
  }
  ~Seguridad() {
    if (descriptor_ != nullptr) LocalFree(descriptor_);
  }
  Seguridad(const Seguridad&) = delete;
  Seguridad& operator=(const Seguridad&) = delete;

  bool Valida() const { return descriptor_ != nullptr; }
  SECURITY_ATTRIBUTES* Atributos() { return &atributos_; }

 private:
  PSECURITY_DESCRIPTOR descriptor_ = nullptr;
  SECURITY_ATTRIBUTES atributos_{};
};

HANDLE CrearInstancia(const std::wstring& nombre, Seguridad& seguridad, bool primera) {
  const DWORD apertura =
      PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | (primera ? FILE_FLAG_FIRST_PIPE_INSTANCE : 0);
  return CreateNamedPipeW(
      nombre.c_str(), apertura,
      PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, kInstancias,
      kBufer, kBufer, 0, seguridad.Atributos());
}

// Who holds a pipe's name, as a client finds it.
enum class Ocupante { Nadie, Propio, Ajeno, Otro };

// Opens the pipe as a client for a moment (a live server sees a client that hangs up at once).
Ocupante Sondear(const std::wstring& nombre, const Sid& yo, DWORD& error) {
  for (int intento = 0; intento < kIntentos; ++intento) {
    HANDLE h = CreateFileW(nombre.c_str(), READ_CONTROL | FILE_READ_ATTRIBUTES, 0, nullptr,
                           OPEN_EXISTING, SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
      const Dueno dueno = DuenoDelServidor(h, yo);
      CloseHandle(h);
      return dueno == Dueno::Ajeno ? Ocupante::Ajeno : Ocupante::Propio;
    }
    error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND) return Ocupante::Nadie;
    // Its security keeps this user out: another user's.
    if (error == ERROR_ACCESS_DENIED) return Ocupante::Ajeno;
    if (error != ERROR_PIPE_BUSY) return Ocupante::Otro;
    WaitNamedPipeW(nombre.c_str(), kEsperaInstancia);
  }
  // Every instance taken: a live server; this user's, most likely, since the name carries the
  // user's id.
  return Ocupante::Propio;
}

// ---------------------------------------------------------------------------------------------
// The server.

class ServidorTuberia final : public anfitrion::ServidorLocal {
 public:
  ServidorTuberia(Vigilante& vigilante, std::wstring nombre, const Sid& usuario, HANDLE primera)
      : vigilante_(vigilante), nombre_(std::move(nombre)), seguridad_(usuario), primera_(primera) {}

  ~ServidorTuberia() override {
    while (!instancias_.empty()) Destruir(instancias_.front()->numero);
    if (primera_ != INVALID_HANDLE_VALUE) CloseHandle(primera_);
  }

  void Escuchar(Oyente& oyente) override {
    if (oyente_ != nullptr) return;
    oyente_ = &oyente;
    HANDLE h = primera_;
    primera_ = INVALID_HANDLE_VALUE;
    Atender(h);
  }

  bool Enviar(int conexion, std::string_view bytes) override {
    Instancia* i = Buscar(conexion);
    if (i == nullptr || !i->conectada || i->perdida) return false;
    i->porEnviar.append(bytes);
    Escribir(*i);
    return !i->perdida;
  }

  std::size_t PorEnviar(int conexion) const override {
    for (const auto& i : instancias_) {
      if (i->numero == conexion && i->conectada) return i->enVuelo.size() + i->porEnviar.size();
    }
    return 0;
  }

  void Cerrar(int conexion) override {
    const Instancia* i = Buscar(conexion);
    if (i == nullptr || !i->conectada) return;
    Destruir(conexion);
    AsegurarEspera();
  }

  std::string Direccion() const override { return Utf8(nombre_); }

 private:
  // One instance of the pipe: waiting for a client, then that client's connection. Its number
  // is the connection's.
  struct Instancia {
    int numero = 0;
    HANDLE tuberia = INVALID_HANDLE_VALUE;
    OVERLAPPED entrada{};  // the wait for a client, then each read
    OVERLAPPED salida{};   // each write
    bool conectada = false;
    bool entrando = false;       // a wait or a read is with the system
    bool saliendo = false;       // a write is with the system
    bool perdida = false;        // the client went; the listener is yet to hear it
    bool clienteYaEsta = false;  // connected before the wait for a client began
    std::vector<char> bufer = std::vector<char>(kBufer);
    std::string enVuelo;
    std::string porEnviar;
  };

  Instancia* Buscar(int numero) {
    for (auto& i : instancias_) {
      if (i->numero == numero) return i.get();
    }
    return nullptr;
  }

  // Takes over `tuberia`, a fresh instance, and waits for a client on it. Nothing is heard from
  // here: what completes at once is told from the loop.
  void Atender(HANDLE tuberia) {
    auto nueva = std::make_unique<Instancia>();
    nueva->numero = ++ultimoNumero_;
    nueva->tuberia = tuberia;
    nueva->entrada.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    nueva->salida.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    Instancia& i = *nueva;
    instancias_.push_back(std::move(nueva));
    const int numero = i.numero;
    try {
      if (i.entrada.hEvent == nullptr || i.salida.hEvent == nullptr)
        throw anfitrion::Falla(DescripcionError(GetLastError()));
      vigilante_.Vigilar(i.entrada.hEvent, [this, numero] { AlEntrar(numero); });
      vigilante_.Vigilar(i.salida.hEvent, [this, numero] { AlSalir(numero); });
    } catch (const anfitrion::Falla&) {
      // No room in the loop: this instance cannot be served.
      Destruir(numero);
      return;
    }
    if (ConnectNamedPipe(i.tuberia, &i.entrada)) {
      i.entrando = true;
      SetEvent(i.entrada.hEvent);
      return;
    }
    const DWORD error = GetLastError();
    if (error == ERROR_IO_PENDING) {
      i.entrando = true;
    } else if (error == ERROR_PIPE_CONNECTED) {
      // A client came between the instance's making and the wait: it is told from the loop.
      i.clienteYaEsta = true;
      SetEvent(i.entrada.hEvent);
    } else {
      // A client that came and went already (ERROR_NO_DATA), or a failure: another instance
      // takes this one's place.
      Destruir(numero);
    }
  }

  // One instance waits for the next client whenever there is room for one.
  void AsegurarEspera() {
    const bool esperando = std::any_of(instancias_.begin(), instancias_.end(),
                                       [](const auto& i) { return !i->conectada; });
    if (esperando || oyente_ == nullptr || static_cast<int>(instancias_.size()) >= kInstancias)
      return;
    HANDLE h = CrearInstancia(nombre_, seguridad_, false);
    if (h != INVALID_HANDLE_VALUE) Atender(h);
  }

  // Stops the instance's system work and closes it. What it wrote is left in the pipe for its
  // client to read.
  void Destruir(int numero) {
    auto it = std::find_if(instancias_.begin(), instancias_.end(),
                           [numero](const auto& i) { return i->numero == numero; });
    if (it == instancias_.end()) return;
    Instancia& i = **it;
    for (HANDLE evento : {i.entrada.hEvent, i.salida.hEvent}) {
      if (evento != nullptr) vigilante_.DejarDeVigilar(evento);
    }
    if (i.entrando || i.saliendo) {
      CancelIo(i.tuberia);
      // The buffers stay the system's until the cancelled operations have ended.
      DWORD n = 0;
      if (i.entrando) GetOverlappedResult(i.tuberia, &i.entrada, &n, TRUE);
      if (i.saliendo) GetOverlappedResult(i.tuberia, &i.salida, &n, TRUE);
    }
    CloseHandle(i.tuberia);
    for (HANDLE evento : {i.entrada.hEvent, i.salida.hEvent}) {
      if (evento != nullptr) CloseHandle(evento);
    }
    instancias_.erase(it);
  }

  // The client is gone: the loop tells the listener (never a call into this server).
  void Perder(Instancia& i) {
    i.perdida = true;
    // A read with the system ends, cancelled, and its end is the signal; else one is made.
    if (i.entrando) {
      CancelIo(i.tuberia);
    } else {
      SetEvent(i.entrada.hEvent);
    }
  }

  void Leer(Instancia& i) {
    ResetEvent(i.entrada.hEvent);
    if (ReadFile(i.tuberia, i.bufer.data(), static_cast<DWORD>(i.bufer.size()), nullptr,
                 &i.entrada)) {
      // Done at once: its result is taken from the loop, as a pending one's.
      i.entrando = true;
      SetEvent(i.entrada.hEvent);
      return;
    }
    const DWORD error = GetLastError();
    if (error == ERROR_IO_PENDING) {
      i.entrando = true;
    } else {
      Perder(i);
    }
  }

  void Escribir(Instancia& i) {
    if (i.saliendo || i.perdida || i.porEnviar.empty()) return;
    if (i.porEnviar.size() <= kBufer) {
      i.enVuelo.swap(i.porEnviar);
      i.porEnviar.clear();
    } else {
      i.enVuelo.assign(i.porEnviar, 0, kBufer);
      i.porEnviar.erase(0, kBufer);
    }
    ResetEvent(i.salida.hEvent);
    if (WriteFile(i.tuberia, i.enVuelo.data(), static_cast<DWORD>(i.enVuelo.size()), nullptr,
                  &i.salida)) {
      i.saliendo = true;
      SetEvent(i.salida.hEvent);
      return;
    }
    const DWORD error = GetLastError();
    if (error == ERROR_IO_PENDING) {
      i.saliendo = true;
    } else {
      Perder(i);
    }
  }

  void AlEntrar(int numero) {
    Instancia* i = Buscar(numero);
    if (i == nullptr) return;
    if (i->entrando && !HasOverlappedIoCompleted(&i->entrada)) {
      // Not its end: the end signals again.
      ResetEvent(i->entrada.hEvent);
      return;
    }
    DWORD n = 0;
    DWORD error = ERROR_SUCCESS;
    const bool terminada = i->entrando;
    if (terminada) {
      if (!GetOverlappedResult(i->tuberia, &i->entrada, &n, FALSE)) error = GetLastError();
      i->entrando = false;
    }
    ResetEvent(i->entrada.hEvent);
    if (i->perdida) return Despedir(numero);

    if (!i->conectada) {
      if (!terminada && !i->clienteYaEsta) return;
      if (error != ERROR_SUCCESS && error != ERROR_PIPE_CONNECTED) {
        Destruir(numero);
        AsegurarEspera();
        return;
      }
      i->conectada = true;
      Leer(*i);
      AsegurarEspera();
      oyente_->Conectada(numero);
      return;
    }

    if (error != ERROR_SUCCESS && error != ERROR_MORE_DATA) {
      i->perdida = true;
      return Despedir(numero);
    }
    // A copy: the next read fills the buffer, and the listener may close this connection.
    const std::string recibido(i->bufer.data(), n);
    Leer(*i);
    if (!recibido.empty()) oyente_->Recibido(numero, recibido);
  }

  void AlSalir(int numero) {
    Instancia* i = Buscar(numero);
    if (i == nullptr) return;
    if (i->saliendo) {
      if (!HasOverlappedIoCompleted(&i->salida)) {
        ResetEvent(i->salida.hEvent);
        return;
      }
      DWORD n = 0;
      const bool bien = GetOverlappedResult(i->tuberia, &i->salida, &n, FALSE) != FALSE;
      i->saliendo = false;
      if (!bien) {
        i->enVuelo.clear();
        ResetEvent(i->salida.hEvent);
        return Perder(*i);
      }
      // A byte pipe takes a write whole; what it did not take goes first next time.
      if (n < i->enVuelo.size()) i->porEnviar.insert(0, i->enVuelo, n);
      i->enVuelo.clear();
    }
    ResetEvent(i->salida.hEvent);
    Escribir(*i);
  }

  // Tells the listener that a client went, once it is closed and another instance waits.
  void Despedir(int numero) {
    Destruir(numero);
    AsegurarEspera();
    oyente_->Cerrada(numero);
  }

  Vigilante& vigilante_;
  const std::wstring nombre_;
  Seguridad seguridad_;
  HANDLE primera_;  // the first instance, made before listening
  Oyente* oyente_ = nullptr;
  std::list<std::unique_ptr<Instancia>> instancias_;
  int ultimoNumero_ = 0;
};

// ---------------------------------------------------------------------------------------------
// The client.

class ClienteTuberia final : public anfitrion::ClienteLocal {
 public:
  ClienteTuberia(anfitrion::Eventos& eventos, Vigilante& vigilante, HANDLE tuberia)
      : eventos_(eventos), vigilante_(vigilante), tuberia_(tuberia) {}

  // Throws anfitrion::Falla when the loop cannot watch it.
  void Preparar() {
    for (Operacion* op : {&lectura_, &escritura_}) {
      op->o.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
      if (op->o.hEvent == nullptr) throw anfitrion::Falla(DescripcionError(GetLastError()));
      vigilante_.Vigilar(op->o.hEvent, [this, op] { AlTerminar(*op); });
    }
  }

  ~ClienteTuberia() override {
    for (Operacion* op : {&lectura_, &escritura_}) {
      if (op->o.hEvent != nullptr) vigilante_.DejarDeVigilar(op->o.hEvent);
    }
    if (lectura_.pendiente || escritura_.pendiente) {
      CancelIo(tuberia_);
      DWORD n = 0;
      if (lectura_.pendiente) GetOverlappedResult(tuberia_, &lectura_.o, &n, TRUE);
      if (escritura_.pendiente) GetOverlappedResult(tuberia_, &escritura_.o, &n, TRUE);
    }
    CloseHandle(tuberia_);
    for (Operacion* op : {&lectura_, &escritura_}) {
      if (op->o.hEvent != nullptr) CloseHandle(op->o.hEvent);
    }
  }

  ClienteTuberia(const ClienteTuberia&) = delete;
  ClienteTuberia& operator=(const ClienteTuberia&) = delete;

  bool Enviar(std::string_view bytes, Instante limite) override {
    while (!bytes.empty()) {
      if (roto_) return false;
      const auto n = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), kBufer));
      Lanzar(escritura_, WriteFile(tuberia_, bytes.data(), n, nullptr, &escritura_.o));
      if (!Esperar(escritura_, limite)) {
        // The deadline passed with the write half done: nothing after it can be framed.
        Cancelar(escritura_);
        roto_ = true;
        return false;
      }
      escritura_.terminada = false;
      if (escritura_.error != ERROR_SUCCESS || escritura_.n == 0) {
        roto_ = true;
        return false;
      }
      bytes.remove_prefix(std::min<std::size_t>(escritura_.n, bytes.size()));
    }
    return !roto_;
  }

  bool Recibir(std::string& destino, Instante limite) override {
    for (;;) {
      if (terminado_) return false;
      if (!lectura_.pendiente && !lectura_.terminada) {
        Lanzar(lectura_, ReadFile(tuberia_, bufer_.data(), static_cast<DWORD>(bufer_.size()),
                                  nullptr, &lectura_.o));
      }
      // A read the deadline leaves with the system stays there for the next call.
      if (!Esperar(lectura_, limite)) return true;
      lectura_.terminada = false;
      if (lectura_.error != ERROR_SUCCESS && lectura_.error != ERROR_MORE_DATA) {
        terminado_ = true;
        return false;
      }
      destino.append(bufer_.data(), lectura_.n);
      if (lectura_.n > 0 || eventos_.Ahora() >= limite) return true;
    }
  }

 private:
  struct Operacion {
    OVERLAPPED o{};
    bool pendiente = false;  // with the system
    bool terminada = false;  // its result below is yet to be taken
    DWORD n = 0;
    DWORD error = ERROR_SUCCESS;
  };

  void Lanzar(Operacion& op, BOOL hecha) {
    if (hecha) {
      Tomar(op);
      return;
    }
    const DWORD error = GetLastError();
    if (error == ERROR_IO_PENDING) {
      op.pendiente = true;
    } else {
      op.n = 0;
      op.error = error;
      op.terminada = true;
    }
  }

  // The result of an operation that has ended.
  void Tomar(Operacion& op) {
    op.n = 0;
    op.error = GetOverlappedResult(tuberia_, &op.o, &op.n, FALSE) ? ERROR_SUCCESS : GetLastError();
    op.pendiente = false;
    op.terminada = true;
  }

  // Reset before the look: an end that comes after it signals again. An operation done at once
  // signals too, and leaves nothing to take.
  void AlTerminar(Operacion& op) {
    ResetEvent(op.o.hEvent);
    if (op.pendiente && HasOverlappedIoCompleted(&op.o)) Tomar(op);
  }

  bool Esperar(Operacion& op, Instante limite) {
    if (op.terminada) return true;
    return anfitrion::EsperarHasta(
        eventos_, [&op] { return op.terminada; }, limite);
  }

  void Cancelar(Operacion& op) {
    if (!op.pendiente) return;
    CancelIo(tuberia_);
    DWORD n = 0;
    GetOverlappedResult(tuberia_, &op.o, &n, TRUE);
    op.pendiente = false;
    op.terminada = false;
  }

  anfitrion::Eventos& eventos_;
  Vigilante& vigilante_;
  HANDLE tuberia_;
  Operacion lectura_;
  Operacion escritura_;
  std::vector<char> bufer_ = std::vector<char>(kBufer);
  bool roto_ = false;       // a write failed or was cut: nothing more is sent
  bool terminado_ = false;  // the server hung up: nothing more comes
};

}  // namespace

std::string DireccionPanel() {
  const DWORD n = GetEnvironmentVariableW(L"KTZ_SERVO28_API", nullptr, 0);
  if (n > 1) {
    std::wstring valor(n, L'\0');
    valor.resize(GetEnvironmentVariableW(L"KTZ_SERVO28_API", valor.data(), n));
    // A bare name is a pipe's of this machine.
    if (valor.rfind(L"\\\\", 0) != 0) valor = kPrefijoLocal + valor;
    if (!valor.empty()) return Utf8(valor);
  }
  return Utf8(std::wstring(kPrefijoLocal) + L"ktz-servo28-" + TextoSid(UsuarioActual()));
}

anfitrion::Resultado<std::unique_ptr<anfitrion::ServidorLocal>, FallaCanal> ServirLocal(
    anfitrion::Eventos& /*eventos*/, Vigilante& vigilante, const std::string& direccion) {
  const std::wstring nombre = Utf16(direccion);
  if (!EsLocal(nombre)) {
    return Falla(Motivo::Sistema, "No es el nombre de una tubería de este equipo: " + direccion);
  }
  const Sid yo = UsuarioActual();
  Seguridad seguridad(yo);
  if (!seguridad.Valida()) {
    return Falla(Motivo::Sistema, DescripcionError(GetLastError()) + ": " + direccion);
  }
  DWORD error = ERROR_SUCCESS;
  for (int intento = 0; intento < kIntentos; ++intento) {
    // The system refuses a first instance of a name that exists, but not every system does:
    // a client's look first tells a live panel, and whose it is.
    switch (Sondear(nombre, yo, error)) {
      case Ocupante::Propio:
        return Falla(Motivo::YaServido, "Otro panel ya sirve en " + direccion);
      case Ocupante::Ajeno:
        return Falla(Motivo::Ajeno, "La tubería es de otro usuario: " + direccion);
      case Ocupante::Otro:
        return Falla(Motivo::Sistema, DescripcionError(error) + ": " + direccion);
      case Ocupante::Nadie:
        break;
    }
    HANDLE primera = CrearInstancia(nombre, seguridad, true);
    if (primera != INVALID_HANDLE_VALUE) {
      return std::unique_ptr<anfitrion::ServidorLocal>(
          std::make_unique<ServidorTuberia>(vigilante, nombre, yo, primera));
    }
    error = GetLastError();
    // Taken between the look and the making: look again.
    if (error != ERROR_ACCESS_DENIED && error != ERROR_PIPE_BUSY) break;
  }
  return Falla(Motivo::Sistema, DescripcionError(error) + ": " + direccion);
}

anfitrion::Resultado<std::unique_ptr<anfitrion::ClienteLocal>, FallaCanal> ConectarLocal(
    anfitrion::Eventos& eventos, Vigilante& vigilante, const std::string& direccion) {
  const std::wstring nombre = Utf16(direccion);
  if (!EsLocal(nombre)) {
    return Falla(Motivo::Sistema, "No es el nombre de una tubería de este equipo: " + direccion);
  }
  const Sid yo = UsuarioActual();
  const Instante limite = eventos.Ahora() + kEsperaOcupada;
  for (;;) {
    // Identification only: the server may learn who connects, never act as this user.
    HANDLE h = CreateFileW(nombre.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                           FILE_FLAG_OVERLAPPED | SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION,
                           nullptr);
    if (h != INVALID_HANDLE_VALUE) {
      if (DuenoDelServidor(h, yo) == Dueno::Ajeno) {
        CloseHandle(h);
        return Falla(Motivo::Ajeno, "La tubería es de otro usuario: " + direccion);
      }
      auto cliente = std::make_unique<ClienteTuberia>(eventos, vigilante, h);
      try {
        cliente->Preparar();
      } catch (const anfitrion::Falla& f) {
        return Falla(Motivo::Sistema, std::string(f.what()) + ": " + direccion);
      }
      return std::unique_ptr<anfitrion::ClienteLocal>(std::move(cliente));
    }
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND) {
      return Falla(Motivo::NadieEscucha, DescripcionError(error) + ": " + direccion);
    }
    if (error == ERROR_ACCESS_DENIED) {
      return Falla(Motivo::Ajeno, "La tubería es de otro usuario: " + direccion);
    }
    if (error != ERROR_PIPE_BUSY || eventos.Terminando() || eventos.Ahora() >= limite) {
      return Falla(Motivo::Sistema, DescripcionError(error) + ": " + direccion);
    }
    WaitNamedPipeW(nombre.c_str(), kEsperaInstancia);
    eventos.ProcesarEventos();
  }
}

}  // namespace ktz::win32
