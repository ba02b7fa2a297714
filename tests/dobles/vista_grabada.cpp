/*
 * Provides recording views for panel tests. VistaGrabada stands in for the main window: it stores
 * what the logic sets, logs calls in `registro`, and turns simulated gestures on its sliders and
 * buttons into calls to the logic's handlers. Showing a dialog creates its own recorded view,
 * loads it with Form_Load and gives it a close callback that tells the main logic. The gestures
 * honour the open, busy and enabled states the way real controls would, and the close boxes let
 * the logic veto closing through QueryUnload.
 */
#include "dobles/vista_grabada.h"

#include <algorithm>
#include <utility>

namespace ktz::dobles {

void VistaPuertoGrabada::VaciarPuertos() {
  puertos.clear();
  dispositivos.clear();
  // The value -1 means nothing is selected.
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
  // A selection outside the list gives an empty string.
  if (velocidad < 0 || velocidad >= static_cast<int>(velocidades.size())) return {};
  return velocidades[static_cast<std::size_t>(velocidad)];
}

void VistaPuertoGrabada::Cerrar(bool aceptado) {
  // Once closed, the dialog stays closed, and a call with false leaves it open.
  if (!cerrado) cerrado = aceptado;
}

void VistaPuertoGrabada::PulsarAceptar() {
  // Clicks are ignored while the buttons are disabled or the dialog is closed.
  if (botonesHabilitados && !cerrado) logica_.Command1_Click();
}

void VistaPuertoGrabada::PulsarCancelar() {
  if (botonesHabilitados && !cerrado) logica_.Command2_Click();
}

bool VistaPuertoGrabada::CajaDeCierre() {
  if (cerrado) return true;
  // QueryUnload returning false vetoes the close.
  if (!logica_.QueryUnload()) return false;
  cerrado = false;
  return true;
}

void VistaGrabada::FijarRango(int indice, int minimo, int maximo) {
  Deslizador& d = BarraPropia(indice);
  d.minimo = minimo;
  d.maximo = maximo;
  // The value and position are clamped into the new range, so a value of 200 under 0..100 becomes
  // 100.
  d.valor = std::clamp(d.valor, minimo, maximo);
  d.posicion = std::clamp(d.posicion, minimo, maximo);
}

void VistaGrabada::FijarValor(int indice, int valor) {
  // at() throws on a bad index before any slider state changes.
  ++valoresFijados.at(static_cast<std::size_t>(indice));
  Deslizador& d = BarraPropia(indice);
  // The out-of-range request is counted before clamping: 300 into 0..255 is counted and stored as
  // 255.
  if (valor < d.minimo || valor > d.maximo) ++valoresFueraDeRango;
  valor = std::clamp(valor, d.minimo, d.maximo);
  d.valor = valor;
  d.posicion = valor;
}

int VistaGrabada::Posicion(int indice) const {
  // avisando_ is set only inside Notificar, so this counts reads of a slider's position outside
  // its own change notification.
  if (avisando_ != indice) ++posicionesLeidasSinAviso;
  return Barra(indice).posicion;
}

void VistaGrabada::FijarTextoValor(int indice, const std::string& texto) {
  lval.at(static_cast<std::size_t>(indice)) = texto;
  ++textosValorFijados.at(static_cast<std::size_t>(indice));
}

void VistaGrabada::FijarTextoNumero(int indice, const std::string& texto) {
  lnum.at(static_cast<std::size_t>(indice)) = texto;
}

void VistaGrabada::FijarNombreCanal(int indice, const std::string& nombre) {
  nombres.at(static_cast<std::size_t>(indice)) = nombre;
}

void VistaGrabada::SeleccionarOpcion(int indice) {
  // Resetting the array clears every other option; unlike PulsarOpcion, this path never calls the
  // logic.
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
  // Form_Load runs before alAbrirDialogo, so the hook sees a loaded dialog; the view then replaces
  // any earlier one in ultimoDialogo.
  dialogo.Form_Load(*vista);
  if (alAbrirDialogo) alAbrirDialogo(*vista);
  ultimoDialogo = std::move(vista);
}

void VistaGrabada::Notificar(int indice) {
  if (!logica_) return;
  // The previous index is saved and restored, so a notification nested inside another leaves the
  // outer one marked afterwards.
  const int antes = std::exchange(avisando_, indice);
  logica_->VS1_Change(indice);
  avisando_ = antes;
}

void VistaGrabada::Mover(int indice, int valor) {
  Deslizador& d = BarraPropia(indice);
  valor = std::clamp(valor, d.minimo, d.maximo);
  // A move to the value the slider already holds raises no notification.
  if (d.valor == valor && d.posicion == valor) return;
  d.valor = valor;
  d.posicion = valor;
  Notificar(indice);
}

void VistaGrabada::Agarrar(int indice) {
  BarraPropia(indice).agarrado = true;
}

void VistaGrabada::Arrastrar(int indice, int posicion) {
  Deslizador& d = BarraPropia(indice);
  d.agarrado = true;
  // Dragging moves only the position, and the value waits for Soltar; each drag step notifies.
  d.posicion = std::clamp(posicion, d.minimo, d.maximo);
  Notificar(indice);
}

void VistaGrabada::Soltar(int indice) {
  Deslizador& d = BarraPropia(indice);
  d.agarrado = false;
  // Releasing notifies only when the thumb ended away from the value.
  if (d.posicion == d.valor) return;
  d.valor = d.posicion;
  Notificar(indice);
}

void VistaGrabada::PulsarOpcion(int indice) {
  if (ocupado || !logica_) return;
  option1 = {};
  // The option is set before the handler runs, so the handler sees it.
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

bool VistaGrabada::Cerrar() {
  // The logic may veto; Form_Unload runs after the view is hidden and logged.
  if (logica_ && !logica_->QueryUnload()) return false;
  visible = false;
  registro.push_back("Cerrar");
  if (logica_) logica_->Form_Unload();
  return true;
}

std::string VistaGrabada::TextosValor() const {
  std::string texto;
  // Each text is followed by a space, the last included: "a" and "b" give "a b ".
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

namespace ktz::dobles {

namespace {
std::size_t Columna(panel::ColumnaCanal c) {
  return static_cast<std::size_t>(c);
}
bool EsPwm(panel::ColumnaCanal c) {
  return c == panel::ColumnaCanal::InicioPwm || c == panel::ColumnaCanal::AnchoPwm;
}
}  // namespace

void VistaCanalesGrabada::FijarCelda(const panel::Celda& celda, const std::string& texto) {
  filas.at(static_cast<std::size_t>(celda.canal)).celdas.at(Columna(celda.columna)) = texto;
}

std::string VistaCanalesGrabada::TextoCelda(const panel::Celda& celda) const {
  return Texto(celda.canal, celda.columna);
}

void VistaCanalesGrabada::FijarPosicion(int canal, const std::string& texto) {
  filas.at(static_cast<std::size_t>(canal)).posicion = texto;
}

void VistaCanalesGrabada::HabilitarPwm(bool habilitadas, const std::string& motivo) {
  pwmHabilitadas = habilitadas;
  // The reason is kept only while PWM is disabled.
  motivoPwm = habilitadas ? "" : motivo;
  for (Fila& f : filas) {
    // Both PWM columns of every row follow the global flag, and Habilitada also checks
    // pwmHabilitadas.
    f.habilitadas[Columna(panel::ColumnaCanal::InicioPwm)] = habilitadas;
    f.habilitadas[Columna(panel::ColumnaCanal::AnchoPwm)] = habilitadas;
  }
}

void VistaCanalesGrabada::HabilitarCelda(const panel::Celda& celda, bool habilitada) {
  filas.at(static_cast<std::size_t>(celda.canal)).habilitadas.at(Columna(celda.columna)) =
      habilitada;
}

void VistaCanalesGrabada::SenalarCelda(const panel::Celda& celda) {
  foco = celda;
  senaladas.push_back(celda);
}

void VistaCanalesGrabada::Cerrar() {
  if (!abierta) return;
  abierta = false;
  // The callback runs once, because a second Cerrar returns early.
  if (alCerrar_) alCerrar_();
}

void VistaCanalesGrabada::Escribir(const panel::Celda& celda, const std::string& texto) {
  // Typing into a disabled cell or into a closed view is ignored; otherwise the cell also takes
  // the focus.
  if (!abierta || !Habilitada(celda.canal, celda.columna)) return;
  foco = celda;
  FijarCelda(celda, texto);
}

void VistaCanalesGrabada::Enfocar(const panel::Celda& celda) {
  if (abierta && Habilitada(celda.canal, celda.columna)) foco = celda;
}

void VistaCanalesGrabada::PulsarTomar() {
  if (abierta && botonesHabilitados) logica_.TomarPosicion();
}

void VistaCanalesGrabada::PulsarAceptar() {
  if (abierta && botonesHabilitados) logica_.Aceptar_Click();
}

void VistaCanalesGrabada::PulsarCancelar() {
  if (abierta && botonesHabilitados) logica_.Cancelar_Click();
}

bool VistaCanalesGrabada::CajaDeCierre() {
  if (!abierta) return true;
  if (!logica_.QueryUnload()) return false;
  // A close that is not vetoed acts as Cancel, and it succeeds only if the logic actually closed
  // the view.
  logica_.Cancelar_Click();
  return !abierta;
}

const std::string& VistaCanalesGrabada::Texto(int canal, panel::ColumnaCanal columna) const {
  return filas.at(static_cast<std::size_t>(canal)).celdas.at(Columna(columna));
}

bool VistaCanalesGrabada::Habilitada(int canal, panel::ColumnaCanal columna) const {
  const Fila& f = filas.at(static_cast<std::size_t>(canal));
  // A PWM cell needs both its own flag and the global PWM flag.
  return f.habilitadas.at(Columna(columna)) && (!EsPwm(columna) || pwmHabilitadas);
}

void VistaGrabada::MostrarCanales(panel::DialogoCanales& dialogo) {
  ++vecesCanalesMostrada;
  registro.push_back("Canales");
  // A window that is already open is only counted and logged, so it gets no new view and no second
  // Form_Load.
  if (canales && canales->abierta) return;  // raised
  // The callback keeps the logic pointer as it was at showing time.
  panel::Principal* logica = logica_;
  canales = std::make_unique<VistaCanalesGrabada>(dialogo, [logica] {
    if (logica) logica->CanalesCerrados();
  });
  dialogo.Form_Load(*canales);
}

}  // namespace ktz::dobles

namespace ktz::dobles {

VistaSecuenciaGrabada::VistaSecuenciaGrabada(panel::VentanaSecuencia& logica,
                                             std::function<void()> alCerrar)
    : logica_(logica), alCerrar_(std::move(alCerrar)) {
  habilitados.fill(true);
}

void VistaSecuenciaGrabada::FijarPasos(const std::vector<panel::FilaPaso>& nuevas) {
  filas = nuevas;
  // A selection beyond the new list falls back to -1.
  if (seleccion >= static_cast<int>(filas.size())) seleccion = -1;
}

void VistaSecuenciaGrabada::SeleccionarPaso(int fila) {
  seleccion = fila;
  selecciones.push_back(fila);
}

void VistaSecuenciaGrabada::HabilitarBoton(panel::BotonSecuencia boton, bool habilitado) {
  habilitados.at(static_cast<std::size_t>(boton)) = habilitado;
}

std::optional<std::string> VistaSecuenciaGrabada::ElegirArchivoAbrir(const std::string& carpeta) {
  carpetasOfrecidas.push_back(carpeta);
  // Queued choices are used in order, and an empty queue answers as a cancelled dialog.
  if (archivosElegidos.empty()) return std::nullopt;
  auto elegido = archivosElegidos.front();
  archivosElegidos.erase(archivosElegidos.begin());
  return elegido;
}

std::optional<std::string> VistaSecuenciaGrabada::ElegirArchivoGuardar(const std::string& carpeta,
                                                                       const std::string& nombre) {
  nombresOfrecidos.push_back(nombre);
  // The save dialog draws from the same queue as the open dialog.
  return ElegirArchivoAbrir(carpeta);
}

panel::Respuesta VistaSecuenciaGrabada::Preguntar(const std::string& texto) {
  preguntas.push_back(texto);
  if (durantePregunta) {
    // The hook is cleared before it runs, so it runs only once and may set a new hook; answers are
    // then used in order, with Cancelar once they run out.
    auto accion = std::move(durantePregunta);
    durantePregunta = nullptr;
    accion();
  }
  if (respuestas.empty()) return panel::Respuesta::Cancelar;
  const panel::Respuesta r = respuestas.front();
  respuestas.erase(respuestas.begin());
  return r;
}

void VistaSecuenciaGrabada::Cerrar() {
  if (!abierta) return;
  abierta = false;
  if (alCerrar_) alCerrar_();
}

void VistaSecuenciaGrabada::Seleccionar(int fila) {
  // Rows outside the list are ignored.
  if (!abierta || fila < 0 || fila >= static_cast<int>(filas.size())) return;
  seleccion = fila;
  logica_.LstPasos_Click(fila);
}

void VistaSecuenciaGrabada::Editar(int fila, panel::CampoPaso campo, const std::string& texto) {
  if (!abierta || fila < 0 || fila >= static_cast<int>(filas.size())) return;
  logica_.LstPasos_Editado(fila, campo, texto);
}

void VistaSecuenciaGrabada::Pulsar(panel::BotonSecuencia boton) {
  // Disabled buttons do nothing.
  if (!abierta || !Habilitado(boton)) return;
  using panel::BotonSecuencia;
  switch (boton) {
    case BotonSecuencia::Anadir:
      return logica_.CmdAnadir_Click();
    case BotonSecuencia::Actualizar:
      return logica_.CmdActualizar_Click();
    case BotonSecuencia::Quitar:
      return logica_.CmdQuitar_Click();
    case BotonSecuencia::Subir:
      return logica_.CmdSubir_Click();
    case BotonSecuencia::Bajar:
      return logica_.CmdBajar_Click();
    case BotonSecuencia::Reproducir:
      return logica_.CmdReproducir_Click();
    case BotonSecuencia::Repetir:
      return logica_.CmdRepetir_Click();
    case BotonSecuencia::Detener:
      return logica_.CmdDetener_Click();
    case BotonSecuencia::Abrir:
      return logica_.CmdAbrir_Click();
    case BotonSecuencia::Guardar:
      return logica_.CmdGuardar_Click();
    case BotonSecuencia::GuardarComo:
      return logica_.CmdGuardarComo_Click();
    case BotonSecuencia::Grabar:
      return logica_.CmdGrabar_Click();
  }
}

void VistaSecuenciaGrabada::CtrlZ() {
  if (abierta) logica_.Deshacer();
}

void VistaSecuenciaGrabada::Escape() {
  if (abierta) logica_.Escape();
}

bool VistaSecuenciaGrabada::CajaDeCierre() {
  if (!abierta) return true;
  // QueryUnload's result is not used here: the close box reports success only if the logic closed
  // the view.
  logica_.QueryUnload();
  return !abierta;
}

void VistaGrabada::MostrarSecuencia(panel::VentanaSecuencia& ventana) {
  ++vecesSecuenciaMostrada;
  registro.push_back("Secuencia");
  if (secuencia && secuencia->abierta) return;  // raised
  panel::Principal* logica = logica_;
  secuencia = std::make_unique<VistaSecuenciaGrabada>(ventana, [logica] {
    if (logica) logica->SecuenciaCerrada();
  });
  ventana.Form_Load(*secuencia);
}

}  // namespace ktz::dobles

namespace ktz::dobles {

void VistaMandoGrabada::FijarAsignaciones(const std::vector<std::string>& l) {
  asignaciones = l;
  // A chosen index outside the new list is cleared.
  if (elegida && static_cast<std::size_t>(*elegida) >= l.size()) elegida.reset();
}

void VistaMandoGrabada::Cerrar() {
  // There is no guard here, so each call runs alCerrar_ again.
  abierta = false;
  if (alCerrar_) alCerrar_();
}

void VistaMandoGrabada::PulsarAprender() {
  if (abierta) logica_.Aprender_Click();
}

void VistaMandoGrabada::PulsarQuitar() {
  if (abierta) logica_.Quitar_Click();
}

void VistaMandoGrabada::PulsarCerrar() {
  if (abierta) logica_.Cerrar_Click();
}

void VistaGrabada::MostrarMando(panel::VentanaMando& ventana) {
  ++vecesMandoMostrada;
  registro.push_back("Mando");
  // As with the other windows, an open one is only counted and logged.
  if (mando && mando->abierta) return;  // raised
  panel::Principal* logica = logica_;
  mando = std::make_unique<VistaMandoGrabada>(ventana, [logica] {
    if (logica) logica->MandoCerrado();
  });
  ventana.Form_Load(*mando);
}

}  // namespace ktz::dobles
