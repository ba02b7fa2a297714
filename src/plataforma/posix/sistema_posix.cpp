/*
 * Lists the serial ports from /sys/class/tty: legacy ttyS ports that have a UART, then ttyUSB,
 * then ttyACM, each kind in numeric order. A ttyS below links::kPuertosSerie gets its number plus
 * one in the first field; every other port gets 0.
 */
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

#include "cli/sistema.h"
#include "links/nombre_puerto.h"

namespace ktz::cli {

namespace {

namespace fs = std::filesystem;

// The number after the prefix of a tty name ("ttyUSB12" → 12), or -1.
int Sufijo(const std::string& nombre, const std::string& prefijo) {
  // The name must start with the prefix and have something after it, so "ttyS" alone gives -1.
  if (nombre.rfind(prefijo, 0) != 0 || nombre.size() == prefijo.size()) return -1;
  const std::string resto = nombre.substr(prefijo.size());
  if (!std::all_of(resto.begin(), resto.end(), [](char c) { return c >= '0' && c <= '9'; }) ||
      resto.size() > 4) {
    return -1;
  }
  return std::stoi(resto);
}

// A legacy ttyS has a UART behind it when the serial core gives it a type other than 0.
bool TieneUart(const fs::path& clase) {
  std::ifstream f(clase / "type");
  int tipo = 0;
  // A missing or unreadable type file counts as no UART.
  return f >> tipo && tipo != 0;
}
}  // namespace

std::vector<PuertoDelSistema> PuertosDelSistema() {
  struct Hallado {
    int orden;
    int indice;
    PuertoDelSistema puerto;
  };
  std::vector<Hallado> hallados;
  std::error_code error;
  // With the error overload, a missing folder gives an empty list instead of throwing.
  for (const auto& entrada : fs::directory_iterator("/sys/class/tty", error)) {
    const std::string nombre = entrada.path().filename().string();
    const std::string dispositivo = "/dev/" + nombre;
    if (const int n = Sufijo(nombre, "ttyS"); n >= 0) {
      if (TieneUart(entrada.path()))
        hallados.push_back({0, n, {n < links::kPuertosSerie ? n + 1 : 0, dispositivo}});
    } else if (const int u = Sufijo(nombre, "ttyUSB"); u >= 0) {
      hallados.push_back({1, u, {0, dispositivo}});
    } else if (const int a = Sufijo(nombre, "ttyACM"); a >= 0) {
      hallados.push_back({2, a, {0, dispositivo}});
    }
  }
  std::sort(hallados.begin(), hallados.end(), [](const Hallado& x, const Hallado& y) {
    // Numbers compare as numbers, so ttyUSB2 comes before ttyUSB10.
    return x.orden != y.orden ? x.orden < y.orden : x.indice < y.indice;
  });
  std::vector<PuertoDelSistema> puertos;
  for (auto& h : hallados) puertos.push_back(std::move(h.puerto));
  return puertos;
}

}  // namespace ktz::cli
