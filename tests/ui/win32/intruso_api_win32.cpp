// What misbehaves around the panel's local API, for the end-to-end test under Wine. It uses the
// endpoint at %KTZ_SERVO28_API%, as the panel and the tool do, and by its first argument:
//   basura   sends a line that is not JSON and one with an unknown op; prints each answer line;
//            ends 0 when they are refused with "json" and "operacion"
//   larga    sends a 10 MB line; ends 0 when the panel answers "linea_larga" and hangs up
//   muda S   asks for the state every 10 ms without reading any answer, for S seconds or until
//            the panel hangs up; prints how many requests went and whether it was closed
//   ajena S  holds the name for S seconds with a pipe owned by the system's account, as another
//            user's would be (Wine lets any user give a pipe that owner); prints "ajena: lista"
//            once it is made
// Prints one line per outcome on standard output; 1 when the panel did otherwise, 2 on bad use.
#include <windows.h>
// After windows.h, which it needs.
#include <sddl.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "plataforma/win32/canal_tuberia.h"
#include "plataforma/win32/eventos_win32.h"
#include "plataforma/win32/texto_win32.h"

namespace {

using namespace std::chrono_literals;
using ktz::anfitrion::ClienteLocal;

// What comes until `n` lines have, the panel hangs up (`fin` set) or 10 s pass.
std::string Lineas(ktz::win32::EventosWin32& ev, ClienteLocal& cliente, int n, bool& fin) {
  std::string recibido;
  const auto limite = ev.Ahora() + 10s;
  fin = false;
  while (ev.Ahora() < limite) {
    int lineas = 0;
    for (char c : recibido) lineas += c == '\n';
    if (lineas >= n) break;
    if (!cliente.Recibir(recibido, limite)) {
      fin = true;
      break;
    }
  }
  return recibido;
}

int Basura(ktz::win32::EventosWin32& ev, ClienteLocal& cliente) {
  if (!cliente.Enviar("esto no es json\n{\"id\": 7, \"op\": \"volar\"}\n", ev.Ahora() + 5s)) {
    std::puts("basura: could not send");
    return 1;
  }
  bool fin = false;
  const std::string respuestas = Lineas(ev, cliente, 2, fin);
  std::fputs(respuestas.c_str(), stdout);
  const auto primera = respuestas.find("\"codigo\":\"json\"");
  const auto segunda = respuestas.find("\"codigo\":\"operacion\"");
  const bool bien = !fin && primera != std::string::npos && segunda != std::string::npos &&
                    primera < segunda && respuestas.find("\"id\":7") != std::string::npos;
  std::puts(bien ? "basura: refused, connection kept" : "basura: not the answers expected");
  return bien ? 0 : 1;
}

int Larga(ktz::win32::EventosWin32& ev, ClienteLocal& cliente) {
  // The panel closes the connection once the line passes its limit: the write may fail then.
  const bool enviada = cliente.Enviar(std::string(10 * 1000 * 1000, 'x'), ev.Ahora() + 20s);
  bool fin = false;
  const std::string respuesta = Lineas(ev, cliente, 2, fin);
  std::fputs(respuesta.c_str(), stdout);
  const bool bien = fin && respuesta.find("\"codigo\":\"linea_larga\"") != std::string::npos;
  std::printf("larga: %s, %s\n", enviada ? "all sent" : "the panel stopped taking it",
              bien ? "refused and closed" : "not refused and closed");
  return bien ? 0 : 1;
}

int Muda(ktz::win32::EventosWin32& ev, ClienteLocal& cliente, int segundos) {
  const auto limite = ev.Ahora() + std::chrono::seconds(segundos);
  int enviadas = 0;
  bool cerrada = false;
  while (ev.Ahora() < limite) {
    if (!cliente.Enviar("{\"op\": \"state\"}\n", ev.Ahora() + 1s)) {
      cerrada = true;
      break;
    }
    ++enviadas;
    ktz::anfitrion::EsperarHasta(
        ev, [] { return false; }, ev.Ahora() + 10ms);
  }
  std::printf("muda: %d requests sent without reading; %s\n", enviadas,
              cerrada ? "the panel closed the connection" : "still connected");
  return 0;
}

int Ajena(int segundos) {
  const std::wstring nombre = ktz::win32::Utf16(ktz::win32::DireccionPanel());
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(L"O:SYD:P(A;;GA;;;WD)", SDDL_REVISION_1,
                                                            &descriptor, nullptr)) {
    return 1;
  }
  SECURITY_ATTRIBUTES atributos{sizeof atributos, descriptor, FALSE};
  std::vector<HANDLE> instancias;
  for (int i = 0; i < 4; ++i) {
    HANDLE h = CreateNamedPipeW(nombre.c_str(), PIPE_ACCESS_DUPLEX,
                                PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT,
                                PIPE_UNLIMITED_INSTANCES, 4096, 4096, 0, &atributos);
    if (h == INVALID_HANDLE_VALUE) {
      std::printf("ajena: could not make the pipe (error %lu)\n", GetLastError());
      return 1;
    }
    instancias.push_back(h);
  }
  LocalFree(descriptor);
  std::puts("ajena: lista");
  std::fflush(stdout);
  Sleep(static_cast<DWORD>(segundos) * 1000);
  for (HANDLE h : instancias) CloseHandle(h);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string modo = argc > 1 ? argv[1] : "";
  if (modo != "basura" && modo != "larga" && modo != "muda" && modo != "ajena") {
    std::fputs("usage: intruso_api basura|larga|muda SECONDS|ajena SECONDS\n", stderr);
    return 2;
  }
  if (modo == "ajena") return Ajena(argc > 2 ? std::atoi(argv[2]) : 10);
  ktz::win32::EventosWin32 ev;
  auto cliente = ktz::win32::ConectarLocal(ev, ev, ktz::win32::DireccionPanel());
  if (!cliente) {
    std::printf("%s: could not connect: %s\n", modo.c_str(), cliente.Falla().descripcion.c_str());
    return 1;
  }
  int estado = 2;
  if (modo == "basura") estado = Basura(ev, *cliente.Valor());
  if (modo == "larga") estado = Larga(ev, *cliente.Valor());
  if (modo == "muda") estado = Muda(ev, *cliente.Valor(), argc > 2 ? std::atoi(argv[2]) : 5);
  std::fflush(stdout);
  return estado;
}
