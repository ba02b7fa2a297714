/*
 * Maps game controller axes onto channels: it reads the mappings from the settings file, keeps the
 * list of controllers the platform reports, and turns axis moves into slider moves on the main
 * window. Empezar must run first: it loads the mappings, registers this object as the platform's
 * listener, lists the controllers and records where each mapped axis stands. Every later change (a
 * mapping saved, learning begun or cancelled, controllers plugged or unplugged) updates that
 * state, then calls Seguir to tell the platform what to poll and Cambio to notify the window.
 * EjeMovido either completes a pending learn or moves the channels whose mapped position changed.
 */
#include "panel/mandos.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <set>

#include "panel/principal.h"
#include "panel/textos.h"
#include "panel/textos_falla.h"
#include "settings/variables.h"

namespace ktz::panel {

namespace {
constexpr std::string_view kNormal = "normal";
constexpr std::string_view kInvertido = "invertido";

// Only spaces and tabs, and only at the two ends; blanks inside the text stay.
std::string_view SinBlancos(std::string_view t) {
  while (!t.empty() && (t.front() == ' ' || t.front() == '\t')) t.remove_prefix(1);
  while (!t.empty() && (t.back() == ' ' || t.back() == '\t')) t.remove_suffix(1);
  return t;
}

// A plain whole number, as the other hand-edited settings: no sign, no more than nine digits.
std::optional<int> Codigo(std::string_view t) {
  t = SinBlancos(t);
  // The nine-digit cap keeps the value at most 999999999, which fits a 32-bit int.
  if (t.empty() || t.size() > 9) return std::nullopt;
  int valor = 0;
  for (const char c : t) {
    if (c < '0' || c > '9') return std::nullopt;
    valor = valor * 10 + (c - '0');
  }
  return valor;
}

std::string Clave(int canal) {
  // Channels count from 0 in memory and from 1 in the file: channel 0 reads key "Canal1".
  return kClaveCanalMando + std::to_string(canal + 1);
}

// How far an axis must move, from where it stood, for "Aprender" to take it: a third of its
// travel, so a stick's drift or a bumped controller is never taken.
bool LejosDe(const links::EjeMando& eje, int partida, int valor) {
  const std::int64_t recorrido = std::int64_t{eje.maximo} - eje.minimo;
  // Worked example: travel 0..255, start 100; a move to 185 gives 3*85 = 255 >= 255 and is taken,
  // while 184 is not. A zero or reversed travel never qualifies. The 64-bit arithmetic keeps the
  // difference and its triple from overflowing.
  return recorrido > 0 && 3 * std::llabs(std::int64_t{valor} - partida) >= recorrido;
}
}  // namespace

std::optional<AsignacionMando> AsignacionDeTexto(std::string_view texto) {
  // Only the first two commas split the text, so "3, invertido ,pad,2" gives axis 3, inverted,
  // controller "pad,2".
  const auto coma1 = texto.find(',');
  if (coma1 == std::string_view::npos) return std::nullopt;
  const auto coma2 = texto.find(',', coma1 + 1);
  if (coma2 == std::string_view::npos) return std::nullopt;
  const auto eje = Codigo(texto.substr(0, coma1));
  const std::string_view sentido = SinBlancos(texto.substr(coma1 + 1, coma2 - coma1 - 1));
  const std::string_view mando = SinBlancos(texto.substr(coma2 + 1));
  // The direction must match exactly, including case, once trimmed.
  if (!eje || mando.empty() || (sentido != kNormal && sentido != kInvertido)) return std::nullopt;
  return AsignacionMando{std::string(mando), *eje, sentido == kInvertido};
}

std::string TextoDeAsignacion(const AsignacionMando& a) {
  return std::to_string(a.eje) + "," + std::string(a.invertido ? kInvertido : kNormal) + "," +
         a.mando;
}

AjustesMando LeerMando(const settings::Funciones& funciones, const std::string& archivo) {
  AjustesMando ajustes;
  for (int i = 0; i < protocol::kCanales; ++i) {
    const std::string clave = Clave(i);
    const std::string texto = funciones.LeerIni(archivo, kSeccionMando, clave, "");
    // A blank value means no mapping and is not warned about; a malformed one is skipped and its
    // key kept for the single warning.
    if (SinBlancos(texto).empty()) continue;
    if (auto a = AsignacionDeTexto(texto)) {
      ajustes.asignaciones[static_cast<std::size_t>(i)] = std::move(a);
    } else {
      ajustes.clavesIgnoradas.push_back(clave);
    }
  }
  return ajustes;
}

int PosicionDeEje(int valor, const links::EjeMando& eje, const links::Canal& canal,
                  bool invertido) {
  const std::int64_t recorrido = std::int64_t{eje.maximo} - eje.minimo;
  const std::int64_t tramo = std::int64_t{canal.maximo} - canal.minimo;
  // An axis with no travel holds the channel at one end.
  if (recorrido <= 0) return invertido ? canal.maximo : canal.minimo;
  const std::int64_t v = std::clamp<std::int64_t>(valor, eje.minimo, eje.maximo) - eje.minimo;
  // Rounded to the nearest unit, halves away from the minimum, in whole numbers.
  const auto desde = static_cast<int>((v * tramo * 2 + recorrido) / (recorrido * 2));
  return invertido ? canal.maximo - desde : canal.minimo + desde;
}

Mandos::Mandos(Principal& principal, links::PlataformaMandos& plataforma)
    : principal_(principal), plataforma_(plataforma) {}

Mandos::~Mandos() {
  // Clears the listener only when Empezar registered one.
  if (escuchando_) plataforma_.Escuchar(nullptr);
}

void Mandos::Empezar() {
  // A second call does nothing, so the file is read once.
  if (escuchando_) return;
  AjustesMando leidos = LeerMando(principal_.Funciones(), settings::kArchivoConfiguracion);
  asignaciones_ = std::move(leidos.asignaciones);
  if (!leidos.clavesIgnoradas.empty()) {
    Mostrar(principal_.Mensajes(), AvisoMandoIgnorado(leidos.clavesIgnoradas));
  }
  escuchando_ = true;
  plataforma_.Escuchar(this);
  presentes_ = plataforma_.Listar();
  // Recording current positions first means a controller already off-centre moves nothing until
  // its axis reaches a different unit.
  Situar();
  Seguir();
  Cambio();
}

const links::DatosMando* Mandos::Presente(const std::string& id) const {
  for (const links::DatosMando& m : presentes_) {
    // The pointer points into presentes_ and lasts only until the next Listar replaces it.
    if (m.id == id) return &m;
  }
  return nullptr;
}

links::EjeMando* Mandos::Eje(const std::string& id, int codigo) {
  for (links::DatosMando& m : presentes_) {
    if (m.id != id) continue;
    for (links::EjeMando& e : m.ejes) {
      if (e.codigo == codigo) return &e;
    }
  }
  return nullptr;
}

void Mandos::Situar() {
  for (int i = 0; i < protocol::kCanales; ++i) {
    const auto k = static_cast<std::size_t>(i);
    // Reset first: a channel whose controller is absent has no last position, so its first axis
    // event always sends.
    ultima_[k].reset();
    const auto& a = asignaciones_[k];
    if (!a) continue;
    if (const links::EjeMando* eje = Eje(a->mando, a->eje)) {
      ultima_[k] = PosicionDeEje(eje->valor, *eje, principal_.Canales().canales[k], a->invertido);
    }
  }
}

void Mandos::AlCambiar(std::function<void()> alCambiar) {
  alCambiar_ = std::move(alCambiar);
  // Seguir's second argument depends on whether a listener is set, so the platform is told again.
  if (escuchando_) Seguir();
}

void Mandos::Seguir() {
  // A mapped controller that is missing is followed too: its plug is looked for.
  std::set<std::string> ids;
  for (const auto& a : asignaciones_) {
    if (a) ids.insert(a->mando);
  }
  // While learning, every present controller is polled, since any of them may be taken.
  if (aprendiendo_) {
    for (const links::DatosMando& m : presentes_) ids.insert(m.id);
  }
  plataforma_.Seguir(ids, alCambiar_ != nullptr);
}

void Mandos::Cambio() {
  if (alCambiar_) alCambiar_();
}

bool Mandos::Guardar(int canal, const std::optional<AsignacionMando>& asignacion) {
  const std::vector<settings::ValorPerfil> valores{
      {kSeccionMando, Clave(canal), asignacion ? TextoDeAsignacion(*asignacion) : std::string()}};
  // The file is written first; memory changes only when the write succeeded.
  if (!principal_.Funciones().EscribirValores(settings::kArchivoConfiguracion, valores)) {
    principal_.Mensajes().Mostrar(kFallaGuardarMando, anfitrion::kTituloError,
                                  anfitrion::Icono::Advertencia);
    return false;
  }
  const auto k = static_cast<std::size_t>(canal);
  asignaciones_[k] = asignacion;
  // An absent controller leaves no last position, so its first move always sends.
  ultima_[k].reset();
  if (asignacion) {
    if (const links::EjeMando* eje = Eje(asignacion->mando, asignacion->eje)) {
      ultima_[k] =
          PosicionDeEje(eje->valor, *eje, principal_.Canales().canales[k], asignacion->invertido);
    }
  }
  Seguir();
  Cambio();
  return true;
}

bool Mandos::Asignar(int canal, const AsignacionMando& asignacion) {
  if (canal < 0 || canal >= protocol::kCanales) return false;
  return Guardar(canal, asignacion);
}

bool Mandos::Quitar(int canal) {
  if (canal < 0 || canal >= protocol::kCanales) return false;
  // An unmapped channel has nothing to write and counts as success.
  if (!asignaciones_[static_cast<std::size_t>(canal)]) return true;
  return Guardar(canal, std::nullopt);
}

void Mandos::Aprender(int canal, bool invertido) {
  if (canal < 0 || canal >= protocol::kCanales) return;
  // Calling again replaces the channel and direction and takes fresh starting positions.
  aprendiendo_ = canal;
  aprenderInvertido_ = invertido;
  partida_.clear();
  for (const links::DatosMando& m : presentes_) {
    for (const links::EjeMando& e : m.ejes) partida_[{m.id, e.codigo}] = e.valor;
  }
  Seguir();
  Cambio();
}

void Mandos::CancelarAprender() {
  if (!aprendiendo_) return;
  aprendiendo_.reset();
  partida_.clear();
  Seguir();
  Cambio();
}

void Mandos::MandosCambiados() {
  presentes_ = plataforma_.Listar();
  // An axis met for the first time while learning starts from where it stands.
  if (aprendiendo_) {
    for (const links::DatosMando& m : presentes_) {
      // try_emplace keeps the positions recorded earlier; only axes not seen before get their
      // current value.
      for (const links::EjeMando& e : m.ejes) partida_.try_emplace({m.id, e.codigo}, e.valor);
    }
  }
  Situar();
  Seguir();
  Cambio();
}

void Mandos::EjeMovido(const std::string& id, int codigo, int valor) {
  links::EjeMando* eje = Eje(id, codigo);
  if (eje == nullptr) return;  // gone, or never listed: it moves nothing
  eje->valor = valor;

  if (aprendiendo_) {
    const auto partida = partida_.find({id, codigo});
    if (partida != partida_.end() && LejosDe(*eje, partida->second, valor)) {
      const int canal = *aprendiendo_;
      // Learning ends before Guardar, so its Seguir polls only mapped controllers again; if the
      // write fails, learning stays ended.
      aprendiendo_.reset();
      partida_.clear();
      // Taken where it stands now: the channel moves from the axis' next change on.
      Guardar(canal, AsignacionMando{id, codigo, aprenderInvertido_});
      return;
    }
  }

  // While Cargado() is false, axis values are still stored but no channel moves.
  if (!principal_.Cargado()) return;
  std::vector<std::pair<int, int>> movidos;
  for (int i = 0; i < protocol::kCanales; ++i) {
    const auto k = static_cast<std::size_t>(i);
    const auto& a = asignaciones_[k];
    // The channel being learned is not driven by its old mapping meanwhile.
    if (!a || a->mando != id || a->eje != codigo || aprendiendo_ == i) continue;
    const int posicion = PosicionDeEje(valor, *eje, principal_.Canales().canales[k], a->invertido);
    // A value that maps to the unit last sent moves nothing.
    if (ultima_[k] == posicion) continue;
    ultima_[k] = posicion;
    movidos.emplace_back(i, posicion);
  }
  // All channels moved by one event go to the window in a single call.
  if (!movidos.empty()) principal_.MoverDeslizadores(movidos);
}

}  // namespace ktz::panel
