#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/types.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

extern char** environ;

namespace ktz::banco {

// A program a benchmark starts as a process of its own: its arguments, the environment it gets
// and where its standard output and error go.
struct Lanzamiento {
  std::vector<std::string> argumentos;  // the program's path first
  // "NAME=value" set for it: this process's own value of each is not passed on, nor any variable
  // whose name begins with one of `sinPrefijos` (e.g. "XDG_").
  std::vector<std::string> variables{};
  std::vector<std::string> sinPrefijos{};
  std::string salida = "/dev/null";  // a file made or emptied for it; empty: this process's
  std::string errores = "/dev/null";
};

// Its pid; -1, with the reason on standard error, when it could not be started.
inline pid_t Lanzar(const Lanzamiento& lanzamiento) {
  std::vector<std::string> argumentos = lanzamiento.argumentos;
  std::vector<char*> argv;
  for (auto& a : argumentos) argv.push_back(a.data());
  argv.push_back(nullptr);

  const auto quitada = [&](const std::string& variable) {
    for (const auto& prefijo : lanzamiento.sinPrefijos) {
      if (variable.rfind(prefijo, 0) == 0) return true;
    }
    for (const auto& propia : lanzamiento.variables) {
      if (variable.rfind(propia.substr(0, propia.find('=') + 1), 0) == 0) return true;
    }
    return false;
  };
  std::vector<std::string> entorno = lanzamiento.variables;
  for (char** e = environ; *e != nullptr; ++e) {
    if (std::string variable = *e; !quitada(variable)) entorno.push_back(std::move(variable));
  }
  std::vector<char*> envp;
  for (auto& e : entorno) envp.push_back(e.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t acciones;
  posix_spawn_file_actions_init(&acciones);
  const auto dirigir = [&](int descriptor, const std::string& archivo) {
    if (archivo.empty()) return;
    posix_spawn_file_actions_addopen(&acciones, descriptor, archivo.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
  };
  dirigir(1, lanzamiento.salida);
  dirigir(2, lanzamiento.errores);
  pid_t pid = 0;
  const int error = posix_spawn(&pid, argv[0], &acciones, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&acciones);
  if (error != 0) {
    std::fprintf(stderr, "no se pudo lanzar %s: %s\n", argv[0], std::strerror(error));
    return -1;
  }
  return pid;
}

}  // namespace ktz::banco
