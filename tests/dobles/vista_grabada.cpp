#include "dobles/vista_grabada.h"

#include <algorithm>

namespace ktz::dobles {

void VistaPuertoGrabada::VaciarPuertos() {
  puertos.clear();
  dispositivos.clear();
  puerto = -1;
}

void VistaPuertoGrabada::AgregarPuerto(const std::string& texto, const std::string& dispositivo) {
  puertos.push_back(texto);
  dispositivos.push_back(dispositivo);
}

void VistaPuertoGrabada::VaciarVelocidades() {
  velocidades.clear();
  velocidad = -1;
}

void VistaPuertoGrabada::AgregarVelocidad(const std::string& texto) {
  velocidades.push_back(texto);
}

std::string VistaPuertoGrabada::TextoVelocidad() const {
  if (velocidad < 0 || velocidad >= static_cast<int>(velocidades.size())) return {};
  return velocidades[static_cast<std::size_t>(velocidad)];
}

void VistaPuertoGrabada::Cerrar(bool aceptado) {
  if (!cerrado) cerrado = aceptado;
}

void VistaPuertoGrabada::PulsarAceptar() {
  if (botonesHabilitados && !cerrado) logica_.Command1_Click();
}

void VistaPuertoGrabada::PulsarCancelar() {
  if (botonesHabilitados && !cerrado) logica_.Command2_Click();
}

bool VistaPuertoGrabada::CajaDeCierre() {
  if (cerrado) return true;
  if (!logica_.QueryUnload()) return false;
  cerrado = false;
  return true;
}

void VistaGrabada::FijarRango(int indice, int minimo, int maximo) {
  Deslizador& d = BarraPropia(indice);
  d.minimo = minimo;
  d.maximo = maximo;
  const int ajustado = std::clamp(d.valor, minimo, maximo);
  if (ajustado != d.valor) FijarValor(indice, ajustado);
}

void VistaGrabada::FijarValor(int indice, int valor) {
  Deslizador& d = BarraPropia(indice);
  valor = std::clamp(valor, d.minimo, d.maximo);
  if (d.valor == valor && d.posicion == valor) return;
  d.valor = valor;
  d.posicion = valor;
  Notificar(indice);
}

void VistaGrabada::FijarTextoValor(int indice, const std::string& texto) {
  lval.at(static_cast<std::size_t>(indice)) = texto;
}

void VistaGrabada::FijarTextoNumero(int indice, const std::string& texto) {
  lnum.at(static_cast<std::size_t>(indice)) = texto;
}

void VistaGrabada::FijarNombreCanal(int indice, const std::string& nombre) {
  nombres.at(static_cast<std::size_t>(indice)) = nombre;
}

void VistaGrabada::SeleccionarOpcion(int indice) {
  option1 = {};
  option1.at(static_cast<std::size_t>(indice)) = true;
  registro.push_back("Opcion(" + std::to_string(indice) + ")");
}

bool VistaGrabada::OpcionSeleccionada(int indice) const {
  return option1.at(static_cast<std::size_t>(indice));
}

void VistaGrabada::MostrarOcupado(bool valor) {
  ocupado = valor;
  registro.push_back(valor ? "Ocupado(1)" : "Ocupado(0)");
}

void VistaGrabada::Mostrar() {
  visible = true;
  ++vecesMostrada;
  registro.push_back("Mostrar");
}

void VistaGrabada::MostrarDialogoPuerto(panel::DialogoPuerto& dialogo) {
  registro.push_back("Dialogo");
  auto vista = std::make_unique<VistaPuertoGrabada>(dialogo);
  dialogo.Form_Load(*vista);
  if (alAbrirDialogo) alAbrirDialogo(*vista);
  ultimoDialogo = std::move(vista);
}

void VistaGrabada::Notificar(int indice) {
  if (logica_) logica_->VS1_Change(indice);
}

void VistaGrabada::Mover(int indice, int valor) {
  FijarValor(indice, valor);
}

void VistaGrabada::Agarrar(int indice) {
  BarraPropia(indice).agarrado = true;
}

void VistaGrabada::Arrastrar(int indice, int posicion) {
  Deslizador& d = BarraPropia(indice);
  d.agarrado = true;
  d.posicion = std::clamp(posicion, d.minimo, d.maximo);
  Notificar(indice);
}

void VistaGrabada::Soltar(int indice) {
  Deslizador& d = BarraPropia(indice);
  d.agarrado = false;
  if (d.posicion == d.valor) return;
  d.valor = d.posicion;
  Notificar(indice);
}

void VistaGrabada::PulsarOpcion(int indice) {
  if (ocupado || !logica_) return;
  option1 = {};
  option1.at(static_cast<std::size_t>(indice)) = true;
  logica_->Option1_Click();
}

void VistaGrabada::PulsarCommand1() {
  if (!ocupado && logica_) logica_->Command1_Click();
}

void VistaGrabada::PulsarCommand2() {
  if (!ocupado && logica_) logica_->Command2_Click();
}

void VistaGrabada::PulsarCommand3() {
  if (!ocupado && logica_) logica_->Command3_Click();
}

void VistaGrabada::Cerrar() {
  visible = false;
  registro.push_back("Cerrar");
  if (logica_) logica_->Form_Unload();
}

std::string VistaGrabada::TextosValor() const {
  std::string texto;
  for (const auto& t : lval) texto += t + " ";
  return texto;
}

std::string VistaGrabada::TextosNumero() const {
  std::string texto;
  for (const auto& t : lnum) texto += t + " ";
  return texto;
}

std::vector<int> VistaGrabada::Valores() const {
  std::vector<int> valores;
  for (const Deslizador& d : barras_) valores.push_back(d.valor);
  return valores;
}

}  // namespace ktz::dobles
