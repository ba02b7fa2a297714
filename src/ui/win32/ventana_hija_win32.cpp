#include "ui/win32/ventana_hija_win32.h"

#include <optional>
#include <string>
#include <utility>

namespace ktz::win32 {

VentanaHijaWin32::VentanaHijaWin32(const panel::Formulario& tabla, HWND propietario,
                                   std::function<void()> alCerrar)
    : alCerrar_(std::move(alCerrar)),
      formulario_(tabla, propietario, std::string(tabla.titulo),
                  [this](UINT m, WPARAM w, LPARAM l) -> std::optional<LRESULT> {
                    if (!atender_) return std::nullopt;
                    // Its end may tell the owner, which then destroys the window: the handler is
                    // done with it by then.
                    Atendiendo uso(*this);
                    return atender_(m, w, l);
                  }) {}

void VentanaHijaWin32::Conectar(FormularioWin32::Procesador atender) {
  atender_ = std::move(atender);
}

void VentanaHijaWin32::CargarYMostrar(const std::function<void()>& cargar) {
  // The load may wait on the board or show a box: the window must outlive it.
  ++atendiendo_;
  cargar();
  --atendiendo_;
  if (!cerrada_) {
    // Beside the sliders, not over them: the user moves one to take its position.
    formulario_.ColocarJunto(GetWindow(Ventana(), GW_OWNER));
    formulario_.Mostrar();
  }
  AvisarSiCerrada();
}

void VentanaHijaWin32::Levantar() {
  if (cerrada_) return;
  formulario_.Mostrar();
  SetForegroundWindow(Ventana());
}

void VentanaHijaWin32::CerrarVentana(const std::function<void()>& alCerrarse) {
  if (cerrada_) return;
  cerrada_ = true;
  if (alCerrarse) alCerrarse();
  formulario_.Ocultar();
  AvisarSiCerrada();
}

const panel::Control* VentanaHijaWin32::BotonPulsado(HWND control) const {
  const panel::Control* c = formulario_.De(control);
  if (c == nullptr || !c->porDefecto) return c;
  const panel::Control* enfocado = formulario_.De(GetFocus());
  return enfocado != nullptr && enfocado->tipo == panel::Tipo::Boton ? enfocado : c;
}

void VentanaHijaWin32::AvisarSiCerrada() {
  if (!cerrada_ || avisada_ || atendiendo_ > 0) return;
  avisada_ = true;
  if (alCerrar_) alCerrar_();
}

}  // namespace ktz::win32
