#pragma once

#include <string>

namespace ktz::panel {

// What the serial settings dialog's behaviour (DialogoPuerto) needs of its controls; each front
// end implements it over its own widgets, laid out from FormularioPuerto(). Combo1 is the port
// list, Combo2 the speed list; both allow only a pick, and keep their entries in the order added.
//
// The front end forwards "Aceptar" to DialogoPuerto::Command1_Click, "Cancelar" to
// Command2_Click, and asks DialogoPuerto::QueryUnload before the close box closes the dialog.
class VistaPuerto {
 public:
  virtual ~VistaPuerto() = default;

  // Port list: emptied, then one entry per port; `dispositivo` names the device the entry opens
  // (a front end may show it as the entry's tip).
  virtual void VaciarPuertos() = 0;
  virtual void AgregarPuerto(const std::string& texto, const std::string& dispositivo) = 0;
  // Speed list.
  virtual void VaciarVelocidades() = 0;
  virtual void AgregarVelocidad(const std::string& texto) = 0;

  // The selected entry's position, -1 for none; setting -1 clears the selection.
  virtual void SeleccionarPuerto(int posicion) = 0;
  virtual int PuertoSeleccionado() const = 0;
  virtual void SeleccionarVelocidad(int posicion) = 0;
  virtual int VelocidadSeleccionada() const = 0;
  // The text of the selected speed entry; empty with none.
  virtual std::string TextoVelocidad() const = 0;

  // Both buttons enabled or disabled.
  virtual void HabilitarBotones(bool habilitados) = 0;

  // Closes the dialog; the front end's modal call then returns.
  virtual void Cerrar(bool aceptado) = 0;
};

}  // namespace ktz::panel
