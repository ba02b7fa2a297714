/*
 * The channels window's Win32 side: each table cell (channel, column) is an edit box named for its
 * column and indexed by its channel, and CeldaDe maps a box back to its cell. The constructor
 * connects Atender, which turns focus changes, button clicks, Escape and the close box into calls
 * on panel::DialogoCanales; Abrir then runs its load. The logic drives the boxes through the
 * VistaCanales overrides. A tooltip window is made on the first tip with text and destroyed with
 * the object.
 */
#include "ui/win32/frm_canales_win32.h"

// After windows.h, which it needs.
#include <commctrl.h>

#include <string_view>
#include <utility>

#include "panel/disposicion.h"
#include "panel/textos.h"
#include "plataforma/win32/texto_win32.h"

namespace ktz::win32 {

namespace {

using panel::Celda;
using panel::ColumnaCanal;

// The control named here is an array of edit boxes whose index is the channel.
struct Columna {
  ColumnaCanal columna;
  std::string_view control;
};
constexpr Columna kColumnas[] = {
    {ColumnaCanal::Nombre, "TNombre"},           {ColumnaCanal::Minimo, "TMinimo"},
    {ColumnaCanal::Maximo, "TMaximo"},           {ColumnaCanal::Velocidad, "TVelocidad"},
    {ColumnaCanal::Aceleracion, "TAceleracion"}, {ColumnaCanal::InicioPwm, "TInicio"},
    {ColumnaCanal::AnchoPwm, "TAncho"}};
constexpr ColumnaCanal kColumnasPwm[] = {ColumnaCanal::InicioPwm, ColumnaCanal::AnchoPwm};
constexpr const char* kBotones[] = {"CmdTomar", "CmdAceptar", "CmdCancelar"};

// A linear search of kColumnas; a column missing from it gives an empty name.
std::string_view NombreControl(ColumnaCanal columna) {
  for (const Columna& c : kColumnas) {
    if (c.columna == columna) return c.control;
  }
  return {};
}

// The tips over the PWM cells, one id each, above any control's id.
constexpr UINT_PTR kIdConsejo = 0x7000;
// Two ids per channel, start even and width odd: channel 3's width cell is 0x7000 + 6 + 1 =
// 0x7007, so removing one cell's tip leaves the others.
UINT_PTR IdConsejo(const Celda& celda) {
  return kIdConsejo + static_cast<UINT_PTR>(celda.canal) * 2 +
         (celda.columna == ColumnaCanal::AnchoPwm ? 1 : 0);
}

}  // namespace

FrmCanalesWin32::FrmCanalesWin32(panel::DialogoCanales& logica, HWND propietario, AlCerrar alCerrar)
    : VentanaHijaWin32(panel::FormularioCanales(), propietario, *this, std::move(alCerrar)),
      logica_(logica) {
  Conectar([this](UINT m, WPARAM w, LPARAM l) { return Atender(m, w, l); });
}

FrmCanalesWin32::~FrmCanalesWin32() {
  if (consejos_ != nullptr) DestroyWindow(consejos_);
}

void FrmCanalesWin32::Abrir() {
  CargarYMostrar([this] { logica_.Form_Load(*this); });
}

HWND FrmCanalesWin32::Caja(const Celda& celda) const {
  return Formulario().Control(NombreControl(celda.columna), celda.canal);
}

std::optional<Celda> FrmCanalesWin32::CeldaDe(HWND control) const {
  const panel::Control* c = Formulario().De(control);
  if (c == nullptr) return std::nullopt;
  // Labels and buttons of this form have a table entry too, but no column, so they give none.
  for (const Columna& columna : kColumnas) {
    if (c->nombre == columna.control) return Celda{c->indice, columna.columna};
  }
  return std::nullopt;
}

std::optional<LRESULT> FrmCanalesWin32::Atender(UINT mensaje, WPARAM w, LPARAM l) {
  switch (mensaje) {
    case WM_COMMAND: {
      // A closed window swallows its commands, so the logic is not called after closing.
      if (Cerrada()) return 0;
      if (HIWORD(w) == EN_SETFOCUS) {
        // Focus on a control that is not a cell leaves celdaActual_ as it was, so CeldaActual
        // reports the last cell entered.
        if (const auto celda = CeldaDe(reinterpret_cast<HWND>(l))) celdaActual_ = celda;
        return 0;
      }
      if (LOWORD(w) == IDCANCEL) {
        // Escape.
        if (Formulario().Tabla().escapeCierra) logica_.Cancelar_Click();
        return 0;
      }
      if (HIWORD(w) != BN_CLICKED) break;
      // Enter presses the default button wherever the focus is but on another button.
      if (const panel::Control* c = BotonPulsado(reinterpret_cast<HWND>(l))) Pulsar(*c);
      return 0;
    }
    case WM_CLOSE:
      // The close box acts as Cancelar only when QueryUnload allows; returning 0 keeps the default
      // handling from destroying the window here.
      if (!Cerrada() && logica_.QueryUnload()) logica_.Cancelar_Click();
      return 0;
    default:
      break;
  }
  return std::nullopt;
}

void FrmCanalesWin32::Pulsar(const panel::Control& boton) {
  if (boton.nombre == "CmdTomar") logica_.TomarPosicion();
  if (boton.nombre == "CmdAceptar") logica_.Aceptar_Click();
  if (boton.nombre == "CmdCancelar") logica_.Cancelar_Click();
}

void FrmCanalesWin32::FijarCelda(const Celda& celda, const std::string& texto) {
  SetWindowTextW(Caja(celda), Utf16(texto).c_str());
}

std::string FrmCanalesWin32::TextoCelda(const Celda& celda) const {
  HWND caja = Caja(celda);
  // One character more than the length for the terminating null; the resize keeps only what
  // GetWindowTextW copied.
  std::wstring texto(static_cast<std::size_t>(GetWindowTextLengthW(caja)) + 1, L'\0');
  texto.resize(
      static_cast<std::size_t>(GetWindowTextW(caja, texto.data(), static_cast<int>(texto.size()))));
  return Utf8(texto);
}

void FrmCanalesWin32::FijarPosicion(int canal, const std::string& texto) {
  SetWindowTextW(Formulario().Control("LPosicion", canal), Utf16(texto).c_str());
}

void FrmCanalesWin32::HabilitarPwm(bool habilitadas, const std::string& motivo) {
  for (int canal = 0; canal < protocol::kCanales; ++canal) {
    for (ColumnaCanal columna : kColumnasPwm) {
      const Celda celda{canal, columna};
      EnableWindow(Caja(celda), habilitadas);
      FijarConsejo(celda, habilitadas ? std::string() : motivo);
    }
  }
}

void FrmCanalesWin32::HabilitarCelda(const Celda& celda, bool habilitada) {
  HWND caja = Caja(celda);
  // A disabled cell shows empty, and its tip gives the PWM-not-read reason.
  if (!habilitada) SetWindowTextW(caja, L"");
  EnableWindow(caja, habilitada);
  FijarConsejo(celda, habilitada ? std::string() : std::string(panel::kMotivoPwmSinLeer));
}

void FrmCanalesWin32::FijarConsejo(const Celda& celda, const std::string& texto) {
  if (consejos_ == nullptr) {
    // With no tooltip window yet, an empty text has no tip to remove.
    if (texto.empty()) return;
    consejos_ = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr,
                                WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX, CW_USEDEFAULT,
                                CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, Ventana(), nullptr,
                                GetModuleHandleW(nullptr), nullptr);
    if (consejos_ == nullptr) return;
  }
  // A disabled control gets no mouse: the window under it does, so the tip is the cell's
  // rectangle on the window.
  RECT rect{};
  GetWindowRect(Caja(celda), &rect);
  // Two points: both corners of the screen rectangle become client coordinates of the window.
  MapWindowPoints(nullptr, Ventana(), reinterpret_cast<POINT*>(&rect), 2);
  TTTOOLINFOW h{};
  h.cbSize = sizeof h;
  h.uFlags = TTF_SUBCLASS;
  h.hwnd = Ventana();
  h.uId = IdConsejo(celda);
  h.rect = rect;
  h.hinst = GetModuleHandleW(nullptr);
  // Deleting first means a new text replaces the old tip and an empty text only removes it.
  SendMessageW(consejos_, TTM_DELTOOLW, 0, reinterpret_cast<LPARAM>(&h));
  if (texto.empty()) return;
  std::wstring texto16 = Utf16(texto);
  h.lpszText = texto16.data();
  SendMessageW(consejos_, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&h));
}

std::optional<Celda> FrmCanalesWin32::CeldaActual() const {
  return celdaActual_;
}

void FrmCanalesWin32::SenalarCelda(const Celda& celda) {
  HWND caja = Caja(celda);
  // Selecting all the text and scrolling to the caret lets the user retype the flagged value at
  // once.
  SetFocus(caja);
  SendMessageW(caja, EM_SETSEL, 0, -1);
  SendMessageW(caja, EM_SCROLLCARET, 0, 0);
}

void FrmCanalesWin32::HabilitarBotones(bool habilitados) {
  // A disabled button keeps no focus: it comes back to the one that had it.
  HWND foco = GetFocus();
  for (const char* boton : kBotones) EnableWindow(Formulario().Control(boton), habilitados);
  // Restored only when the focus went nowhere meanwhile, so a focus the user moved elsewhere is
  // kept.
  if (habilitados && focoBoton_ != nullptr && GetFocus() == nullptr) SetFocus(focoBoton_);
  // Only a window of this form is remembered; on enabling nothing is cleared, so a later enable
  // can restore it again.
  if (!habilitados) focoBoton_ = Formulario().De(foco) != nullptr ? foco : nullptr;
}

void FrmCanalesWin32::Cerrar() {
  CerrarVentana();
}

}  // namespace ktz::win32
