#include <windows.h>
// windows.h first: the device-installation and HID headers build on its types.
#include <setupapi.h>
// mingw's HID headers declare C functions without C++ guards. hidsdi.h brings in hidusage.h and
// hidpi.h in the order they need.
extern "C" {
#include <hidsdi.h>
}

#include <cctype>
#include <cstddef>
#include <cstdlib>
#include <string>
#include <vector>

#include "links/hid/plataforma.h"
#include "links/hid/plataforma_del_sistema.h"

namespace ktz::links::hid {

namespace {

// The records carry their own size; it is the size of the record in this build (interface record
// 28 and detail record 5 in a 32-bit program, 32 and 8 in a 64-bit one), or the call fails.
static_assert(sizeof(void*) != 4 || sizeof(SP_DEVICE_INTERFACE_DATA) == 28);
static_assert(sizeof(void*) != 4 || sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A) == 5);
static_assert(sizeof(HIDD_ATTRIBUTES) == 12);

// A write to a device that stopped answering must not hold the panel for ever either.
constexpr DWORD kLimiteEscrituraMs = 1000;

// The four hexadecimal digits after `clave` ("vid_", "pid_") in a device path, whatever its case.
std::optional<std::uint16_t> NumeroEnRuta(const std::string& ruta, const char* clave) {
  std::string minusculas(ruta);
  for (char& c : minusculas) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const auto donde = minusculas.find(clave);
  if (donde == std::string::npos || donde + 8 > minusculas.size()) return std::nullopt;
  const std::string cifras = minusculas.substr(donde + 4, 4);
  char* fin = nullptr;
  const unsigned long numero = std::strtoul(cifras.c_str(), &fin, 16);
  if (fin != cifras.c_str() + 4) return std::nullopt;
  return static_cast<std::uint16_t>(numero);
}

// The system's words for an error code.
std::string Descripcion(DWORD error) {
  char* texto = nullptr;
  const DWORD largo = FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, 0, reinterpret_cast<char*>(&texto), 0, nullptr);
  std::string descripcion = largo > 0 && texto ? std::string(texto, largo) : std::string();
  if (texto) LocalFree(texto);
  while (!descripcion.empty() &&
         (descripcion.back() == '\n' || descripcion.back() == '\r' || descripcion.back() == '.')) {
    descripcion.pop_back();
  }
  if (descripcion.empty()) descripcion = "Error " + std::to_string(error);
  return descripcion;
}

// Why CreateFile failed, in the link's terms. Windows denies a HID device that another program
// opened without sharing, rather than one this user may not open: both mean "in use".
Motivo MotivoDeError(DWORD error) {
  switch (error) {
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
      return Motivo::EnUso;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_DEVICE_NOT_CONNECTED:
      return Motivo::NoEncontrada;
    default:
      return Motivo::Sistema;
  }
}

class ListaWindows : public ListaInterfaces {
 public:
  ListaWindows(HDEVINFO conjunto, const GUID& clase) : conjunto_(conjunto), clase_(clase) {}
  ~ListaWindows() override { SetupDiDestroyDeviceInfoList(conjunto_); }
  ListaWindows(const ListaWindows&) = delete;
  ListaWindows& operator=(const ListaWindows&) = delete;

  bool Existe(int indice) override {
    SP_DEVICE_INTERFACE_DATA interfaz;
    return Interfaz(indice, interfaz);
  }

  std::optional<std::string> RutaDispositivo(int indice) override {
    SP_DEVICE_INTERFACE_DATA interfaz;
    if (!Interfaz(indice, interfaz)) return std::nullopt;
    DWORD requerido = 0;
    SetupDiGetDeviceInterfaceDetailA(conjunto_, &interfaz, nullptr, 0, &requerido, nullptr);
    if (requerido < sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A)) return std::nullopt;
    std::vector<std::byte> bufer(requerido);
    auto* detalle = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_A*>(bufer.data());
    detalle->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A);
    if (!SetupDiGetDeviceInterfaceDetailA(conjunto_, &interfaz, detalle, requerido, &requerido,
                                          nullptr)) {
      return std::nullopt;
    }
    // The path runs up to the first NUL, and never past the buffer.
    const char* inicio = detalle->DevicePath;
    const char* fin = reinterpret_cast<const char*>(bufer.data() + bufer.size());
    const char* p = inicio;
    while (p < fin && *p != '\0') ++p;
    return std::string(inicio, p);
  }

  // The path names the device's numbers: "\\?\hid#vid_1562&pid_2312#...".
  std::optional<Atributos> AtributosListados(int indice) override {
    const auto ruta = RutaDispositivo(indice);
    if (!ruta) return std::nullopt;
    const auto vendedor = NumeroEnRuta(*ruta, "vid_");
    const auto producto = NumeroEnRuta(*ruta, "pid_");
    if (!vendedor || !producto) return std::nullopt;
    return Atributos{*vendedor, *producto};
  }

 private:
  bool Interfaz(int indice, SP_DEVICE_INTERFACE_DATA& interfaz) {
    if (indice < 0) return false;
    interfaz = {};
    interfaz.cbSize = sizeof(SP_DEVICE_INTERFACE_DATA);
    return SetupDiEnumDeviceInterfaces(conjunto_, nullptr, &clase_, static_cast<DWORD>(indice),
                                       &interfaz) != FALSE;
  }

  HDEVINFO conjunto_;
  GUID clase_;
};

class DatosWindows : public DatosPreparados {
 public:
  explicit DatosWindows(PHIDP_PREPARSED_DATA datos) : datos_(datos) {}
  ~DatosWindows() override { HidD_FreePreparsedData(datos_); }
  DatosWindows(const DatosWindows&) = delete;
  DatosWindows& operator=(const DatosWindows&) = delete;

  std::optional<Capacidades> LeerCapacidades() override {
    HIDP_CAPS caps{};
    if (HidP_GetCaps(datos_, &caps) != HIDP_STATUS_SUCCESS) return std::nullopt;
    return Capacidades{caps.InputReportByteLength, caps.OutputReportByteLength};
  }

 private:
  PHIDP_PREPARSED_DATA datos_;
};

// The device is opened for overlapped I/O: a synchronous ReadFile cannot be bounded and would hold
// the panel for ever when the controller stays silent. Each transfer waits for its completion,
// with a limit, so to the link it is still one synchronous report. Reads and writes have events of
// their own, as one thread may read while another writes.
class DispositivoWindows : public Dispositivo {
 public:
  // The three events are manual-reset; `interrupcion` is signalled once the handle is given up.
  DispositivoWindows(HANDLE handle, HANDLE lectura, HANDLE escritura, HANDLE interrupcion)
      : handle_(handle), lectura_(lectura), escritura_(escritura), interrupcion_(interrupcion) {}
  ~DispositivoWindows() override {
    CloseHandle(handle_);
    CloseHandle(lectura_);
    CloseHandle(escritura_);
    CloseHandle(interrupcion_);
  }
  DispositivoWindows(const DispositivoWindows&) = delete;
  DispositivoWindows& operator=(const DispositivoWindows&) = delete;

  std::optional<Atributos> LeerAtributos() override {
    HIDD_ATTRIBUTES atributos{};
    atributos.Size = sizeof(HIDD_ATTRIBUTES);
    if (!HidD_GetAttributes(handle_, &atributos)) return std::nullopt;
    return Atributos{atributos.VendorID, atributos.ProductID};
  }

  std::unique_ptr<DatosPreparados> ObtenerDatosPreparados() override {
    PHIDP_PREPARSED_DATA datos = nullptr;
    if (!HidD_GetPreparsedData(handle_, &datos) || datos == nullptr) return nullptr;
    return std::make_unique<DatosWindows>(datos);
  }

  bool Escribir(std::span<const std::uint8_t> reporte) override {
    OVERLAPPED op{};
    op.hEvent = escritura_;
    ResetEvent(escritura_);
    const BOOL hecho =
        WriteFile(handle_, reporte.data(), static_cast<DWORD>(reporte.size()), nullptr, &op);
    return Terminar(hecho, op, kLimiteEscrituraMs);
  }

  bool Leer(std::span<std::uint8_t> reporte, std::chrono::milliseconds limite) override {
    if (WaitForSingleObject(interrupcion_, 0) == WAIT_OBJECT_0) return false;
    OVERLAPPED op{};
    op.hEvent = lectura_;
    ResetEvent(lectura_);
    const BOOL hecho =
        ReadFile(handle_, reporte.data(), static_cast<DWORD>(reporte.size()), nullptr, &op);
    return Terminar(hecho, op, static_cast<DWORD>(limite.count()));
  }

  void Interrumpir() override { SetEvent(interrupcion_); }

 private:
  // Waits for a transfer that was started; one that outlasts `limiteMs`, or that the handle's
  // giving up ends, is cancelled, and the cancellation awaited, because the buffer and the record
  // must outlive the transfer. CancelIo cancels only the calling thread's transfers.
  bool Terminar(BOOL hecho, OVERLAPPED& op, DWORD limiteMs) {
    if (!hecho && GetLastError() != ERROR_IO_PENDING) return false;
    DWORD transferidos = 0;
    const HANDLE esperados[2] = {op.hEvent, interrupcion_};
    if (WaitForMultipleObjects(2, esperados, FALSE, limiteMs) != WAIT_OBJECT_0) {
      CancelIo(handle_);
      GetOverlappedResult(handle_, &op, &transferidos, TRUE);
      return false;
    }
    return GetOverlappedResult(handle_, &op, &transferidos, FALSE) != FALSE;
  }

  HANDLE handle_;
  HANDLE lectura_;
  HANDLE escritura_;
  HANDLE interrupcion_;
};

class PlataformaWindows : public Plataforma {
 public:
  std::unique_ptr<ListaInterfaces> ListarInterfaces() override {
    GUID clase;
    HidD_GetHidGuid(&clase);
    HDEVINFO conjunto =
        SetupDiGetClassDevsA(&clase, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    if (conjunto == INVALID_HANDLE_VALUE) return nullptr;
    return std::make_unique<ListaWindows>(conjunto, clase);
  }

  Resultado<std::unique_ptr<Dispositivo>> Abrir(const std::string& ruta) override {
    HANDLE handle =
        CreateFileA(ruta.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
      const DWORD error = GetLastError();
      return FallaEnlace{MotivoDeError(error), Descripcion(error), ruta};
    }
    HANDLE eventos[3] = {};
    for (HANDLE& evento : eventos) {
      evento = CreateEventA(nullptr, TRUE, FALSE, nullptr);
      if (evento != nullptr) continue;
      const DWORD error = GetLastError();
      for (HANDLE creado : eventos) {
        if (creado != nullptr) CloseHandle(creado);
      }
      CloseHandle(handle);
      return FallaEnlace{Motivo::Sistema, Descripcion(error), ruta};
    }
    return std::unique_ptr<Dispositivo>(
        std::make_unique<DispositivoWindows>(handle, eventos[0], eventos[1], eventos[2]));
  }
};

}  // namespace

std::unique_ptr<Plataforma> PlataformaDelSistema() {
  return std::make_unique<PlataformaWindows>();
}

}  // namespace ktz::links::hid
