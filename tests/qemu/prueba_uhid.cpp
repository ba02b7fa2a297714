// Runs inside a qemu guest as its only program: the virtual controller becomes a kernel HID device
// through uhid, and the USB link finds and drives it through the hidraw backend.
#include <poll.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "cli/mensajes_consola.h"
#include "dobles/eventos_falsos.h"
#include "dobles/vista_grabada.h"
#include "links/hid/hid_linux.h"
#include "links/modulo_usb.h"
#include "panel/principal.h"
#include "settings/funciones.h"
#include "settings/variables.h"
#include "sim/controlador.h"
#include "sim/uhid.h"

namespace {

using Reloj = std::chrono::steady_clock;
using namespace std::chrono_literals;

int aprobadas = 0;
int fallidas = 0;

void Comprobar(bool bien, const char* nombre, const std::string& detalle = "") {
  (bien ? aprobadas : fallidas)++;
  std::printf("  %s %s%s%s\n", bien ? "ok  " : "FAIL", nombre, detalle.empty() ? "" : ": ",
              detalle.c_str());
  std::fflush(stdout);
}

// The 28 values "T" carries: distinct, so a byte out of place shows.
ktz::links::Posiciones PosicionesDePrueba() {
  ktz::links::Posiciones p{};
  for (int i = 0; i < 28; ++i)
    p[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(10 + 9 * i);
  return p;
}

// Whether a hidraw node exists in /dev.
bool HayNodoHidraw() {
  std::error_code error;
  for (std::filesystem::directory_iterator it("/dev", error), fin; !error && it != fin;
       it.increment(error)) {
    if (it->path().filename().string().starts_with("hidraw")) return true;
  }
  return false;
}

// The kernel makes the node a moment after the device is created: wait for it on inotify, bounded.
bool EsperarNodoHidraw(int inotify, std::chrono::milliseconds limite) {
  const auto fin = Reloj::now() + limite;
  while (!HayNodoHidraw()) {
    const auto resta = std::chrono::ceil<std::chrono::milliseconds>(fin - Reloj::now());
    if (resta <= 0ms) return false;
    pollfd espera{inotify, POLLIN, 0};
    if (poll(&espera, 1, static_cast<int>(resta.count())) > 0) {
      char eventos[4096];
      [[maybe_unused]] const auto leidos = read(inotify, eventos, sizeof eventos);
    }
  }
  return true;
}

std::optional<std::string> RutaDelControlador(ktz::links::hid::Plataforma& plataforma) {
  const auto lista = plataforma.ListarInterfaces();
  for (int i = 0; lista && lista->Existe(i); ++i) {
    const auto ruta = lista->RutaDispositivo(i);
    if (!ruta) continue;
    const auto dispositivo = plataforma.Abrir(*ruta);
    const auto atributos = dispositivo ? (*dispositivo)->LeerAtributos() : std::nullopt;
    if (atributos && atributos->VendorID == ktz::links::ModuloUSB::kVendedor &&
        atributos->ProductID == ktz::links::ModuloUSB::kProducto) {
      return ruta;
    }
  }
  return std::nullopt;
}

}  // namespace

int main() {
  const int inotify = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  if (inotify < 0 || inotify_add_watch(inotify, "/dev", IN_CREATE) < 0) {
    std::printf("uhid-in-qemu: 0 passed, 1 failed (no inotify on /dev)\n");
    return 1;
  }

  ktz::sim::Controlador controlador;
  ktz::links::hid::PlataformaHidraw plataforma;
  // Reads run on threads of their own; the loop waits for each, its clock still.
  ktz::dobles::EventosFalsos eventos;
  ktz::links::ModuloUSB usb(plataforma, eventos);
  const ktz::links::Posiciones posiciones = PosicionesDePrueba();

  std::optional<ktz::sim::UhidDispositivo> uhid;
  try {
    uhid.emplace(controlador);
  } catch (const std::exception& e) {
    std::printf("uhid-in-qemu: 0 passed, 1 failed (uhid: %s)\n", e.what());
    return 1;
  }

  // 1. The link finds the controller among the hidraw interfaces.
  const bool nodo = EsperarNodoHidraw(inotify, 5s);
  const auto abierta = usb.Abrir();
  Comprobar(nodo && abierta && usb.Conectada(), "find", nodo ? "" : "no hidraw node appeared");

  // 1b. A user other than root may not open the node (devtmpfs makes it 0600): the link says the
  // board is there but not permitted, and the tool's sentence names the udev rule.
  {
    std::fflush(stdout);
    const pid_t hijo = fork();
    if (hijo == 0) {
      if (setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
      ktz::dobles::EventosFalsos eventosHijo;
      ktz::links::ModuloUSB ajeno(plataforma, eventosHijo);
      const auto negada = ajeno.Abrir();
      if (negada || negada.Falla().motivo != ktz::links::Motivo::SinPermiso) _exit(3);
      const std::string frase = ktz::cli::Detalle(negada.Falla());
      std::printf("    as nobody: %s\n", frase.c_str());
      std::fflush(stdout);
      _exit(frase.find("permiso") != std::string::npos &&
                    frase.find("69-ktz-servo28.rules") != std::string::npos &&
                    frase.find("/dev/hidraw") != std::string::npos
                ? 0
                : 4);
    }
    int estado = -1;
    waitpid(hijo, &estado, 0);
    Comprobar(WIFEXITED(estado) && WEXITSTATUS(estado) == 0, "a user not permitted is told so",
              "child status " + std::to_string(WIFEXITED(estado) ? WEXITSTATUS(estado) : -1));
  }

  // 2. Its path opens for reading and writing, and its attributes are the controller's.
  const auto ruta = RutaDelControlador(plataforma);
  Comprobar(ruta.has_value(), "open", ruta.value_or("no interface reads as 1562:2312"));

  // 3. The report lengths, from the kernel's copy of the report descriptor.
  if (ruta) {
    const auto dispositivo = plataforma.Abrir(*ruta);
    const auto datos = dispositivo ? (*dispositivo)->ObtenerDatosPreparados() : nullptr;
    const auto capacidades = datos ? datos->LeerCapacidades() : std::nullopt;
    Comprobar(capacidades && capacidades->InputReportByteLength == 65 &&
                  capacidades->OutputReportByteLength == 65,
              "report lengths 65/65",
              capacidades ? std::to_string(capacidades->InputReportByteLength) + "/" +
                                std::to_string(capacidades->OutputReportByteLength)
                          : "unreadable");
  } else {
    Comprobar(false, "report lengths 65/65", "no interface");
  }

  // 4. "P" there and back: the answer is the last byte of the input report.
  controlador.FijarPosicion(5, 77);
  const auto posicion = usb.LeerPosicion(5);
  Comprobar(posicion && *posicion == 77, "\"P\" round trip",
            posicion ? "read " + std::to_string(*posicion) : "no answer");

  // 5. "T" carries the 28 slider values in channel order. The device answers on its own thread:
  // wait until it has taken the message.
  const auto recibidos = controlador.registro().Cantidad();
  const bool enviada = usb.EnviarPosicion(posiciones).Bien();
  std::vector<std::uint8_t> esperado = {'T'};
  esperado.insert(esperado.end(), posiciones.begin(), posiciones.end());
  const bool llego = controlador.registro().EsperarMensajes(recibidos + 1, 2s);
  const auto mensajesRecibidos = controlador.registro().Mensajes();
  Comprobar(enviada && llego && mensajesRecibidos.back().bytes == esperado &&
                controlador.Posicion(27) == posiciones[27],
            "\"T\" bytes", llego ? "" : "the controller received nothing");

  // 5b. A board that answers 450 ms late, past the read's limit: each read gives its own channel's
  // value or fails, never a late answer meant for another channel.
  {
    for (int canal = 0; canal < 6; ++canal) {
      controlador.FijarPosicion(canal, static_cast<std::uint8_t>(200 + canal));
    }
    auto fallas = controlador.LeerFallas();
    fallas.retardo = 450ms;
    controlador.FijarFallas(fallas);
    int equivocadas = 0;
    for (int canal = 0; canal < 6; ++canal) {
      const auto leida = usb.LeerPosicion(canal);
      if (leida && *leida != 200 + canal) ++equivocadas;
    }
    fallas.retardo = 0ms;
    controlador.FijarFallas(fallas);
    const auto despues = usb.LeerPosicion(5);
    Comprobar(equivocadas == 0 && despues && *despues == 205, "late answers never mistaken",
              std::to_string(equivocadas) + " wrong values");
  }

  // 5c. The channels window's behaviour over this link: its PWM boxes show what the board holds,
  // and "Aceptar" writes the one value changed, with one "N".
  {
    const auto previos = controlador.registro().Cantidad();
    (void)usb.EnviarInicioPWM(3, 44);
    (void)usb.EnviarAnchoPWM(3, 66);
    controlador.registro().EsperarMensajes(previos + 2, 2s);
    const auto carpeta = std::filesystem::temp_directory_path() / "ktz-canales";
    std::filesystem::create_directories(carpeta);
    std::FILE* conf = std::fopen((carpeta / "Conf.ini").c_str(), "w");
    if (conf != nullptr) {
      std::fputs("[Settings]\nModo=1\n", conf);
      std::fclose(conf);
    }
    ktz::settings::Variables variables;
    ktz::settings::Funciones funciones(carpeta.string(), eventos);
    ktz::dobles::MensajesGrabados mensajes;
    ktz::dobles::VistaGrabada vista;
    ktz::panel::Principal panel(variables, funciones, eventos, mensajes, usb, usb, vista);
    vista.Conectar(panel);
    panel.Form_Load();
    const auto antes = controlador.registro().Cantidad();
    panel.AbrirCanales();
    auto* canales = vista.canales.get();
    const bool leidas = canales != nullptr && controlador.registro().Cantidad() == antes + 56 &&
                        canales->Texto(3, ktz::panel::ColumnaCanal::InicioPwm) == "44" &&
                        canales->Texto(3, ktz::panel::ColumnaCanal::AnchoPwm) == "66" &&
                        canales->Habilitada(27, ktz::panel::ColumnaCanal::AnchoPwm) &&
                        mensajes.vistos.empty();
    Comprobar(leidas, "channels window reads the PWM");
    if (canales != nullptr) {
      canales->Escribir({3, ktz::panel::ColumnaCanal::AnchoPwm}, "123");
      canales->PulsarAceptar();
    }
    const bool escrita = controlador.registro().EsperarMensajes(antes + 57, 2s);
    const auto todos = controlador.registro().Mensajes();
    Comprobar(escrita && todos.size() == antes + 57 &&
                  todos.back().bytes == std::vector<std::uint8_t>{'N', 3, 123} &&
                  controlador.AnchoPwm(3) == 123 && controlador.InicioPwm(3) == 44 &&
                  canales != nullptr && !canales->abierta,
              "channels window writes the one PWM value changed",
              std::to_string(todos.size() - antes) + " messages after opening");
  }

  // 6. Unplugged while in use: the write fails as a loss, the search behind it finds nothing.
  uhid->Detener();
  uhid.reset();
  const auto perdida = usb.EnviarPosicionServo(0, 30);
  Comprobar(!perdida && perdida.Falla().motivo == ktz::links::Motivo::Perdida && !usb.Conectada() &&
                !RutaDelControlador(plataforma),
            "unplug, silent re-open finds nothing");

  // 7. Plugged in again: the next failed write's search finds it, the one after that arrives.
  uhid.emplace(controlador);
  const bool vuelve = EsperarNodoHidraw(inotify, 5s);
  (void)usb.EnviarPosicionServo(1, 20);
  const bool reencontrado = usb.Conectada();
  const bool movido = usb.EnviarPosicionServo(1, 21).Bien();
  const auto releida = usb.LeerPosicion(1);
  Comprobar(vuelve && reencontrado && movido && releida && *releida == 21, "re-plug");

  uhid->Detener();
  close(inotify);
  std::printf("uhid-in-qemu: %d passed, %d failed\n", aprobadas, fallidas);
  return fallidas == 0 ? 0 : 1;
}
