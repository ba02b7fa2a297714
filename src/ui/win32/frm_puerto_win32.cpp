/*
 * Modal serial settings dialog: the constructor builds the form with Procesar as its message
 * handler, keeps the handles of the two combo boxes and runs the logic's Form_Load before anything
 * is shown. Ejecutar shows the form, disables the owner and waits on the event loop until Cerrar
 * records a result or the program is ending, then gives the owner back and hides the form.
 * Buttons, Escape and the close box reach DialogoPuerto, which ends the dialog by calling Cerrar.
 */
#include "ui/win32/frm_puerto_win32.h"

#include <vector>

#include "panel/disposicion.h"
#include "plataforma/win32/texto_win32.h"

namespace ktz::win32 {

// Members are initialised in declaration order, with formulario_ before puertos_ and velocidades_,
// so the two Control lookups find the built form.
FrmPuertoWin32::FrmPuertoWin32(panel::DialogoPuerto& logica, HWND propietario,
                               anfitrion::Eventos& eventos)
    : logica_(logica),
      propietario_(propietario),
      eventos_(eventos),
      formulario_(panel::FormularioPuerto(), propietario,
                  std::string(panel::FormularioPuerto().titulo),
                  [this](UINT m, WPARAM w, LPARAM l) { return Procesar(m, w, l); }),
      puertos_(formulario_.Control("Combo1")),
      velocidades_(formulario_.Control("Combo2")) {
  logica_.Form_Load(*this);
}

FrmPuertoWin32::~FrmPuertoWin32() {
  // The owner comes back before the dialog goes, so that it is the window activated next.
  if (propietario_ != nullptr) EnableWindow(propietario_, TRUE);
}

void FrmPuertoWin32::Ejecutar() {
  formulario_.Mostrar();
  if (propietario_ != nullptr) EnableWindow(propietario_, FALSE);
  while (!resultado_ && !eventos_.Terminando()) eventos_.EsperarEvento(anfitrion::Instante::max());
  // The owner is enabled before the form hides, as in the destructor, so it is the window that
  // gets activated.
  if (propietario_ != nullptr) EnableWindow(propietario_, TRUE);
  formulario_.Ocultar();
}

std::optional<LRESULT> FrmPuertoWin32::Procesar(UINT mensaje, WPARAM w, LPARAM l) {
  switch (mensaje) {
    case WM_COMMAND: {
      if (LOWORD(w) == IDCANCEL) {
        // Escape: bound to "Cancelar" only where the form says so.
        if (formulario_.Tabla().escapeCierra) logica_.Command2_Click();
        return 0;
      }
      if (HIWORD(w) != BN_CLICKED) break;
      const panel::Control* c = formulario_.De(reinterpret_cast<HWND>(l));
      if (c == nullptr) return 0;
      if (c->nombre == "Command1") logica_.Command1_Click();
      if (c->nombre == "Command2") logica_.Command2_Click();
      return 0;
    }
    case WM_CLOSE:
      // A false QueryUnload keeps the dialog open; returning 0 keeps the window from being
      // destroyed either way.
      if (logica_.QueryUnload()) Cerrar(false);
      return 0;
    default:
      break;
  }
  return std::nullopt;
}

void FrmPuertoWin32::VaciarPuertos() {
  SendMessageW(puertos_, CB_RESETCONTENT, 0, 0);
}

void FrmPuertoWin32::AgregarPuerto(const std::string& texto, const std::string&) {
  // On Windows the device of COMn is \\.\COMn: the entry says it already.
  SendMessageW(puertos_, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Utf16(texto).c_str()));
}

void FrmPuertoWin32::VaciarVelocidades() {
  SendMessageW(velocidades_, CB_RESETCONTENT, 0, 0);
}

void FrmPuertoWin32::AgregarVelocidad(const std::string& texto) {
  SendMessageW(velocidades_, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Utf16(texto).c_str()));
}

void FrmPuertoWin32::SeleccionarPuerto(int posicion) {
  SendMessageW(puertos_, CB_SETCURSEL, static_cast<WPARAM>(posicion), 0);
}

int FrmPuertoWin32::PuertoSeleccionado() const {
  // CB_ERR (-1) when nothing is selected.
  return static_cast<int>(SendMessageW(puertos_, CB_GETCURSEL, 0, 0));
}

void FrmPuertoWin32::SeleccionarVelocidad(int posicion) {
  SendMessageW(velocidades_, CB_SETCURSEL, static_cast<WPARAM>(posicion), 0);
}

int FrmPuertoWin32::VelocidadSeleccionada() const {
  return static_cast<int>(SendMessageW(velocidades_, CB_GETCURSEL, 0, 0));
}

std::string FrmPuertoWin32::TextoVelocidad() const {
  const auto posicion = SendMessageW(velocidades_, CB_GETCURSEL, 0, 0);
  if (posicion == CB_ERR) return {};
  // The length excludes the terminator, hence the extra element; the string is built from that
  // length, so the terminator is dropped.
  const auto largo = SendMessageW(velocidades_, CB_GETLBTEXTLEN, static_cast<WPARAM>(posicion), 0);
  if (largo == CB_ERR) return {};
  std::vector<wchar_t> texto(static_cast<std::size_t>(largo) + 1, L'\0');
  SendMessageW(velocidades_, CB_GETLBTEXT, static_cast<WPARAM>(posicion),
               reinterpret_cast<LPARAM>(texto.data()));
  return Utf8(std::wstring(texto.data(), static_cast<std::size_t>(largo)));
}

void FrmPuertoWin32::HabilitarBotones(bool habilitados) {
  EnableWindow(formulario_.Control("Command1"), habilitados);
  EnableWindow(formulario_.Control("Command2"), habilitados);
}

// Only records how it ended: the window stays until Ejecutar's loop sees the result and hides it.
void FrmPuertoWin32::Cerrar(bool aceptado) {
  resultado_ = aceptado;
}

}  // namespace ktz::win32
