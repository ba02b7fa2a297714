#pragma once

#include <set>
#include <string>
#include <vector>

namespace ktz::links {

// One absolute axis or trigger of a game controller, as the system describes it.
struct EjeMando {
  int codigo = 0;      // the platform's number for it (Linux: ABS_X...; Windows: 0..7)
  std::string nombre;  // for the user: "X", "RZ", "Gatillo izquierdo"...
  int minimo = 0;      // the travel the system reports for it
  int maximo = 0;
  int valor = 0;  // where it stood when the list was made
};

// A game controller present now. `id` names the same controller again after it is unplugged and
// plugged back in (it is made of what the device says of itself, not of where it was found), so a
// mapping saved in the settings finds it in a later run.
struct DatosMando {
  std::string id;
  std::string nombre;
  std::vector<EjeMando> ejes;
};

// Hears the game controllers; called on the user-interface thread, from inside the event loop.
class OyenteMandos {
 public:
  virtual ~OyenteMandos() = default;
  // A controller was plugged in or vanished: Listar says which are present now. Events of a
  // vanished controller never come after this call.
  virtual void MandosCambiados() = 0;
  // Axis `codigo` of controller `id` now stands at `valor` (one call per change the system
  // reports; an axis that did not move reports nothing).
  virtual void EjeMovido(const std::string& id, int codigo, int valor) = 0;
};

// The system's game controllers (hidapi's shape: enumerate without side effects, then a stream).
// Every member runs on the user-interface thread. Failures are quiet: a controller that cannot be
// opened or read is not listed, one that fails while read is reported as vanished.
//   Linux: the event devices /dev/input/event* that have absolute axes and a joystick or gamepad
//   button, read without polling (their descriptors watched by the event loop); inotify on
//   /dev/input tells of plugs and unplugs.
//   Windows: XInput pads (xinput1_4.dll or xinput9_1_0.dll, loaded when present) and the other
//   joysticks through winmm; both polled at the servo frame, and only while Seguir names one of
//   them that is present.
class PlataformaMandos {
 public:
  virtual ~PlataformaMandos() = default;
  // The controllers present now. Opens nothing that the listener does not already hear.
  virtual std::vector<DatosMando> Listar() = 0;
  // From now on `oyente` hears plugs, unplugs and axis changes; null: nobody, and nothing is
  // watched any more.
  virtual void Escuchar(OyenteMandos* oyente) = 0;
  // What the listener wants now: the axes of the controllers `ids` (those mapped, present or
  // not, and all those present while the user picks one), and with `conexiones` to hear of any
  // controller plugged in or unplugged (a window lists them). A platform that must poll reads
  // only the followed controllers present, looks for plugs only while one of `ids` is missing or
  // `conexiones` holds, and with nothing asked runs nothing.
  virtual void Seguir(const std::set<std::string>& ids, bool conexiones) = 0;
};

}  // namespace ktz::links
