/*
 * Finds the Linux evdev devices that look like game controllers and reports their absolute axes.
 * Listar either returns the devices held open while a listener is set, or opens and describes each
 * event node once. Escuchar gathers the open devices and an inotify watch on the folder under one
 * epoll descriptor, and the event loop polls that descriptor as this source's. Atender drains it
 * into cola_ and then hands each entry to the listener in order. Escuchar(nullptr), which the
 * destructor also runs, removes the source and closes every descriptor.
 */
#include "plataforma/posix/mandos_evdev.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/input.h>
#include <sys/epoll.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace ktz::cli {

namespace {

template <std::size_t N>
bool Bit(const std::array<unsigned long, N>& bits, unsigned n) {
  constexpr unsigned kPorPalabra = 8 * sizeof(unsigned long);
  // The word is n / bits-per-word and the bit is n % bits-per-word; with 64-bit words, n = 70 is
  // bit 6 of word 1. A word beyond the array reads as false.
  return n / kPorPalabra < N && (bits[n / kPorPalabra] >> (n % kPorPalabra)) & 1UL;
}

template <std::size_t N>
bool LeerBits(int fd, unsigned tipo, std::array<unsigned long, N>& bits) {
  // Cleared first, so a failed or shorter answer leaves no bits set from before.
  bits.fill(0);
  // Type 0 asks which event types the device has; any other type asks which codes of that type it
  // has.
  return ioctl(fd, EVIOCGBIT(tipo, sizeof(bits)), bits.data()) >= 0;
}

std::string NombreEje(int codigo) {
  switch (codigo) {
    case ABS_X:
      return "X";
    case ABS_Y:
      return "Y";
    case ABS_Z:
      return "Z";
    case ABS_RX:
      return "RX";
    case ABS_RY:
      return "RY";
    case ABS_RZ:
      return "RZ";
    case ABS_THROTTLE:
      return "Acelerador";
    case ABS_RUDDER:
      return "Timón";
    case ABS_WHEEL:
      return "Rueda";
    case ABS_GAS:
      return "Gas";
    case ABS_BRAKE:
      return "Freno";
    case ABS_HAT0X:
      return "Cruceta X";
    case ABS_HAT0Y:
      return "Cruceta Y";
    default:
      return "Eje " + std::to_string(codigo);
  }
}

// What udev calls a joystick: absolute axes and a joystick or gamepad button (not a touchpad,
// a tablet or a pad's motion sensors, which have axes too).
std::optional<links::DatosMando> Describir(int fd) {
  std::array<unsigned long, 1> tipos{};
  std::array<unsigned long, (KEY_MAX + 1) / (8 * sizeof(unsigned long)) + 1> teclas{};
  std::array<unsigned long, (ABS_MAX + 1) / (8 * sizeof(unsigned long)) + 1> ejes{};
  std::array<unsigned long, (INPUT_PROP_MAX + 1) / (8 * sizeof(unsigned long)) + 1> props{};
  if (!LeerBits(fd, 0, tipos) || !Bit(tipos, EV_ABS) || !Bit(tipos, EV_KEY)) return std::nullopt;
  if (!LeerBits(fd, EV_KEY, teclas) || !LeerBits(fd, EV_ABS, ejes)) return std::nullopt;
  // If the properties cannot be read, the device is not rejected for them.
  if (ioctl(fd, EVIOCGPROP(sizeof(props)), props.data()) >= 0 &&
      Bit(props, INPUT_PROP_ACCELEROMETER)) {
    return std::nullopt;
  }
  bool boton = false;
  for (unsigned k = BTN_JOYSTICK; k <= BTN_THUMBR && !boton; ++k) boton = Bit(teclas, k);
  for (unsigned k = BTN_TRIGGER_HAPPY; k <= BTN_TRIGGER_HAPPY40 && !boton; ++k) {
    boton = Bit(teclas, k);
  }
  // A touch button marks a touchpad or tablet even when joystick buttons are present.
  if (!boton || Bit(teclas, BTN_TOUCH)) return std::nullopt;

  links::DatosMando mando;
  std::array<char, 256> nombre{};
  // One byte short of the array, so the zero-filled last byte always ends the string.
  if (ioctl(fd, EVIOCGNAME(nombre.size() - 1), nombre.data()) < 0) nombre[0] = '\0';
  mando.nombre = nombre.data();
  input_id id{};
  ioctl(fd, EVIOCGID, &id);
  std::array<char, 16> vp{};
  // Vendor and product as four hex digits each; together with the name they make the id the
  // listener sees.
  std::snprintf(vp.data(), vp.size(), "%04x:%04x", id.vendor, id.product);
  mando.id = std::string(vp.data()) + " " + mando.nombre;
  if (mando.nombre.empty()) mando.nombre = vp.data();
  // The multitouch codes and beyond are no controls to map.
  for (int codigo = 0; codigo <= ABS_MISC; ++codigo) {
    if (!Bit(ejes, static_cast<unsigned>(codigo))) continue;
    input_absinfo info{};
    // An axis whose range cannot be read, or is empty or inverted, is left out.
    if (ioctl(fd, EVIOCGABS(codigo), &info) < 0 || info.maximum <= info.minimum) continue;
    mando.ejes.push_back({codigo, NombreEje(codigo), info.minimum, info.maximum, info.value});
  }
  if (mando.ejes.empty()) return std::nullopt;
  return mando;
}

std::vector<std::string> Nodos(const std::string& carpeta) {
  std::vector<std::string> rutas;
  DIR* dir = opendir(carpeta.c_str());
  if (dir == nullptr) return rutas;
  while (const dirent* e = readdir(dir)) {
    if (std::strncmp(e->d_name, "event", 5) == 0) rutas.push_back(carpeta + "/" + e->d_name);
  }
  closedir(dir);
  // Sorted as text, so event10 comes before event2; the order stays the same between scans.
  std::sort(rutas.begin(), rutas.end());
  return rutas;
}

int AbrirNodo(const std::string& ruta) {
  // Non-blocking, so Leer can read until the device has nothing left.
  return open(ruta.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
}

}  // namespace

struct MandosEvdev::Abierto {
  int fd = -1;
  links::DatosMando datos;
  // The descriptor is closed along with its entry, so erasing from abiertos_ closes the device.
  ~Abierto() {
    if (fd >= 0) close(fd);
  }
};

MandosEvdev::MandosEvdev(EventosDescriptores& eventos, std::string carpeta)
    : eventos_(eventos), carpeta_(std::move(carpeta)) {}

MandosEvdev::~MandosEvdev() {
  Escuchar(nullptr);
}

std::vector<links::DatosMando> MandosEvdev::Listar() {
  std::vector<links::DatosMando> lista;
  // While listening, the devices held open answer, with their current axis values.
  if (oyente_ != nullptr) {
    for (const auto& [ruta, abierto] : abiertos_) lista.push_back(abierto->datos);
    return lista;
  }
  for (const std::string& ruta : Nodos(carpeta_)) {
    const int fd = AbrirNodo(ruta);
    if (fd < 0) continue;
    if (auto datos = Describir(fd)) lista.push_back(std::move(*datos));
    close(fd);
  }
  return lista;
}

void MandosEvdev::Escuchar(links::OyenteMandos* oyente) {
  oyente_ = oyente;
  if (oyente == nullptr) {
    CerrarTodo();
    return;
  }
  // Already listening: only the listener changes.
  if (epoll_ >= 0) return;
  epoll_ = epoll_create1(EPOLL_CLOEXEC);
  // Without epoll nothing is watched; the listener stays set but hears nothing.
  if (epoll_ < 0) return;
  inotify_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (inotify_ >= 0) {
    // IN_ATTRIB: the node's permissions, which udev sets once it has made it.
    if (inotify_add_watch(inotify_, carpeta_.c_str(), IN_CREATE | IN_DELETE | IN_ATTRIB) < 0) {
      close(inotify_);
      // Without the watch, devices plugged in later go unnoticed; those present now are still
      // opened.
      inotify_ = -1;
    } else {
      epoll_event ev{};
      ev.events = EPOLLIN;
      ev.data.fd = inotify_;
      epoll_ctl(epoll_, EPOLL_CTL_ADD, inotify_, &ev);
    }
  }
  Abrir();
  eventos_.Agregar(*this);
  agregado_ = true;
}

void MandosEvdev::CerrarTodo() {
  // Taken out of the loop before its descriptor closes.
  if (agregado_) eventos_.Quitar(*this);
  agregado_ = false;
  abiertos_.clear();
  cola_.clear();
  if (inotify_ >= 0) close(inotify_);
  if (epoll_ >= 0) close(epoll_);
  inotify_ = epoll_ = -1;
}

bool MandosEvdev::Abrir() {
  bool nuevo = false;
  for (const std::string& ruta : Nodos(carpeta_)) {
    // Nodes already open are kept; a rescan adds only new ones.
    if (abiertos_.count(ruta) != 0) continue;
    const int fd = AbrirNodo(ruta);
    if (fd < 0) continue;  // not ours to read (yet), or gone again
    auto abierto = std::make_unique<Abierto>();
    abierto->fd = fd;
    auto datos = Describir(fd);
    if (!datos) continue;
    abierto->datos = std::move(*datos);
    // Two controllers alike: the second is told apart by its place.
    for (const auto& [otra, otro] : abiertos_) {
      // The path is appended once for each device already open with the same id.
      if (otro->datos.id == abierto->datos.id) abierto->datos.id += " (" + ruta + ")";
    }
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.fd = fd;
    // A device that epoll will not take is dropped, and its node closed with its Abierto.
    if (epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &ev) < 0) continue;
    abiertos_.emplace(ruta, std::move(abierto));
    nuevo = true;
  }
  return nuevo;
}

void MandosEvdev::Cerrar(const std::string& ruta) {
  const auto it = abiertos_.find(ruta);
  if (it == abiertos_.end()) return;
  epoll_ctl(epoll_, EPOLL_CTL_DEL, it->second->fd, nullptr);
  abiertos_.erase(it);
}

void MandosEvdev::Atender(short) {
  Drenar();
  // A listener's handler may wait in the event loop (a message to the board), and this runs again
  // inside it: that one only queues, and the changes reach the listener in order from here.
  if (entregando_) return;
  entregando_ = true;
  // Ends early if a handler stops listening; what is left stays in cola_.
  while (oyente_ != nullptr && !cola_.empty()) {
    // Taken off the queue before the call, since the handler may add to it through a nested
    // Atender.
    const Novedad novedad = std::move(cola_.front());
    cola_.pop_front();
    if (novedad.lista) {
      oyente_->MandosCambiados();
    } else {
      oyente_->EjeMovido(novedad.id, novedad.codigo, novedad.valor);
    }
  }
  entregando_ = false;
}

void MandosEvdev::Drenar() {
  if (epoll_ < 0) return;
  std::array<epoll_event, 16> listos{};
  // A zero timeout takes only what is ready now, at most 16 at a time; the rest keep the epoll
  // descriptor readable, so the loop calls again.
  const int n = epoll_wait(epoll_, listos.data(), static_cast<int>(listos.size()), 0);
  bool cambiados = false;
  for (int i = 0; i < n; ++i) {
    const int fd = listos[static_cast<std::size_t>(i)].data.fd;
    if (fd == inotify_) {
      std::array<char, 4096> buf{};
      // The events themselves are not parsed: emptying the queue is enough, since the folder is
      // checked afresh below.
      while (read(inotify_, buf.data(), buf.size()) > 0) {
      }
      // A node gone with its device is seen by its read too; a new one is opened now.
      for (auto it = abiertos_.begin(); it != abiertos_.end();) {
        // Taken before Cerrar, whose erase would make it invalid.
        const auto sigue = std::next(it);
        if (access(it->first.c_str(), F_OK) != 0) {
          Cerrar(it->first);
          cambiados = true;
        }
        it = sigue;
      }
      // Abrir comes first so it runs even when a device was already closed.
      cambiados = Abrir() || cambiados;
      continue;
    }
    const auto it = std::find_if(abiertos_.begin(), abiertos_.end(),
                                 [fd](const auto& a) { return a.second->fd == fd; });
    if (it == abiertos_.end()) continue;
    if (!Leer(*it->second)) {
      Cerrar(it->first);
      cambiados = true;
    }
  }
  // One list change per drain, however many devices came or went.
  if (cambiados) cola_.push_back({true, {}, 0, 0});
}

bool MandosEvdev::Leer(Abierto& abierto) {
  std::array<input_event, 64> eventos{};
  for (;;) {
    const ssize_t leidos = read(abierto.fd, eventos.data(), sizeof(eventos));
    // Nothing more to read now, or interrupted: the device is still there. Any other error, such
    // as ENODEV after unplugging, means it is gone.
    if (leidos < 0) return errno == EAGAIN || errno == EINTR;
    if (leidos == 0) return false;
    const auto cuantos = static_cast<std::size_t>(leidos) / sizeof(input_event);
    for (std::size_t i = 0; i < cuantos; ++i) {
      const input_event& e = eventos[i];
      // The kernel's buffer overflowed and events were lost, so the axes are read afresh instead.
      if (e.type == EV_SYN && e.code == SYN_DROPPED) {
        Releer(abierto);
        continue;
      }
      if (e.type != EV_ABS) continue;
      for (links::EjeMando& eje : abierto.datos.ejes) {
        // Only a change is queued: a report of the value already held adds nothing.
        if (eje.codigo != e.code || eje.valor == e.value) continue;
        eje.valor = e.value;
        cola_.push_back({false, abierto.datos.id, eje.codigo, eje.valor});
      }
    }
    // A short read means the device is empty; a full buffer of 64 events may have more behind it.
    if (cuantos < eventos.size()) return true;
  }
}

void MandosEvdev::Releer(Abierto& abierto) {
  for (links::EjeMando& eje : abierto.datos.ejes) {
    input_absinfo info{};
    // An axis that cannot be read keeps its old value.
    if (ioctl(abierto.fd, EVIOCGABS(eje.codigo), &info) < 0 || info.value == eje.valor) continue;
    eje.valor = info.value;
    cola_.push_back({false, abierto.datos.id, eje.codigo, eje.valor});
  }
}

}  // namespace ktz::cli
