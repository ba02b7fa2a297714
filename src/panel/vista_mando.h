#pragma once

#include <optional>
#include <string>
#include <vector>

namespace ktz::panel {

// What the game controllers' window's behaviour (VentanaMando) needs of its controls; each front
// end implements it over its own widgets, laid out from FormularioMando(). Not modal.
//
// The front end forwards "Aprender" to VentanaMando::Aprender_Click, "Quitar" to Quitar_Click,
// "Cerrar", Escape and the close box to Cerrar_Click.
class VistaMando {
 public:
  virtual ~VistaMando() = default;

  // "LstMandos": one line per controller present.
  virtual void FijarMandos(const std::vector<std::string>& lineas) = 0;
  // "LstAsignaciones": one line per mapped channel; the selection kept on the same row when it
  // can be.
  virtual void FijarAsignaciones(const std::vector<std::string>& lineas) = 0;
  // The row selected in "LstAsignaciones", if any.
  virtual std::optional<int> AsignacionElegida() const = 0;
  // "CboCanal": the channel (0..27) picked; its 28 entries are set once.
  virtual void FijarCanales(const std::vector<std::string>& nombres) = 0;
  virtual int CanalElegido() const = 0;
  virtual void ElegirCanal(int canal) = 0;
  // "ChkInvertido".
  virtual bool InvertidoMarcado() const = 0;
  // "LEstado": what the window waits for, or empty.
  virtual void FijarEstado(const std::string& texto) = 0;
  // "CmdAprender"'s caption: "Aprender", or "Cancelar" while it waits for a control.
  virtual void FijarTextoAprender(const std::string& texto) = 0;
  // Closes the window; the front end destroys it once control is back in its loop.
  virtual void Cerrar() = 0;
};

}  // namespace ktz::panel
