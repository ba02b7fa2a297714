#pragma once

// Texts of the message boxes both forms show.
namespace ktz::panel {

inline constexpr const char* kTextoInicialice = "Inicialice su controladora y pulse aceptar...";
inline constexpr const char* kTituloInicializacion = "Inicialización...";

// Appended to the caption while the panel runs against the virtual controller, so a simulation
// never passes for a board.
inline constexpr const char* kMarcaDemo = " (demostración)";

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

// The channels window: its entry in the window's context menu (Ctrl+L), why its PWM columns may be
// off, and what it says when it refuses a value. A refusal reads "Canal 5 (codo), Mínimo: " and
// one of the reasons below, then kNadaGuardado.
namespace ktz::panel {

inline constexpr const char* kTextoCanales = "Canales...";
inline constexpr const char* kMotivoPwmSerie = "Los parámetros PWM sólo se leen y escriben por USB";
inline constexpr const char* kMotivoPwmSinPlaca =
    "No hay controladora USB conectada: los parámetros PWM no se pueden leer";
inline constexpr const char* kMotivoPwmSinLeer =
    "No se pudo leer este parámetro de la controladora: no se escribirá";

inline constexpr const char* kRechazoLimite = "escriba un número entero de 1 a 255";
inline constexpr const char* kRechazoMinimoMayor = "el mínimo es mayor que el máximo";
inline constexpr const char* kRechazoPwm = "escriba un número entero de 0 a 255";
inline constexpr const char* kRechazoVelocidad =
    "escriba un número entero de 1 a 2550 (unidades por segundo), o déjela vacía: sin límite";
inline constexpr const char* kRechazoAceleracion =
    "escriba un número entero de 1 a 65535 (unidades por segundo cada segundo), o déjela vacía: "
    "sin límite";
inline constexpr const char* kRechazoNombreLargo = "el nombre tiene más de 32 caracteres";
inline constexpr const char* kRechazoNombreCaracteres =
    "el nombre no puede llevar «=», comillas ni caracteres de control";
inline constexpr const char* kRechazoNombreCifras =
    "un nombre de sólo cifras se confundiría con un número de canal";
// Followed by the other channel's number.
inline constexpr const char* kRechazoNombreRepetido = "ese nombre ya es el del canal ";
inline constexpr const char* kNadaGuardado = "... No se guardó nada";

inline constexpr const char* kTomarSinCelda =
    "Haga clic primero en la celda Mínimo o Máximo del canal y pulse otra vez Tomar posición";
inline constexpr const char* kFallaGuardarCanales =
    "No se pudieron guardar los canales en Conf.ini... No se cambió nada";

}  // namespace ktz::panel

// The sequence window: its entry in the window's context menu (Ctrl+E), its caption, its list's
// column titles and way-of-moving choices, its file choosers, the question about unsaved changes
// and the beginnings of its failure messages.
namespace ktz::panel {

inline constexpr const char* kTextoSecuencia = "Secuencia...";
inline constexpr const char* kTituloSecuencia = "Secuencia";
// After the file's name in the caption while there are unsaved changes.
inline constexpr const char* kMarcaSinGuardar = " *";
inline constexpr const char* kTituloSinArchivo = "sin guardar";

inline constexpr const char* kColumnaNombre = "Nombre";
inline constexpr const char* kColumnaDuracion = "Duración (s)";
inline constexpr const char* kColumnaMovimiento = "Movimiento";
inline constexpr const char* kColumnaResumen = "Cambios";
inline constexpr const char* kTextoRecto = "Recto";
inline constexpr const char* kTextoSuave = "Suave";
// A new step's name is this and a number.
inline constexpr const char* kNombrePaso = "Paso ";
inline constexpr const char* kResumenPrimero = "punto de partida";
inline constexpr const char* kResumenSinCambios = "sin cambios";

inline constexpr const char* kTituloAbrirSecuencia = "Abrir secuencia";
inline constexpr const char* kTituloGuardarSecuencia = "Guardar secuencia";
inline constexpr const char* kFiltroSecuencias = "Secuencias (*.json);;Todos los archivos (*)";
inline constexpr const char* kExtensionSecuencia = ".json";
inline constexpr const char* kNombreSecuenciaNueva = "secuencia.json";

// "La secuencia «paseo.json» tiene cambios sin guardar. ¿Desea guardarlos?"
inline constexpr const char* kPreguntaGuardarAntes = "La secuencia";
inline constexpr const char* kPreguntaGuardarDespues =
    " tiene cambios sin guardar. ¿Desea guardarlos?";

inline constexpr const char* kFallaAbrirSecuencia = "No se pudo abrir la secuencia: ";
inline constexpr const char* kFallaReproducirSecuencia = "No se reproduce la secuencia: ";
inline constexpr const char* kFallaPrevisualizarPaso = "No se muestra el paso: ";
inline constexpr const char* kSecuenciaInterrumpida = "Se detuvo la secuencia";
inline constexpr const char* kFallaGuardarSecuencia = "No se pudo guardar la secuencia: ";
inline constexpr const char* kRechazoDuracion =
    "La duración de un paso va de 0.02 a 3600 segundos; escriba un número de segundos, p. ej. 1.5";
inline constexpr const char* kRechazoMovimiento = "El movimiento es «Recto» o «Suave»";

// The game controllers' window and its settings.
inline constexpr const char* kFallaGuardarMando =
    "No se pudo guardar la asignación del mando en Conf.ini... No se cambió nada";
inline constexpr const char* kMandoIgnorado = "Conf.ini, sección Mando: se ignora";
inline constexpr const char* kMandoFormato =
    "... Cada canal se asigna como eje,normal,mando o eje,invertido,mando; esos canales no siguen "
    "a ningún mando";
inline constexpr const char* kSinMandos = "(ningún mando conectado)";
inline constexpr const char* kMandoAusente = " (desconectado)";
inline constexpr const char* kMuevaUnControl = "Mueva a fondo el control que moverá el canal ";
inline constexpr const char* kElijaAsignacion = "Elija en la lista la asignación que quiere quitar";
inline constexpr const char* kTextoMando = "Mando...";
inline constexpr const char* kTituloMando = "Mando";
inline constexpr const char* kAprender = "Aprender";
inline constexpr const char* kCancelarAprender = "Cancelar";
// Takes ("Grabar"). A take's steps are named kNombreToma, its number, kSeparadorToma and the
// step's number within it: "Toma 1 · 3".
inline constexpr const char* kNombreToma = "Toma ";
inline constexpr const char* kSeparadorToma = " · ";
inline constexpr const char* kMarcaGrabando = " — grabando";
inline constexpr const char* kTomaVacia =
    "Nada se movió durante la grabación: no se añadió ningún paso";
inline constexpr const char* kTomaAgotada =
    "La grabación llegó a 10 minutos, lo más que dura una toma, y se detuvo";
inline constexpr const char* kRechazoGrabando = "Ya se está grabando una toma";
inline constexpr const char* kRechazoGrabarReproduciendo =
    "No se graba mientras se reproduce una secuencia";
inline constexpr const char* kRechazoReproducirGrabando =
    "No se reproduce mientras se graba una toma; pulse «Detener» primero";
inline constexpr const char* kRechazoSinToma = "No se está grabando ninguna toma";
inline constexpr const char* kRechazoGrabarSinCargar = "El panel aún no está listo para grabar";
// The settings key (section "Settings") of a take's tolerance, in position units.
inline constexpr const char* kClaveToleranciaGrabacion = "ToleranciaGrabacion";
inline constexpr int kToleranciaGrabacion = 1;
inline constexpr int kToleranciaGrabacionMaxima = 50;

}  // namespace ktz::panel
