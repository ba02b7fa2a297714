#include "links/modulo_usb.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <thread>

#include "anfitrion/falla.h"
#include "protocol/comandos.h"

namespace ktz::links {

namespace {
// The report number goes in front of the buffer, so L-1 buffer bytes fill a report of L.
constexpr std::size_t kReporteMaximo = ModuloUSB::kTamanoBuffer + 1;
// As many input reports as hidraw keeps for a reader; a device that never stops sending cannot
// hold the panel in the discarding.
constexpr int kReportesEnEsperaMaximos = 64;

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

ModuloUSB::ModuloUSB(settings::Variables& variables, hid::Plataforma& plataforma,
                     anfitrion::Eventos& eventos, anfitrion::Mensajes& mensajes,
                     const Deslizadores& deslizadores)
    : variables_(variables),
      plataforma_(plataforma),
      eventos_(eventos),
      mensajes_(mensajes),
      deslizadores_(deslizadores) {}

bool ModuloUSB::USBConectado() const {
  return usbConectado_;
}

bool ModuloUSB::EnIntercambio() const {
  return enIntercambio_;
}

void ModuloUSB::AbrirUSB(bool mostrarMensaje) {
  ultimoDispositivo_ = false;
  usbConectado_ = false;
  // The silent re-open after a failed write comes without CerrarUSB: release what the earlier
  // open held, or every slider move with no controller attached would leak a list.
  CerrarUSB();

  listaDispositivos_ = plataforma_.ListarInterfaces();
  for (int indice = 0; !ultimoDispositivo_; ++indice) {
    if (!listaDispositivos_ || !listaDispositivos_->Existe(indice)) {
      ultimoDispositivo_ = true;
      break;
    }
    const auto ruta = listaDispositivos_->RutaDispositivo(indice);
    if (!ruta) continue;
    auto dispositivo = plataforma_.Abrir(*ruta);
    if (!dispositivo) continue;
    const auto atributos = dispositivo->LeerAtributos();
    if (atributos && atributos->VendorID == kVendedor && atributos->ProductID == kProducto) {
      handleUSB_ = std::move(dispositivo);
      usbConectado_ = true;
      break;
    }
  }

  if (usbConectado_) {
    // Failures of these two queries go unreported; the link stays connected.
    datosPreparados_ = handleUSB_->ObtenerDatosPreparados();
    if (datosPreparados_) {
      if (const auto capacidades = datosPreparados_->LeerCapacidades()) {
        capacidades_ = *capacidades;
      }
    }
  } else if (mostrarMensaje) {
    mensajes_.Mostrar("No se detecta la controladora... Revise la conexión USB",
                      anfitrion::kTituloError, anfitrion::Icono::Critico);
  }
}

void ModuloUSB::CerrarUSB() {
  handleUSB_.reset();
  listaDispositivos_.reset();
  datosPreparados_.reset();
}

bool ModuloUSB::EscribirReporte() {
  const std::size_t longitud = capacidades_.OutputReportByteLength;
  if (longitud == 0) return false;
  if (longitud > kReporteMaximo) throw anfitrion::Falla("El subíndice está fuera del intervalo");

  std::array<std::uint8_t, kReporteMaximo> reporte{};
  for (std::size_t i = 1; i < longitud; ++i) reporte[i] = bufferSalida_[i - 1];
  if (!handleUSB_) return false;
  return handleUSB_->Escribir(std::span<const std::uint8_t>(reporte.data(), longitud));
}

bool ModuloUSB::LeerReporte(std::uint8_t& valor) {
  const std::size_t longitud = capacidades_.InputReportByteLength;
  // A report of no bytes cannot even hold its number: nothing can be read into it.
  if (!handleUSB_ || longitud == 0) return false;
  std::vector<std::uint8_t> reporte(longitud, 0);
  if (!LeerAparte(reporte)) return false;
  if (longitud > 1) valor = reporte[longitud - 1];
  return true;
}

bool ModuloUSB::LeerAparte(std::span<std::uint8_t> reporte) {
  anfitrion::Eventos& eventos = eventos_;
  if (eventos.Terminando()) return false;

  // The platform's read blocks; on a thread of its own it leaves this one free to repaint the
  // window and to see the user close it. Its own copy of the handle keeps the device open even
  // if a handler run during the wait re-opens the link.
  const std::shared_ptr<hid::Dispositivo> dispositivo = handleUSB_;
  std::atomic<bool> hecho{false};
  bool leido = false;
  struct TrabajoAparte {
    anfitrion::Eventos& eventos;
    explicit TrabajoAparte(anfitrion::Eventos& e) : eventos(e) { eventos.EmpiezaTrabajoAparte(); }
    ~TrabajoAparte() { eventos.TerminaTrabajoAparte(); }
  } trabajo(eventos);
  std::thread lector([&] {
    leido = dispositivo->Leer(reporte, kLimiteLectura);
    hecho.store(true, std::memory_order_release);
    eventos.Despertar();
  });
  const bool aTiempo = anfitrion::EsperarHasta(
      eventos, [&] { return hecho.load(std::memory_order_acquire); },
      eventos.Ahora() + kLimiteLectura + kHolguraLectura);
  if (!aTiempo) {
    // A closing program, or a platform that overran its own limit: the read is cut short and the
    // handle given up, so that no later read can hang either.
    dispositivo->Interrumpir();
    if (handleUSB_ == dispositivo) handleUSB_.reset();
  }
  lector.join();
  return aTiempo && leido;
}

void ModuloUSB::Cargar(const std::vector<std::uint8_t>& mensaje) {
  if (mensaje.size() > bufferSalida_.size()) {
    throw anfitrion::Falla("El subíndice está fuera del intervalo");
  }
  std::copy(mensaje.begin(), mensaje.end(), bufferSalida_.begin());
}

void ModuloUSB::DescartarReportesEnEspera() {
  const std::size_t longitud = capacidades_.InputReportByteLength;
  if (!handleUSB_ || longitud == 0) return;
  std::vector<std::uint8_t> reporte(longitud, 0);
  for (int i = 0; i < kReportesEnEsperaMaximos; ++i) {
    if (!handleUSB_->Leer(reporte, std::chrono::milliseconds{0})) return;
  }
}

void ModuloUSB::EnviarOReabrir() {
  if (!EscribirReporte()) AbrirUSB(false);
}

void ModuloUSB::MostrarFalla(const std::string& texto) {
  mensajes_.Mostrar(texto, "", anfitrion::Icono::Ninguno);
}

std::optional<std::uint8_t> ModuloUSB::Consultar(const protocol::Mensaje& mensaje) {
  // One exchange at a time: a handler run during a wait must not read the answer another waits
  // for. Nor does a closing program start one.
  if (enIntercambio_ || eventos_.Terminando()) return std::nullopt;
  const Marca marca(enIntercambio_);
  Cargar(mensaje);
  DescartarReportesEnEspera();
  if (!EscribirReporte()) return std::nullopt;
  std::uint8_t valor = 0;
  if (!LeerReporte(valor)) return std::nullopt;
  // A report with no byte behind its number was read, but carries no value.
  if (capacidades_.InputReportByteLength < 2) return std::nullopt;
  return valor;
}

template <typename Construir>
void ModuloUSB::EnviarONombrarFalla(Construir construir, const char* sufijoFalla) {
  try {
    Cargar(construir());
    EnviarOReabrir();
  } catch (const std::exception& e) {
    MostrarFalla(std::string(e.what()) + sufijoFalla);
  }
}

std::uint8_t ModuloUSB::LeerPosicion(int canal, bool* leida) {
  std::optional<std::uint8_t> valor;
  try {
    valor = Consultar(protocol::LeerPosicion(canal));
  } catch (const std::exception&) {
    mensajes_.Mostrar("Error... al leer las posiciones", anfitrion::kTituloError,
                      anfitrion::Icono::Advertencia);
  }
  if (leida) *leida = valor.has_value();
  return valor.value_or(0);
}

void ModuloUSB::EnviarPosicionServo(int canal, int posicion) {
  try {
    Cargar(protocol::EnviarPosicionServo(canal, posicion));
    EnviarOReabrir();
  } catch (const std::exception&) {
    MostrarFalla("Error en la funcion EnviarPosiciónServo...");
  }
}

void ModuloUSB::EnviarPosicion() {
  try {
    std::array<int, protocol::kCanales> posiciones{};
    for (int canal = 0; canal < protocol::kCanales; ++canal) {
      posiciones[canal] = deslizadores_.Valor(canal);
    }
    Cargar(protocol::EnviarPosicion(posiciones));
    EnviarOReabrir();
  } catch (const std::exception&) {
    // "T" has no failure message of its own: the command is dropped and the panel goes on.
  }
}

void ModuloUSB::EnviarComandoInicio(int canal, int posicion) {
  try {
    Cargar(protocol::EnviarComandoInicio(canal, posicion));
    EscribirReporte();
  } catch (const std::exception&) {
    MostrarFalla("Error en el sub EnviarComandoInicio...");
  }
}

void ModuloUSB::EnviarVelocidad(int indiceVelocidad) {
  if (variables_.Modo != 1) return;
  EnviarONombrarFalla([&] { return protocol::EnviarVelocidad(indiceVelocidad); },
                      "... Enviar velocidad RS232");
}

std::uint8_t ModuloUSB::LeerInicioPWM(int canal) {
  try {
    return Consultar(protocol::LeerInicioPWM(canal)).value_or(0);
  } catch (const std::exception& e) {
    MostrarFalla(std::string(e.what()) + "... Leyendo el parametro de inicio  del PWM");
    return 0;
  }
}

std::uint8_t ModuloUSB::LeerAnchoPWM(int canal) {
  try {
    return Consultar(protocol::LeerAnchoPWM(canal)).value_or(0);
  } catch (const std::exception& e) {
    MostrarFalla(std::string(e.what()) + "...Leyendo el parametro de Ancho del PWM");
    return 0;
  }
}

void ModuloUSB::EnviarInicioPWM(int canal, int valor) {
  EnviarONombrarFalla([&] { return protocol::EnviarInicioPWM(canal, valor); },
                      "... Enviando el parametro de Inicio  del PWM");
}

void ModuloUSB::EnviarAnchoPWM(int canal, int valor) {
  EnviarONombrarFalla([&] { return protocol::EnviarAnchoPWM(canal, valor); },
                      "... Enviando el parametro de Ancho del PWM");
}

void ModuloUSB::LeerID() {
  if (enIntercambio_ || eventos_.Terminando()) return;
  const Marca marca(enIntercambio_);
  try {
    Cargar(protocol::LeerID());
    if (!EscribirReporte()) return;
    // The controller's identification is read off the pipe and not used.
    constexpr int kReportesDeIdentificacion = 21;
    std::uint8_t descartado = 0;
    for (int i = 0; i < kReportesDeIdentificacion; ++i) {
      if (!LeerReporte(descartado)) break;
    }
  } catch (const std::exception&) {
    mensajes_.Mostrar("Error... al leer la ID", anfitrion::kTituloError,
                      anfitrion::Icono::Advertencia);
  }
}

}  // namespace ktz::links
