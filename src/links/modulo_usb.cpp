#include "links/modulo_usb.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <optional>
#include <thread>

#include "links/controladoras_usb.h"

namespace ktz::links {

namespace {
// The report number goes in front of the buffer, so L-1 buffer bytes fill a report of L.
constexpr std::size_t kReporteMaximo = ModuloUSB::kTamanoBuffer + 1;
// As many input reports as hidraw keeps for a reader; a device that never stops sending cannot
// hold the panel in the discarding.
constexpr int kReportesEnEsperaMaximos = 64;
constexpr const char* kFueraDelIntervalo = "El subíndice está fuera del intervalo";
// The identification comes in up to this many reports, the first as late as any answer, the rest
// right behind it.
constexpr int kReportesDeIdentificacion = 21;
constexpr std::chrono::milliseconds kSiguienteReporteId{50};

// Marks an exchange as running for as long as it lives.
class Marca {
 public:
  explicit Marca(bool& enCurso) : enCurso_(enCurso) { enCurso_ = true; }
  ~Marca() { enCurso_ = false; }
  Marca(const Marca&) = delete;
  Marca& operator=(const Marca&) = delete;

 private:
  bool& enCurso_;
};

}  // namespace

ModuloUSB::ModuloUSB(hid::Plataforma& plataforma, anfitrion::Eventos& eventos)
    : plataforma_(plataforma), eventos_(eventos) {}

bool ModuloUSB::EnIntercambio() const {
  return enIntercambio_;
}

FallaEnlace ModuloUSB::Falla(Motivo motivo, std::string descripcion) const {
  return FallaEnlace{motivo, std::move(descripcion), ruta_.empty() ? "USB" : ruta_};
}

Resultado<void> ModuloUSB::Abrir() {
  return Buscar();
}

Resultado<void> ModuloUSB::Buscar() {
  usbConectado_ = false;
  // The silent re-open after a failed write comes without Cerrar: release what the earlier open
  // held, or every slider move with no board attached would leak a list.
  Cerrar();
  ruta_.clear();

  listaDispositivos_ = plataforma_.ListarInterfaces();
  // A board the system lists but this user may not open (or another program holds) is no absent
  // board: that is what the user is told when no other board opens.
  std::optional<FallaEnlace> sinAbrir;
  if (listaDispositivos_) {
    RecorrerControladoras(plataforma_, *listaDispositivos_, [&](ControladoraUsb& c) {
      if (!c.dispositivo) {
        if (!sinAbrir) sinAbrir = c.falla;
        return false;
      }
      handleUSB_ = std::move(c.dispositivo);
      ruta_ = c.ruta;
      usbConectado_ = true;
      return true;  // the first board that opens
    });
  }
  if (!usbConectado_) {
    if (sinAbrir && sinAbrir->motivo != Motivo::NoEncontrada) return *sinAbrir;
    return Falla(Motivo::NoEncontrada);
  }

  // A board found afresh owes no answer of an earlier exchange.
  desfasado_ = false;
  // Failures of these two queries go unreported; the link stays connected.
  datosPreparados_ = handleUSB_->ObtenerDatosPreparados();
  if (datosPreparados_) {
    if (const auto capacidades = datosPreparados_->LeerCapacidades()) capacidades_ = *capacidades;
  }
  return {};
}

void ModuloUSB::Cerrar() {
  handleUSB_.reset();
  listaDispositivos_.reset();
  datosPreparados_.reset();
}

Resultado<void> ModuloUSB::EscribirReporte() {
  const std::size_t longitud = capacidades_.OutputReportByteLength;
  if (longitud == 0) return Falla(Motivo::NoAbierta);
  if (longitud > kReporteMaximo) return Falla(Motivo::NoConstruible, kFueraDelIntervalo);

  std::array<std::uint8_t, kReporteMaximo> reporte{};
  for (std::size_t i = 1; i < longitud; ++i) reporte[i] = bufferSalida_[i - 1];
  if (!handleUSB_) return Falla(Motivo::NoAbierta);
  if (!handleUSB_->Escribir(std::span<const std::uint8_t>(reporte.data(), longitud))) {
    return Falla(Motivo::Perdida);
  }
  return {};
}

Resultado<std::vector<std::uint8_t>> ModuloUSB::LeerReporte(std::chrono::milliseconds limite) {
  const std::size_t longitud = capacidades_.InputReportByteLength;
  // A report of no bytes cannot even hold its number: nothing can be read into it.
  if (!handleUSB_ || longitud == 0) return Falla(Motivo::NoAbierta);
  if (eventos_.Terminando()) return Falla(Motivo::Ocupada);
  std::vector<std::uint8_t> reporte(longitud, 0);

  // The platform's read blocks; on a thread of its own it leaves this one free to repaint the
  // window and to see the user close it. Its own copy of the handle keeps the device open even
  // if a handler run during the wait re-opens the link.
  anfitrion::Eventos& eventos = eventos_;
  const std::shared_ptr<hid::Dispositivo> dispositivo = handleUSB_;
  std::atomic<bool> hecho{false};
  bool leido = false;
  struct TrabajoAparte {
    anfitrion::Eventos& eventos;
    explicit TrabajoAparte(anfitrion::Eventos& e) : eventos(e) { eventos.EmpiezaTrabajoAparte(); }
    ~TrabajoAparte() { eventos.TerminaTrabajoAparte(); }
  } trabajo(eventos);
  std::thread lector([&] {
    leido = dispositivo->Leer(reporte, limite);
    hecho.store(true, std::memory_order_release);
    eventos.Despertar();
  });
  const bool aTiempo = anfitrion::EsperarHasta(
      eventos, [&] { return hecho.load(std::memory_order_acquire); },
      eventos.Ahora() + limite + kHolguraLectura);
  if (!aTiempo) {
    // A closing program, or a platform that overran its own limit: the read is cut short and the
    // handle given up, so that no later read can hang either.
    dispositivo->Interrumpir();
    if (handleUSB_ == dispositivo) handleUSB_.reset();
  }
  lector.join();
  if (eventos_.Terminando()) return Falla(Motivo::Ocupada);
  if (!aTiempo || !leido) return Falla(Motivo::SinRespuesta);
  return reporte;
}

template <typename F>
Resultado<void> ModuloUSB::Cargar(F construir) {
  protocol::Mensaje mensaje;
  try {
    mensaje = construir();
  } catch (const std::exception& e) {
    return Falla(Motivo::NoConstruible, e.what());
  }
  if (mensaje.size() > bufferSalida_.size()) {
    return Falla(Motivo::NoConstruible, kFueraDelIntervalo);
  }
  std::copy(mensaje.begin(), mensaje.end(), bufferSalida_.begin());
  return {};
}

void ModuloUSB::Resincronizar() {
  const std::size_t longitud = capacidades_.InputReportByteLength;
  if (!handleUSB_ || longitud == 0) return;
  if (desfasado_) {
    desfasado_ = false;
    // The answer given up on may still be on its way: it is let in until the time-out has passed
    // once more since that exchange ended, and dropped. A board silent since costs this wait once.
    const auto resto = std::chrono::ceil<std::chrono::milliseconds>(finDesfasado_ + kLimiteLectura -
                                                                    eventos_.Ahora());
    if (resto > std::chrono::milliseconds::zero()) (void)LeerReporte(resto);
  }
  // Reports already waiting came late or unasked: none is this command's answer.
  std::vector<std::uint8_t> reporte(longitud, 0);
  for (int i = 0; handleUSB_ && i < kReportesEnEsperaMaximos; ++i) {
    if (!handleUSB_->Leer(reporte, std::chrono::milliseconds{0})) return;
  }
}

Resultado<void> ModuloUSB::EnviarOReabrir() {
  auto escrito = EscribirReporte();
  if (!escrito && escrito.Falla().motivo != Motivo::NoConstruible) (void)Buscar();
  return escrito;
}

template <typename F>
Resultado<void> ModuloUSB::Enviar(F construir) {
  if (auto cargado = Cargar(construir); !cargado) return cargado;
  return EnviarOReabrir();
}

template <typename F>
Resultado<std::uint8_t> ModuloUSB::Consultar(F construir) {
  // One exchange at a time: a handler run during a wait must not read the answer another waits
  // for. Nor does a closing program start one.
  if (enIntercambio_ || eventos_.Terminando()) return Falla(Motivo::Ocupada);
  const Marca marca(enIntercambio_);
  if (auto cargado = Cargar(construir); !cargado) return cargado.Falla();
  Resincronizar();
  if (eventos_.Terminando()) return Falla(Motivo::Ocupada);
  if (auto escrito = EscribirReporte(); !escrito) return escrito.Falla();
  auto reporte = LeerReporte(kLimiteLectura);
  if (!reporte) {
    if (reporte.Falla().motivo == Motivo::SinRespuesta) {
      desfasado_ = true;
      finDesfasado_ = eventos_.Ahora();
    }
    return reporte.Falla();
  }
  // A report with no byte behind its number was read, but carries no value.
  if (reporte->size() < 2) return Falla(Motivo::RespuestaIncompleta);
  return reporte->back();
}

Resultado<std::uint8_t> ModuloUSB::LeerPosicion(int canal) {
  return Consultar([&] { return protocol::LeerPosicion(canal); });
}

Resultado<std::uint8_t> ModuloUSB::LeerInicioPWM(int canal) {
  return Consultar([&] { return protocol::LeerInicioPWM(canal); });
}

Resultado<std::uint8_t> ModuloUSB::LeerAnchoPWM(int canal) {
  return Consultar([&] { return protocol::LeerAnchoPWM(canal); });
}

Resultado<void> ModuloUSB::EnviarPosicionServo(int canal, int posicion) {
  return Enviar([&] { return protocol::EnviarPosicionServo(canal, posicion); });
}

Resultado<void> ModuloUSB::EnviarPosicion(const Posiciones& posiciones) {
  return Enviar([&] { return protocol::EnviarPosicion(posiciones); });
}

Resultado<void> ModuloUSB::EnviarComandoInicio(int canal, int posicion) {
  // A refused "I" searches for nothing: the board keeps what it stored before.
  if (auto cargado = Cargar([&] { return protocol::EnviarComandoInicio(canal, posicion); });
      !cargado) {
    return cargado;
  }
  return EscribirReporte();
}

Resultado<void> ModuloUSB::EnviarVelocidad(int indiceVelocidad) {
  return Enviar([&] { return protocol::EnviarVelocidad(indiceVelocidad); });
}

Resultado<void> ModuloUSB::EnviarInicioPWM(int canal, int valor) {
  return Enviar([&] { return protocol::EnviarInicioPWM(canal, valor); });
}

Resultado<void> ModuloUSB::EnviarAnchoPWM(int canal, int valor) {
  return Enviar([&] { return protocol::EnviarAnchoPWM(canal, valor); });
}

Resultado<std::string> ModuloUSB::LeerID() {
  if (enIntercambio_ || eventos_.Terminando()) return Falla(Motivo::Ocupada);
  const Marca marca(enIntercambio_);
  if (auto cargado = Cargar([] { return protocol::LeerID(); }); !cargado) return cargado.Falla();
  Resincronizar();
  if (auto escrito = EscribirReporte(); !escrito) return escrito.Falla();
  std::string texto;
  int leidos = 0;
  for (; leidos < kReportesDeIdentificacion; ++leidos) {
    const auto reporte = LeerReporte(leidos == 0 ? kLimiteLectura : kSiguienteReporteId);
    if (!reporte) {
      if (leidos > 0 && reporte.Falla().motivo == Motivo::SinRespuesta) break;
      if (reporte.Falla().motivo == Motivo::SinRespuesta) {
        desfasado_ = true;
        finDesfasado_ = eventos_.Ahora();
      }
      return reporte.Falla();
    }
    for (std::size_t i = 1; i < reporte->size(); ++i) {
      if ((*reporte)[i] != 0) texto += static_cast<char>((*reporte)[i]);
    }
  }
  return texto;
}

}  // namespace ktz::links
