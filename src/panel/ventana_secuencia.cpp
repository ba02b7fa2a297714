#include "panel/ventana_secuencia.h"

#include "panel/principal.h"

namespace ktz::panel {

VentanaSecuencia::VentanaSecuencia(Principal& principal) : principal_(principal) {}
VentanaSecuencia::~VentanaSecuencia() = default;

void VentanaSecuencia::Form_Load(VistaSecuencia& vista) {
  vista_ = &vista;
}

void VentanaSecuencia::LstPasos_Click(int) {}
void VentanaSecuencia::LstPasos_Editado(int, CampoPaso, const std::string&) {}
void VentanaSecuencia::CmdAnadir_Click() {}
void VentanaSecuencia::CmdActualizar_Click() {}
void VentanaSecuencia::CmdQuitar_Click() {}
void VentanaSecuencia::CmdSubir_Click() {}
void VentanaSecuencia::CmdBajar_Click() {}
void VentanaSecuencia::CmdReproducir_Click() {}
void VentanaSecuencia::CmdRepetir_Click() {}
void VentanaSecuencia::CmdDetener_Click() {}
void VentanaSecuencia::CmdAbrir_Click() {}
void VentanaSecuencia::CmdGuardar_Click() {}
void VentanaSecuencia::CmdGuardarComo_Click() {}
void VentanaSecuencia::Deshacer() {}
void VentanaSecuencia::Escape() {}
bool VentanaSecuencia::QueryUnload() {
  CerrarVista();
  return true;
}
void VentanaSecuencia::DeslizadorMovido() {}
bool VentanaSecuencia::AntesDeCerrarPrincipal() {
  return true;
}
void VentanaSecuencia::Cerrar() {
  if (vista_ != nullptr) CerrarVista();
}
void VentanaSecuencia::CerrarVista() {
  VistaSecuencia* vista = vista_;
  vista_ = nullptr;
  vista->Cerrar();
}

}  // namespace ktz::panel
