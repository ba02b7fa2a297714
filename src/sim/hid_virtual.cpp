/*
 * An in-process HID stack. One shared Estado, guarded by one mutex and signalled through one
 * condition variable, holds every interface, indexed by its Id. Lists, preparsed data and device
 * handles each keep a shared_ptr to it and adjust its live counters, so they can outlive the
 * platform. A write to a controller interface passes the report to Controlador::AtenderUsb and
 * queues the answer reports on every open handle of that interface, each with the time it becomes
 * readable. Leer waits on the condition variable until one is ready, its limit passes, or a switch
 * makes it fail. Unplugging bumps a generation number that leaves older handles dead.
 */
#include "sim/hid_virtual.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <utility>

#include "links/hid/lista_rutas.h"
#include "sim/controlador.h"

namespace ktz::sim {

namespace hid = links::hid;
using Reloj = std::chrono::steady_clock;

namespace {

// One kind per Agregar method; Agregar receives it as an int and casts it back.
enum Tipo { kControlador, kOtro, kNoSeAbre, kSinDetalles, kSinAtributos };

// A queued input report and the moment it may be read, so that a delayed answer is held back until
// then.
struct Pendiente {
  Reloj::time_point disponible;
  std::vector<std::uint8_t> reporte;
};

// The input reports waiting for one open handle, as each handle of a real HID stack has its own.
struct Cola {
  std::deque<Pendiente> reportes;
};

// One entry per Agregar call; its index in Estado::interfaces is its Id. Entries are never
// removed, so every Id stays valid.
struct Interfaz {
  Tipo tipo = kOtro;
  std::string ruta;
  hid::Atributos atributos;
  Longitudes longitudes;
  Controlador* controlador = nullptr;
  bool presente = true;
  int generacion = 0;  // bumped by each unplug: handles of an older generation are dead
  bool fallarEscrituras = false;
  bool fallarLecturas = false;
  bool lecturasSinLimite = false;
  std::optional<links::Motivo> negada;  // why opening it fails, while it does
  // Accepted output reports, whole and with their report number, trimmed from the front to
  // Estado::escritosConservados.
  std::deque<std::vector<std::uint8_t>> escritos;
  int intentos = 0;
  // The queue of each live handle, added by the handle's constructor and removed by its
  // destructor, both under the mutex.
  std::vector<Cola*> colas;

  // A controller that dropped its link is gone just as an unplugged one.
  bool Visible() const { return presente && !(controlador && controlador->Desconectado()); }
};

}  // namespace

// Every field is guarded by `mutex`. `cambio` is notified after reports are queued and after any
// change that can end a waiting read.
struct PlataformaHidVirtual::Estado {
  mutable std::mutex mutex;
  std::condition_variable cambio;
  std::vector<Interfaz> interfaces;
  bool fallarListado = false;
  int handles = 0;
  int listas = 0;
  int datosPreparados = 0;
  int listados = 0;
  int abandonados = 0;
  // SIZE_MAX means nothing is trimmed until ConservarEscritos sets a bound.
  std::size_t escritosConservados = SIZE_MAX;

  // Checked lookup for the public methods that take an Id. With two interfaces, Id 2 or -1 throws
  // std::out_of_range.
  Interfaz& En(Id id) {
    if (id < 0 || static_cast<std::size_t>(id) >= interfaces.size()) {
      throw std::out_of_range("no such virtual HID interface");
    }
    return interfaces[static_cast<std::size_t>(id)];
  }
};

namespace {

using Estado = PlataformaHidVirtual::Estado;

// A list that the platform counts while it lives, so tests see any list left behind.
class ListaVirtual : public hid::ListaRutas {
 public:
  // ListarInterfaces counts the list under the lock before creating it; the destructor takes it
  // back off the count.
  ListaVirtual(std::shared_ptr<Estado> estado, std::vector<std::optional<std::string>> rutas,
               std::vector<std::optional<hid::Atributos>> atributos)
      : ListaRutas(std::move(rutas), std::move(atributos)), estado_(std::move(estado)) {}
  ~ListaVirtual() override {
    std::lock_guard lock(estado_->mutex);
    --estado_->listas;
  }

 private:
  std::shared_ptr<Estado> estado_;
};

// Answers the input and output report lengths the interface had when the handle asked for them.
class DatosPreparadosVirtuales : public hid::DatosPreparados {
 public:
  DatosPreparadosVirtuales(std::shared_ptr<Estado> estado, Longitudes longitudes)
      : estado_(std::move(estado)), longitudes_(longitudes) {}
  ~DatosPreparadosVirtuales() override {
    std::lock_guard lock(estado_->mutex);
    --estado_->datosPreparados;
  }
  std::optional<hid::Capacidades> LeerCapacidades() override {
    return hid::Capacidades{longitudes_.entrada, longitudes_.salida};
  }

 private:
  std::shared_ptr<Estado> estado_;
  Longitudes longitudes_;
};

// One open handle. It keeps the index and the generation it was opened in, plus its own queue of
// input reports.
class DispositivoVirtual : public hid::Dispositivo {
 public:
  // Called with the state locked.
  DispositivoVirtual(std::shared_ptr<Estado> estado, std::size_t indice)
      : estado_(std::move(estado)), indice_(indice) {
    Interfaz& i = estado_->interfaces[indice_];
    generacion_ = i.generacion;
    // Registering the queue here lets Escribir and EncolarReporte reach this handle.
    i.colas.push_back(&cola_);
    ++estado_->handles;
  }
  ~DispositivoVirtual() override {
    std::lock_guard lock(estado_->mutex);
    auto& colas = Yo().colas;
    // The queue leaves the list under the lock, so no writer pushes into it once it is destroyed.
    colas.erase(std::remove(colas.begin(), colas.end(), &cola_), colas.end());
    --estado_->handles;
  }

  std::optional<hid::Atributos> LeerAtributos() override {
    std::lock_guard lock(estado_->mutex);
    // Fails for the kind that has no attributes, and for a handle left dead by an unplug.
    if (Yo().tipo == kSinAtributos || !Enchufado()) return std::nullopt;
    return Yo().atributos;
  }

  std::unique_ptr<hid::DatosPreparados> ObtenerDatosPreparados() override {
    std::lock_guard lock(estado_->mutex);
    if (!Enchufado()) return nullptr;
    // This count is matched by the decrement in ~DatosPreparadosVirtuales.
    ++estado_->datosPreparados;
    return std::make_unique<DatosPreparadosVirtuales>(estado_, Yo().longitudes);
  }

  bool Escribir(std::span<const std::uint8_t> reporte) override {
    std::unique_lock lock(estado_->mutex);
    Interfaz& i = Yo();
    // Counted before any check, so refused writes also appear in EscriturasIntentadas.
    ++i.intentos;
    // Windows refuses a write that is not exactly one output report long.
    if (!Enchufado() || !i.Visible() || i.fallarEscrituras || reporte.empty() ||
        reporte.size() != i.longitudes.salida) {
      return false;
    }
    i.escritos.emplace_back(reporte.begin(), reporte.end());
    // The oldest report is dropped once the bound is exceeded, so at most escritosConservados are
    // kept.
    if (i.escritos.size() > estado_->escritosConservados) i.escritos.pop_front();
    if (i.controlador) {
      // subspan(1) removes the report-number byte, so a 65-byte report reaches the controller as
      // 64 bytes. The input length lets the controller size its answers. Writes to other kinds are
      // accepted but queue nothing.
      RespuestaUsb r = i.controlador->AtenderUsb(reporte.subspan(1), i.longitudes.entrada);
      const auto disponible = Reloj::now() + r.retardo;
      for (auto& rep : r.reportes) {
        // Every answer goes to every open handle of the interface, all with the same ready time.
        for (Cola* c : i.colas) c->reportes.push_back({disponible, rep});
      }
      // Unlocking before notifying lets woken readers take the mutex at once.
      lock.unlock();
      estado_->cambio.notify_all();
    }
    return true;
  }

  bool Leer(std::span<std::uint8_t> reporte, std::chrono::milliseconds limite) override {
    std::unique_lock lock(estado_->mutex);
    // A read that is to wait at all waits past its limit on a platform that overruns it.
    const bool sinLimite = Yo().lecturasSinLimite && limite.count() > 0;
    // The deadline is fixed on entry, so switching LecturasSinLimite affects only reads that start
    // after it. A limit of 0 never waits: with no ready report, `ahora >= fin` ends the first
    // pass.
    const auto fin =
        Reloj::now() + (sinLimite ? std::chrono::duration_cast<std::chrono::milliseconds>(
                                        PlataformaHidVirtual::kEsperaSinLimite)
                                  : limite);
    for (;;) {
      Interfaz& i = Yo();
      // Checked on every pass, because Interrumpir, an unplug or FallarLecturas can change these
      // while the read waits. A buffer shorter than the input length fails rather than truncating.
      if (interrumpido_ || !Enchufado() || i.fallarLecturas ||
          reporte.size() < i.longitudes.entrada) {
        return false;
      }
      const auto ahora = Reloj::now();
      if (!cola_.reportes.empty() && cola_.reportes.front().disponible <= ahora) {
        const auto& rep = cola_.reportes.front().reporte;
        // Zero-filling means a report shorter than the buffer leaves no bytes from an earlier
        // read.
        std::fill(reporte.begin(), reporte.end(), 0);
        std::copy_n(rep.begin(), std::min(rep.size(), reporte.size()), reporte.begin());
        cola_.reportes.pop_front();
        return true;
      }
      // A controller that dropped its link sends nothing more.
      if (cola_.reportes.empty() && !i.Visible()) return false;
      if (ahora >= fin) return false;
      auto hasta = fin;
      // Waking at the front report's ready time lets a report that becomes ready within the limit
      // be returned then. With a 100 ms limit and a report ready in 30 ms, the read returns at 30
      // ms.
      if (!cola_.reportes.empty()) hasta = std::min(hasta, cola_.reportes.front().disponible);
      // Spurious and unrelated wake-ups are harmless, because the loop rechecks everything.
      estado_->cambio.wait_until(lock, hasta);
    }
  }

  void Interrumpir() override {
    {
      std::lock_guard lock(estado_->mutex);
      // A handle given up twice counts once. The flag stays set, so every later read fails too.
      if (!interrumpido_) ++estado_->abandonados;
      interrumpido_ = true;
    }
    // Wakes a read blocked in wait_until so it sees the flag and returns false now.
    estado_->cambio.notify_all();
  }

 private:
  Interfaz& Yo() { return estado_->interfaces[indice_]; }
  // After Desenchufar and Enchufar the interface is present again, but its generation differs, so
  // handles from before stay dead.
  bool Enchufado() { return Yo().presente && Yo().generacion == generacion_; }

  std::shared_ptr<Estado> estado_;
  std::size_t indice_;
  int generacion_ = 0;
  Cola cola_;
  bool interrumpido_ = false;  // guarded by the state's mutex
};

}  // namespace

PlataformaHidVirtual::PlataformaHidVirtual() : estado_(std::make_shared<Estado>()) {}
PlataformaHidVirtual::~PlataformaHidVirtual() = default;

// The Id is the next index, and the path is built from it, so every path is unique: the third
// interface gets Id 2 and "/virtual/hid/2".
PlataformaHidVirtual::Id PlataformaHidVirtual::Agregar(int tipo, std::uint16_t vendedor,
                                                       std::uint16_t producto,
                                                       Longitudes longitudes,
                                                       Controlador* controlador) {
  std::lock_guard lock(estado_->mutex);
  const Id id = static_cast<Id>(estado_->interfaces.size());
  Interfaz i;
  i.tipo = static_cast<Tipo>(tipo);
  i.ruta = "/virtual/hid/" + std::to_string(id);
  i.atributos = {vendedor, producto};
  i.longitudes = longitudes;
  i.controlador = controlador;
  estado_->interfaces.push_back(std::move(i));
  return id;
}

PlataformaHidVirtual::Id PlataformaHidVirtual::AgregarControlador(Controlador& controlador,
                                                                  Longitudes longitudes) {
  return Agregar(kControlador, 0x1562, 0x2312, longitudes, &controlador);
}

PlataformaHidVirtual::Id PlataformaHidVirtual::AgregarOtroDispositivo(std::uint16_t vendedor,
                                                                      std::uint16_t producto,
                                                                      Longitudes longitudes) {
  return Agregar(kOtro, vendedor, producto, longitudes, nullptr);
}

PlataformaHidVirtual::Id PlataformaHidVirtual::AgregarNoSeAbre() {
  // The three faulty kinds carry the same vendor and product numbers as a controller, with default
  // report lengths.
  return Agregar(kNoSeAbre, 0x1562, 0x2312, {}, nullptr);
}

PlataformaHidVirtual::Id PlataformaHidVirtual::AgregarSinDetalles() {
  return Agregar(kSinDetalles, 0x1562, 0x2312, {}, nullptr);
}

PlataformaHidVirtual::Id PlataformaHidVirtual::AgregarSinAtributos() {
  return Agregar(kSinAtributos, 0x1562, 0x2312, {}, nullptr);
}

void PlataformaHidVirtual::FallarEscrituras(Id id, bool fallar) {
  std::lock_guard lock(estado_->mutex);
  estado_->En(id).fallarEscrituras = fallar;
}

void PlataformaHidVirtual::FallarLecturas(Id id, bool fallar) {
  {
    std::lock_guard lock(estado_->mutex);
    estado_->En(id).fallarLecturas = fallar;
  }
  // The notify makes a waiting read see the switch and fail now instead of at its deadline.
  estado_->cambio.notify_all();
}

void PlataformaHidVirtual::LecturasSinLimite(Id id, bool sinLimite) {
  std::lock_guard lock(estado_->mutex);
  estado_->En(id).lecturasSinLimite = sinLimite;
}

// Unplugging an absent interface does nothing, so each unplug bumps the generation once. Clearing
// the queues drops answers not yet read, and the notify wakes waiting reads, which then fail in
// Enchufado.
void PlataformaHidVirtual::Desenchufar(Id id) {
  {
    std::lock_guard lock(estado_->mutex);
    Interfaz& i = estado_->En(id);
    if (!i.presente) return;
    i.presente = false;
    ++i.generacion;
    for (Cola* c : i.colas) c->reportes.clear();
  }
  estado_->cambio.notify_all();
}

void PlataformaHidVirtual::Enchufar(Id id) {
  std::lock_guard lock(estado_->mutex);
  // The generation is left as it is, so only lists and handles made from now on see the interface.
  estado_->En(id).presente = true;
}

void PlataformaHidVirtual::FallarListado(bool fallar) {
  std::lock_guard lock(estado_->mutex);
  estado_->fallarListado = fallar;
}

void PlataformaHidVirtual::EncolarReporte(Id id, std::vector<std::uint8_t> reporte) {
  {
    std::lock_guard lock(estado_->mutex);
    // The report is ready at once, and only handles open at the time of the call receive it. With
    // no handle open, it goes nowhere.
    for (Cola* c : estado_->En(id).colas) c->reportes.push_back({Reloj::now(), reporte});
  }
  estado_->cambio.notify_all();
}

std::string PlataformaHidVirtual::Ruta(Id id) const {
  std::lock_guard lock(estado_->mutex);
  return estado_->En(id).ruta;
}

std::vector<std::vector<std::uint8_t>> PlataformaHidVirtual::ReportesEscritos(Id id) const {
  std::lock_guard lock(estado_->mutex);
  const auto& escritos = estado_->En(id).escritos;
  return {escritos.begin(), escritos.end()};
}

// The existing logs are trimmed now, and the bound applies to later writes; a `maximo` of 0 keeps
// none.
void PlataformaHidVirtual::ConservarEscritos(std::size_t maximo) {
  std::lock_guard lock(estado_->mutex);
  estado_->escritosConservados = maximo;
  for (auto& i : estado_->interfaces) {
    while (i.escritos.size() > maximo) i.escritos.pop_front();
  }
}

int PlataformaHidVirtual::EscriturasIntentadas(Id id) const {
  std::lock_guard lock(estado_->mutex);
  return estado_->En(id).intentos;
}

int PlataformaHidVirtual::HandlesAbiertos() const {
  std::lock_guard lock(estado_->mutex);
  return estado_->handles;
}

int PlataformaHidVirtual::ListasVivas() const {
  std::lock_guard lock(estado_->mutex);
  return estado_->listas;
}

int PlataformaHidVirtual::DatosPreparadosVivos() const {
  std::lock_guard lock(estado_->mutex);
  return estado_->datosPreparados;
}

int PlataformaHidVirtual::ListadosHechos() const {
  std::lock_guard lock(estado_->mutex);
  return estado_->listados;
}

int PlataformaHidVirtual::HandlesAbandonados() const {
  std::lock_guard lock(estado_->mutex);
  return estado_->abandonados;
}

// Every call is counted, failed ones included. A failed listing returns nullptr without a live
// list. Interfaces appear in Id order, leaving out any that is not Visible. The kind without
// details contributes an empty path and empty attributes.
std::unique_ptr<hid::ListaInterfaces> PlataformaHidVirtual::ListarInterfaces() {
  std::lock_guard lock(estado_->mutex);
  ++estado_->listados;
  if (estado_->fallarListado) return nullptr;
  std::vector<std::optional<std::string>> rutas;
  std::vector<std::optional<hid::Atributos>> atributos;
  for (const Interfaz& i : estado_->interfaces) {
    if (!i.Visible()) continue;
    if (i.tipo == kSinDetalles) {
      rutas.emplace_back(std::nullopt);
      atributos.emplace_back(std::nullopt);
    } else {
      rutas.emplace_back(i.ruta);
      atributos.emplace_back(i.atributos);
    }
  }
  ++estado_->listas;
  return std::make_unique<ListaVirtual>(estado_, std::move(rutas), std::move(atributos));
}

links::Resultado<std::unique_ptr<hid::Dispositivo>> PlataformaHidVirtual::Abrir(
    const std::string& ruta) {
  std::lock_guard lock(estado_->mutex);
  for (std::size_t n = 0; n < estado_->interfaces.size(); ++n) {
    const Interfaz& i = estado_->interfaces[n];
    // Only visible interfaces match, so the path of an unplugged interface, or of a controller
    // that dropped its link, gives NoEncontrada.
    if (i.ruta != ruta || !i.Visible()) continue;
    if (i.tipo == kNoSeAbre) {
      return links::FallaEnlace{links::Motivo::EnUso, "Device or resource busy", ruta};
    }
    if (i.negada) {
      return links::FallaEnlace{
          *i.negada,
          *i.negada == links::Motivo::SinPermiso ? "Permission denied" : "Device or resource busy",
          ruta};
    }
    // The kind without details fails as a system failure with no message text.
    if (i.tipo == kSinDetalles) return links::FallaEnlace{links::Motivo::Sistema, "", ruta};
    // The handle's constructor requires the lock, which is held here.
    return std::unique_ptr<hid::Dispositivo>(std::make_unique<DispositivoVirtual>(estado_, n));
  }
  return links::FallaEnlace{links::Motivo::NoEncontrada, "No such file or directory", ruta};
}

void PlataformaHidVirtual::NegarApertura(Id id, std::optional<links::Motivo> motivo) {
  std::lock_guard lock(estado_->mutex);
  // Passing std::nullopt lets openings succeed again.
  estado_->En(id).negada = motivo;
}

}  // namespace ktz::sim
