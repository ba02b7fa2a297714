#pragma once

// Texts of the message boxes both forms show.
namespace ktz::panel {

inline constexpr const char* kTextoInicialice = "Inicialice su controladora y pulse aceptar...";
inline constexpr const char* kTituloInicializacion = "Inicialización...";

}  // namespace ktz::panel

// Pose files: the entries of the window's context menu (Ctrl+S, Ctrl+O), the titles of their file
// choosers, and the beginnings of their failure messages.
namespace ktz::panel {

inline constexpr const char* kTextoGuardarPose = "Guardar pose...";
inline constexpr const char* kTextoCargarPose = "Cargar pose...";
inline constexpr const char* kTituloGuardarPose = "Guardar pose";
inline constexpr const char* kTituloCargarPose = "Cargar pose";
inline constexpr const char* kFiltroPoses = "Poses (*.json);;Todos los archivos (*)";
inline constexpr const char* kFallaGuardarPose = "No se pudo guardar la pose: ";
inline constexpr const char* kFallaCargarPose = "No se pudo cargar la pose: ";

}  // namespace ktz::panel
