#pragma once

#include <array>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "links/canales.h"
#include "links/mandos.h"
#include "protocol/comandos.h"
#include "settings/funciones.h"

namespace ktz::panel {

class Principal;

// A channel driven by one axis of a game controller.
struct AsignacionMando {
  std::string mando;  // DatosMando::id
  int eje = 0;        // EjeMando::codigo
  bool invertido = false;
  bool operator==(const AsignacionMando&) const = default;
};

using AsignacionesMando = std::array<std::optional<AsignacionMando>, protocol::kCanales>;

// Section "Mando" of Conf.ini: key CanalN (N = 1..28) holds "eje,normal,mando" or
// "eje,invertido,mando" (the controller's id last, since it may hold commas); empty or missing:
// the channel follows no controller.
inline constexpr const char* kSeccionMando = "Mando";
inline constexpr const char* kClaveCanalMando = "Canal";

struct AjustesMando {
  AsignacionesMando asignaciones;
  // The keys whose values were ignored, in channel order: the start warns once naming them.
  std::vector<std::string> clavesIgnoradas;
};
AjustesMando LeerMando(const settings::Funciones& funciones, const std::string& archivo);
std::optional<AsignacionMando> AsignacionDeTexto(std::string_view texto);
std::string TextoDeAsignacion(const AsignacionMando& asignacion);

// Absolute mapping: the axis' travel spans the channel's limits, its minimum at the channel's
// minimum (normal) or maximum (inverted); a value outside the travel the system reported holds at
// its end.
int PosicionDeEje(int valor, const links::EjeMando& eje, const links::Canal& canal, bool invertido);

// Game controllers moving channels. A controller's move is a slider move like the user's
// (Principal::MoverDeslizadores): limits, speed ramps, Check1 and the storm guard hold, and the
// slider and its label follow. A change that keeps the channel on the same position unit sends
// nothing; so does a controller plugged back in until one of its axes moves, and one that
// vanished moves nothing (its channels stay where they are).
//
// "Aprender": the next axis, of any controller present, that moves a third of its travel away
// from where it stood is taken for the channel, and the mapping is saved at once.
class Mandos : public links::OyenteMandos {
 public:
  Mandos(Principal& principal, links::PlataformaMandos& plataforma);
  ~Mandos() override;
  Mandos(const Mandos&) = delete;
  Mandos& operator=(const Mandos&) = delete;

  // Reads section "Mando" (one warning box for the values it ignores), lists the controllers and
  // listens to them.
  void Empezar();

  const std::vector<links::DatosMando>& Presentes() const { return presentes_; }
  const AsignacionesMando& Asignaciones() const { return asignaciones_; }
  // The controller `id` among those present, if it is.
  const links::DatosMando* Presente(const std::string& id) const;

  // Maps the channel (0..27) and saves it at once; a file that cannot be written is one box and
  // changes nothing (false).
  bool Asignar(int canal, const AsignacionMando& asignacion);
  bool Quitar(int canal);
  // Waits for the next axis that moves far enough, for `canal`, then maps it (normal or
  // inverted). Asking again replaces the channel waited for.
  void Aprender(int canal, bool invertido);
  void CancelarAprender();
  std::optional<int> Aprendiendo() const { return aprendiendo_; }

  // Who hears that the controllers present, the mappings or the learning changed (the window):
  // while someone does, plugs and unplugs of any controller are watched for.
  void AlCambiar(std::function<void()> alCambiar);

  // links::OyenteMandos.
  void MandosCambiados() override;
  void EjeMovido(const std::string& id, int codigo, int valor) override;

 private:
  bool Guardar(int canal, const std::optional<AsignacionMando>& asignacion);
  // The listener's platform polls only the controllers that matter now.
  void Seguir();
  // Where each mapped channel's axis stands now, so only a later change moves it.
  void Situar();
  void Cambio();
  links::EjeMando* Eje(const std::string& id, int codigo);

  Principal& principal_;
  links::PlataformaMandos& plataforma_;
  bool escuchando_ = false;
  std::vector<links::DatosMando> presentes_;
  AsignacionesMando asignaciones_;
  // The position each channel's axis last mapped to: a change within it sends nothing.
  std::array<std::optional<int>, protocol::kCanales> ultima_{};
  std::optional<int> aprendiendo_;
  bool aprenderInvertido_ = false;
  // Where each axis stood when the learning began.
  std::map<std::pair<std::string, int>, int> partida_;
  std::function<void()> alCambiar_;
};

}  // namespace ktz::panel
