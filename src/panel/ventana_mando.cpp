/*
 * Drives the game controllers' window over a VistaMando and keeps every mapping in Mandos. The
 * window reads Presentes, Asignaciones and Aprendiendo to fill its lists and its state line, and
 * passes Aprender, CancelarAprender and Quitar on to Mandos. Form_Load must come first: it stores
 * the view, fills the channel list and subscribes Mostrar to Mandos' changes, so each later change
 * repaints. Closing or destroying the window unsubscribes it, and each handler does nothing once
 * vista_ is null.
 */
#include "panel/ventana_mando.h"

#include "panel/principal.h"
#include "panel/textos.h"

namespace ktz::panel {

namespace {
// The label counts from 1: channel 4 named "codo" becomes "Canal 5 (codo)", and an unnamed channel
// 4 becomes just "Canal 5".
std::string NombreCanal(const Principal& principal, int canal) {
  const std::string& nombre = principal.Canales().canales[static_cast<std::size_t>(canal)].nombre;
  std::string texto = "Canal " + std::to_string(canal + 1);
  if (!nombre.empty()) texto += " (" + nombre + ")";
  return texto;
}
}  // namespace

VentanaMando::VentanaMando(Principal& principal, Mandos& mandos)
    : principal_(principal), mandos_(mandos) {}

VentanaMando::~VentanaMando() {
  // Without this, Mandos would keep a callback bound to the destroyed window.
  mandos_.AlCambiar(nullptr);
}

void VentanaMando::Form_Load(VistaMando& vista) {
  vista_ = &vista;
  std::vector<std::string> canales;
  for (int i = 0; i < protocol::kCanales; ++i) canales.push_back(NombreCanal(principal_, i));
  vista.FijarCanales(canales);
  vista.ElegirCanal(0);
  mandos_.AlCambiar([this] { Mostrar(); });
  Mostrar();
}

// The rows of the mappings list match these channel numbers in order, and Quitar_Click maps a
// selected row back through this list.
std::vector<int> VentanaMando::CanalesAsignados() const {
  std::vector<int> canales;
  for (int i = 0; i < protocol::kCanales; ++i) {
    if (mandos_.Asignaciones()[static_cast<std::size_t>(i)]) canales.push_back(i);
  }
  return canales;
}

std::vector<std::string> VentanaMando::LineasMandos() const {
  std::vector<std::string> lineas;
  for (const links::DatosMando& m : mandos_.Presentes()) {
    lineas.push_back(m.nombre + " (" + std::to_string(m.ejes.size()) + " ejes)");
  }
  if (lineas.empty()) lineas.emplace_back(kSinMandos);
  return lineas;
}

std::vector<std::string> VentanaMando::LineasAsignaciones() const {
  std::vector<std::string> lineas;
  for (const int canal : CanalesAsignados()) {
    const AsignacionMando& a = *mandos_.Asignaciones()[static_cast<std::size_t>(canal)];
    std::string linea = NombreCanal(principal_, canal) + ": ";
    // The axis shows by its code unless the present controller gives that code a name. A mapping
    // whose controller is absent shows its stored identifier followed by kMandoAusente.
    const links::DatosMando* mando = mandos_.Presente(a.mando);
    std::string eje = "eje " + std::to_string(a.eje);
    if (mando != nullptr) {
      for (const links::EjeMando& e : mando->ejes) {
        if (e.codigo == a.eje && !e.nombre.empty()) eje = "eje " + e.nombre;
      }
      linea += mando->nombre;
    } else {
      linea += a.mando + kMandoAusente;
    }
    linea += ", " + eje + (a.invertido ? ", invertido" : ", normal");
    lineas.push_back(std::move(linea));
  }
  return lineas;
}

void VentanaMando::Mostrar() {
  if (vista_ == nullptr) return;
  vista_->FijarMandos(LineasMandos());
  vista_->FijarAsignaciones(LineasAsignaciones());
  if (const auto canal = mandos_.Aprendiendo()) {
    vista_->FijarEstado(kMuevaUnControl + std::to_string(*canal + 1));
    vista_->FijarTextoAprender(kCancelarAprender);
  } else {
    vista_->FijarEstado("");
    vista_->FijarTextoAprender(kAprender);
  }
}

void VentanaMando::Aprender_Click() {
  if (vista_ == nullptr) return;
  if (mandos_.Aprendiendo()) {
    mandos_.CancelarAprender();
    return;
  }
  mandos_.Aprender(vista_->CanalElegido(), vista_->InvertidoMarcado());
}

void VentanaMando::Quitar_Click() {
  if (vista_ == nullptr) return;
  const auto fila = vista_->AsignacionElegida();
  const std::vector<int> canales = CanalesAsignados();
  // With no row selected, or a row past the current mappings, the user only gets a hint.
  if (!fila || *fila < 0 || static_cast<std::size_t>(*fila) >= canales.size()) {
    vista_->FijarEstado(kElijaAsignacion);
    return;
  }
  mandos_.Quitar(canales[static_cast<std::size_t>(*fila)]);
}

void VentanaMando::CanalesCambiados() {
  if (vista_ == nullptr) return;
  std::vector<std::string> canales;
  for (int i = 0; i < protocol::kCanales; ++i) canales.push_back(NombreCanal(principal_, i));
  // Refilling the list would lose the chosen channel, so it is read before the refill and set
  // again after.
  const int elegido = vista_->CanalElegido();
  vista_->FijarCanales(canales);
  vista_->ElegirCanal(elegido);
  Mostrar();
}

void VentanaMando::Cerrar_Click() {
  if (vista_ == nullptr) return;
  // Learning ends and the callback goes before vista_ is cleared. vista_ is cleared before Cerrar,
  // so anything that closing triggers finds the window already closed.
  mandos_.CancelarAprender();
  mandos_.AlCambiar(nullptr);
  VistaMando* vista = vista_;
  vista_ = nullptr;
  vista->Cerrar();
}

}  // namespace ktz::panel
