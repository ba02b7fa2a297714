// An MCP client on Windows pipes, the kind a Windows client makes (Wine makes them as Windows
// does, unlike the pipes of a Linux parent): it starts `ktz-servo28-cli --demo mcp` and asks for
// playbacks.
//   1. With only its input closed, it still reads the answer of a short playback whole: a client
//      that reads on is never taken for gone.
//   2. Closing both pipes mid-playback of a long one, it sees the program end within seconds.
// Usage: cliente_tuberias ktz-servo28-cli.exe. Exit 0 when both hold, else 1 after saying why.
#include <windows.h>

#include <cstdio>
#include <string>

namespace {

int fallos = 0;

void Comprobar(bool cierto, const std::string& que) {
  if (cierto) return;
  ++fallos;
  std::fprintf(stderr, "FAIL: %s\n", que.c_str());
}

// A Linux path, as ctest gives it, is drive Z: under Wine.
std::string Windows(std::string ruta) {
  if (!ruta.empty() && ruta[0] == '/') ruta = "Z:" + ruta;
  for (char& c : ruta) {
    if (c == '/') c = '\\';
  }
  return ruta;
}

struct Servidor {
  PROCESS_INFORMATION proceso{};
  HANDLE entrada = nullptr;  // what the client writes
  HANDLE salida = nullptr;   // what it reads

  bool Empezar(const std::string& programa) {
    SECURITY_ATTRIBUTES heredable{sizeof heredable, nullptr, TRUE};
    HANDLE suEntrada = nullptr;
    HANDLE suSalida = nullptr;
    if (!CreatePipe(&suEntrada, &entrada, &heredable, 0) ||
        !CreatePipe(&salida, &suSalida, &heredable, 0)) {
      return false;
    }
    SetHandleInformation(entrada, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(salida, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOA inicio{};
    inicio.cb = sizeof inicio;
    inicio.dwFlags = STARTF_USESTDHANDLES;
    inicio.hStdInput = suEntrada;
    inicio.hStdOutput = suSalida;
    inicio.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    std::string linea = "\"" + programa + "\" --demo mcp";
    const BOOL hecho = CreateProcessA(nullptr, linea.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                      nullptr, &inicio, &proceso);
    CloseHandle(suEntrada);
    CloseHandle(suSalida);
    return hecho != FALSE;
  }

  void Enviar(const std::string& mensaje) {
    const std::string linea = mensaje + "\n";
    DWORD escritos = 0;
    WriteFile(entrada, linea.data(), static_cast<DWORD>(linea.size()), &escritos, nullptr);
  }

  // One line of the answers; empty at their end.
  std::string LeerLinea() {
    std::string linea;
    char c = 0;
    DWORD leidos = 0;
    while (ReadFile(salida, &c, 1, &leidos, nullptr) && leidos == 1 && c != '\n') linea += c;
    return linea;
  }

  void Cerrar(HANDLE& h) {
    if (h != nullptr) CloseHandle(h);
    h = nullptr;
  }

  // Whether it ended within `ms`; killed if not.
  bool Termina(DWORD ms) {
    const bool termino = WaitForSingleObject(proceso.hProcess, ms) == WAIT_OBJECT_0;
    if (!termino) TerminateProcess(proceso.hProcess, 1);
    return termino;
  }

  ~Servidor() {
    Cerrar(entrada);
    Cerrar(salida);
    if (proceso.hProcess != nullptr) {
      TerminateProcess(proceso.hProcess, 1);
      CloseHandle(proceso.hProcess);
      CloseHandle(proceso.hThread);
    }
  }
};

std::string Reproducir(const std::string& archivo, int vueltas) {
  return R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"play_sequence",)"
         R"("arguments":{"file":")" +
         archivo + R"(","loops":)" + std::to_string(vueltas) + "}}}";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: cliente_tuberias ktz-servo28-cli.exe\n");
    return 2;
  }
  const std::string programa = Windows(argv[1]);

  // Two steps of half a second: a loop takes a second.
  char temporal[MAX_PATH] = {};
  GetTempPathA(MAX_PATH, temporal);
  std::string archivo =
      std::string(temporal) + "ktz-vaiven-" + std::to_string(GetCurrentProcessId()) + ".json";
  for (char& c : archivo) {
    if (c == '\\') c = '/';
  }
  std::string pasos;
  for (int valor : {60, 200}) {
    std::string posiciones = std::to_string(valor);
    for (int i = 1; i < 28; ++i) posiciones.append(",").append(std::to_string(valor));
    if (!pasos.empty()) pasos += ",";
    pasos += R"({"posiciones":[)" + posiciones + R"(],"duracion":0.5})";
  }
  const std::string secuencia =
      R"({"formato":"ktz-servo28-secuencia","version":1,"pasos":[)" + pasos + "]}";
  if (FILE* f = std::fopen(archivo.c_str(), "wb")) {
    std::fwrite(secuencia.data(), 1, secuencia.size(), f);
    std::fclose(f);
  } else {
    std::fprintf(stderr, "cannot write %s\n", archivo.c_str());
    return 1;
  }

  {
    Servidor s;
    Comprobar(s.Empezar(programa), "the program starts: " + programa);
    s.Enviar(Reproducir(archivo, 2));
    s.Cerrar(s.entrada);
    const std::string respuesta = s.LeerLinea();
    Comprobar(respuesta.find(R"("isError":false)") != std::string::npos,
              "a client that only closed its input reads the playback's answer: " + respuesta);
    Comprobar(s.Termina(10000), "the end of input ends the program");
  }
  {
    Servidor s;
    Comprobar(s.Empezar(programa), "the program starts again");
    s.Enviar(Reproducir(archivo, 1000));
    Comprobar(WaitForSingleObject(s.proceso.hProcess, 1500) == WAIT_TIMEOUT,
              "a 1000-loop playback still plays before the client goes");
    s.Cerrar(s.salida);
    s.Cerrar(s.entrada);
    Comprobar(s.Termina(5000), "the playback stopped once the client closed both pipes");
  }
  DeleteFileA(archivo.c_str());
  std::printf("cliente_tuberias: %s\n", fallos == 0 ? "ok" : "failed");
  return fallos == 0 ? 0 : 1;
}
