#pragma once

#include <chrono>
#include <cstdio>
#include <filesystem>

#include "dobles/eventos_falsos.h"
#include "dobles/vista_grabada.h"
#include "links/placa.h"
#include "panel/principal.h"
#include "settings/funciones.h"
#include "settings/variables.h"

namespace ktz::banco {

// The window's refresh over `placa`, a board that answers nothing: the time from the refresh's
// start to its box, and how many channels it asked. `placa` must be open; `variables.Modo` chooses
// it.
struct RefrescoMudo {
  double segundos = 0;
  int lecturas = 0;
  std::size_t cajas = 0;
};

inline RefrescoMudo MedirRefrescoMudo(settings::Variables& variables, anfitrion::Eventos& eventos,
                                      links::Placa& placa, const std::function<int()>& lecturas) {
  dobles::MensajesGrabados mensajes;
  dobles::VistaGrabada vista;
  settings::Funciones funciones(std::filesystem::temp_directory_path().string(), eventos);
  panel::Principal principal(variables, funciones, eventos, mensajes, placa, placa, vista);
  vista.Conectar(principal);
  using Reloj = std::chrono::steady_clock;
  Reloj::time_point caja{};
  mensajes.alMostrar = [&](const auto&) {
    if (caja == Reloj::time_point{}) caja = Reloj::now();
  };
  const int antes = lecturas();
  const auto inicio = Reloj::now();
  principal.Leer_Posiciones();
  RefrescoMudo r;
  r.segundos = std::chrono::duration<double>(caja - inicio).count();
  r.lecturas = lecturas() - antes;
  r.cajas = mensajes.vistos.size();
  std::printf(
      "  refresh to its box  %.3f s (target under 2 s; %d channels asked, %zu box: \"%s\")\n",
      r.segundos, r.lecturas, r.cajas,
      mensajes.vistos.empty() ? "" : mensajes.vistos[0].texto.c_str());
  return r;
}

}  // namespace ktz::banco
