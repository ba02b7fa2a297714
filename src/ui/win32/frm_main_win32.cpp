#include "ui/win32/frm_main_win32.h"

// After windows.h, which they need.
#include <commctrl.h>
#include <windowsx.h>

#include <algorithm>

#include "panel/disposicion.h"
#include "panel/textos.h"
#include "plataforma/win32/eventos_win32.h"
#include "plataforma/win32/texto_win32.h"
#include "ui/win32/elegir_archivo_win32.h"
#include "ui/win32/frm_canales_win32.h"
#include "ui/win32/frm_mando_win32.h"
#include "ui/win32/frm_puerto_win32.h"
#include "ui/win32/frm_secuencia_win32.h"

namespace ktz::win32 {

namespace {
constexpr const char* kBotonesOcupados[] = {"Command1", "Command2", "Command3"};
// The tips of the number labels, one id each, above any control's id.
constexpr int kIdConsejoNumero = 0x7000;
// Posted by a channels window that has closed, with the window in lParam: it is destroyed once
// control is back in the loop.
constexpr UINT kCanalesCerrada = WM_APP + 1;
// Likewise a sequence window.
constexpr UINT kSecuenciaCerrada = WM_APP + 2;
// And a game controllers' window.
constexpr UINT kMandoCerrada = WM_APP + 3;

// The folder of a path, for the chooser's next start.
std::string Carpeta(const std::string& ruta) {
  const auto barra = ruta.find_last_of("\\/");
  return barra == std::string::npos ? std::string() : ruta.substr(0, barra);
}
}  // namespace

FrmMainWin32::FrmMainWin32(settings::Variables& variables, settings::Funciones& funciones,
                           anfitrion::Eventos& eventos, anfitrion::Mensajes& mensajes,
                           links::ControlSerie& puertoSerie, links::hid::Plataforma& plataforma,
                           const std::string& titulo)
    : eventos_(eventos),
      formulario_(panel::FormularioPrincipal(), nullptr, titulo,
                  [this](UINT m, WPARAM w, LPARAM l) { return Procesar(m, w, l); }) {
  for (int i = 0; i < protocol::kCanales; ++i) {
    deslizadores_[static_cast<std::size_t>(i)] = formulario_.Control("VS1", i);
    // The range of the forms' scroll bars until the first refresh sets it again.
    FijarRango(i, panel::kMinimoDeslizador, panel::kMaximoDeslizador);
  }
  ACCEL atajos[] = {{FVIRTKEY | FCONTROL, 'S', kIdGuardarPose},
                    {FVIRTKEY | FCONTROL, 'O', kIdCargarPose},
                    {FVIRTKEY | FCONTROL, 'L', kIdCanales},
                    {FVIRTKEY | FCONTROL, 'E', kIdSecuencia},
                    {FVIRTKEY | FCONTROL, 'M', kIdMando}};
  atajos_ = CreateAcceleratorTableW(atajos, 5);
  selector_ = [this](HWND propietario, bool guardar) {
    return ElegirArchivo(propietario,
                         {guardar, guardar ? panel::kTituloGuardarPose : panel::kTituloCargarPose,
                          panel::kFiltroPoses, "json", carpetaPoses_, ""});
  };
  logica_ = std::make_unique<panel::Principal>(variables, funciones, eventos, mensajes, puertoSerie,
                                               plataforma, *this);
}

FrmMainWin32::~FrmMainWin32() {
  if (atajos_ != nullptr) DestroyAcceleratorTable(atajos_);
}

bool FrmMainWin32::TraducirAtajo(MSG& mensaje) {
  if (FrmSecuenciaWin32* secuencia = Secuencia(); secuencia != nullptr) {
    if (secuencia->TraducirAtajo(mensaje)) return true;
  }
  if (atajos_ == nullptr || mensaje.hwnd == nullptr ||
      GetAncestor(mensaje.hwnd, GA_ROOT) != Ventana()) {
    return false;
  }
  return TranslateAcceleratorW(Ventana(), atajos_, &mensaje) != 0;
}

bool FrmMainWin32::PosesDisponibles() const {
  return logica_->Cargado() && !ocupado_ && !eventos_.Terminando();
}

bool FrmMainWin32::SecuenciaDisponible() const {
  // It reads nothing from the board when it opens: a busy spell does not keep it shut.
  return logica_->Cargado() && !eventos_.Terminando();
}

bool FrmMainWin32::CanalesDisponibles() const {
  return logica_->Cargado() && !eventos_.Terminando() && (!ocupado_ || Canales() != nullptr);
}

void FrmMainWin32::MenuContextual(POINT punto) {
  // A slider held down repeats its arrow on a timer that the menu's loop would go on serving.
  ReleaseCapture();
  HMENU menu = CreatePopupMenu();
  if (menu == nullptr) return;
  const UINT estado = MF_STRING | (PosesDisponibles() ? MF_ENABLED : MF_GRAYED);
  AppendMenuW(menu, estado, kIdGuardarPose,
              Utf16(std::string(panel::kTextoGuardarPose) + "\tCtrl+S").c_str());
  AppendMenuW(menu, estado, kIdCargarPose,
              Utf16(std::string(panel::kTextoCargarPose) + "\tCtrl+O").c_str());
  AppendMenuW(menu, MF_STRING | (CanalesDisponibles() ? MF_ENABLED : MF_GRAYED), kIdCanales,
              Utf16(std::string(panel::kTextoCanales) + "\tCtrl+L").c_str());
  AppendMenuW(menu, MF_STRING | (SecuenciaDisponible() ? MF_ENABLED : MF_GRAYED), kIdSecuencia,
              Utf16(std::string(panel::kTextoSecuencia) + "\tCtrl+E").c_str());
  AppendMenuW(menu, MF_STRING | (SecuenciaDisponible() ? MF_ENABLED : MF_GRAYED), kIdMando,
              Utf16(std::string(panel::kTextoMando) + "\tCtrl+M").c_str());
  const int elegido =
      static_cast<int>(TrackPopupMenu(menu, TPM_RETURNCMD | TPM_RIGHTBUTTON | TPM_NONOTIFY, punto.x,
                                      punto.y, 0, Ventana(), nullptr));
  DestroyMenu(menu);
  if (elegido == kIdGuardarPose || elegido == kIdCargarPose) ElegirPose(elegido == kIdGuardarPose);
  if (elegido == kIdCanales) logica_->AbrirCanales();
  if (elegido == kIdSecuencia && SecuenciaDisponible()) logica_->AbrirSecuencia();
  if (elegido == kIdMando && SecuenciaDisponible()) logica_->AbrirMando();
}

void FrmMainWin32::ElegirPose(bool guardar) {
  if (!PosesDisponibles() || !selector_) return;
  // As before a message box: a slider press in progress ends before the chooser comes up.
  ReleaseCapture();
  const std::optional<std::string> ruta = selector_(Ventana(), guardar);
  if (!ruta) return;
  carpetaPoses_ = Carpeta(*ruta);
  if (guardar) {
    logica_->GuardarPose(*ruta);
  } else {
    logica_->CargarPose(*ruta);
  }
}

std::optional<LRESULT> FrmMainWin32::Procesar(UINT mensaje, WPARAM w, LPARAM l) {
  switch (mensaje) {
    case WM_VSCROLL: {
      const panel::Control* c = formulario_.De(reinterpret_cast<HWND>(l));
      if (c == nullptr || c->tipo != panel::Tipo::Deslizador) break;
      Desplazar(c->indice, LOWORD(w), HIWORD(w));
      return 0;
    }
    case WM_CONTEXTMENU: {
      // The background's own menu; the controls offer none of it.
      if (reinterpret_cast<HWND>(w) != Ventana()) break;
      POINT punto{GET_X_LPARAM(l), GET_Y_LPARAM(l)};
      if (l == -1) {  // from the keyboard: at the window's corner
        punto = {0, 0};
        ClientToScreen(Ventana(), &punto);
      }
      MenuContextual(punto);
      return 0;
    }
    case WM_COMMAND: {
      // The accelerators (1) and a menu's command (0), never a control's.
      if (l == 0 && HIWORD(w) <= 1 && (LOWORD(w) == kIdGuardarPose || LOWORD(w) == kIdCargarPose)) {
        ElegirPose(LOWORD(w) == kIdGuardarPose);
        return 0;
      }
      if (l == 0 && HIWORD(w) <= 1 && LOWORD(w) == kIdCanales) {
        if (CanalesDisponibles()) logica_->AbrirCanales();
        return 0;
      }
      if (l == 0 && HIWORD(w) <= 1 && LOWORD(w) == kIdSecuencia) {
        if (SecuenciaDisponible()) logica_->AbrirSecuencia();
        return 0;
      }
      if (l == 0 && HIWORD(w) <= 1 && LOWORD(w) == kIdMando) {
        // Like the sequence window, it reads nothing from the board when it opens.
        if (SecuenciaDisponible()) logica_->AbrirMando();
        return 0;
      }
      if (HIWORD(w) != BN_CLICKED) break;
      const panel::Control* c = formulario_.De(reinterpret_cast<HWND>(l));
      if (c == nullptr) return 0;  // Enter or Escape with no button of ours: nothing
      if (c->nombre == "Option1") logica_->Option1_Click();
      if (c->nombre == "Command1") logica_->Command1_Click();
      if (c->nombre == "Command2") logica_->Command2_Click();
      if (c->nombre == "Command3") logica_->Command3_Click();
      return 0;
    }
    case kMensajeAplicar:
      aplicacionPedida_ = false;
      if (!tandaProgramada_) AplicarTanda();
      return 0;
    case WM_TIMER:
      if (w == kTemporizadorArrastre) {
        if (auto* eventos = dynamic_cast<EventosWin32*>(&eventos_)) eventos->AtenderSinMensajes();
        return 0;
      }
      if (w != kTemporizadorTanda) break;
      KillTimer(Ventana(), kTemporizadorTanda);
      tandaProgramada_ = false;
      AplicarTanda();
      return 0;
    case WM_CLOSE:
      // Unsaved steps are asked about first; "Cancelar" keeps everything open.
      if (!eventos_.Terminando() && !logica_->QueryUnload()) return 0;
      // The program ends once its main loop sees the end; every wait on the way returns at once.
      // The window goes at once, its controls stay for whatever handler is still running.
      logica_->Form_Unload();
      // The other windows go with this one, whatever their behaviour did about it.
      if (canales_ != nullptr) canales_->Cerrar();
      if (secuencia_ != nullptr) secuencia_->Cerrar();
      if (mando_ != nullptr) mando_->Cerrar();
      formulario_.Ocultar();
      return 0;
    case kCanalesCerrada:
      CanalesCerrada(reinterpret_cast<FrmCanalesWin32*>(l));
      return 0;
    case kSecuenciaCerrada:
      SecuenciaCerrada(reinterpret_cast<FrmSecuenciaWin32*>(l));
      return 0;
    case kMandoCerrada:
      MandoCerrada(reinterpret_cast<FrmMandoWin32*>(l));
      return 0;
    default:
      break;
  }
  return std::nullopt;
}

int FrmMainWin32::Valor(int indice) const {
  if (const auto& pendiente = valoresPendientes_[static_cast<std::size_t>(indice)]) {
    return *pendiente;
  }
  SCROLLINFO info{};
  info.cbSize = sizeof info;
  info.fMask = SIF_POS;
  GetScrollInfo(Deslizador(indice), SB_CTL, &info);
  return info.nPos;
}

void FrmMainWin32::Desplazar(int indice, int codigo, int posicionPulgar) {
  // The user moves the slider from where it stands now, shown or not yet.
  AplicarCanal(indice);
  auto& arrastre = arrastre_[static_cast<std::size_t>(indice)];
  SCROLLINFO info{};
  info.cbSize = sizeof info;
  info.fMask = SIF_RANGE | SIF_POS;
  GetScrollInfo(Deslizador(indice), SB_CTL, &info);
  int nuevo = info.nPos;
  switch (codigo) {
    case SB_LINEUP:
    case SB_PAGEUP:
      nuevo -= panel::kPasoDeslizador;
      break;
    case SB_LINEDOWN:
    case SB_PAGEDOWN:
      nuevo += panel::kPasoDeslizador;
      break;
    case SB_TOP:
      nuevo = info.nMin;
      break;
    case SB_BOTTOM:
      nuevo = info.nMax;
      break;
    case SB_THUMBTRACK:
      // The scroll notification: once per new thumb position.
      if (arrastre == posicionPulgar) return;
      // The scroll bar drags its thumb in a loop of its own, which dispatches messages but never
      // returns to the event layer's waits: a timer message keeps a ramp's frames going meanwhile.
      if (!arrastre) SetTimer(Ventana(), kTemporizadorArrastre, USER_TIMER_MINIMUM, nullptr);
      arrastre = posicionPulgar;
      logica_->VS1_Change(indice);
      return;
    case SB_THUMBPOSITION:
      // Where the drag left the thumb, as its last scroll notification said.
      nuevo = arrastre.value_or(posicionPulgar);
      arrastre.reset();
      FinDeArrastre();
      break;
    case SB_ENDSCROLL:
      arrastre.reset();
      FinDeArrastre();
      return;
    default:
      return;
  }
  nuevo = std::clamp(nuevo, info.nMin, info.nMax);
  if (nuevo == info.nPos) return;
  SetScrollPos(Deslizador(indice), SB_CTL, nuevo, TRUE);
  logica_->VS1_Change(indice);
}

// Under Wine every call on a control costs a tenth of a millisecond or more, and a scroll bar told
// to redraw paints itself at once: the refresh would pay all that between one read and the next.
// So the refresh path makes only the calls that change something, and a slider that changes is
// marked for painting, which the event loop does while the next read waits for its answer.
void FrmMainWin32::FijarRango(int indice, int minimo, int maximo) {
  auto& rango = rangos_[static_cast<std::size_t>(indice)];
  if (rango == std::make_pair(minimo, maximo)) return;
  // A value waiting to be shown belongs to the old range: the control clamps it to the new one.
  AplicarCanal(indice);
  rango = {minimo, maximo};
  SetScrollRange(Deslizador(indice), SB_CTL, minimo, maximo, FALSE);
  InvalidateRect(Deslizador(indice), nullptr, FALSE);
}

void FrmMainWin32::FijarValor(int indice, int valor) {
  const auto& rango = rangos_[static_cast<std::size_t>(indice)];
  valor = std::clamp(valor, rango.first, rango.second);
  if (valor == Valor(indice)) return;
  if (ocupado_) {
    valoresPendientes_[static_cast<std::size_t>(indice)] = valor;
    PedirAplicacion();
  } else {
    // Shown at once; what still waited for this slider is older.
    valoresPendientes_[static_cast<std::size_t>(indice)].reset();
    MoverDeslizador(indice, valor);
  }
}

void FrmMainWin32::MoverDeslizador(int indice, int valor) {
  SetScrollPos(Deslizador(indice), SB_CTL, valor, FALSE);
  InvalidateRect(Deslizador(indice), nullptr, FALSE);
}

void FrmMainWin32::PedirAplicacion() {
  if (aplicacionPedida_) return;
  aplicacionPedida_ = PostMessageW(Ventana(), kMensajeAplicar, 0, 0) != FALSE;
  if (!aplicacionPedida_) AplicarPendientes();
}

void FrmMainWin32::AplicarPendientes() {
  aplicacionPedida_ = false;
  if (tandaProgramada_) {
    KillTimer(Ventana(), kTemporizadorTanda);
    tandaProgramada_ = false;
  }
  for (int i = 0; i < protocol::kCanales; ++i) AplicarCanal(i);
}

void FrmMainWin32::AplicarCanal(int indice, bool pintarYa) {
  const auto k = static_cast<std::size_t>(indice);
  if (const auto valor = valoresPendientes_[k]) {
    valoresPendientes_[k].reset();
    if (pintarYa) {
      // The scroll bar redraws only its track and thumb, by itself: no update region to make and
      // walk, which under Wine costs more server calls than the drawing.
      SetScrollPos(Deslizador(indice), SB_CTL, *valor, TRUE);
    } else {
      MoverDeslizador(indice, *valor);
    }
  }
  if (textosPendientes_[k]) {
    textosPendientes_[k] = false;
    SetWindowTextW(formulario_.Control("Lval", indice), Utf16(textosValor_[k]).c_str());
  }
}

void FrmMainWin32::AplicarTanda() {
  using Reloj = std::chrono::steady_clock;
  const auto inicio = Reloj::now();
  if (Acompasado() && inicio < proximaTanda_) {
    // Too soon in a busy spell: the values waiting are taken when the batch is due.
    ProgramarTanda(proximaTanda_ - inicio);
    return;
  }
  bool quedan = false;
  for (int n = 0; n < protocol::kCanales; ++n) {
    const int i = (siguienteCanal_ + n) % protocol::kCanales;
    const auto k = static_cast<std::size_t>(i);
    if (!valoresPendientes_[k] && !textosPendientes_[k]) continue;
    if (Reloj::now() - inicio >= kPresupuestoTanda) {
      siguienteCanal_ = i;
      quedan = true;
      break;
    }
    // Painted now, so the batch's cost is what it measures.
    AplicarCanal(i, true);
  }
  const auto costo = Reloj::now() - inicio;
  // While busy the batches are paced by their own cost, so the painting keeps to a small share
  // of the time whatever it costs where the panel runs; otherwise four times the cost apart.
  proximaTanda_ = inicio + std::chrono::duration_cast<Reloj::duration>(costo * kEspacioOcupado);
  if (!quedan) return;
  ProgramarTanda(Acompasado() ? proximaTanda_ - Reloj::now()
                              : 4 * std::chrono::ceil<std::chrono::milliseconds>(costo));
}

void FrmMainWin32::ProgramarTanda(std::chrono::steady_clock::duration pausa) {
  const auto ms = std::chrono::ceil<std::chrono::milliseconds>(pausa).count();
  tandaProgramada_ =
      SetTimer(Ventana(), kTemporizadorTanda,
               static_cast<UINT>(std::max<long long>(USER_TIMER_MINIMUM, ms)), nullptr) != 0;
  if (!tandaProgramada_) AplicarPendientes();
}

void FrmMainWin32::FinDeArrastre() {
  if (std::none_of(arrastre_.begin(), arrastre_.end(), [](const auto& a) { return a.has_value(); }))
    KillTimer(Ventana(), kTemporizadorArrastre);
}

int FrmMainWin32::Posicion(int indice) const {
  const auto& arrastre = arrastre_[static_cast<std::size_t>(indice)];
  return arrastre ? *arrastre : Valor(indice);
}

// A label repaints at once whenever its text is set, even to the same text: the refresh sets each
// value label twice and every number label to what it shows already.
void FrmMainWin32::FijarTextoValor(int indice, const std::string& texto) {
  auto& actual = textosValor_[static_cast<std::size_t>(indice)];
  if (actual == texto) return;
  actual = texto;
  if (Acompasado()) {
    textosPendientes_[static_cast<std::size_t>(indice)] = true;
    PedirAplicacion();
  } else {
    textosPendientes_[static_cast<std::size_t>(indice)] = false;
    SetWindowTextW(formulario_.Control("Lval", indice), Utf16(texto).c_str());
  }
}

void FrmMainWin32::FijarTextoNumero(int indice, const std::string& texto) {
  auto& actual = textosNumero_[static_cast<std::size_t>(indice)];
  if (actual == texto) return;
  actual = texto;
  SetWindowTextW(formulario_.Control("LNum", indice), Utf16(texto).c_str());
}

void FrmMainWin32::FijarNombreCanal(int indice, const std::string& nombre) {
  if (consejos_ == nullptr) {
    if (nombre.empty()) return;
    consejos_ = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr,
                                WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX, CW_USEDEFAULT,
                                CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, Ventana(), nullptr,
                                GetModuleHandleW(nullptr), nullptr);
    if (consejos_ == nullptr) return;
  }
  std::wstring texto = Utf16(nombre);
  // The scroll bar gets the mouse itself; a static label without SS_NOTIFY lets it through to the
  // form, so its tip is the label's rectangle on the form.
  HWND numero = formulario_.Control("LNum", indice);
  RECT rect{};
  GetWindowRect(numero, &rect);
  MapWindowPoints(nullptr, Ventana(), reinterpret_cast<POINT*>(&rect), 2);
  TTTOOLINFOW herramientas[2]{};
  herramientas[0].uFlags = TTF_IDISHWND | TTF_SUBCLASS;
  herramientas[0].uId = reinterpret_cast<UINT_PTR>(Deslizador(indice));
  herramientas[1].uFlags = TTF_SUBCLASS;
  herramientas[1].uId = static_cast<UINT_PTR>(kIdConsejoNumero + indice);
  herramientas[1].rect = rect;
  for (TTTOOLINFOW& h : herramientas) {
    h.cbSize = sizeof h;
    h.hwnd = Ventana();
    h.hinst = GetModuleHandleW(nullptr);
    SendMessageW(consejos_, TTM_DELTOOLW, 0, reinterpret_cast<LPARAM>(&h));
    if (nombre.empty()) continue;
    h.lpszText = texto.data();
    SendMessageW(consejos_, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&h));
  }
}

bool FrmMainWin32::Check1Marcado() const {
  return SendMessageW(formulario_.Control("Check1"), BM_GETCHECK, 0, 0) == BST_CHECKED;
}

void FrmMainWin32::SeleccionarOpcion(int indice) {
  for (int i = 0; i < 2; ++i) {
    SendMessageW(formulario_.Control("Option1", i), BM_SETCHECK,
                 i == indice ? BST_CHECKED : BST_UNCHECKED, 0);
  }
}

bool FrmMainWin32::OpcionSeleccionada(int indice) const {
  return SendMessageW(formulario_.Control("Option1", indice), BM_GETCHECK, 0, 0) == BST_CHECKED;
}

void FrmMainWin32::MostrarOcupado(bool ocupado) {
  // What still waits to be shown goes on in batches: at the end of a playback all 28 sliders
  // may wait, and showing them in one go would keep the loop from everything else as long.
  ocupado_ = ocupado;
  // A busy spell's first values are shown at once; the pacing holds from its second batch.
  if (ocupado) proximaTanda_ = {};
  if (!ocupado && tandaProgramada_) {
    // The last values of a busy spell are shown at once, at the pace of a window not busy.
    KillTimer(Ventana(), kTemporizadorTanda);
    tandaProgramada_ = false;
    PedirAplicacion();
  }
  if (ocupado) focoAntes_ = GetFocus();
  for (const char* boton : kBotonesOcupados) EnableWindow(formulario_.Control(boton), !ocupado);
  for (int i = 0; i < 2; ++i) EnableWindow(formulario_.Control("Option1", i), !ocupado);
  if (ocupado) {
    focoMovido_ = GetFocus();
  } else if (focoAntes_ != nullptr && focoAntes_ != focoMovido_ && GetFocus() == focoMovido_ &&
             IsWindow(focoAntes_)) {
    SetFocus(focoAntes_);
  }
  MostrarCursorOcupado(ocupado);
}

void FrmMainWin32::MostrarEnMarcha(bool enMarcha) {
  const bool antes = Acompasado();
  enMarcha_ = enMarcha;
  if (!antes && Acompasado()) proximaTanda_ = {};
  if (antes && !Acompasado() && tandaProgramada_) {
    // The ramp's last labels are shown at once.
    KillTimer(Ventana(), kTemporizadorTanda);
    tandaProgramada_ = false;
    PedirAplicacion();
  }
}

void FrmMainWin32::Mostrar() {
  formulario_.Mostrar();
}

void FrmMainWin32::MostrarDialogoPuerto(panel::DialogoPuerto& dialogo) {
  FrmPuertoWin32 ventana(dialogo, Ventana(), eventos_);
  dialogo_ = &ventana;
  ventana.Ejecutar();
  dialogo_ = nullptr;
}

FrmCanalesWin32* FrmMainWin32::Canales() const {
  return canales_ != nullptr && !canales_->Cerrada() ? canales_.get() : nullptr;
}

void FrmMainWin32::MostrarCanales(panel::DialogoCanales& dialogo) {
  if (FrmCanalesWin32* abierta = Canales()) {
    abierta->Levantar();
    return;
  }
  // One that has closed but is not destroyed yet waits apart.
  if (canales_ != nullptr) canalesCerradas_.push_back(std::move(canales_));
  canales_ = std::make_unique<FrmCanalesWin32>(
      dialogo, Ventana(), [principal = Ventana()](FrmCanalesWin32& cerrada) {
        PostMessageW(principal, kCanalesCerrada, 0, reinterpret_cast<LPARAM>(&cerrada));
      });
  canales_->Abrir();
}

void FrmMainWin32::CanalesCerrada(FrmCanalesWin32* ventana) {
  // Only a window of ours is touched.
  const auto cerrada = std::find_if(canalesCerradas_.begin(), canalesCerradas_.end(),
                                    [ventana](const auto& v) { return v.get() == ventana; });
  const bool actual = ventana != nullptr && canales_.get() == ventana;
  if (!actual && cerrada == canalesCerradas_.end()) return;
  if (ventana->EnUso()) {
    // A handler of it began meanwhile (a nested wait): it tells again when it returns.
    ventana->AvisarOtraVez();
    return;
  }
  if (actual) {
    canales_.reset();
    logica_->CanalesCerrados();
  } else {
    canalesCerradas_.erase(cerrada);
  }
}

FrmMandoWin32* FrmMainWin32::Mando() const {
  return mando_ != nullptr && !mando_->Cerrada() ? mando_.get() : nullptr;
}

void FrmMainWin32::MostrarMando(panel::VentanaMando& ventana) {
  if (FrmMandoWin32* abierta = Mando()) {
    abierta->Levantar();
    return;
  }
  if (mando_ != nullptr) mandosCerrados_.push_back(std::move(mando_));
  mando_ = std::make_unique<FrmMandoWin32>(
      ventana, Ventana(), [principal = Ventana()](FrmMandoWin32& cerrada) {
        PostMessageW(principal, kMandoCerrada, 0, reinterpret_cast<LPARAM>(&cerrada));
      });
  mando_->Abrir();
}

void FrmMainWin32::MandoCerrada(FrmMandoWin32* ventana) {
  const auto cerrada = std::find_if(mandosCerrados_.begin(), mandosCerrados_.end(),
                                    [ventana](const auto& v) { return v.get() == ventana; });
  const bool actual = ventana != nullptr && mando_.get() == ventana;
  if (!actual && cerrada == mandosCerrados_.end()) return;
  if (ventana->EnUso()) {
    ventana->AvisarOtraVez();
    return;
  }
  if (actual) {
    mando_.reset();
    logica_->MandoCerrado();
  } else {
    mandosCerrados_.erase(cerrada);
  }
}

FrmSecuenciaWin32* FrmMainWin32::Secuencia() const {
  return secuencia_ != nullptr && !secuencia_->Cerrada() ? secuencia_.get() : nullptr;
}

void FrmMainWin32::MostrarSecuencia(panel::VentanaSecuencia& ventana) {
  if (FrmSecuenciaWin32* abierta = Secuencia()) {
    abierta->Levantar();
    return;
  }
  if (secuencia_ != nullptr) secuenciasCerradas_.push_back(std::move(secuencia_));
  secuencia_ = std::make_unique<FrmSecuenciaWin32>(
      ventana, Ventana(), [principal = Ventana()](FrmSecuenciaWin32& cerrada) {
        PostMessageW(principal, kSecuenciaCerrada, 0, reinterpret_cast<LPARAM>(&cerrada));
      });
  secuencia_->Abrir();
}

void FrmMainWin32::SecuenciaCerrada(FrmSecuenciaWin32* ventana) {
  const auto cerrada = std::find_if(secuenciasCerradas_.begin(), secuenciasCerradas_.end(),
                                    [ventana](const auto& v) { return v.get() == ventana; });
  const bool actual = ventana != nullptr && secuencia_.get() == ventana;
  if (!actual && cerrada == secuenciasCerradas_.end()) return;
  if (ventana->EnUso()) {
    ventana->AvisarOtraVez();
    return;
  }
  if (actual) {
    secuencia_.reset();
    logica_->SecuenciaCerrada();
  } else {
    secuenciasCerradas_.erase(cerrada);
  }
}

}  // namespace ktz::win32
