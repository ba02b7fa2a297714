#include "poses/reproductor.h"

#include <algorithm>
#include <cmath>

#include "poses/tiempo_de_paso.h"

namespace ktz::poses {

namespace {
using std::chrono::microseconds;

std::array<std::uint8_t, kCanales> Interpolar(const std::array<std::uint8_t, kCanales>& a,
                                              const std::array<std::uint8_t, kCanales>& b,
                                              const std::array<double, kCanales>& fracciones) {
  std::array<std::uint8_t, kCanales> r{};
  for (std::size_t i = 0; i < r.size(); ++i) {
    const double v = a[i] + (static_cast<double>(b[i]) - a[i]) * fracciones[i];
    r[i] = static_cast<std::uint8_t>(std::clamp(std::lround(v), 1L, 255L));
  }
  return r;
}
}  // namespace

double Avance(Movimiento movimiento, double fraccion) {
  const double f = std::clamp(fraccion, 0.0, 1.0);
  if (movimiento == Movimiento::Recto) return f;
  return f * f * (3.0 - 2.0 * f);
}

Reproductor::Reproductor(links::Placa& placa, anfitrion::Eventos& eventos,
                         std::function<int()> senal, links::AjustesCanales canales)
    : placa_(placa), eventos_(eventos), senal_(std::move(senal)), canales_(std::move(canales)) {}

microseconds Reproductor::PeriodoDe(const links::Placa& placa) {
  // Whole milliseconds, rounded up: a period never shorter than the message it carries.
  const auto enLinea = std::chrono::ceil<std::chrono::milliseconds>(placa.TiempoEnLinea(kBytesT));
  return std::max<microseconds>(enLinea, kCuadroServo);
}

bool Reproductor::EsperarTurno(anfitrion::Instante instante) {
  const auto interrumpido = [this] {
    return detener_ || eventos_.Terminando() || (senal_ && senal_() != 0);
  };
  anfitrion::EsperarHasta(eventos_, interrumpido, instante);
  for (;;) {
    if (interrumpido()) return false;
    const int pendientes = placa_.BytesPorEnviar();
    if (pendientes <= 0) return true;
    // Woken by the link when it has sent them, or at the latest when they should have left.
    const auto limite =
        eventos_.Ahora() + placa_.TiempoEnLinea(static_cast<std::size_t>(pendientes));
    anfitrion::EsperarHasta(
        eventos_, [&] { return interrumpido() || placa_.BytesPorEnviar() <= 0; }, limite);
  }
}

void Reproductor::Vaciar() {
  // Bounded by twice the wire time of what waits, so a port that stopped sending cannot hold us.
  const int pendientes = placa_.BytesPorEnviar();
  if (pendientes <= 0) return;
  const auto limite =
      eventos_.Ahora() + 2 * placa_.TiempoEnLinea(static_cast<std::size_t>(pendientes));
  anfitrion::EsperarHasta(
      eventos_, [&] { return placa_.BytesPorEnviar() <= 0; }, limite);
}

ResultadoReproduccion Reproductor::Reproducir(const Secuencia& secuencia, int vueltas,
                                              const std::array<std::uint8_t, kCanales>& desde,
                                              std::size_t primerPaso) {
  ResultadoReproduccion r;
  if (primerPaso >= secuencia.pasos.size()) primerPaso = 0;
  detener_ = false;
  vuelta_ = 0;
  r.ultima = desde;
  r.fueraDeLimites = PrimerPasoFueraDeLimites(secuencia, *reglas_);
  if (r.fueraDeLimites) return r;
  const microseconds periodo = Periodo();
  const microseconds viaje = placa_.TiempoEnLinea(kBytesT);
  // The timeline: where each step starts, counted from the first message's hand-over.
  anfitrion::Instante inicioPaso = eventos_.Ahora() + viaje;
  // The limits hold an interval, so a straight line between two positions inside it stays inside.
  std::array<std::uint8_t, kCanales> origen = links::DentroDeLimites(*reglas_, desde);

  // No hand-over sooner than one period after the one before, even a late one's successor, less an
  // eighth: a hand-over woken a little late would otherwise push every later one as late, and the
  // lateness of each wake-up would add up until messages are dropped. The link's own wait still
  // keeps the one before wholly sent.
  std::optional<anfitrion::Instante> ultimoEnvio;
  const microseconds holgura = periodo / 8;
  // The steps already listed as stretched: each once, however many times through.
  std::vector<bool> estiradoYa(secuencia.pasos.size(), false);

  for (int vuelta = 0; vueltas == 0 || vuelta < vueltas; ++vuelta) {
    for (std::size_t indice = vuelta == 0 ? primerPaso : 0; indice < secuencia.pasos.size();
         ++indice) {
      const PasoSecuencia& paso = secuencia.pasos[indice];
      // A step shorter than a period is stretched to one: one message, at the pace of the rest;
      // one too short for a channel's speed or acceleration, to what that channel needs, by the
      // rules in force as it begins.
      const TiempoDePaso tiempo = TiempoNecesario(paso, origen, *reglas_, periodo);
      const microseconds duracion = tiempo.real;
      if (tiempo.Estirado() && !estiradoYa[indice]) {
        estiradoYa[indice] = true;
        r.estirados.push_back({indice, paso.duracion, tiempo.real, tiempo.canal,
                               reglas_->canales[static_cast<std::size_t>(tiempo.canal)].nombre});
      }
      // A Recto channel with an acceleration limit goes rest to rest within it (PerfilRecto),
      // shaped by the limits the step's time was made for.
      std::array<links::Canal, kCanales> acelerados{};
      for (std::size_t i = 0; i < kCanales; ++i) {
        if (paso.movimiento == Movimiento::Recto) acelerados[i] = reglas_->canales[i];
        acelerados[i].nombre.clear();
      }
      // Whole periods only: messages never closer together than the link can send them.
      const long long n = std::max<long long>(1, duracion.count() / periodo.count());
      const auto llegadaDe = [&](long long k) { return inicioPaso + duracion * k / n; };
      for (long long k = 1; k <= n; ++k) {
        anfitrion::Instante turno = llegadaDe(k) - viaje;
        if (ultimoEnvio) turno = std::max(turno, *ultimoEnvio + periodo - holgura);
        if (!EsperarTurno(turno)) {
          r.senal = senal_ ? senal_() : 0;
          r.detenida = r.senal == 0;
          if (!eventos_.Terminando()) Vaciar();
          return r;
        }
        // A late hand-over carries the positions of the moment it will arrive.
        const anfitrion::Instante llegada = eventos_.Ahora() + viaje;
        while (k < n && llegadaDe(k + 1) <= llegada) ++k;
        double fraccion = 1.0;
        if (k < n) {
          fraccion = std::chrono::duration<double>(llegada - inicioPaso) /
                     std::chrono::duration<double>(duracion);
          fraccion = std::clamp(fraccion, 0.0, 1.0);
        }
        std::array<double, kCanales> fracciones{};
        for (std::size_t i = 0; i < kCanales; ++i) {
          fracciones[i] =
              acelerados[i].aceleracion > 0
                  ? PerfilRecto(acelerados[i], paso.pose.posiciones[i] - origen[i], fraccion)
                  : Avance(paso.movimiento, fraccion);
        }
        // The limits in force now: one changed since the playback began holds from this message.
        const auto posiciones =
            links::DentroDeLimites(*reglas_, Interpolar(origen, paso.pose.posiciones, fracciones));
        ultimoEnvio = eventos_.Ahora();
        if (auto enviado = placa_.EnviarPosicion(posiciones); !enviado) {
          r.falla = enviado.Falla();
          return r;
        }
        r.ultima = posiciones;
        ++r.pasos;
        vuelta_ = vuelta;
        if (alEnviar_) alEnviar_(posiciones, indice);
      }
      origen = paso.pose.posiciones;
      inicioPaso += duracion;
    }
  }
  Vaciar();
  return r;
}

}  // namespace ktz::poses
