#include "links/modulo_usb.h"

#include <algorithm>
#include <exception>

#include "anfitrion/falla.h"
#include "protocol/comandos.h"

namespace ktz::links {

namespace {
// The report number goes in front of the buffer, so L-1 buffer bytes fill a report of L.
constexpr std::size_t kReporteMaximo = ModuloUSB::kTamanoBuffer + 1;
// As many input reports as hidraw keeps for a reader; a device that never stops sending cannot
// hold the panel in the discarding.
constexpr int kReportesEnEsperaMaximos = 64;
}  // namespace

ModuloUSB::ModuloUSB(settings::Variables& variables, hid::Plataforma& plataforma,
                     anfitrion::Mensajes& mensajes, const Deslizadores& deslizadores)
    : variables_(variables),
      plataforma_(plataforma),
      mensajes_(mensajes),
      deslizadores_(deslizadores) {}

bool ModuloUSB::USBConectado() const {
  return usbConectado_;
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
  if (!handleUSB_->Leer(reporte, kLimiteLectura)) return false;
  if (longitud > 1) valor = reporte[longitud - 1];
  return true;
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

std::uint8_t ModuloUSB::Consultar(const protocol::Mensaje& mensaje) {
  std::uint8_t valor = 0;
  Cargar(mensaje);
  DescartarReportesEnEspera();
  if (!EscribirReporte()) return 0;
  LeerReporte(valor);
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

std::uint8_t ModuloUSB::LeerPosicion(int canal) {
  try {
    return Consultar(protocol::LeerPosicion(canal));
  } catch (const std::exception&) {
    mensajes_.Mostrar("Error... al leer las posiciones", anfitrion::kTituloError,
                      anfitrion::Icono::Advertencia);
    return 0;
  }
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
    return Consultar(protocol::LeerInicioPWM(canal));
  } catch (const std::exception& e) {
    MostrarFalla(std::string(e.what()) + "... Leyendo el parametro de inicio  del PWM");
    return 0;
  }
}

std::uint8_t ModuloUSB::LeerAnchoPWM(int canal) {
  try {
    return Consultar(protocol::LeerAnchoPWM(canal));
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
