// Any bytes as a pose file and as a sequence file: the reader returns a value or a failure and
// never throws or crashes; a failure names the file, points at a line of it and says what is wrong
// in a short sentence; a pose or a sequence that reads writes back to the same one. Deep nesting,
// long lists and noise are in the seed corpus.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "poses/pose.h"

namespace poses = ktz::poses;

namespace {

void Exigir(bool condicion, const char* que) {
  if (condicion) return;
  std::fprintf(stderr, "fuzz_poses: %s\n", que);
  std::abort();
}

void ExigirFallaBuena(const poses::FallaArchivo& f, const std::string& archivo,
                      const std::string& texto) {
  Exigir(f.Archivo() == archivo, "a failure names another file");
  Exigir(f.Linea() >= 0, "a failure points at a negative line");
  std::size_t lineas = 1;
  for (char c : texto) lineas += c == '\n' ? 1 : 0;
  Exigir(static_cast<std::size_t>(f.Linea()) <= lineas, "a failure points past the last line");
  Exigir(!f.Que().empty(), "a failure says nothing");
  Exigir(f.Que().size() < 300, "a failure's sentence is too long for a message box");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* datos, std::size_t tam) {
  const std::string texto(reinterpret_cast<const char*>(datos), tam);
  // A folder that does not exist: poses named by a sequence are not found, nothing is read.
  const std::string ruta = "/no-existe-la-carpeta/archivo.json";

  const auto pose = poses::PoseDeTexto(texto, ruta);
  if (pose) {
    const auto otra = poses::PoseDeTexto(poses::TextoPose(*pose), ruta);
    Exigir(otra && *otra == *pose, "a pose does not read back as written");
  } else {
    ExigirFallaBuena(pose.Falla(), ruta, texto);
  }

  const auto secuencia = poses::SecuenciaDeTexto(texto, ruta);
  if (secuencia) {
    Exigir(!secuencia->pasos.empty(), "a sequence without steps was read");
    const auto otra = poses::SecuenciaDeTexto(poses::TextoSecuencia(*secuencia), ruta);
    Exigir(otra && *otra == *secuencia, "a sequence does not read back as written");
  } else if (secuencia.Falla().Archivo() == ruta) {
    ExigirFallaBuena(secuencia.Falla(), ruta, texto);
  }
  return 0;
}
