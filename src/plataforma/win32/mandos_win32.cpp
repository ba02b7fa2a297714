/*
 * Polls game controllers through SistemaMandos and turns what it reads into listener events.
 * Enumerar builds a snapshot of the present XInput pads and winmm joysticks. Escuchar and Seguir
 * store the listener and the followed ids, then call Programar, which derives the timer interval
 * from them. Tic runs on each expiry: it reads the followed controllers, enumerates again when
 * searching, and reports axis changes and list changes. The snapshot `presentes_` is shared by
 * Listar, Programar and Tic, and it is kept current only while a listener is set.
 */
#include "plataforma/win32/mandos_win32.h"

#include <algorithm>
#include <cstdio>
#include <tuple>

namespace ktz::win32 {

namespace {
// Names by axis index, in the order EstadoXInput returns them; indexes 4 and 5 are the triggers,
// which Enumerar gives the range 0..255.
constexpr std::array<const char*, SistemaMandos::kEjes> kEjesXInput{
    "Palanca izquierda X", "Palanca izquierda Y", "Palanca derecha X",
    "Palanca derecha Y",   "Gatillo izquierdo",   "Gatillo derecho"};
// Same order as the joystick's `recorridos` and EstadoJoystick's array.
constexpr std::array<const char*, SistemaMandos::kEjes> kEjesWinmm{"X", "Y", "Z", "R", "U", "V"};
// winmm numbers no more joysticks than this.
constexpr int kMaximoJoysticks = 16;

// One axis change found during a tick. Changes are gathered first and reported only after
// `presentes_` is settled.
struct Cambio {
  std::string id;
  int codigo;
  int valor;
};

// The axes of `datos` that stand elsewhere in `estado`: taken, and noted.
void Comparar(links::DatosMando& datos, const SistemaMandos::Ejes& estado,
              std::vector<Cambio>* cambios) {
  for (links::EjeMando& eje : datos.ejes) {
    // `codigo` is the axis index 0..5 that Enumerar set, so it stays inside `estado`.
    const int nuevo = estado[static_cast<std::size_t>(eje.codigo)];
    if (nuevo == eje.valor) continue;
    eje.valor = nuevo;
    if (cambios != nullptr) cambios->push_back({datos.id, eje.codigo, nuevo});
  }
}
}  // namespace

MandosWin32::~MandosWin32() {
  // A nonzero interval means Programar started a timer that must not outlive this object.
  if (intervalo_.count() > 0) sistema_.DetenerTemporizador();
}

std::vector<MandosWin32::Presente> MandosWin32::Enumerar() {
  std::vector<Presente> lista;
  for (int r = 0; r < SistemaMandos::kRanurasXInput; ++r) {
    const auto estado = sistema_.EstadoXInput(r);
    // An empty slot is skipped, so the list numbers pads by slot: slot 0 is "XInput 1" even when
    // slot 1 is empty.
    if (!estado) continue;
    Presente p;
    p.ranura = r;
    p.datos.id = "XInput " + std::to_string(r + 1);
    p.datos.nombre = "Mando XInput " + std::to_string(r + 1);
    for (int e = 0; e < SistemaMandos::kEjes; ++e) {
      const bool gatillo = e >= 4;
      p.datos.ejes.push_back({e, kEjesXInput[static_cast<std::size_t>(e)], gatillo ? 0 : -32768,
                              gatillo ? 255 : 32767, (*estado)[static_cast<std::size_t>(e)]});
    }
    lista.push_back(std::move(p));
  }
  // The count of winmm ids is capped.
  const int cuantos = std::min(sistema_.CuantosJoysticks(), kMaximoJoysticks);
  for (int id = 0; id < cuantos; ++id) {
    const auto estado = sistema_.EstadoJoystick(id);
    if (!estado) continue;
    const auto joystick = sistema_.DescribirJoystick(id);
    if (!joystick) continue;
    Presente p;
    p.id = id;
    std::array<char, 16> vp{};
    // For example, maker 0x12 and product 0x3 give "0012:0003"; the 9 characters and NUL fit in
    // 16.
    std::snprintf(vp.data(), vp.size(), "%04x:%04x", joystick->fabricante, joystick->producto);
    p.datos.id = "winmm " + std::string(vp.data()) + " " + joystick->nombre;
    p.datos.nombre = joystick->nombre.empty() ? std::string(vp.data()) : joystick->nombre;
    // Two alike: the second is told apart by its number.
    for (const Presente& otro : lista) {
      // For example, a second identical joystick at winmm id 2 becomes "... (3)". Only earlier
      // entries are compared.
      if (otro.datos.id == p.datos.id) p.datos.id += " (" + std::to_string(id + 1) + ")";
    }
    for (int e = 0; e < SistemaMandos::kEjes; ++e) {
      const auto [minimo, maximo] = joystick->recorridos[static_cast<std::size_t>(e)];
      // An axis the device lacks has an equal minimum and maximum, zero by default, and is left
      // out. A joystick left with no axes is not listed.
      if (maximo <= minimo) continue;
      p.datos.ejes.push_back({e, kEjesWinmm[static_cast<std::size_t>(e)], minimo, maximo,
                              (*estado)[static_cast<std::size_t>(e)]});
    }
    if (!p.datos.ejes.empty()) lista.push_back(std::move(p));
  }
  return lista;
}

std::vector<links::DatosMando> MandosWin32::Listar() {
  std::vector<links::DatosMando> lista;
  // While listening, Tic keeps the snapshot fresh; otherwise each call enumerates anew.
  for (const Presente& p : oyente_ != nullptr ? presentes_ : Enumerar()) lista.push_back(p.datos);
  return lista;
}

void MandosWin32::Escuchar(links::OyenteMandos* oyente) {
  oyente_ = oyente;
  // The snapshot must exist before Programar, which checks which followed ids are present.
  if (oyente != nullptr) presentes_ = Enumerar();
  Programar();
}

void MandosWin32::Seguir(const std::set<std::string>& ids, bool conexiones) {
  seguidos_ = ids;
  conexiones_ = conexiones;
  Programar();
}

bool MandosWin32::BuscaConexiones() const {
  if (conexiones_) return true;
  // True when some followed id is absent from the snapshot.
  return std::any_of(seguidos_.begin(), seguidos_.end(), [&](const std::string& id) {
    return std::none_of(presentes_.begin(), presentes_.end(),
                        [&](const Presente& p) { return p.datos.id == id; });
  });
}

void MandosWin32::Programar() {
  std::chrono::milliseconds intervalo{0};
  // The frame rate is used while a followed controller is present, the slow search while only
  // plugs are awaited, and no timer otherwise.
  if (oyente_ != nullptr) {
    const bool sigue = std::any_of(presentes_.begin(), presentes_.end(),
                                   [&](const Presente& p) { return seguidos_.count(p.datos.id); });
    if (sigue) {
      intervalo = kFrame;
    } else if (BuscaConexiones()) {
      intervalo = kBusquedaLenta;
    }
  }
  // An unchanged interval leaves the running timer and its frame count alone, so repeated calls do
  // not restart it.
  if (intervalo == intervalo_) return;
  intervalo_ = intervalo;
  frames_ = 0;
  if (intervalo.count() == 0) {
    sistema_.DetenerTemporizador();
  } else {
    sistema_.IniciarTemporizador(intervalo, [this] { Tic(); });
  }
}

void MandosWin32::Tic() {
  // A listener's handler may wait in the event loop, where this timer fires again: that one skips.
  if (enTic_ || oyente_ == nullptr) return;
  enTic_ = true;
  std::vector<Cambio> cambios;
  bool lista = false;
  const bool rapido = intervalo_ == kFrame;
  // At the slow interval every tick searches. At the frame rate, a search happens every
  // kFramesPorBusqueda ticks, 50 × 20 ms = one second, while a search is wanted.
  bool buscar = !rapido || (BuscaConexiones() && ++frames_ >= kFramesPorBusqueda);

  if (rapido) {
    for (Presente& p : presentes_) {
      if (seguidos_.count(p.datos.id) == 0) continue;
      const auto estado =
          p.ranura >= 0 ? sistema_.EstadoXInput(p.ranura) : sistema_.EstadoJoystick(p.id);
      if (!estado) {
        buscar = true;  // gone: the search below says so
        continue;
      }
      Comparar(p.datos, *estado, &cambios);
    }
  }
  if (buscar) {
    frames_ = 0;
    std::vector<Presente> nuevos = Enumerar();
    const auto ids = [](const std::vector<Presente>& v) {
      std::vector<std::string> s;
      for (const Presente& p : v) s.push_back(p.datos.id);
      return s;
    };
    // Any difference in ids or in their order counts as a changed list.
    lista = ids(nuevos) != ids(presentes_);
    // A followed controller's axis that moved since its last read is a change like any other.
    for (Presente& nuevo : nuevos) {
      for (Presente& viejo : presentes_) {
        if (viejo.datos.id != nuevo.datos.id || seguidos_.count(nuevo.datos.id) == 0) continue;
        // The axes are rebuilt from the new enumeration so that Comparar can compare the old
        // snapshot against them. Comparar visits only the old entry's axes.
        SistemaMandos::Ejes estado{};
        for (const links::EjeMando& e : nuevo.datos.ejes) {
          estado[static_cast<std::size_t>(e.codigo)] = e.valor;
        }
        Comparar(viejo.datos, estado, &cambios);
      }
    }
    presentes_ = std::move(nuevos);
  }

  for (const Cambio& c : cambios) {
    // A handler may clear the listener, so it is checked before each report.
    if (oyente_ == nullptr) break;
    // Only a controller still present reports: one gone moves nothing.
    const bool sigue = std::any_of(presentes_.begin(), presentes_.end(),
                                   [&](const Presente& p) { return p.datos.id == c.id; });
    if (sigue) oyente_->EjeMovido(c.id, c.codigo, c.valor);
  }
  if (lista && oyente_ != nullptr) oyente_->MandosCambiados();
  // A changed list may change which followed controllers are present, and with it the interval.
  if (lista) Programar();
  enTic_ = false;
}

}  // namespace ktz::win32
