#pragma once

#include <array>
#include <string>

#include "panel/vista_principal.h"
#include "protocol/comandos.h"

namespace ktz::panel {

// The main window's view when there is no window (`ktz-servo28-cli serve`): it keeps what the
// controls would hold, the sliders' values and ranges. Nobody is at it, so it reports no act, never
// shows busy, Check1 is never set and no child window opens (asked for one, it does nothing).
class VistaSinVentana : public VistaPrincipal {
 public:
  VistaSinVentana();
  void FijarRango(int indice, int minimo, int maximo) override;
  void FijarValor(int indice, int valor) override;
  int Posicion(int indice) const override;
  void FijarTextoValor(int indice, const std::string& texto) override;
  void FijarTextoNumero(int, const std::string&) override {}
  void FijarNombreCanal(int, const std::string&) override {}
  bool Check1Marcado() const override { return false; }
  void SeleccionarOpcion(int indice) override { opcion_ = indice; }
  bool OpcionSeleccionada(int indice) const override { return opcion_ == indice; }
  void MostrarOcupado(bool) override {}
  void Mostrar() override {}
  void MostrarDialogoPuerto(DialogoPuerto&) override {}
  void MostrarCanales(DialogoCanales&) override {}
  void MostrarSecuencia(VentanaSecuencia&) override {}

  // What the value label of the channel would show.
  const std::string& TextoValor(int indice) const;

 private:
  struct Deslizador {
    int minimo;
    int maximo;
    int valor;
  };
  Deslizador& En(int indice);
  const Deslizador& En(int indice) const;

  std::array<Deslizador, protocol::kCanales> deslizadores_{};
  std::array<std::string, protocol::kCanales> textosValor_{};
  int opcion_ = 0;
};

}  // namespace ktz::panel
