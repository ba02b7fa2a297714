#pragma once

#include <chrono>
#include <sstream>
#include <string>
#include <vector>

#include "apoyo/directorio_temporal.h"
#include "cli/programa.h"
#include "dobles/control_serie_falso.h"
#include "dobles/eventos_falsos.h"
#include "sim/controlador.h"
#include "sim/hid_virtual.h"

namespace ktz::prueba {

// The command-line tool on the fake event loop: the virtual controller answers on a scripted
// serial control at virtual times (and over the in-process HID stack once plugged in), the
// settings live in a throwaway folder, the outputs are kept.
struct BancoFalso {
  BancoFalso() {
    puerto.alEscribir = [this](const std::string& escrito) {
      const std::vector<std::uint8_t> bytes(escrito.begin(), escrito.end());
      const auto r = placa.AtenderSerie(bytes);
      std::chrono::microseconds cuando = puertoRetardo;
      for (const auto& trozo : r.trozos) {
        cuando += trozo.pausa;
        puerto.Recibir(cuando, std::string(trozo.bytes.begin(), trozo.bytes.end()));
      }
    };
  }

  void EnchufarUsb() { hid.AgregarControlador(placa); }

  int Correr(const std::vector<std::string>& argumentos) {
    salida.str("");
    errores.str("");
    return cli::EjecutarLinea(argumentos, recursos);
  }

  // Every message the board received, letter first.
  std::vector<std::vector<std::uint8_t>> Recibidos() const {
    std::vector<std::vector<std::uint8_t>> r;
    for (const auto& m : placa.registro().Mensajes()) r.push_back(m.bytes);
    return r;
  }

  // The lines of standard error.
  std::vector<std::string> LineasError() const {
    std::vector<std::string> lineas;
    std::istringstream e(errores.str());
    for (std::string l; std::getline(e, l);) lineas.push_back(l);
    return lineas;
  }

  // PWM values that no read mistakes for a failure: start 10 + channel, width 20 + channel.
  static sim::Configuracion Configuracion() {
    sim::Configuracion c;
    for (std::size_t i = 0; i < c.inicioPwm.size(); ++i) {
      c.inicioPwm[i] = static_cast<std::uint8_t>(10 + i);
      c.anchoPwm[i] = static_cast<std::uint8_t>(20 + i);
    }
    return c;
  }

  dobles::EventosFalsos ev;
  dobles::ControlSerieFalso puerto{ev};
  std::chrono::microseconds puertoRetardo{500};  // from a command's write to its answer
  sim::Controlador placa{Configuracion()};
  sim::PlataformaHidVirtual hid;
  DirectorioTemporal dir;
  std::ostringstream salida;
  std::ostringstream errores;
  int senal = 0;
  std::map<int, std::string> puertosFijados;
  cli::Recursos recursos{ev,
                         puerto,
                         [this](const std::map<int, std::string>& m) { puertosFijados = m; },
                         hid,
                         [] { return std::vector<cli::PuertoDelSistema>{}; },
                         [this] { return senal; },
                         dir.Ruta().string(),
                         salida,
                         errores,
                         false};
};

}  // namespace ktz::prueba
