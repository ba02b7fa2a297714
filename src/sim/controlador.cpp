/*
 * Simulates the board behind both links. Each serial message or USB report is cut at its front by
 * CortarMensaje, then handled under the mutex: it is recorded, skipped once the link has dropped,
 * applied by Ejecutar and counted. Only then is the answer shaped by the active faults. The
 * accessors lock the same mutex, so a reader never sees a message half applied.
 */
#include "sim/controlador.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "sim/analizador_serie.h"

namespace ktz::sim {

namespace {
// Carriage return: it ends every serial answer, and Basura never emits it, so garbage cannot end
// an answer early.
constexpr std::uint8_t kRetorno = 13;
// A serial answer under the garbage fault becomes this many random bytes, whatever its length was.
constexpr std::size_t kLargoBasura = 4;
// Identification travels in pieces of this many characters, one input report each.
constexpr std::size_t kTrozoId = 8;

bool CanalValido(std::uint8_t canal) {
  return canal < kCanales;
}

// The message at the front of `bytes`: its letter and argument bytes. Empty for an unknown letter
// or a message cut short (a report too small to carry it), which the board cannot carry out.
std::span<const std::uint8_t> CortarMensaje(std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) return {};
  const auto argumentos = ArgumentosDe(bytes[0]);
  // For instance, 'S' needs 3 bytes, so a 2-byte report yields an empty span and the message is
  // dropped unrecorded.
  const auto largo = static_cast<std::size_t>(1 + argumentos.value_or(0));
  if (!argumentos || bytes.size() < largo) return {};
  return bytes.first(largo);
}

// For the accessors: a channel outside 0..27 is a caller's mistake, thrown as std::out_of_range.
std::size_t Indice(int canal) {
  if (canal < 0 || canal >= kCanales) throw std::out_of_range("channel outside 0..27");
  return static_cast<std::size_t>(canal);
}
}  // namespace

// Reads memoria_ after it is moved in, which relies on memoria_ being declared before posiciones_.
Controlador::Controlador(Configuracion configuracion)
    : memoria_(std::move(configuracion)), posiciones_(memoria_.posicionesInicio) {}

Controlador::Efecto Controlador::Ejecutar(std::span<const std::uint8_t> m) {
  const std::uint8_t letra = m[0];
  // A channel outside 0..27 gives no answer at all. The fixed-value fault overrides only its own
  // channel, and only for reads.
  auto leer = [&](const std::array<std::uint8_t, kCanales>& tabla) -> Efecto {
    if (!CanalValido(m[1])) return {};
    if (fallas_.valorFijo && fallas_.valorFijo->canal == m[1]) {
      return {Tipo::Valor, fallas_.valorFijo->valor};
    }
    return {Tipo::Valor, tabla[m[1]]};
  };
  // An invalid channel is ignored silently, and the letter still counts as handled.
  auto escribir = [&](std::array<std::uint8_t, kCanales>& tabla) {
    if (CanalValido(m[1])) tabla[m[1]] = m[2];
  };
  switch (letra) {
    case 'P':
      return leer(posiciones_);
    case 'Q':
      return leer(memoria_.inicioPwm);
    case 'R':
      return leer(memoria_.anchoPwm);
    case 'S':
      escribir(posiciones_);
      return {};
    case 'T':
      // Safe only because CortarMensaje guarantees 1 + 28 bytes for 'T'.
      std::copy(m.begin() + 1, m.begin() + 1 + kCanales, posiciones_.begin());
      return {};
    case 'I':
      if (!CanalValido(m[1])) return {};
      memoria_.posicionesInicio[m[1]] = m[2];
      return {Tipo::Acuse, 0};
    case 'A':
      // A speed the board does not know leaves the old one.
      if (m[1] <= 4) memoria_.indiceVelocidad = m[1];
      // Acknowledged even when the speed index was out of range and ignored.
      return {Tipo::Acuse, 0};
    case 'O':
      escribir(memoria_.inicioPwm);
      return {};
    case 'N':
      escribir(memoria_.anchoPwm);
      return {};
    case 'Z':
      return {Tipo::Id, 0};
    default:
      return {};
  }
}

std::vector<std::uint8_t> Controlador::Basura(std::size_t cantidad) {
  std::vector<std::uint8_t> bytes;
  while (bytes.size() < cantidad) {
    // A linear congruential step modulo 2^32 whose top byte is taken. The sequence is
    // deterministic from the initial seed and continues across calls.
    semilla_ = semilla_ * 1664525u + 1013904223u;
    const auto b = static_cast<std::uint8_t>(semilla_ >> 24);
    if (b != kRetorno) bytes.push_back(b);
  }
  return bytes;
}

void Controlador::Anotar(std::span<const std::uint8_t> mensaje, Enlace enlace) {
  // Called under the model's lock: whoever sees the message recorded and then reads the state
  // waits for that lock, so never sees the state from before the message.
  registro_.Anotar({{mensaje.begin(), mensaje.end()}, enlace, std::chrono::steady_clock::now()});
}

bool Controlador::ContarYVerSiCae() {
  ++atendidos_;
  // The message that reaches the limit is still answered, with desconectar set. For example, with
  // a limit of 3, the third message answers and drops, and the fourth gets nothing.
  if (fallas_.desconectarTras && atendidos_ >= *fallas_.desconectarTras) desconectado_ = true;
  return desconectado_;
}

RespuestaSerie Controlador::AtenderSerie(std::span<const std::uint8_t> bytes) {
  RespuestaSerie r;
  const auto mensaje = CortarMensaje(bytes);
  if (mensaje.empty()) return r;
  std::lock_guard lock(mutex_);
  // Recorded before the disconnection check, so messages sent to a dropped board still appear in
  // the record.
  Anotar(mensaje, Enlace::Serie);
  if (desconectado_) return r;
  const Efecto efecto = Ejecutar(mensaje);
  r.desconectar = ContarYVerSiCae();

  std::vector<std::uint8_t> respuesta;
  switch (efecto.tipo) {
    case Tipo::Nada:
      break;
    case Tipo::Valor:
      respuesta = {efecto.valor, kRetorno};
      break;
    case Tipo::Acuse:
      respuesta = {'O', 'K', kRetorno};
      break;
    case Tipo::Id:
      respuesta.assign(memoria_.identificacion.begin(), memoria_.identificacion.end());
      respuesta.push_back(kRetorno);
      break;
  }
  // Silence only mutes the answer: the state has already changed and the message has been counted.
  if (!respuesta.empty() && !fallas_.silencioso) {
    if (fallas_.basura) {
      // Garbage takes precedence, so the missing-CR fault has no effect together with it.
      respuesta = Basura(kLargoBasura);
    } else if (fallas_.sinRetornoDeCarro) {
      respuesta.pop_back();
    }
    if (fallas_.troceado) {
      // The first byte waits the usual delay, and each later byte waits the inter-byte pause.
      for (std::size_t i = 0; i < respuesta.size(); ++i) {
        r.trozos.push_back({i == 0 ? fallas_.retardo : fallas_.pausaEntreBytes, {respuesta[i]}});
      }
    } else {
      r.trozos.push_back({fallas_.retardo, std::move(respuesta)});
    }
  }
  // The burst follows every handled message, including silent ones and those with no answer.
  if (!fallas_.rafaga.empty()) r.trozos.push_back({std::chrono::milliseconds(0), fallas_.rafaga});
  return r;
}

RespuestaUsb Controlador::AtenderUsb(std::span<const std::uint8_t> datos,
                                     std::size_t longitudEntrada) {
  RespuestaUsb r;
  const auto mensaje = CortarMensaje(datos);
  if (mensaje.empty()) return r;
  std::lock_guard lock(mutex_);
  Anotar(mensaje, Enlace::Usb);
  if (desconectado_) return r;
  const Efecto efecto = Ejecutar(mensaje);
  r.desconectar = ContarYVerSiCae();
  r.retardo = fallas_.retardo;

  auto reporte = [&] {
    // Zero-filled, so byte 0 is report number 0. There is at least one byte even when
    // longitudEntrada is 0.
    return std::vector<std::uint8_t>(std::max<std::size_t>(longitudEntrada, 1));
  };
  // Acknowledgements produce no USB report. A zero input length produces no reports at all, and
  // the burst below needs more than one byte.
  if (!fallas_.silencioso && longitudEntrada > 0) {
    if (efecto.tipo == Tipo::Valor) {
      auto rep = reporte();
      if (fallas_.basura) {
        const auto ruido = Basura(rep.size() - 1);
        std::copy(ruido.begin(), ruido.end(), rep.begin() + 1);
      } else if (rep.size() > 1) {
        // The letter and channel ahead, the value last: only the last byte counts.
        if (rep.size() > 3) {
          // With 2 bytes the report is {0, value}. With 3 it is {0, 0, value}. With 4 it is {0,
          // letter, channel, value}.
          rep[1] = mensaje[0];
          rep[2] = mensaje[1];
        }
        rep.back() = efecto.valor;
      }
      r.reportes.push_back(std::move(rep));
    } else if (efecto.tipo == Tipo::Id) {
      const std::string& id = memoria_.identificacion;
      // The default 17-character text travels as three reports carrying 8, 8 and 1 characters.
      // Characters beyond a report's room are cut, and an empty text sends none.
      for (std::size_t desde = 0; desde < id.size(); desde += kTrozoId) {
        auto rep = reporte();
        const auto trozo = id.substr(desde, kTrozoId);
        for (std::size_t i = 0; i < trozo.size() && 1 + i < rep.size(); ++i) {
          rep[1 + i] = static_cast<std::uint8_t>(trozo[i]);
        }
        r.reportes.push_back(std::move(rep));
      }
    }
  }
  if (!fallas_.rafaga.empty() && longitudEntrada > 1) {
    auto rep = reporte();
    // The burst is truncated to the report's room after the report number.
    for (std::size_t i = 0; i < fallas_.rafaga.size() && 1 + i < rep.size(); ++i) {
      rep[1 + i] = fallas_.rafaga[i];
    }
    r.reportes.push_back(std::move(rep));
  }
  return r;
}

void Controlador::Reiniciar() {
  std::lock_guard lock(mutex_);
  // Faults, the message count and the dropped state all survive a power cycle.
  posiciones_ = memoria_.posicionesInicio;
}

std::uint8_t Controlador::Posicion(int canal) const {
  std::lock_guard lock(mutex_);
  // Indice throws while locked, and the lock_guard releases during unwinding.
  return posiciones_[Indice(canal)];
}

void Controlador::FijarPosicion(int canal, std::uint8_t posicion) {
  std::lock_guard lock(mutex_);
  posiciones_[Indice(canal)] = posicion;
}

std::uint8_t Controlador::PosicionInicio(int canal) const {
  std::lock_guard lock(mutex_);
  return memoria_.posicionesInicio[Indice(canal)];
}

std::uint8_t Controlador::InicioPwm(int canal) const {
  std::lock_guard lock(mutex_);
  return memoria_.inicioPwm[Indice(canal)];
}

std::uint8_t Controlador::AnchoPwm(int canal) const {
  std::lock_guard lock(mutex_);
  return memoria_.anchoPwm[Indice(canal)];
}

int Controlador::IndiceVelocidad() const {
  std::lock_guard lock(mutex_);
  return memoria_.indiceVelocidad;
}

std::string Controlador::Identificacion() const {
  std::lock_guard lock(mutex_);
  return memoria_.identificacion;
}

Fallas Controlador::LeerFallas() const {
  std::lock_guard lock(mutex_);
  return fallas_;
}

void Controlador::FijarFallas(Fallas fallas) {
  std::lock_guard lock(mutex_);
  fallas_ = std::move(fallas);
  // A limit already reached drops the link at once. Nothing here resets desconectado_, so lowering
  // or clearing the limit never reconnects.
  if (fallas_.desconectarTras && atendidos_ >= *fallas_.desconectarTras) desconectado_ = true;
}

bool Controlador::Desconectado() const {
  std::lock_guard lock(mutex_);
  return desconectado_;
}

int Controlador::MensajesAtendidos() const {
  std::lock_guard lock(mutex_);
  return atendidos_;
}

}  // namespace ktz::sim
