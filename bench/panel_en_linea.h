#pragma once

#include <filesystem>

#include "dobles/eventos_falsos.h"
#include "dobles/vista_grabada.h"
#include "eventos_medidos.h"
#include "linea_simulada.h"
#include "links/modulo_rs232.h"
#include "panel/principal.h"
#include "plataforma/posix/eventos_posix.h"
#include "settings/funciones.h"
#include "settings/variables.h"

namespace ktz::banco {

// The main window's behaviour on its recorded view, in real time on the console event layer timed
// by EventosMedidos, over a serial line simulated at its true speed, with the Conf.ini of
// `carpeta`: what the panel's benchmarks measure.
struct PanelEnLinea {
  PanelEnLinea(const std::filesystem::path& carpeta, int baudios)
      : linea(base, baudios), funciones(carpeta.string(), ev), placa(variables, linea, ev) {
    vista.Conectar(panel);
  }

  cli::EventosPosix base;
  EventosMedidos ev{base};
  bench::LineaSimulada linea;
  settings::Variables variables;
  settings::Funciones funciones;
  dobles::MensajesGrabados mensajes;
  links::ModuloRs232 placa;
  dobles::VistaGrabada vista;
  panel::Principal panel{variables, funciones, ev, mensajes, placa, placa, vista};
};

}  // namespace ktz::banco
