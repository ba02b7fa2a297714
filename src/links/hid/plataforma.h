#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "links/resultado.h"

namespace ktz::links::hid {

struct Atributos {
  std::uint16_t VendorID = 0;
  std::uint16_t ProductID = 0;
};

// Report lengths as Windows counts them: the longest report plus the report-number byte.
struct Capacidades {
  std::uint16_t InputReportByteLength = 0;
  std::uint16_t OutputReportByteLength = 0;
};

// What the platform parsed of an interface's report descriptor; held until the link closes.
class DatosPreparados {
 public:
  virtual ~DatosPreparados() = default;
  virtual std::optional<Capacidades> LeerCapacidades() = 0;
};

// One HID interface, open for synchronous reads and writes of whole reports. One thread may read
// while another writes; Interrumpir may come from any thread. Everything else runs on one thread
// at a time.
class Dispositivo {
 public:
  virtual ~Dispositivo() = default;
  virtual std::optional<Atributos> LeerAtributos() = 0;
  virtual std::unique_ptr<DatosPreparados> ObtenerDatosPreparados() = 0;
  // One output report, report number first. True when the platform accepted it.
  virtual bool Escribir(std::span<const std::uint8_t> reporte) = 0;
  // One input report into `reporte`, report number first. False on failure, when no report
  // arrived within `limite`, or once the handle has been given up (Interrumpir).
  virtual bool Leer(std::span<std::uint8_t> reporte, std::chrono::milliseconds limite) = 0;
  // The handle is given up: a Leer in progress on another thread returns false at once, and so
  // does every later one. For a reader that must not outlive the wait of the one who asked it.
  virtual void Interrumpir() = 0;
};

// The present HID interfaces at the moment the list was made, in enumeration order.
class ListaInterfaces {
 public:
  virtual ~ListaInterfaces() = default;
  // False when there is no interface at `indice`: the enumeration has ended.
  virtual bool Existe(int indice) = 0;
  // The device path of the interface at `indice`; nothing when its details cannot be read.
  virtual std::optional<std::string> RutaDispositivo(int indice) = 0;
  // The vendor and product numbers of the interface at `indice` as the system lists them, without
  // opening it (Linux: the uevent of the hidraw node; Windows: the device path); nothing when the
  // list does not say. They name a board the user may not open.
  virtual std::optional<Atributos> AtributosListados(int) { return std::nullopt; }
};

// The platform's HID stack. Failures are not exceptions: they come back as nothing or false, and an
// open that fails says why.
class Plataforma {
 public:
  virtual ~Plataforma() = default;
  // Nothing when the list cannot be made, which counts as no interface at all.
  virtual std::unique_ptr<ListaInterfaces> ListarInterfaces() = 0;
  // Opens a device path for reading and writing, shared. When it cannot: Motivo::NoEncontrada (the
  // path is gone), SinPermiso (this user may not open it), EnUso (another program holds it), or
  // Sistema; with the system's description and the path.
  virtual Resultado<std::unique_ptr<Dispositivo>> Abrir(const std::string& ruta) = 0;
};

// The handle an open gave, or null, for a caller to whom why it failed makes no difference.
inline std::unique_ptr<Dispositivo> AbiertoONulo(Resultado<std::unique_ptr<Dispositivo>> abierto) {
  return abierto ? abierto.Tomar() : nullptr;
}

}  // namespace ktz::links::hid
