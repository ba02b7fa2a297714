#include "plataforma/win32/control_serie_win32.h"

#include <algorithm>

#include "links/nombre_puerto.h"
#include "plataforma/win32/texto_win32.h"

namespace ktz::win32 {

namespace {

constexpr int kPuertoMaximo = 255;
constexpr DWORD kColaDelDriver = 4096;
// A read returns once the line has been quiet this long after its first byte: an answer comes in
// one piece, and the read never waits without a byte.
constexpr DWORD kSilencioFinDeLectura = 1;
// Reads that complete with nothing, one after another, mean a line that is gone (a driver that
// reports its end as empty reads); past this many the port counts as lost instead of spinning.
constexpr int kLecturasVaciasMaximas = 1000;
// How long taking in what the driver holds may wait for it.
constexpr DWORD kEsperaVaciado = 50;

BYTE Paridad(links::Paridad p) {
  switch (p) {
    case links::Paridad::Par:
      return EVENPARITY;
    case links::Paridad::Impar:
      return ODDPARITY;
    case links::Paridad::Marca:
      return MARKPARITY;
    case links::Paridad::Espacio:
      return SPACEPARITY;
    case links::Paridad::Ninguna:
      break;
  }
  return NOPARITY;
}

BYTE Parada(links::BitsParada b) {
  switch (b) {
    case links::BitsParada::UnoYMedio:
      return ONE5STOPBITS;
    case links::BitsParada::Dos:
      return TWOSTOPBITS;
    case links::BitsParada::Uno:
      break;
  }
  return ONESTOPBIT;
}

links::FallaEnlace FallaSistema(DWORD error) {
  return links::FallaSerie(MotivoDeError(error), DescripcionError(error));
}

}  // namespace

links::Motivo MotivoDeError(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_DEVICE_NOT_CONNECTED:
      return links::Motivo::NoEncontrada;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_BUSY:
      return links::Motivo::EnUso;
    case ERROR_INVALID_FUNCTION:
    case ERROR_NOT_SUPPORTED:
      return links::Motivo::NoEsSerie;
    default:
      return links::Motivo::Sistema;
  }
}

ControlSerieWin32::ControlSerieWin32(Vigilante& vigilante) : vigilante_(vigilante) {}

ControlSerieWin32::~ControlSerieWin32() {
  Cerrar();
}

std::string ControlSerieWin32::NombreDispositivo() const {
  return links::NombrePuertoWindows(numero_);
}

links::Resultado<void> ControlSerieWin32::CommPort(std::int16_t puerto) {
  if (PortOpen()) return links::FallaSerie(links::Motivo::Sistema, "El puerto ya está abierto");
  if (puerto < 1 || puerto > kPuertoMaximo) {
    return links::FallaSerie(links::Motivo::Configuracion, "Número de puerto no válido");
  }
  numero_ = puerto;
  return {};
}

links::Resultado<void> ControlSerieWin32::Settings(const std::string& configuracion) {
  const auto linea = links::LeerConfiguracionLinea(configuracion);
  if (!linea) return linea.Falla();
  if (PortOpen()) {
    if (auto aplicada = Aplicar(*linea); !aplicada) return aplicada;
  }
  linea_ = *linea;
  return {};
}

links::Resultado<void> ControlSerieWin32::InputLen(int longitud) {
  if (longitud < 0)
    return links::FallaSerie(links::Motivo::Sistema, "Valor de propiedad no válido");
  longitudLectura_ = longitud;
  return {};
}

bool ControlSerieWin32::PortOpen() const {
  return puerto_ != INVALID_HANDLE_VALUE;
}

links::Resultado<void> ControlSerieWin32::PortOpen(bool abrir) {
  if (!abrir) {
    Cerrar();
    return {};
  }
  if (PortOpen()) return links::FallaSerie(links::Motivo::Sistema, "El puerto ya está abierto");
  if (numero_ < 1)
    return links::FallaSerie(links::Motivo::Configuracion, "Número de puerto no válido");
  return Abrir();
}

links::Resultado<void> ControlSerieWin32::Aplicar(const links::ConfiguracionLinea& linea) {
  DCB dcb{};
  dcb.DCBlength = sizeof dcb;
  if (!GetCommState(puerto_, &dcb)) return FallaSistema(GetLastError());
  dcb.BaudRate = static_cast<DWORD>(linea.baudios);
  dcb.ByteSize = static_cast<BYTE>(linea.bitsDatos);
  dcb.Parity = Paridad(linea.paridad);
  dcb.StopBits = Parada(linea.bitsParada);
  dcb.fBinary = TRUE;
  dcb.fParity = linea.paridad != links::Paridad::Ninguna;
  // No flow control of any kind; the modem lines stay up as a terminal leaves them.
  dcb.fOutxCtsFlow = FALSE;
  dcb.fOutxDsrFlow = FALSE;
  dcb.fDtrControl = DTR_CONTROL_ENABLE;
  dcb.fRtsControl = RTS_CONTROL_ENABLE;
  dcb.fDsrSensitivity = FALSE;
  dcb.fOutX = FALSE;
  dcb.fInX = FALSE;
  dcb.fErrorChar = FALSE;
  dcb.fNull = FALSE;
  // A line error must not stop every read and write until someone clears it.
  dcb.fAbortOnError = FALSE;
  if (!SetCommState(puerto_, &dcb)) return FallaSistema(GetLastError());
  return {};
}

links::Resultado<void> ControlSerieWin32::Abrir() {
  const std::wstring nombre = Utf16(NombreDispositivo());
  HANDLE h = CreateFileW(nombre.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                         FILE_FLAG_OVERLAPPED, nullptr);
  if (h == INVALID_HANDLE_VALUE) return FallaSistema(GetLastError());
  puerto_ = h;
  falla_.clear();
  lecturasVacias_ = 0;
  const auto fallar = [this](links::FallaEnlace falla) {
    Cerrar();
    return falla;
  };
  lectura_ = {};
  escritura_ = {};
  lectura_.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  escritura_.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (lectura_.hEvent == nullptr || escritura_.hEvent == nullptr) {
    return fallar(FallaSistema(GetLastError()));
  }
  // The driver's own buffer sizes are a request it may turn down.
  SetupComm(puerto_, kColaDelDriver, kColaDelDriver);
  if (auto aplicada = Aplicar(linea_); !aplicada) return fallar(aplicada.Falla());
  COMMTIMEOUTS tiempos{};
  tiempos.ReadIntervalTimeout = kSilencioFinDeLectura;
  if (!SetCommTimeouts(puerto_, &tiempos)) return fallar(FallaSistema(GetLastError()));
  // A port starts empty: nothing from before it was opened counts as received. Its output is
  // left alone: what the last holder wrote may still be on its way.
  PurgeComm(puerto_, PURGE_RXABORT | PURGE_RXCLEAR);
  vigilante_.Vigilar(lectura_.hEvent, [this] { AlTerminarLectura(); });
  vigilante_.Vigilar(escritura_.hEvent, [this] { AlTerminarEscritura(); });
  LanzarLectura();
  if (auto cerrado = Cerrado()) return *cerrado;
  return {};
}

void ControlSerieWin32::Cerrar() {
  if (lectura_.hEvent != nullptr) vigilante_.DejarDeVigilar(lectura_.hEvent);
  if (escritura_.hEvent != nullptr) vigilante_.DejarDeVigilar(escritura_.hEvent);
  if (puerto_ != INVALID_HANDLE_VALUE) {
    // The buffers of cancelled operations stay ours until the driver lets go of them.
    CancelIo(puerto_);
    DWORD n = 0;
    if (leyendo_) GetOverlappedResult(puerto_, &lectura_, &n, TRUE);
    if (escribiendo_) GetOverlappedResult(puerto_, &escritura_, &n, TRUE);
    CloseHandle(puerto_);
    puerto_ = INVALID_HANDLE_VALUE;
  }
  for (HANDLE* evento : {&lectura_.hEvent, &escritura_.hEvent}) {
    if (*evento != nullptr) CloseHandle(*evento);
    *evento = nullptr;
  }
  leyendo_ = false;
  escribiendo_ = false;
  recibidos_.clear();
  enVuelo_.clear();
  porEnviar_.clear();
}

void ControlSerieWin32::Perder(DWORD error) {
  falla_ = DescripcionError(error);
  Cerrar();
}

std::optional<links::FallaEnlace> ControlSerieWin32::Cerrado() const {
  if (PortOpen()) return std::nullopt;
  if (falla_.empty()) return links::FallaSerie(links::Motivo::NoAbierta, "El puerto está cerrado");
  return links::FallaSerie(links::Motivo::Perdida, falla_);
}

// Issues reads until one stays pending; what completes at once is taken in on the way.
void ControlSerieWin32::LanzarLectura() {
  while (PortOpen() && !leyendo_) {
    if (ReadFile(puerto_, bufer_.data(), static_cast<DWORD>(bufer_.size()), nullptr, &lectura_)) {
      if (!TomarLectura(false)) return;
      continue;
    }
    const DWORD error = GetLastError();
    if (error != ERROR_IO_PENDING) return Perder(error);
    leyendo_ = true;
  }
}

// The result of the read issued last, which has completed (or, with `esperar`, is being
// cancelled). False when the port was lost or a run of empty reads stops the relaunching.
bool ControlSerieWin32::TomarLectura(bool esperar) {
  DWORD n = 0;
  const bool bien = GetOverlappedResult(puerto_, &lectura_, &n, esperar ? TRUE : FALSE);
  const DWORD error = bien ? ERROR_SUCCESS : GetLastError();
  leyendo_ = false;
  links::GuardarRecibidos(recibidos_, bufer_.data(), n);
  if (!bien && error != ERROR_OPERATION_ABORTED) {
    Perder(error);
    return false;
  }
  lecturasVacias_ = n == 0 ? lecturasVacias_ + 1 : 0;
  if (lecturasVacias_ >= kLecturasVaciasMaximas) {
    Perder(ERROR_DEVICE_NOT_CONNECTED);
    return false;
  }
  return true;
}

void ControlSerieWin32::AlTerminarLectura() {
  if (leyendo_) {
    if (!HasOverlappedIoCompleted(&lectura_)) return;
    if (!TomarLectura(false)) return;
  }
  LanzarLectura();
  // No read pending means its completion is not coming: the event must not stay set.
  if (PortOpen() && leyendo_ == false) ResetEvent(lectura_.hEvent);
}

// Bytes the driver counts as received are taken in now, so that a count the link saw is what
// Input then returns. A pending read takes them itself as soon as the line has been quiet for a
// moment; without one, a read of exactly what waits completes at once. Both waits are bounded: a
// line that keeps talking, or a driver that counted bytes it no longer holds, cannot hold the
// user-interface thread.
void ControlSerieWin32::Vaciar() {
  if (leyendo_) {
    if (WaitForSingleObject(lectura_.hEvent, kEsperaVaciado) != WAIT_OBJECT_0) {
      CancelIoEx(puerto_, &lectura_);
    }
    if (!TomarLectura(true)) return;
  }
  COMSTAT estado{};
  DWORD errores = 0;
  if (!ClearCommError(puerto_, &errores, &estado)) return Perder(GetLastError());
  if (estado.cbInQue == 0) return;
  std::string cola(std::min<DWORD>(estado.cbInQue, static_cast<DWORD>(bufer_.size())), '\0');
  OVERLAPPED o{};
  o.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (o.hEvent == nullptr) return;
  DWORD n = 0;
  bool bien = ReadFile(puerto_, cola.data(), static_cast<DWORD>(cola.size()), nullptr, &o) ||
              GetLastError() == ERROR_IO_PENDING;
  if (bien && WaitForSingleObject(o.hEvent, kEsperaVaciado) != WAIT_OBJECT_0)
    CancelIoEx(puerto_, &o);
  if (bien)
    bien = GetOverlappedResult(puerto_, &o, &n, TRUE) || GetLastError() == ERROR_OPERATION_ABORTED;
  const DWORD error = GetLastError();
  CloseHandle(o.hEvent);
  links::GuardarRecibidos(recibidos_, cola.data(), n);
  if (!bien) Perder(error);
}

COMSTAT ControlSerieWin32::Recoger() {
  COMSTAT estado{};
  if (!PortOpen()) return estado;
  if (leyendo_ && HasOverlappedIoCompleted(&lectura_) && !TomarLectura(false)) return estado;
  if (escribiendo_ && HasOverlappedIoCompleted(&escritura_)) AlTerminarEscritura();
  if (!PortOpen()) return estado;
  DWORD errores = 0;
  if (!ClearCommError(puerto_, &errores, &estado)) {
    Perder(GetLastError());
    return estado;
  }
  if (estado.cbInQue > 0) {
    Vaciar();
    estado.cbInQue = 0;
  }
  if (PortOpen() && !leyendo_) LanzarLectura();
  return estado;
}

void ControlSerieWin32::LanzarEscritura() {
  while (PortOpen() && !escribiendo_ && !porEnviar_.empty()) {
    enVuelo_ = std::move(porEnviar_);
    porEnviar_.clear();
    if (WriteFile(puerto_, enVuelo_.data(), static_cast<DWORD>(enVuelo_.size()), nullptr,
                  &escritura_)) {
      enVuelo_.clear();
      continue;
    }
    const DWORD error = GetLastError();
    if (error != ERROR_IO_PENDING) return Perder(error);
    escribiendo_ = true;
  }
}

void ControlSerieWin32::AlTerminarEscritura() {
  if (escribiendo_) {
    if (!HasOverlappedIoCompleted(&escritura_)) return;
    DWORD n = 0;
    const bool bien = GetOverlappedResult(puerto_, &escritura_, &n, FALSE);
    escribiendo_ = false;
    enVuelo_.clear();
    if (!bien) return Perder(GetLastError());
  }
  if (!PortOpen()) return;
  ResetEvent(escritura_.hEvent);
  LanzarEscritura();
}

links::Resultado<void> ControlSerieWin32::Output(const std::string& bytes) {
  if (auto cerrado = Cerrado()) return *cerrado;
  porEnviar_ += bytes;
  LanzarEscritura();
  if (auto cerrado = Cerrado()) return *cerrado;
  return {};
}

links::Resultado<std::string> ControlSerieWin32::Input() {
  if (auto cerrado = Cerrado()) return *cerrado;
  Recoger();
  if (auto cerrado = Cerrado()) return *cerrado;
  return links::TomarRecibidos(recibidos_, longitudLectura_);
}

// Counting takes in what the driver has finished, as reading does; that changes no count.
links::Resultado<int> ControlSerieWin32::InBufferCount() const {
  if (auto cerrado = Cerrado()) return *cerrado;
  auto& control = const_cast<ControlSerieWin32&>(*this);
  const COMSTAT estado = control.Recoger();
  if (auto cerrado = Cerrado()) return *cerrado;
  return static_cast<int>(recibidos_.size() + estado.cbInQue);
}

links::Resultado<int> ControlSerieWin32::OutBufferCount() const {
  if (auto cerrado = Cerrado()) return *cerrado;
  auto& control = const_cast<ControlSerieWin32&>(*this);
  const COMSTAT estado = control.Recoger();
  if (auto cerrado = Cerrado()) return *cerrado;
  // A write the driver still holds counts even when its queue shows nothing (Wine's ptys).
  const std::size_t enDriver =
      escribiendo_ ? std::max<std::size_t>(estado.cbOutQue, enVuelo_.size()) : estado.cbOutQue;
  return static_cast<int>(porEnviar_.size() + enDriver);
}

}  // namespace ktz::win32
