/*
 * The channels window's behaviour. Form_Load fills each row from the settings in force and then
 * calls LeerPwm, which over USB reads both PWM parameters of every channel from the board. What
 * was read is kept in inicioLeido_ and anchoLeido_, and these two arrays decide which PWM cells
 * Comprobar checks and which ones EnviarPwm sends. Aceptar_Click runs Comprobar, GuardarAjustes,
 * AplicarCanales and EnviarPwm in that order, and it stops at a refused cell or a failed write.
 * The leyendo_ and aceptando_ flags keep handlers from overlapping while waits process events, and
 * Uso counts the running handlers for the owner.
 */
#include "panel/dialogo_canales.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include "anfitrion/mensajes_sin_tormenta.h"
#include "links/reglas_canales.h"
#include "panel/placa_muda.h"
#include "panel/principal.h"
#include "panel/textos.h"
#include "panel/textos_falla.h"
#include "settings/perfil.h"
#include "settings/variables.h"

namespace ktz::panel {

namespace {

// Iterated in this order per channel: the start cell first, then the width cell.
constexpr std::array<ColumnaCanal, 2> kColumnasPwm{ColumnaCanal::InicioPwm, ColumnaCanal::AnchoPwm};

// Only spaces and tabs are trimmed; any other character, a line break included, stays and is
// judged by the caller.
std::string_view SinBlancos(std::string_view texto) {
  while (!texto.empty() && (texto.front() == ' ' || texto.front() == '\t')) texto.remove_prefix(1);
  while (!texto.empty() && (texto.back() == ' ' || texto.back() == '\t')) texto.remove_suffix(1);
  return texto;
}

// A whole number of no more digits than `maximo` has, in minimo..maximo, blanks around it allowed;
// nothing else (no sign, no point, no exponent) passes.
std::optional<int> Entero(std::string_view texto, int minimo, int maximo) {
  texto = SinBlancos(texto);
  // The length limit also keeps `valor` from overflowing. For example, maximo 255 allows three
  // digits, so "0255" is refused even though its value is in range.
  if (texto.empty() || texto.size() > std::to_string(maximo).size()) return std::nullopt;
  int valor = 0;
  for (const char c : texto) {
    // Any non-digit refuses the whole text, so a sign, a point or an inner blank all fail.
    if (c < '0' || c > '9') return std::nullopt;
    valor = valor * 10 + (c - '0');
  }
  if (valor < minimo || valor > maximo) return std::nullopt;
  return valor;
}

// Characters of UTF-8 text: the bytes that do not continue another.
int Caracteres(std::string_view texto) {
  return static_cast<int>(std::count_if(texto.begin(), texto.end(), [](char c) {
    // UTF-8 continuation bytes have the form 10xxxxxx; counting every other byte counts code
    // points. For example, "Mínimo" is 7 bytes but 6 characters.
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

// Why the tool (which takes a channel by name: `set codo=120`) or the settings file could not
// carry `nombre`, already without its blanks; nothing when it can. Empty is no name.
const char* MotivoNombre(std::string_view nombre) {
  // The limit is in characters, not bytes, so accented names are not penalised.
  if (Caracteres(nombre) > kLargoMaximoNombre) return kRechazoNombreLargo;
  // '=' is refused as well, since the tool's form `set codo=120` splits the name from the value at
  // it.
  for (const char c : nombre) {
    const auto u = static_cast<unsigned char>(c);
    // The profile functions strip quotes around a value and cut it at a line's end.
    if (c == '=' || c == '"' || c == '\'' || u < 0x20 || u == 0x7F) return kRechazoNombreCaracteres;
  }
  // A name of digits only, such as "12", is refused. The empty test is needed because all_of is
  // true on an empty range, and an empty name is allowed.
  if (!nombre.empty() &&
      std::all_of(nombre.begin(), nombre.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return kRechazoNombreCifras;
  }
  return nullptr;
}

}  // namespace

// While one lives a handler of the window runs: Principal frees a closed window's behaviour only
// once none does.
class DialogoCanales::Uso {
 public:
  // Each Uso raises enUso_ while it lives, so EnUso() reports a handler as running even while that
  // handler sits in a nested wait.
  explicit Uso(DialogoCanales& d) : d_(d) { ++d_.enUso_; }
  ~Uso() { --d_.enUso_; }
  Uso(const Uso&) = delete;
  Uso& operator=(const Uso&) = delete;

 private:
  DialogoCanales& d_;
};

void DialogoCanales::Form_Load(VistaCanales& vista) {
  // Held for the whole load, including LeerPwm's board reads.
  const Uso uso(*this);
  vista_ = &vista;
  const auto& canales = principal_.Canales().canales;
  // Rows are numbered from 0 here, and each row reads the channel at the same index.
  for (int i = 0; i < protocol::kCanales; ++i) {
    const links::Canal& canal = canales[static_cast<std::size_t>(i)];
    vista.FijarCelda({i, ColumnaCanal::Nombre}, canal.nombre);
    vista.FijarCelda({i, ColumnaCanal::Minimo}, std::to_string(canal.minimo));
    vista.FijarCelda({i, ColumnaCanal::Maximo}, std::to_string(canal.maximo));
    // No motion limit shows as an empty cell, as it is written.
    vista.FijarCelda({i, ColumnaCanal::Velocidad},
                     canal.velocidad > 0 ? std::to_string(canal.velocidad) : "");
    vista.FijarCelda({i, ColumnaCanal::Aceleracion},
                     canal.aceleracion > 0 ? std::to_string(canal.aceleracion) : "");
    vista.FijarPosicion(i, principal_.TextoPosicion(i));
  }
  // The PWM cells come last because reading them may wait in the event loop, and the other cells
  // are already filled by then.
  LeerPwm();
}

void DialogoCanales::LeerPwm() {
  // Refused while a read or an accept is running, so a link change that arrives during their waits
  // does not start a second read over the first.
  if (vista_ == nullptr || leyendo_ || aceptando_) return;
  // Cleared before anything else: a link that disables the cells, or a read cut short, leaves no
  // stale value that Comprobar or EnviarPwm would use.
  inicioLeido_.fill(std::nullopt);
  anchoLeido_.fill(std::nullopt);
  for (int i = 0; i < protocol::kCanales; ++i) {
    for (const ColumnaCanal columna : kColumnasPwm) vista_->FijarCelda({i, columna}, "");
  }
  links::Placa& placa = principal_.Placa();
  // The serial test comes before the connection test, so over RS-232 the reason shown is always
  // the serial one.
  if (placa.Tipo() == links::TipoEnlace::Serie) {
    vista_->HabilitarPwm(false, kMotivoPwmSerie);
    return;
  }
  if (!placa.Conectada()) {
    vista_->HabilitarPwm(false, kMotivoPwmSinPlaca);
    return;
  }
  vista_->HabilitarPwm(true, "");

  // The reads wait in the event loop: meanwhile the main window is busy (no refresh or link
  // switch uses the board) and this window's buttons are off.
  leyendo_ = true;
  vista_->HabilitarBotones(false);
  // These guards live until LeerPwm returns, on the early return too.
  const Principal::Ocupado ocupado(principal_);
  const anfitrion::MensajesSinTormenta::Operacion operacion(principal_.Mensajes());
  anfitrion::Eventos& eventos = principal_.Eventos();
  PlacaMuda muda;
  int fallidas = 0;
  for (int i = 0; i < protocol::kCanales; ++i) {
    for (const ColumnaCanal columna : kColumnasPwm) {
      const bool inicio = columna == ColumnaCanal::InicioPwm;
      std::optional<int> valor;
      // Once muda.Muda() holds, the remaining cells are not asked for; they get no value and stay
      // empty and disabled.
      if (!muda.Muda()) {
        const auto r = inicio ? placa.LeerInicioPWM(i) : placa.LeerAnchoPWM(i);
        // Closed, or the program ends, while the board was asked.
        if (vista_ == nullptr || eventos.Terminando()) {
          leyendo_ = false;
          return;
        }
        principal_.Avisar(placa, inicio ? Operacion::LeerInicioPWM : Operacion::LeerAnchoPWM, r);
        // Anotar receives nothing for an answer and the failure's reason for a failed read.
        muda.Anotar(r ? std::nullopt : std::optional(r.Falla().motivo));
        if (r) {
          valor = *r;
        } else {
          ++fallidas;
        }
      }
      (inicio ? inicioLeido_ : anchoLeido_)[static_cast<std::size_t>(i)] = valor;
      // A value never read is never written: its cell stays empty and off.
      vista_->FijarCelda({i, columna}, valor ? std::to_string(*valor) : "");
      vista_->HabilitarCelda({i, columna}, valor.has_value());
    }
  }
  leyendo_ = false;
  vista_->HabilitarBotones(true);
  // At most one box appears: a silent board is reported instead of a count of failed reads.
  if (muda.Muda()) {
    Mostrar(principal_.Mensajes(), AvisoPlacaMuda(placa.Tipo(), placa.Nombre()));
  } else if (fallidas > 0) {
    Mostrar(principal_.Mensajes(), AvisoPwmSinLeer(fallidas, placa.Nombre()));
  }
}

void DialogoCanales::TomarPosicion() {
  if (vista_ == nullptr || aceptando_) return;
  const Uso uso(*this);
  const auto celda = vista_->CeldaActual();
  // Only the Minimo and Maximo columns take a position; any other cell, or no current cell, gets
  // an informational box instead.
  if (!celda ||
      (celda->columna != ColumnaCanal::Minimo && celda->columna != ColumnaCanal::Maximo)) {
    principal_.Mensajes().Mostrar(kTomarSinCelda, "", anfitrion::Icono::Informacion);
    return;
  }
  // Written as text without a check; Comprobar checks it with the rest when Aceptar runs.
  vista_->FijarCelda(*celda, std::to_string(principal_.PosicionMostrada(celda->canal)));
  // The focus goes back to the cell, so the next click takes into it again.
  vista_->SenalarCelda(*celda);
}

struct DialogoCanales::Valores {
  links::AjustesCanales ajustes;
  std::array<std::optional<int>, protocol::kCanales> inicio{};
  std::array<std::optional<int>, protocol::kCanales> ancho{};
};

std::optional<DialogoCanales::Valores> DialogoCanales::Comprobar() {
  const auto& enVigor = principal_.Canales().canales;
  Valores v;
  // Returns nullopt, so each failed check is `return rechazar(...)`, and Comprobar stops at the
  // first refused cell, row by row and column by column. The channel is named from the settings in
  // force, not from the edited name.
  const auto rechazar = [&](int i, ColumnaCanal columna, const std::string& motivo) {
    Mostrar(principal_.Mensajes(),
            AvisoCeldaRechazada(i, enVigor[static_cast<std::size_t>(i)], columna, motivo));
    if (vista_ != nullptr) vista_->SenalarCelda({i, columna});
    return std::nullopt;
  };
  // There is one entry per row already checked, and an empty string for an unnamed one, so an
  // index k maps to channel k + 1. For example, row 5 repeating row 2's name is refused with "2".
  std::vector<std::string> claves;  // the names so far, as the tool compares them
  for (int i = 0; i < protocol::kCanales; ++i) {
    const auto k = static_cast<std::size_t>(i);
    links::Canal& canal = v.ajustes.canales[k];

    const std::string nombre(SinBlancos(vista_->TextoCelda({i, ColumnaCanal::Nombre})));
    if (const char* motivo = MotivoNombre(nombre)) return rechazar(i, ColumnaCanal::Nombre, motivo);
    const std::string clave = links::EnMinusculas(nombre);
    // Empty names are never compared, so any number of rows may stay unnamed.
    if (!nombre.empty()) {
      const auto igual = std::find(claves.begin(), claves.end(), clave);
      if (igual != claves.end()) {
        return rechazar(i, ColumnaCanal::Nombre,
                        kRechazoNombreRepetido + std::to_string(igual - claves.begin() + 1));
      }
    }
    claves.push_back(nombre.empty() ? std::string() : clave);
    canal.nombre = nombre;

    const auto minimo = Entero(vista_->TextoCelda({i, ColumnaCanal::Minimo}), 1, 255);
    if (!minimo) return rechazar(i, ColumnaCanal::Minimo, kRechazoLimite);
    const auto maximo = Entero(vista_->TextoCelda({i, ColumnaCanal::Maximo}), 1, 255);
    if (!maximo) return rechazar(i, ColumnaCanal::Maximo, kRechazoLimite);
    // Equal limits pass; only a minimum above the maximum is refused.
    if (*minimo > *maximo) return rechazar(i, ColumnaCanal::Minimo, kRechazoMinimoMayor);
    canal.minimo = *minimo;
    canal.maximo = *maximo;

    // A motion limit: empty is none, else a whole number in its range.
    const auto marcha = [&](ColumnaCanal columna, int maxima) -> std::optional<int> {
      const std::string texto = vista_->TextoCelda({i, columna});
      // A blank cell becomes 0, meaning no limit, which matches how Form_Load shows 0 as an empty
      // cell.
      if (SinBlancos(texto).empty()) return 0;
      return Entero(texto, 1, maxima);
    };
    const auto velocidad = marcha(ColumnaCanal::Velocidad, links::kVelocidadMaxima);
    if (!velocidad) return rechazar(i, ColumnaCanal::Velocidad, kRechazoVelocidad);
    const auto aceleracion = marcha(ColumnaCanal::Aceleracion, links::kAceleracionMaxima);
    if (!aceleracion) return rechazar(i, ColumnaCanal::Aceleracion, kRechazoAceleracion);
    canal.velocidad = *velocidad;
    canal.aceleracion = *aceleracion;

    for (const ColumnaCanal columna : kColumnasPwm) {
      const bool inicio = columna == ColumnaCanal::InicioPwm;
      // Cells never read stay empty and are neither checked nor sent.
      if (!(inicio ? inicioLeido_ : anchoLeido_)[k]) continue;  // never read: never written
      // PWM values may be 0, unlike limits, which start at 1.
      const auto valor = Entero(vista_->TextoCelda({i, columna}), 0, 255);
      if (!valor) return rechazar(i, columna, kRechazoPwm);
      (inicio ? v.inicio : v.ancho)[k] = *valor;
    }
  }
  return v;
}

bool DialogoCanales::GuardarAjustes(const links::AjustesCanales& nuevos) {
  const links::AjustesCanales& enVigor = principal_.Canales();
  const auto ignorada = [&](const std::string& clave) {
    return std::find(enVigor.clavesIgnoradas.begin(), enVigor.clavesIgnoradas.end(), clave) !=
           enVigor.clavesIgnoradas.end();
  };
  std::vector<settings::ValorPerfil> valores;
  // A key is queued only when its value changed or it is an ignored key; unchanged keys are not
  // rewritten.
  const auto anotar = [&](const std::string& clave, const std::string& valor, bool cambiado) {
    // A key the start ignored holds something else than the window showed: it is written too, so
    // the file says what the user accepted.
    if (cambiado || ignorada(clave)) valores.push_back({links::kSeccionCanales, clave, valor});
  };
  for (int i = 0; i < protocol::kCanales; ++i) {
    const auto k = static_cast<std::size_t>(i);
    const links::Canal& antes = enVigor.canales[k];
    const links::Canal& ahora = nuevos.canales[k];
    // The settings keys number channels from 1, so index 0 writes keys ending in "1".
    const std::string n = std::to_string(i + 1);
    anotar(links::kClaveNombre + n, ahora.nombre, ahora.nombre != antes.nombre);
    anotar(links::kClaveMinimo + n, std::to_string(ahora.minimo), ahora.minimo != antes.minimo);
    anotar(links::kClaveMaximo + n, std::to_string(ahora.maximo), ahora.maximo != antes.maximo);
    // An empty value reads as no limit: a limit taken away leaves its key empty.
    const auto marcha = [](int valor) { return valor > 0 ? std::to_string(valor) : std::string(); };
    anotar(links::kClaveVelocidad + n, marcha(ahora.velocidad), ahora.velocidad != antes.velocidad);
    anotar(links::kClaveAceleracion + n, marcha(ahora.aceleracion),
           ahora.aceleracion != antes.aceleracion);
  }
  // When nothing changed, nothing is written, and that counts as success.
  if (valores.empty()) return true;
  // All changed keys go in one call, so the file gets all of them or none.
  return principal_.Funciones().EscribirValores(settings::kArchivoConfiguracion, valores);
}

void DialogoCanales::EnviarPwm(const Valores& valores) {
  links::Placa& placa = principal_.Placa();
  // Only USB sends PWM values; over any other link this returns at once.
  if (placa.Tipo() != links::TipoEnlace::Usb) return;
  anfitrion::Eventos& eventos = principal_.Eventos();
  int fallidos = 0;
  for (int i = 0; i < protocol::kCanales; ++i) {
    const auto k = static_cast<std::size_t>(i);
    for (const ColumnaCanal columna : kColumnasPwm) {
      const bool inicio = columna == ColumnaCanal::InicioPwm;
      auto& leido = (inicio ? inicioLeido_ : anchoLeido_)[k];
      const auto& nuevo = (inicio ? valores.inicio : valores.ancho)[k];
      // A cell is skipped when it was never read, when it has no checked value, or when its value
      // equals the one read.
      if (!leido || !nuevo || *nuevo == *leido) continue;
      // Checked before each send, so a closing program stops the remaining sends.
      if (eventos.Terminando()) return;
      const auto r = inicio ? placa.EnviarInicioPWM(i, *nuevo) : placa.EnviarAnchoPWM(i, *nuevo);
      if (principal_.Avisar(placa, inicio ? Operacion::EnviarInicioPWM : Operacion::EnviarAnchoPWM,
                            r)) {
        // After a successful send, the stored value becomes the new one, so it counts as read from
        // then on.
        leido = *nuevo;
      } else {
        ++fallidos;
      }
    }
  }
  if (fallidos > 0) Mostrar(principal_.Mensajes(), AvisoPwmSinEnviar(fallidos, placa.Nombre()));
}

void DialogoCanales::Aceptar_Click() {
  if (vista_ == nullptr || aceptando_ || leyendo_) return;
  const Uso uso(*this);
  aceptando_ = true;
  // The buttons are disabled before any wait, so no second click reaches this while it runs.
  vista_->HabilitarBotones(false);
  {
    // The inner block ends the busy state and the message operation before the window closes.
    const Principal::Ocupado ocupado(principal_);
    const anfitrion::MensajesSinTormenta::Operacion operacion(principal_.Mensajes());
    const auto valores = Comprobar();
    if (!valores) {
      aceptando_ = false;
      // The window may have closed during Comprobar's waits, so vista_ is tested again.
      if (vista_ != nullptr) vista_->HabilitarBotones(true);
      return;
    }
    if (!GuardarAjustes(valores->ajustes)) {
      principal_.Mensajes().Mostrar(kFallaGuardarCanales, anfitrion::kTituloError,
                                    anfitrion::Icono::Advertencia);
      aceptando_ = false;
      if (vista_ != nullptr) vista_->HabilitarBotones(true);
      return;
    }
    // The main window takes the new limits only after the file write succeeded; a failed write
    // leaves both the settings and the board untouched.
    principal_.AplicarCanales(valores->ajustes);
    EnviarPwm(*valores);
  }
  aceptando_ = false;
  if (vista_ != nullptr) CerrarVista();
}

void DialogoCanales::Cancelar_Click() {
  // Allowed during a PWM read: that read sees vista_ null after its current request and returns.
  if (vista_ == nullptr || aceptando_) return;
  const Uso uso(*this);
  CerrarVista();
}

void DialogoCanales::PosicionCambiada(int canal) {
  // Nothing is shown once the window has closed; only the position label of that one row is
  // refreshed.
  if (vista_ != nullptr) vista_->FijarPosicion(canal, principal_.TextoPosicion(canal));
}

void DialogoCanales::EnlaceCambiado() {
  const Uso uso(*this);
  LeerPwm();
}

void DialogoCanales::Cerrar() {
  const Uso uso(*this);
  if (vista_ != nullptr) CerrarVista();
}

void DialogoCanales::CerrarVista() {
  // vista_ is cleared before the view closes, so any handler that runs during the close already
  // sees the window as closed.
  VistaCanales* vista = vista_;
  vista_ = nullptr;
  vista->Cerrar();
}

}  // namespace ktz::panel
