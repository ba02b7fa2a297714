#include <windows.h>
// windows.h first: the device-installation and HID headers build on its types.
#include <setupapi.h>
// mingw's HID headers declare C functions without C++ guards. hidsdi.h brings in hidusage.h and
// hidpi.h in the order they need.
extern "C" {
#include <hidsdi.h>
}

#include <cstddef>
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

  std::unique_ptr<Dispositivo> Abrir(const std::string& ruta) override {
    HANDLE handle =
        CreateFileA(ruta.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return nullptr;
    HANDLE eventos[3] = {};
    for (HANDLE& evento : eventos) {
      evento = CreateEventA(nullptr, TRUE, FALSE, nullptr);
      if (evento != nullptr) continue;
      for (HANDLE creado : eventos) {
        if (creado != nullptr) CloseHandle(creado);
      }
      CloseHandle(handle);
      return nullptr;
    }
    return std::make_unique<DispositivoWindows>(handle, eventos[0], eventos[1], eventos[2]);
  }
};

}  // namespace

std::unique_ptr<Plataforma> PlataformaDelSistema() {
  return std::make_unique<PlataformaWindows>();
}

}  // namespace ktz::links::hid
