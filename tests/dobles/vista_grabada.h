#pragma once

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "panel/dialogo_canales.h"
#include "panel/dialogo_puerto.h"
#include "panel/disposicion.h"
#include "panel/principal.h"
#include "panel/vista_canales.h"
#include "panel/vista_mando.h"
#include "panel/vista_principal.h"
#include "panel/vista_puerto.h"
#include "panel/vista_secuencia.h"
#include "protocol/comandos.h"

namespace ktz::dobles {

// The serial settings dialog's controls in memory. The user's actions go through the methods
// below, which act only where the real controls would (a disabled button takes no click).
class VistaPuertoGrabada : public panel::VistaPuerto {
 public:
  explicit VistaPuertoGrabada(panel::DialogoPuerto& logica) : logica_(logica) {}

  void VaciarPuertos() override;
  void AgregarPuerto(const std::string& texto, const std::string& dispositivo) override;
  void VaciarVelocidades() override;
  void AgregarVelocidad(const std::string& texto) override;
  void SeleccionarPuerto(int posicion) override { puerto = posicion; }
  int PuertoSeleccionado() const override { return puerto; }
  void SeleccionarVelocidad(int posicion) override { velocidad = posicion; }
  int VelocidadSeleccionada() const override { return velocidad; }
  std::string TextoVelocidad() const override;
  void HabilitarBotones(bool habilitados) override { botonesHabilitados = habilitados; }
  void Cerrar(bool aceptado) override;

  // The user.
  void ElegirPuerto(int posicion) { puerto = posicion; }
  void ElegirVelocidad(int posicion) { velocidad = posicion; }
  void PulsarAceptar();
  void PulsarCancelar();
  // The close box; true when the dialog closed.
  bool CajaDeCierre();

  std::vector<std::string> puertos;
  std::vector<std::string> dispositivos;  // the device each port entry opens
  std::vector<std::string> velocidades;
  int puerto = -1;
  int velocidad = -1;
  bool botonesHabilitados = true;
  std::optional<bool> cerrado;  // how it closed: true accepted; nothing while open

 private:
  panel::DialogoPuerto& logica_;
};

// The channels window's controls in memory. The user's actions go through the methods below,
// which act only where the real controls would: a disabled cell takes no text, a disabled button
// no click, and a closed window nothing.
class VistaCanalesGrabada : public panel::VistaCanales {
 public:
  struct Fila {
    std::array<std::string, 7> celdas;  // by ColumnaCanal
    std::array<bool, 7> habilitadas{true, true, true, true, true, true, true};
    std::string posicion = "0";
  };

  // `alCerrar`: the front end's call once the window is gone.
  VistaCanalesGrabada(panel::DialogoCanales& logica, std::function<void()> alCerrar)
      : logica_(logica), alCerrar_(std::move(alCerrar)) {}

  void FijarCelda(const panel::Celda& celda, const std::string& texto) override;
  std::string TextoCelda(const panel::Celda& celda) const override;
  void FijarPosicion(int canal, const std::string& texto) override;
  void HabilitarPwm(bool habilitadas, const std::string& motivo) override;
  void HabilitarCelda(const panel::Celda& celda, bool habilitada) override;
  std::optional<panel::Celda> CeldaActual() const override { return foco; }
  void SenalarCelda(const panel::Celda& celda) override;
  void HabilitarBotones(bool habilitados) override { botonesHabilitados = habilitados; }
  void Cerrar() override;

  // The user: a click in a cell (it takes the focus) and its text typed over.
  void Escribir(const panel::Celda& celda, const std::string& texto);
  void Enfocar(const panel::Celda& celda);
  void PulsarTomar();
  void PulsarAceptar();
  void PulsarCancelar();
  // The close box or Escape; true when the window closed.
  bool CajaDeCierre();

  const std::string& Texto(int canal, panel::ColumnaCanal columna) const;
  bool Habilitada(int canal, panel::ColumnaCanal columna) const;

  std::array<Fila, protocol::kCanales> filas;
  bool pwmHabilitadas = true;
  std::string motivoPwm;  // the PWM columns' tooltip while they are off
  bool botonesHabilitados = true;
  bool abierta = true;
  std::optional<panel::Celda> foco;
  std::vector<panel::Celda> senaladas;  // the cells pointed at, in order

 private:
  panel::DialogoCanales& logica_;
  std::function<void()> alCerrar_;
};

// The sequence window's controls in memory. The user's actions go through the methods below, which
// act only where the real controls would: a disabled button takes no click, a closed window
// nothing. File choosers and questions answer from the queues the test fills (a chooser with no
// answer queued is cancelled; a question with none is answered Cancelar) and are logged.
class VistaSecuenciaGrabada : public panel::VistaSecuencia {
 public:
  VistaSecuenciaGrabada(panel::VentanaSecuencia& logica, std::function<void()> alCerrar);

  void FijarPasos(const std::vector<panel::FilaPaso>& filas) override;
  void SeleccionarPaso(int fila) override;
  void HabilitarBoton(panel::BotonSecuencia boton, bool habilitado) override;
  void FijarTitulo(const std::string& texto) override { titulo = texto; }
  std::optional<std::string> ElegirArchivoAbrir(const std::string& carpeta) override;
  std::optional<std::string> ElegirArchivoGuardar(const std::string& carpeta,
                                                  const std::string& nombre) override;
  panel::Respuesta Preguntar(const std::string& texto) override;
  void Cerrar() override;

  // The user.
  void Seleccionar(int fila);
  void Editar(int fila, panel::CampoPaso campo, const std::string& texto);
  void Pulsar(panel::BotonSecuencia boton);
  void CtrlZ();
  void Escape();
  // The close box; true when the window closed.
  bool CajaDeCierre();

  bool Habilitado(panel::BotonSecuencia boton) const {
    return habilitados.at(static_cast<std::size_t>(boton));
  }

  std::vector<panel::FilaPaso> filas;
  int seleccion = -1;
  std::vector<int> selecciones;  // every row selected by program, in order
  std::array<bool, panel::kBotonesSecuencia> habilitados{};
  std::string titulo;
  bool abierta = true;
  // What the next file choosers and questions answer, first first; and what they were shown.
  std::vector<std::optional<std::string>> archivosElegidos;
  std::vector<panel::Respuesta> respuestas;
  std::vector<std::string> carpetasOfrecidas;  // the folder each chooser started in
  std::vector<std::string> nombresOfrecidos;   // the name each save chooser proposed
  std::vector<std::string> preguntas;
  // Runs inside the next question, before it is answered (the user acting meanwhile).
  std::function<void()> durantePregunta;

 private:
  panel::VentanaSecuencia& logica_;
  std::function<void()> alCerrar_;
};

// The game controllers' window's controls in memory; a closed window takes nothing.
class VistaMandoGrabada : public panel::VistaMando {
 public:
  VistaMandoGrabada(panel::VentanaMando& logica, std::function<void()> alCerrar)
      : logica_(logica), alCerrar_(std::move(alCerrar)) {}

  void FijarMandos(const std::vector<std::string>& l) override { mandos = l; }
  void FijarAsignaciones(const std::vector<std::string>& l) override;
  std::optional<int> AsignacionElegida() const override { return elegida; }
  void FijarCanales(const std::vector<std::string>& nombres) override { canales = nombres; }
  int CanalElegido() const override { return canal; }
  void ElegirCanal(int c) override { canal = c; }
  bool InvertidoMarcado() const override { return invertido; }
  void FijarEstado(const std::string& texto) override { estado = texto; }
  void FijarTextoAprender(const std::string& texto) override { textoAprender = texto; }
  void Cerrar() override;

  // The user.
  void PulsarAprender();
  void PulsarQuitar();
  void PulsarCerrar();

  std::vector<std::string> mandos;
  std::vector<std::string> asignaciones;
  std::optional<int> elegida;
  std::vector<std::string> canales;
  int canal = 0;
  bool invertido = false;
  std::string estado;
  std::string textoAprender;
  bool abierta = true;

 private:
  panel::VentanaMando& logica_;
  std::function<void()> alCerrar_;
};

// The main window's controls in memory: a value set by program is only shown (no notification,
// as the panel expects of every front end), the user's acts are notified, a click on a disabled
// control does nothing. It counts what a panel that talked to itself through it would do: read a
// slider back outside the slider's own notification, or set one past its range. Every call the
// panel makes that shows something is logged in `registro` ("Mostrar", "Ocupado(1)", "Dialogo"...),
// so orderings can be checked.
class VistaGrabada : public panel::VistaPrincipal {
 public:
  struct Deslizador {
    int minimo = panel::kMinimoDeslizador;
    int maximo = panel::kMaximoDeslizador;
    int valor = panel::kMinimoDeslizador;
    int posicion = panel::kMinimoDeslizador;  // the thumb's, which a drag moves ahead of valor
    bool agarrado = false;                    // the user holds the thumb
  };

  VistaGrabada() {
    lval.fill("0");
    lnum.fill("0");
  }

  // The handlers the notifications reach; set before anything is shown.
  void Conectar(panel::Principal& logica) { logica_ = &logica; }

  void FijarRango(int indice, int minimo, int maximo) override;
  void FijarValor(int indice, int valor) override;
  int Posicion(int indice) const override;
  void FijarTextoValor(int indice, const std::string& texto) override;
  void FijarTextoNumero(int indice, const std::string& texto) override;
  void FijarNombreCanal(int indice, const std::string& nombre) override;
  bool Check1Marcado() const override { return check1; }
  void SeleccionarOpcion(int indice) override;
  bool OpcionSeleccionada(int indice) const override;
  void MostrarOcupado(bool ocupado) override;
  void MostrarEnMarcha(bool enMarcha) override { enMarchaDicho.push_back(enMarcha); }
  void Mostrar() override;
  void MostrarDialogoPuerto(panel::DialogoPuerto& dialogo) override;
  void MostrarCanales(panel::DialogoCanales& dialogo) override;
  void MostrarSecuencia(panel::VentanaSecuencia& ventana) override;
  void MostrarMando(panel::VentanaMando& ventana) override;

  // The user.
  // An arrow or trough click or a key: the value moves at once.
  void Mover(int indice, int valor);
  // The thumb taken, dragged to `posicion` (one scroll notification), then let go (the change
  // notification, when the value changed).
  void Agarrar(int indice);
  void Arrastrar(int indice, int posicion);
  void Soltar(int indice);
  void MarcarCheck1(bool marcado) { check1 = marcado; }
  void PulsarOpcion(int indice);
  void PulsarCommand1();
  void PulsarCommand2();
  void PulsarCommand3();
  // The close box: unless the panel keeps the window open (false), it goes and the program ends.
  bool Cerrar();

  // What the user does while the serial settings dialog is open; it should close the dialog.
  std::function<void(VistaPuertoGrabada&)> alAbrirDialogo;

  const Deslizador& Barra(int indice) const { return barras_.at(static_cast<std::size_t>(indice)); }
  // The value labels' or the number labels' texts, joined by blanks.
  std::string TextosValor() const;
  std::string TextosNumero() const;
  // The 28 sliders' values.
  std::vector<int> Valores() const;

  std::array<std::string, protocol::kCanales> lval;
  // How many times each value label was given a text: the repaints a front end would do.
  std::array<int, protocol::kCanales> textosValorFijados{};
  // How many times each slider was given a value by program.
  std::array<int, protocol::kCanales> valoresFijados{};
  // Values given by program outside the slider's range (the panel holds them inside its limits).
  int valoresFueraDeRango = 0;
  // Reads of a slider's position other than in its own notification: the panel keeps the values,
  // the view only shows them.
  mutable int posicionesLeidasSinAviso = 0;
  std::array<std::string, protocol::kCanales> lnum;
  std::array<std::string, protocol::kCanales> nombres;  // the tooltips of each slider and number
  bool check1 = false;
  std::array<bool, 2> option1{};
  bool ocupado = false;             // buttons and option buttons disabled, busy pointer
  std::vector<bool> enMarchaDicho;  // each MostrarEnMarcha, in order
  bool visible = false;
  int vecesMostrada = 0;
  std::vector<std::string> registro;
  // The dialog of the last opening, as it closed.
  std::unique_ptr<VistaPuertoGrabada> ultimoDialogo;
  // The channels window, open or as it closed; none before the first opening.
  std::unique_ptr<VistaCanalesGrabada> canales;
  int vecesCanalesMostrada = 0;  // openings and raises
  // The sequence window, open or as it closed; none before the first opening.
  std::unique_ptr<VistaSecuenciaGrabada> secuencia;
  int vecesSecuenciaMostrada = 0;  // openings and raises
  // The game controllers' window, open or as it closed; none before the first opening.
  std::unique_ptr<VistaMandoGrabada> mando;
  int vecesMandoMostrada = 0;  // openings and raises

 private:
  Deslizador& BarraPropia(int indice) { return barras_.at(static_cast<std::size_t>(indice)); }
  void Notificar(int indice);

  std::array<Deslizador, protocol::kCanales> barras_{};
  panel::Principal* logica_ = nullptr;
  int avisando_ = -1;  // the slider whose notification runs
};

}  // namespace ktz::dobles
