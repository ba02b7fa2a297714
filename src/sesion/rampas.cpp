#include "sesion/rampas.h"

#include <algorithm>

#include "links/reglas_canales.h"
#include "poses/reproductor.h"

namespace ktz::sesion {

Rampas::Rampas(anfitrion::Eventos& eventos, std::function<links::Placa&()> placa,
               const links::AjustesCanales& canales)
    : eventos_(eventos), placa_(std::move(placa)), canales_(canales) {}

Rampas::~Rampas() {
  if (activo_) eventos_.DetenerTemporizadorRampas();
}

std::chrono::milliseconds Rampas::Periodo() const {
  // A playback's pace: a servo frame, or a "T"'s wire time when longer, in whole milliseconds.
  return std::chrono::ceil<std::chrono::milliseconds>(poses::Reproductor::PeriodoDe(placa_()));
}

void Rampas::Situar(int indice, int posicion) {
  const auto k = static_cast<std::size_t>(indice);
  posicion_.at(k) = posicion;
  conocida_[k] = true;
  marchas_[k].Situar(posicion);
  if (alSituar_) alSituar_(indice, posicion);
}

void Rampas::Olvidar(int indice) {
  const auto k = static_cast<std::size_t>(indice);
  conocida_.at(k) = false;
  marchas_[k].Situar(posicion_[k]);
}

bool Rampas::Acompasa(int indice) const {
  const auto k = static_cast<std::size_t>(indice);
  return conocida_.at(k) && canales_.canales[k].Limitado();
}

bool Rampas::Mover(int indice, int destino) {
  if (!Acompasa(indice) || eventos_.Terminando()) return false;
  const auto k = static_cast<std::size_t>(indice);
  links::Marcha& marcha = marchas_[k];
  // At rest it starts from where the servo stands; moving, it goes on from where it is.
  if (!marcha.EnCamino()) marcha.Situar(posicion_[k]);
  marcha.Destino(destino);
  if (!marcha.EnCamino() || activo_) return true;
  if (!eventos_.IniciarTemporizadorRampas(Periodo(), [this] { Tic(); })) {
    // No timer, no pacing: the caller sends it at once, as for a channel without limits.
    marcha.Situar(posicion_[k]);
    return false;
  }
  activo_ = true;
  ultimo_ = eventos_.Ahora();
  return true;
}

bool Rampas::EnCamino() const {
  return std::any_of(marchas_.begin(), marchas_.end(),
                     [](const links::Marcha& m) { return m.EnCamino(); });
}

bool Rampas::EnCamino(int indice) const {
  return marchas_.at(static_cast<std::size_t>(indice)).EnCamino();
}

void Rampas::Reposar() {
  for (std::size_t k = 0; k < marchas_.size(); ++k) marchas_[k].Situar(posicion_[k]);
}

void Rampas::Detener() {
  Reposar();
  if (activo_) Parar();
}

void Rampas::Parar() {
  if (!activo_) return;
  activo_ = false;
  eventos_.DetenerTemporizadorRampas();
  if (alParar_) alParar_();
}

void Rampas::Tic() {
  if (!activo_ || enTic_) return;
  if (eventos_.Terminando()) {
    Reposar();
    activo_ = false;
    eventos_.DetenerTemporizadorRampas();
    return;
  }
  const anfitrion::Instante ahora = eventos_.Ahora();
  if (retener_ && retener_()) {
    // Held: no motion is owed for the time it stood.
    ultimo_ = ahora;
    return;
  }
  links::Placa& placa = placa_();
  // The line still carries the message before: this frame's motion goes with the next one.
  if (placa.BytesPorEnviar() > 0) return;
  const auto dt = std::chrono::duration_cast<std::chrono::microseconds>(ahora - ultimo_);
  ultimo_ = ahora;

  std::vector<std::pair<int, int>> movidos;
  for (int i = 0; i < protocol::kCanales; ++i) {
    const auto k = static_cast<std::size_t>(i);
    if (!marchas_[k].EnCamino()) continue;
    const links::Canal& canal = canales_.canales[k];
    const int p = std::clamp(marchas_[k].Avanzar(canal, dt), canal.minimo, canal.maximo);
    if (p != posicion_[k]) movidos.emplace_back(i, p);
  }
  if (movidos.empty()) {
    if (!EnCamino()) Parar();
    return;
  }

  enTic_ = true;
  const bool todas = movidos.size() > 1;
  links::Resultado<void> r;
  links::Posiciones enviadas{};
  if (!todas) {
    r = placa.EnviarPosicionServo(movidos[0].first, movidos[0].second);
  } else {
    for (int i = 0; i < protocol::kCanales; ++i) {
      const auto k = static_cast<std::size_t>(i);
      const int p = conocida_[k] || !supuesta_ ? posicion_[k] : supuesta_(i);
      enviadas[k] = static_cast<std::uint8_t>(std::clamp(p, 0, 255));
    }
    for (const auto& [i, p] : movidos)
      enviadas[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(p);
    enviadas = links::DentroDeLimites(canales_, enviadas);
    r = placa.EnviarPosicion(enviadas);
  }
  enTic_ = false;
  if (r) {
    if (todas) {
      for (int i = 0; i < protocol::kCanales; ++i) {
        const auto k = static_cast<std::size_t>(i);
        posicion_[k] = enviadas[k];
        conocida_[k] = true;
      }
    } else {
      posicion_[static_cast<std::size_t>(movidos[0].first)] = movidos[0].second;
    }
    // Told once every position stands, since a listener may show a box (a take at its cap).
    if (alSituar_ && todas) {
      for (int i = 0; i < protocol::kCanales; ++i)
        alSituar_(i, enviadas[static_cast<std::size_t>(i)]);
    } else if (alSituar_) {
      alSituar_(movidos[0].first, movidos[0].second);
    }
  } else {
    // Where the servos are now nobody can say better than the last message that went.
    Reposar();
  }
  if (alEnviar_) alEnviar_(movidos, todas, r);
  if (!EnCamino()) Parar();
}

}  // namespace ktz::sesion
