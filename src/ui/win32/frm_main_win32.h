#pragma once

#include <windows.h>

#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "anfitrion/eventos.h"
#include "anfitrion/mensajes.h"
#include "links/control_serie.h"
#include "links/hid/plataforma.h"
#include "panel/principal.h"
#include "panel/vista_principal.h"
#include "protocol/comandos.h"
#include "settings/funciones.h"
#include "settings/variables.h"
#include "ui/win32/formulario_win32.h"

namespace ktz::win32 {

class FrmCanalesWin32;
class FrmMandoWin32;
class FrmPuertoWin32;
class FrmSecuenciaWin32;

// The main window on Win32 controls, laid out from the core's table. What the controls do is
// panel::Principal's: this class turns their notifications into its handlers and shows what it
// sets. A slider is a scroll bar control: an arrow, the trough or a key moves it by one and raises
// its change notification; a drag raises a scroll notification at each new thumb position and a
// change once more when the thumb is let go.
//
// The window's background menu (a right click) holds "Guardar pose...", "Cargar pose...",
// "Canales...", "Secuencia..." and "Mando..."; Ctrl+S, Ctrl+O, Ctrl+L, Ctrl+E and Ctrl+M do the
// same. The pose entries are greyed or ignored while the window is busy, "Canales..." too unless
// its window is open (it is then raised). The chosen pose file goes to the logic in UTF-8. The
// channels and the sequence windows live beside this one and go with it; the close box asks the
// logic first (unsaved steps).
class FrmMainWin32 : public panel::VistaPrincipal {
 public:
  // `titulo`: the caption (the demo marks itself in it).
  FrmMainWin32(settings::Variables& variables, settings::Funciones& funciones,
               anfitrion::Eventos& eventos, anfitrion::Mensajes& mensajes,
               links::ControlSerie& puertoSerie, links::hid::Plataforma& plataforma,
               const std::string& titulo);
  ~FrmMainWin32() override;

  // The menu's and the accelerators' commands.
  static constexpr WORD kIdGuardarPose = 40001;
  static constexpr WORD kIdCargarPose = 40002;
  static constexpr WORD kIdCanales = 40003;
  static constexpr WORD kIdSecuencia = 40004;
  static constexpr WORD kIdMando = 40005;

  // Asks for a pose file: its path in UTF-8, or nothing when the user cancels. The system's file
  // chooser unless a test puts another in its place.
  using SelectorArchivo = std::function<std::optional<std::string>(HWND propietario, bool guardar)>;
  void FijarSelectorArchivo(SelectorArchivo selector) { selector_ = std::move(selector); }

  // Ctrl+S, Ctrl+O, Ctrl+L and Ctrl+E for a message to this window or its controls, Ctrl+Z for one
  // to the sequence window: true when `mensaje` was one and its command has run. For the event
  // layer's message filter, before the forms' navigation.
  bool TraducirAtajo(MSG& mensaje);

  panel::Principal& Logica() { return *logica_; }
  const FormularioWin32& Formulario() const { return formulario_; }
  // The tooltip window of the channels' names; none until a channel has a name.
  HWND Consejos() const { return consejos_; }
  HWND Ventana() const { return formulario_.Ventana(); }
  // The serial settings dialog while it is open; null otherwise.
  FrmPuertoWin32* Dialogo() const { return dialogo_; }
  // The channels window while it is open; null otherwise.
  FrmCanalesWin32* Canales() const;
  // The sequence window while it is open; null otherwise.
  FrmSecuenciaWin32* Secuencia() const;
  // The game controllers' window while it is open; null otherwise.
  FrmMandoWin32* Mando() const;
  // Whether a slider or its value label still waits to be shown (the event loop shows it).
  bool PorMostrar() const { return aplicacionPedida_ || tandaProgramada_; }

  // panel::VistaPrincipal.
  void FijarRango(int indice, int minimo, int maximo) override;
  void FijarValor(int indice, int valor) override;
  int Posicion(int indice) const override;
  void FijarTextoValor(int indice, const std::string& texto) override;
  void FijarTextoNumero(int indice, const std::string& texto) override;
  void FijarNombreCanal(int indice, const std::string& nombre) override;
  bool Check1Marcado() const override;
  void SeleccionarOpcion(int indice) override;
  bool OpcionSeleccionada(int indice) const override;
  void MostrarOcupado(bool ocupado) override;
  void MostrarEnMarcha(bool enMarcha) override;
  void Mostrar() override;
  void MostrarDialogoPuerto(panel::DialogoPuerto& dialogo) override;
  void MostrarCanales(panel::DialogoCanales& dialogo) override;
  void MostrarSecuencia(panel::VentanaSecuencia& ventana) override;
  void MostrarMando(panel::VentanaMando& ventana) override;

 private:
  std::optional<LRESULT> Procesar(UINT mensaje, WPARAM w, LPARAM l);
  // A scroll bar's notification; `posicionPulgar` is the thumb's, for the drag's codes (16 bits,
  // which the sliders' range 1..255 fits).
  void Desplazar(int indice, int codigo, int posicionPulgar);
  // The slider's value: what the logic last set, even while it waits to be shown.
  int Valor(int indice) const;
  void MoverDeslizador(int indice, int valor);
  // While the window is busy (a refresh reading the board), the sliders and their value labels
  // are set in the event loop, while the next read waits for its answer, instead of between one
  // answer and the next read: under Wine each call on a control costs a tenth of a millisecond or
  // more. One posted message asks for it; a user's move of a slider, a new range or a value set
  // after the busy spell apply what still waits for that slider.
  void PedirAplicacion();
  void AplicarPendientes();
  // What waits is applied a batch at a time, during the busy spell and after its end: sliders in
  // turn, each painted at once, until kPresupuestoTanda is spent; the next batch comes on a timer,
  // after four times what this one cost. Under Wine a slider and its label cost about a
  // millisecond to show: a playback moving all 28 at each "T" would otherwise keep the event loop
  // from the player for 20-40 ms at a time. Where painting is cheap, one batch shows everything.
  // While busy, a batch starts kEspacioOcupado times its predecessor's cost after it, however
  // often new values come: under Wine the 28 sliders and labels take about 15 ms, so a playback
  // shows each of them one to three times a second and spends under 2 % of the time painting
  // (bench_secuencia_win32: the processor share of a playback under Wine, 8-14 % with every
  // update shown, about 3.5 % this way).
  void AplicarTanda();
  void ProgramarTanda(std::chrono::steady_clock::duration pausa);
  // No thumb is dragged any more: the timer that ran the event layer's timers meanwhile stops.
  void FinDeArrastre();
  // `pintarYa`: the slider is drawn now rather than marked for painting.
  void AplicarCanal(int indice, bool pintarYa = false);
  // The background's menu at `punto` (screen coordinates).
  void MenuContextual(POINT punto);
  // "Guardar pose..." or "Cargar pose...": the chooser, then the logic.
  void ElegirPose(bool guardar);
  bool PosesDisponibles() const;
  bool CanalesDisponibles() const;
  // A channels window told it is closed: it goes now, unless one of its handlers is still running.
  void CanalesCerrada(FrmCanalesWin32* ventana);
  bool SecuenciaDisponible() const;
  // Likewise a sequence window.
  void SecuenciaCerrada(FrmSecuenciaWin32* ventana);
  // Likewise the game controllers' window.
  void MandoCerrada(FrmMandoWin32* ventana);
  HWND Deslizador(int indice) const { return deslizadores_[static_cast<std::size_t>(indice)]; }

  anfitrion::Eventos& eventos_;
  FormularioWin32 formulario_;
  std::array<HWND, protocol::kCanales> deslizadores_{};
  // What the sliders' ranges and the labels were set to here, the only place that sets them: a
  // call that would change nothing is not made.
  std::array<std::pair<int, int>, protocol::kCanales> rangos_{};
  std::array<std::string, protocol::kCanales> textosValor_, textosNumero_;
  std::array<std::optional<int>, protocol::kCanales> valoresPendientes_{};
  std::array<bool, protocol::kCanales> textosPendientes_{};
  bool aplicacionPedida_ = false;
  bool tandaProgramada_ = false;  // the timer of the next batch runs
  int siguienteCanal_ = 0;        // where the next batch starts
  static constexpr UINT kMensajeAplicar = WM_APP + 0x128;
  static constexpr UINT_PTR kTemporizadorTanda = 0x128;
  static constexpr UINT_PTR kTemporizadorArrastre = 0x129;
  static constexpr std::chrono::microseconds kPresupuestoTanda{3000};
  static constexpr int kEspacioOcupado = 60;
  std::chrono::steady_clock::time_point proximaTanda_{};  // the soonest a busy batch may start
  // While the thumb is dragged: where it stands, which the value only takes when it is let go.
  std::array<std::optional<int>, protocol::kCanales> arrastre_{};
  // Disabling the focused button leaves no control with the focus: it goes back where it was
  // when the busy spell ends, unless the user moved it meanwhile.
  HWND focoAntes_ = nullptr;
  HWND focoMovido_ = nullptr;
  FrmPuertoWin32* dialogo_ = nullptr;
  bool ocupado_ = false;
  bool enMarcha_ = false;  // a ramp runs: its labels are paced as a busy spell's
  // Whether what is shown goes in batches paced by their own cost: busy, or a ramp running.
  bool Acompasado() const { return ocupado_ || enMarcha_; }
  HACCEL atajos_ = nullptr;
  HWND consejos_ = nullptr;  // the channels' names, made when the first one has a name
  SelectorArchivo selector_;
  std::string carpetaPoses_;  // where the last pose file was chosen
  // Last: its links are built over the controls above.
  std::unique_ptr<panel::Principal> logica_;
  // After the logic, so they go first: they are bound to its channels behaviour. The open
  // channels window, and closed ones waiting to be destroyed.
  std::unique_ptr<FrmCanalesWin32> canales_;
  std::vector<std::unique_ptr<FrmCanalesWin32>> canalesCerradas_;
  std::unique_ptr<FrmSecuenciaWin32> secuencia_;
  std::vector<std::unique_ptr<FrmSecuenciaWin32>> secuenciasCerradas_;
  std::unique_ptr<FrmMandoWin32> mando_;
  std::vector<std::unique_ptr<FrmMandoWin32>> mandosCerrados_;
};

}  // namespace ktz::win32
