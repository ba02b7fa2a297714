#pragma once

#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "links/mandos.h"
#include "plataforma/posix/fuente_posix.h"

namespace ktz::cli {

// The game controllers of Linux: every event device of `carpeta` (/dev/input) with absolute axes
// and a joystick or gamepad button, readable by this user (udev's uaccess tag gives the seat's
// user the joysticks; no rule of ours is needed). While someone listens, one epoll descriptor
// gathers the open devices and an inotify watch on the folder, and the event loop watches that
// one descriptor: nothing is polled and nothing runs while no control moves. A device plugged in
// is opened once its node can be read (udev sets its permissions after creating it: IN_ATTRIB);
// one that fails a read (ENODEV: unplugged) is closed and reported gone.
//
// All members on the event loop's thread. Failures are quiet, as the interface says.
class MandosEvdev : public links::PlataformaMandos, public FuentePosix {
 public:
  explicit MandosEvdev(EventosDescriptores& eventos, std::string carpeta = "/dev/input");
  ~MandosEvdev() override;
  MandosEvdev(const MandosEvdev&) = delete;
  MandosEvdev& operator=(const MandosEvdev&) = delete;

  // links::PlataformaMandos.
  std::vector<links::DatosMando> Listar() override;
  void Escuchar(links::OyenteMandos* oyente) override;
  // Every joystick is read as its events come, whether followed or not: nothing to change.
  void Seguir(const std::set<std::string>&, bool) override {}

  // FuentePosix.
  int Descriptor() const override { return epoll_; }
  void Atender(short eventos) override;
  std::optional<anfitrion::Instante> Revision() const override { return std::nullopt; }

 private:
  struct Abierto;
  // Opens the joysticks of the folder not open yet; true when one was added.
  bool Abrir();
  void Cerrar(const std::string& ruta);
  void CerrarTodo();
  // Takes what the devices and the folder have to say into cola_.
  void Drenar();
  // Reads what a device has queued; false when it is gone.
  bool Leer(Abierto& abierto);
  // Every axis read afresh, each change reported (after the kernel dropped events).
  void Releer(Abierto& abierto);

  EventosDescriptores& eventos_;
  std::string carpeta_;
  links::OyenteMandos* oyente_ = nullptr;
  int epoll_ = -1;
  int inotify_ = -1;
  bool agregado_ = false;
  std::map<std::string, std::unique_ptr<Abierto>> abiertos_;  // by node path
  // What the listener has still to hear, in order: a new list, or an axis' new value.
  struct Novedad {
    bool lista;
    std::string id;
    int codigo;
    int valor;
  };
  std::deque<Novedad> cola_;
  bool entregando_ = false;
};

}  // namespace ktz::cli
