#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace ktz::panel {

class VentanaSecuencia;

// The cells of a step's row that the user edits in place; the summary is the window's own.
enum class CampoPaso { Nombre, Duracion, Movimiento };

// The buttons of the sequence window, in the layout's order.
enum class BotonSecuencia {
  Anadir,
  Actualizar,
  Quitar,
  Subir,
  Bajar,
  Reproducir,
  Repetir,
  Detener,
  Abrir,
  Guardar,
  GuardarComo,
  Grabar,
};
inline constexpr int kBotonesSecuencia = 12;
// The layout's names of the buttons (FormularioSecuencia), in BotonSecuencia order.
inline constexpr std::array<const char*, kBotonesSecuencia> kNombresBotonesSecuencia{
    "CmdAnadir",  "CmdActualizar", "CmdQuitar", "CmdSubir",   "CmdBajar",       "CmdReproducir",
    "CmdRepetir", "CmdDetener",    "CmdAbrir",  "CmdGuardar", "CmdGuardarComo", "CmdGrabar"};

// One row of the list of steps, as shown.
struct FilaPaso {
  std::string nombre;
  std::string duracion;    // seconds, "1.5"
  std::string movimiento;  // kTextoRecto or kTextoSuave, the two choices of its cell
  std::string resumen;     // what the step changes from the one before
  bool operator==(const FilaPaso&) const = default;
};

// The answer to a question about unsaved changes.
enum class Respuesta { Si, No, Cancelar };

// What the sequence window's behaviour (VentanaSecuencia) needs of its controls; each front end
// implements it over its own widgets, laid out from FormularioSecuencia(). The window is not
// modal: the main window's sliders stay live beside it.
//
// The front end forwards: a row selected by the user (click, arrow keys) to LstPasos_Click; a
// cell's text once its in-place edit ends (Enter, focus lost; a pick in the way-of-moving cell) to
// LstPasos_Editado; each button to its Cmd..._Click; Ctrl+Z to Deshacer; Escape to Escape (it
// stops a playback and does not close the window); the close box to QueryUnload, closing only when
// it says so (the behaviour then calls Cerrar itself).
class VistaSecuencia {
 public:
  virtual ~VistaSecuencia() = default;

  // Every row replaced by `filas`, in order; the selection is set again by SeleccionarPaso.
  virtual void FijarPasos(const std::vector<FilaPaso>& filas) = 0;
  // Row `fila` selected and scrolled into view, -1: none. By program: no notification.
  virtual void SeleccionarPaso(int fila) = 0;

  virtual void HabilitarBoton(BotonSecuencia boton, bool habilitado) = 0;

  // The window's caption: "Secuencia", the file's name, a mark while there are unsaved changes.
  virtual void FijarTitulo(const std::string& titulo) = 0;

  // The system's file chooser, modal to this window, for a sequence to open or to save (asking
  // before it replaces a file), starting in `carpeta` (empty: wherever the system likes), the
  // latter with `nombre` proposed. The chosen path as UTF-8; nothing when the user cancelled.
  virtual std::optional<std::string> ElegirArchivoAbrir(const std::string& carpeta) = 0;
  virtual std::optional<std::string> ElegirArchivoGuardar(const std::string& carpeta,
                                                          const std::string& nombre) = 0;

  // A modal question with the buttons "Sí", "No" and "Cancelar" (Escape and the close box:
  // Cancelar), titled as the window.
  virtual Respuesta Preguntar(const std::string& texto) = 0;

  // Closes the window; the front end destroys it once control is back in its loop, then calls
  // Principal::SecuenciaCerrada.
  virtual void Cerrar() = 0;
};

}  // namespace ktz::panel
