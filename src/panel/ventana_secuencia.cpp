/*
 * Runs the sequence window: an editable list of steps in secuencia_, each a pose with a duration
 * and a way of moving, plus a selection, a file path, an unsaved flag and a bounded undo stack.
 * Every edit goes through Editar, which stops playback, refuses while a take records, keeps a
 * Deshecho and repaints; Deshacer reverses the newest entry. Playback hands a copy of the list to
 * a poses::Reproductor that runs within the call under Principal::Ocupado and moves the selection
 * as steps play. Files are read and written through poses, and the last folder is remembered in
 * the settings. Handlers hold a Uso so that Principal frees a closed window's behaviour only when
 * none runs.
 */
#include "panel/ventana_secuencia.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <utility>

#include "anfitrion/mensajes_sin_tormenta.h"
#include "panel/principal.h"
#include "panel/textos.h"
#include "panel/textos_falla.h"
#include "poses/limites.h"
#include "poses/reproductor.h"
#include "poses/ruta_utf8.h"
#include "settings/variables.h"

namespace ktz::panel {

namespace {

// Only spaces and tabs are trimmed, at both ends.
std::string_view SinBlancos(std::string_view texto) {
  while (!texto.empty() && (texto.front() == ' ' || texto.front() == '\t')) texto.remove_prefix(1);
  while (!texto.empty() && (texto.back() == ' ' || texto.back() == '\t')) texto.remove_suffix(1);
  return texto;
}

// Characters of UTF-8 text: the bytes that do not continue another.
int Caracteres(std::string_view texto) {
  // For example, "Paso 1" counts 6 and the three-byte "→" counts 1.
  return static_cast<int>(std::count_if(texto.begin(), texto.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

bool EsCifra(char c) {
  return c >= '0' && c <= '9';
}

// The number of a default name ("Paso 12": 12), 0 for any other name.
long long NumeroDePaso(const std::string& nombre) {
  // Only the prefix followed by 1 to 9 digits counts, so the number always fits: "Paso 12" gives
  // 12, while "Paso ", "Paso 1a" and "Pivote" give 0.
  const std::string_view prefijo = kNombrePaso;
  if (nombre.size() <= prefijo.size() || nombre.size() > prefijo.size() + 9 ||
      nombre.compare(0, prefijo.size(), prefijo) != 0) {
    return 0;
  }
  long long n = 0;
  for (std::size_t i = prefijo.size(); i < nombre.size(); ++i) {
    if (!EsCifra(nombre[i])) return 0;
    n = n * 10 + (nombre[i] - '0');
  }
  return n;
}

std::string NombreDeArchivo(const std::string& ruta) {
  return poses::Utf8DeRuta(poses::RutaDeUtf8(ruta).filename());
}

// U+2212, the minus sign: as wide as the plus sign beside it.
constexpr const char* kMenos = "\xE2\x88\x92";

}  // namespace

// Seconds with up to three decimals and no trailing zeros: 1500 ms gives "1.5", 2050 gives "2.05",
// 3000 gives "3". Negative durations show as 0.
std::string TextoDuracion(std::chrono::milliseconds duracion) {
  const long long ms = std::max<long long>(0, duracion.count());
  std::string texto = std::to_string(ms / 1000);
  if (const long long resto = ms % 1000; resto != 0) {
    std::string decimales = std::to_string(resto);
    // The remainder is padded to three digits before the zeros are trimmed: 50 becomes "050", then
    // "05".
    decimales.insert(0, 3 - decimales.size(), '0');
    while (decimales.back() == '0') decimales.pop_back();
    texto += "." + decimales;
  }
  return texto;
}

std::string TextoEstirado(const poses::PasoEstirado& estirado) {
  return TextoDuracion(estirado.duracion) + " s → " + TextoDuracion(estirado.real) + " s (" +
         poses::NombreParaTexto(estirado) + ")";
}

// Digits with one '.' or ',' and surrounding blanks are accepted: "1,5" gives 1500 ms, ".25" gives
// 250 and "2." gives 2000. Decimals past the fourth are checked but ignored, and the fourth
// rounds: "0.0205" gives 21 ms. The result must fall between kDuracionMinimaPaso and
// kDuracionMaximaPaso.
std::optional<std::chrono::milliseconds> DuracionDeTexto(std::string_view texto) {
  texto = SinBlancos(texto);
  const std::size_t punto = texto.find_first_of(".,");
  const std::string_view entera = texto.substr(0, punto);
  const std::string_view decimal =
      punto == std::string_view::npos ? std::string_view() : texto.substr(punto + 1);
  // An empty text, or a lone separator, is refused.
  if (entera.empty() && decimal.empty()) return std::nullopt;
  // Seven digits hold more than the longest step; anything longer is refused, never overflowed.
  if (entera.size() > 7) return std::nullopt;
  if (!std::all_of(entera.begin(), entera.end(), EsCifra) ||
      !std::all_of(decimal.begin(), decimal.end(), EsCifra)) {
    return std::nullopt;
  }
  long long ms = 0;
  for (const char c : entera) ms = ms * 10 + (c - '0');
  ms *= 1000;
  // Tenths of a millisecond, rounded half up to the millisecond.
  long long diezmilesimas = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    diezmilesimas = diezmilesimas * 10 + (i < decimal.size() ? decimal[i] - '0' : 0);
  }
  ms += (diezmilesimas + 5) / 10;
  const std::chrono::milliseconds d(ms);
  if (d < kDuracionMinimaPaso || d > kDuracionMaximaPaso) return std::nullopt;
  return d;
}

// Each channel shows its signed change from the previous step: an unnamed third channel going from
// 100 to 90 reads "3 −10", and one named codo going from 50 to 60 reads "codo +10". The list is
// cut with "…" so that it stays within kLargoMaximoResumen characters.
std::string ResumenPaso(const links::Posiciones& antes, const links::Posiciones& despues,
                        const links::AjustesCanales& canales) {
  std::vector<std::string> cambios;
  for (std::size_t i = 0; i < despues.size(); ++i) {
    const int delta = static_cast<int>(despues[i]) - static_cast<int>(antes[i]);
    if (delta == 0) continue;
    const std::string& nombre = canales.canales[i].nombre;
    cambios.push_back((nombre.empty() ? std::to_string(i + 1) : nombre) + " " +
                      (delta > 0 ? "+" : kMenos) + std::to_string(std::abs(delta)));
  }
  if (cambios.empty()) return kResumenSinCambios;
  std::string texto =
      std::to_string(cambios.size()) + (cambios.size() == 1 ? " canal: " : " canales: ");
  constexpr std::string_view kCorte = "…";
  for (std::size_t i = 0; i < cambios.size(); ++i) {
    const std::string separador = i == 0 ? "" : ", ";
    const bool quedan = i + 1 < cambios.size();
    // Room is kept for ", …" while more changes follow.
    const int largo = Caracteres(texto) + Caracteres(separador) + Caracteres(cambios[i]) +
                      (quedan ? 1 + Caracteres(kCorte) + 1 : 0);
    if (largo > kLargoMaximoResumen) {
      texto += separador + std::string(kCorte);
      break;
    }
    texto += separador + cambios[i];
  }
  return texto;
}

// Any movement other than Suave shows as Recto.
const char* TextoMovimiento(poses::Movimiento movimiento) {
  return movimiento == poses::Movimiento::Suave ? kTextoSuave : kTextoRecto;
}

std::optional<poses::Movimiento> MovimientoDeTexto(std::string_view texto) {
  texto = SinBlancos(texto);
  if (texto == kTextoRecto) return poses::Movimiento::Recto;
  if (texto == kTextoSuave) return poses::Movimiento::Suave;
  return std::nullopt;
}

// While one lives a handler of the window runs: Principal frees a closed window's behaviour only
// once none does.
class VentanaSecuencia::Uso {
 public:
  // enUso_ counts nested handlers; it goes down when this object leaves scope, even on an early
  // return.
  explicit Uso(VentanaSecuencia& v) : v_(v) { ++v_.enUso_; }
  ~Uso() { --v_.enUso_; }
  Uso(const Uso&) = delete;
  Uso& operator=(const Uso&) = delete;

 private:
  VentanaSecuencia& v_;
};

VentanaSecuencia::VentanaSecuencia(Principal& principal) : principal_(principal) {}

VentanaSecuencia::~VentanaSecuencia() = default;

void VentanaSecuencia::Form_Load(VistaSecuencia& vista) {
  const Uso uso(*this);
  vista_ = &vista;
  MostrarLista();
}

// ---- What the window shows ----

void VentanaSecuencia::MostrarLista() {
  if (vista_ == nullptr) return;
  std::vector<FilaPaso> filas;
  filas.reserve(secuencia_.pasos.size());
  const links::AjustesCanales& canales = principal_.Canales();
  // Each step is timed against the current sliders, the channels and the board's period. A step
  // that takes longer than its duration (Estirado) gets its planned and real times in front of the
  // summary.
  const auto tiempos = poses::TiemposDeSecuencia(secuencia_, Deslizadores(), canales,
                                                 poses::Reproductor::PeriodoDe(principal_.Placa()));
  for (std::size_t i = 0; i < secuencia_.pasos.size(); ++i) {
    const poses::PasoSecuencia& paso = secuencia_.pasos[i];
    // The first step has nothing before it to compare with.
    std::string resumen = i == 0 ? std::string(kResumenPrimero)
                                 : ResumenPaso(secuencia_.pasos[i - 1].pose.posiciones,
                                               paso.pose.posiciones, canales);
    if (const poses::TiempoDePaso& t = tiempos[i]; t.Estirado()) {
      const auto k = static_cast<std::size_t>(t.canal);
      resumen = TextoEstirado({i, paso.duracion, t.real, t.canal, canales.canales[k].nombre}) +
                " · " + resumen;
    }
    filas.push_back(
        {paso.nombre, TextoDuracion(paso.duracion), TextoMovimiento(paso.movimiento), resumen});
  }
  vista_->FijarPasos(filas);
  vista_->SeleccionarPaso(seleccion_);
  MostrarBotones();
  MostrarTitulo();
}

void VentanaSecuencia::MostrarBotones() {
  if (vista_ == nullptr) return;
  const int n = static_cast<int>(secuencia_.pasos.size());
  // Editing buttons need no take recording. Reproducir and Repetir need a non-empty list and no
  // playback. Detener serves both playback and recording. Guardar and GuardarComo stay usable
  // while a take records.
  const bool elegido = seleccion_ >= 0 && seleccion_ < n;
  const bool reproduce = Reproduciendo();
  const bool graba = principal_.Grabando();
  const bool edita = !graba;
  const bool hay = n > 0;
  const std::pair<BotonSecuencia, bool> estados[] = {
      {BotonSecuencia::Anadir, edita},
      {BotonSecuencia::Actualizar, edita && elegido},
      {BotonSecuencia::Quitar, edita && elegido},
      {BotonSecuencia::Subir, edita && elegido && seleccion_ > 0},
      {BotonSecuencia::Bajar, edita && elegido && seleccion_ < n - 1},
      {BotonSecuencia::Reproducir, !graba && !reproduce && hay},
      {BotonSecuencia::Repetir, !graba && !reproduce && hay},
      {BotonSecuencia::Detener, reproduce || graba},
      {BotonSecuencia::Abrir, !graba && !reproduce},
      {BotonSecuencia::Guardar, !reproduce && hay},
      {BotonSecuencia::GuardarComo, !reproduce && hay},
      {BotonSecuencia::Grabar, !graba && !reproduce},
  };
  for (const auto& [boton, habilitado] : estados) vista_->HabilitarBoton(boton, habilitado);
}

void VentanaSecuencia::MostrarTitulo() {
  if (vista_ == nullptr) return;
  std::string titulo = kTituloSecuencia;
  // Examples: "Secuencia" for a fresh list, "Secuencia - sin guardar *" after its first edit, and
  // "Secuencia - paseo.json *" for an edited file. kMarcaGrabando is added while a take records.
  if (!archivo_.empty() || cambiada_) {
    titulo +=
        " - " + (archivo_.empty() ? std::string(kTituloSinArchivo) : NombreDeArchivo(archivo_));
    if (cambiada_) titulo += kMarcaSinGuardar;
  }
  if (principal_.Grabando()) titulo += kMarcaGrabando;
  vista_->FijarTitulo(titulo);
}

// The sliders are read through ValorLimitado and narrowed to the 8-bit positions that a step
// stores.
links::Posiciones VentanaSecuencia::Deslizadores() const {
  links::Posiciones p{};
  for (int i = 0; i < protocol::kCanales; ++i) {
    p[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(principal_.ValorLimitado(i));
  }
  return p;
}

// ---- Edits ----

std::size_t VentanaSecuencia::Deshecho::Bytes() const {
  // This estimates the memory a kept edit holds; Editar uses it to cap the stack.
  std::size_t bytes = sizeof(Deshecho) + antes.nombre.capacity();
  // A map's node: its links and its key beside the text.
  for (const auto& nombre : antes.pose.nombres) bytes += 64 + nombre.second.capacity();
  return bytes;
}

template <typename F>
void VentanaSecuencia::Editar(F&& cambio) {
  // Playback stops before any edit, even one that then changes nothing.
  Detener();
  // A take is recording: the list stays as it is (a cell edited in place shows its value again).
  if (principal_.Grabando()) return MostrarLista();
  Deshecho deshecho;
  deshecho.seleccion = seleccion_;
  deshecho.cambiada = cambiada_;
  // A change that returns false leaves no entry and does not set the unsaved flag.
  if (!cambio(deshecho)) return;
  bytesDeshacer_ += deshecho.Bytes();
  deshacer_.push_back(std::move(deshecho));
  // The newest edit stays whatever it holds: its bytes were the list's a moment ago.
  while (deshacer_.size() > 1 &&
         (deshacer_.size() > kDeshacerMaximo || bytesDeshacer_ > kDeshacerBytesMaximo)) {
    // The oldest entries go first, until the stack is within kDeshacerMaximo entries and
    // kDeshacerBytesMaximo bytes.
    bytesDeshacer_ -= deshacer_.front().Bytes();
    deshacer_.pop_front();
  }
  cambiada_ = true;
  MostrarLista();
}

// Sends each BotonSecuencia to its Cmd..._Click handler.
void VentanaSecuencia::Pulsar(BotonSecuencia boton) {
  switch (boton) {
    case BotonSecuencia::Anadir:
      return CmdAnadir_Click();
    case BotonSecuencia::Actualizar:
      return CmdActualizar_Click();
    case BotonSecuencia::Quitar:
      return CmdQuitar_Click();
    case BotonSecuencia::Subir:
      return CmdSubir_Click();
    case BotonSecuencia::Bajar:
      return CmdBajar_Click();
    case BotonSecuencia::Reproducir:
      return CmdReproducir_Click();
    case BotonSecuencia::Repetir:
      return CmdRepetir_Click();
    case BotonSecuencia::Detener:
      return CmdDetener_Click();
    case BotonSecuencia::Abrir:
      return CmdAbrir_Click();
    case BotonSecuencia::Guardar:
      return CmdGuardar_Click();
    case BotonSecuencia::GuardarComo:
      return CmdGuardarComo_Click();
    case BotonSecuencia::Grabar:
      return CmdGrabar_Click();
  }
}

void VentanaSecuencia::CmdAnadir_Click() {
  if (vista_ == nullptr) return;
  const Uso uso(*this);
  Editar([this](Deshecho& d) {
    // The new name is one past the highest default number: with "Paso 2", "Paso 7" and "Pivote" in
    // the list, the new step is "Paso 8".
    long long mayor = 0;
    for (const auto& p : secuencia_.pasos) mayor = std::max(mayor, NumeroDePaso(p.nombre));
    poses::PasoSecuencia paso;
    paso.pose.posiciones = Deslizadores();
    paso.duracion = kDuracionPasoNuevo;
    paso.nombre = kNombrePaso + std::to_string(mayor + 1);
    const int n = static_cast<int>(secuencia_.pasos.size());
    // The step goes after the selection, or at the end when nothing is selected, and becomes the
    // selection.
    const int donde = seleccion_ >= 0 && seleccion_ < n ? seleccion_ + 1 : n;
    secuencia_.pasos.insert(secuencia_.pasos.begin() + donde, std::move(paso));
    seleccion_ = donde;
    d.cambio = Cambio::Anadido;
    d.paso = static_cast<std::size_t>(donde);
    return true;
  });
}

void VentanaSecuencia::CmdActualizar_Click() {
  if (vista_ == nullptr) return;
  const Uso uso(*this);
  Editar([this](Deshecho& d) {
    // No entry is kept when nothing is selected or when the sliders already equal the step's
    // positions.
    if (seleccion_ < 0 || seleccion_ >= static_cast<int>(secuencia_.pasos.size())) return false;
    auto& posiciones = secuencia_.pasos[static_cast<std::size_t>(seleccion_)].pose.posiciones;
    const links::Posiciones nuevas = Deslizadores();
    if (posiciones == nuevas) return false;
    d.cambio = Cambio::Posiciones;
    d.paso = static_cast<std::size_t>(seleccion_);
    d.antes.pose.posiciones = posiciones;
    posiciones = nuevas;
    return true;
  });
}

void VentanaSecuencia::CmdQuitar_Click() {
  if (vista_ == nullptr) return;
  const Uso uso(*this);
  Editar([this](Deshecho& d) {
    const int n = static_cast<int>(secuencia_.pasos.size());
    if (seleccion_ < 0 || seleccion_ >= n) return false;
    d.cambio = Cambio::Quitado;
    d.paso = static_cast<std::size_t>(seleccion_);
    d.antes = std::move(secuencia_.pasos[d.paso]);
    secuencia_.pasos.erase(secuencia_.pasos.begin() + seleccion_);
    // The selection keeps its index and moves back one when the last step goes. Removing the only
    // step leaves -1: with n=1, min(0, -1) gives -1.
    seleccion_ = std::min(seleccion_, n - 2);
    return true;
  });
}

void VentanaSecuencia::CmdSubir_Click() {
  if (vista_ == nullptr) return;
  const Uso uso(*this);
  Editar([this](Deshecho& d) {
    // The first row cannot go up. The entry records the upper of the two swapped rows, because
    // Deshacer swaps paso with paso+1.
    if (seleccion_ < 1 || seleccion_ >= static_cast<int>(secuencia_.pasos.size())) return false;
    const auto k = static_cast<std::size_t>(seleccion_);
    std::swap(secuencia_.pasos[k], secuencia_.pasos[k - 1]);
    d.cambio = Cambio::Intercambiado;
    d.paso = k - 1;
    --seleccion_;
    return true;
  });
}

void VentanaSecuencia::CmdBajar_Click() {
  if (vista_ == nullptr) return;
  const Uso uso(*this);
  Editar([this](Deshecho& d) {
    // The last row cannot go down; the entry records the selected row as the upper of the pair.
    if (seleccion_ < 0 || seleccion_ + 1 >= static_cast<int>(secuencia_.pasos.size())) return false;
    const auto k = static_cast<std::size_t>(seleccion_);
    std::swap(secuencia_.pasos[k], secuencia_.pasos[k + 1]);
    d.cambio = Cambio::Intercambiado;
    d.paso = k;
    ++seleccion_;
    return true;
  });
}

// An invalid value shows a box and repaints the old value. A blank or unchanged value only
// repaints, and no entry is kept.
void VentanaSecuencia::LstPasos_Editado(int fila, CampoPaso campo, const std::string& texto) {
  if (vista_ == nullptr || fila < 0 || fila >= static_cast<int>(secuencia_.pasos.size())) return;
  const Uso uso(*this);
  const auto k = static_cast<std::size_t>(fila);
  const auto rechazar = [&](const char* motivo) {
    principal_.Mensajes().Mostrar(motivo, kTituloSecuencia, anfitrion::Icono::Advertencia);
    MostrarLista();  // the cell shows its value again
  };
  switch (campo) {
    case CampoPaso::Nombre: {
      const std::string nombre(SinBlancos(texto));
      // A blank name is no name: the step keeps the one it had.
      if (nombre.empty() || nombre == secuencia_.pasos[k].nombre) return MostrarLista();
      return Editar([&](Deshecho& d) {
        d.cambio = Cambio::Nombre;
        d.paso = k;
        // std::exchange sets the new name and returns the old one into the undo entry in the same
        // step.
        d.antes.nombre = std::exchange(secuencia_.pasos[k].nombre, nombre);
        return true;
      });
    }
    case CampoPaso::Duracion: {
      const auto duracion = DuracionDeTexto(texto);
      if (!duracion) return rechazar(kRechazoDuracion);
      if (*duracion == secuencia_.pasos[k].duracion) return MostrarLista();
      return Editar([&](Deshecho& d) {
        d.cambio = Cambio::Duracion;
        d.paso = k;
        d.antes.duracion = std::exchange(secuencia_.pasos[k].duracion, *duracion);
        return true;
      });
    }
    case CampoPaso::Movimiento: {
      const auto movimiento = MovimientoDeTexto(texto);
      if (!movimiento) return rechazar(kRechazoMovimiento);
      if (*movimiento == secuencia_.pasos[k].movimiento) return MostrarLista();
      return Editar([&](Deshecho& d) {
        d.cambio = Cambio::Movimiento;
        d.paso = k;
        d.antes.movimiento = std::exchange(secuencia_.pasos[k].movimiento, *movimiento);
        return true;
      });
    }
  }
}

void VentanaSecuencia::Deshacer() {
  // Like Editar, this is refused while a take records.
  if (vista_ == nullptr || deshacer_.empty() || principal_.Grabando()) return;
  const Uso uso(*this);
  Detener();
  bytesDeshacer_ -= deshacer_.back().Bytes();
  Deshecho d = std::move(deshacer_.back());
  deshacer_.pop_back();
  // Every change of the list is an edit kept here, or clears them all: `d.paso` is where it was.
  auto& pasos = secuencia_.pasos;
  // Added steps and takes erase the rows they inserted. A removal reinserts the step it kept, and
  // a swap swaps again. A field edit restores the value it kept.
  const auto en = pasos.begin() + static_cast<std::ptrdiff_t>(d.paso);
  switch (d.cambio) {
    case Cambio::Anadido:
      pasos.erase(en);
      break;
    case Cambio::Toma:
      pasos.erase(en, en + static_cast<std::ptrdiff_t>(d.pasos));
      break;
    case Cambio::Quitado:
      pasos.insert(en, std::move(d.antes));
      break;
    case Cambio::Intercambiado:
      std::swap(pasos[d.paso], pasos[d.paso + 1]);
      break;
    case Cambio::Posiciones:
      en->pose.posiciones = d.antes.pose.posiciones;
      break;
    case Cambio::Nombre:
      en->nombre = std::move(d.antes.nombre);
      break;
    case Cambio::Duracion:
      en->duracion = d.antes.duracion;
      break;
    case Cambio::Movimiento:
      en->movimiento = d.antes.movimiento;
      break;
  }
  // The selection and the unsaved flag return to what they were before the edit; undoing every
  // edit since a file was opened clears the caption's mark.
  seleccion_ = d.seleccion;
  cambiada_ = d.cambiada;
  MostrarLista();
}

// ---- Preview and playback ----

void VentanaSecuencia::LstPasos_Click(int fila) {
  if (vista_ == nullptr || fila < 0 || fila >= static_cast<int>(secuencia_.pasos.size())) return;
  // The row already selected: a front end that tells of a selection made by program, or a
  // second click, moves nothing.
  if (fila == seleccion_) return;
  const Uso uso(*this);
  // Choosing another row stops playback and sends that step's pose.
  Detener();
  seleccion_ = fila;
  MostrarBotones();
  Previsualizar(fila);
}

// A step past the current limits shows a warning and moves nothing. Otherwise its pose goes to the
// sliders and is sent, unless SinEnviarConFader holds or the program is ending.
void VentanaSecuencia::Previsualizar(int fila) {
  const poses::PasoSecuencia& paso = secuencia_.pasos[static_cast<std::size_t>(fila)];
  const poses::Secuencia uno{{paso}};
  if (auto fuera = poses::PrimerPasoFueraDeLimites(uno, principal_.Canales())) {
    // The step is renumbered from 1 to match its row in the message.
    fuera->paso = fila + 1;
    panel::Mostrar(principal_.Mensajes(), AvisoPasoFueraDeLimites(kFallaPrevisualizarPaso, *fuera));
    return;
  }
  principal_.FijarPose(paso.pose.posiciones);
  if (!principal_.SinEnviarConFader() && !principal_.Eventos().Terminando()) {
    principal_.EnviarPosiciones();
  }
}

void VentanaSecuencia::CmdReproducir_Click() {
  Reproducir(false);
}

void VentanaSecuencia::CmdRepetir_Click() {
  Reproducir(true);
}

void VentanaSecuencia::Reproducir(bool repetir) {
  anfitrion::Eventos& eventos = principal_.Eventos();
  // Nothing happens with no view, with a playback already running, with an empty list or while the
  // program ends.
  if (vista_ == nullptr || Reproduciendo() || secuencia_.pasos.empty() || eventos.Terminando()) {
    return;
  }
  // A refresh, a link switch or the channels window is using the board.
  if (principal_.EstaOcupado()) return;
  const Uso uso(*this);
  if (principal_.Grabando()) {
    principal_.Mensajes().Mostrar(kRechazoReproducirGrabando, kTituloSecuencia,
                                  anfitrion::Icono::Advertencia);
    return;
  }
  // The limits are checked on a copy taken now.
  const links::AjustesCanales canales = principal_.Canales();
  if (auto fuera = poses::PrimerPasoFueraDeLimites(secuencia_, canales)) {
    panel::Mostrar(principal_.Mensajes(),
                   AvisoPasoFueraDeLimites(kFallaReproducirSecuencia, *fuera));
    return;
  }
  links::Placa& placa = principal_.Placa();
  // The list may change while it plays (an edit stops it): the player keeps its own copy.
  const poses::Secuencia copia = secuencia_;
  // Playback starts at the selected step, or at the first when none is selected.
  const std::size_t primero = seleccion_ >= 0 ? static_cast<std::size_t>(seleccion_) : 0;
  poses::Reproductor reproductor(placa, eventos, {});
  principal_.PrepararReproductor(reproductor, copia,
                                 [this](const links::Posiciones&, std::size_t paso) {
                                   // The callback moves the list's selection to the step playing.
                                   // Once Detener has been called or the window has closed, it
                                   // does nothing.
                                   if (detenida_ || vista_ == nullptr) return;
                                   if (static_cast<int>(paso) != seleccion_) {
                                     seleccion_ = static_cast<int>(paso);
                                     vista_->SeleccionarPaso(seleccion_);
                                     MostrarBotones();
                                   }
                                 });
  // reproductor_ points at this local player only while Reproducir runs, so a Detener called
  // meanwhile reaches it; it is cleared before this method returns.
  detenida_ = false;
  reproductor_ = &reproductor;
  MostrarBotones();
  poses::ResultadoReproduccion r;
  {
    const Principal::Ocupado ocupado(principal_);
    // Repeat mode passes 0 as the count and a single play passes 1.
    r = reproductor.Reproducir(copia, repetir ? 0 : 1, principal_.PosicionesDeSalida(), primero);
  }
  if (!eventos.Terminando()) principal_.MostrarPoseEspaciada();
  reproductor_ = nullptr;
  MostrarBotones();
  // No box is shown while the program is ending.
  if (r.falla && !eventos.Terminando()) {
    panel::Mostrar(principal_.Mensajes(), AvisoSecuenciaInterrumpida(*r.falla, placa.Nombre()));
  }
}

void VentanaSecuencia::Detener() {
  if (reproductor_ == nullptr) return;
  // detenida_ makes the step callback ignore any step reported after the stop.
  detenida_ = true;
  reproductor_->Detener();
}

void VentanaSecuencia::CmdDetener_Click() {
  // While a take records, Detener ends the take rather than a playback.
  if (principal_.Grabando()) {
    const Uso uso(*this);
    principal_.TerminarToma();
    return;
  }
  Detener();
}

void VentanaSecuencia::Escape() {
  CmdDetener_Click();
}

void VentanaSecuencia::CmdGrabar_Click() {
  if (vista_ == nullptr || Reproduciendo()) return;
  const Uso uso(*this);
  // IniciarToma returns a refusal, if any, which is shown with Principal's text for it.
  if (const auto rechazo = principal_.IniciarToma()) {
    principal_.Mensajes().Mostrar(Principal::TextoRechazo(*rechazo), kTituloSecuencia,
                                  anfitrion::Icono::Advertencia);
  }
}

void VentanaSecuencia::TomaCambiada() {
  MostrarBotones();
  MostrarTitulo();
}

void VentanaSecuencia::TomaTerminada(const poses::Secuencia& toma) {
  if (vista_ == nullptr) return;
  // An empty take adds nothing, but the buttons and the caption still leave the recording state.
  if (toma.pasos.empty()) return TomaCambiada();
  const Uso uso(*this);
  Editar([this, &toma](Deshecho& d) {
    const int n = static_cast<int>(secuencia_.pasos.size());
    // The take goes in after the selection like a new step, and one undo entry covers all of its
    // steps.
    const int donde = seleccion_ >= 0 && seleccion_ < n ? seleccion_ + 1 : n;
    secuencia_.pasos.insert(secuencia_.pasos.begin() + donde, toma.pasos.begin(), toma.pasos.end());
    // The take's last step selected: a next take goes after it.
    seleccion_ = donde + static_cast<int>(toma.pasos.size()) - 1;
    d.cambio = Cambio::Toma;
    d.paso = static_cast<std::size_t>(donde);
    d.pasos = toma.pasos.size();
    return true;
  });
}

void VentanaSecuencia::DeslizadorMovido() {
  // Moving a slider by hand stops playback.
  Detener();
}

void VentanaSecuencia::CanalesCambiados() {
  MostrarLista();
}

// ---- Files ----

std::string VentanaSecuencia::Carpeta() const {
  // The last folder used, or empty when none was stored.
  return principal_.Funciones().LeerIni(settings::kArchivoConfiguracion, settings::kSeccion,
                                        kClaveCarpetaSecuencias, "");
}

void VentanaSecuencia::RecordarCarpeta(const std::string& ruta) {
  const std::string carpeta = poses::Utf8DeRuta(poses::RutaDeUtf8(ruta).parent_path());
  // The folder is written only when it differs from the stored one.
  if (carpeta.empty() || carpeta == Carpeta()) return;
  principal_.Funciones().EscribirIni(settings::kArchivoConfiguracion, settings::kSeccion,
                                     kClaveCarpetaSecuencias, carpeta);
}

bool VentanaSecuencia::GuardarEn(const std::string& elegida) {
  std::string ruta = elegida;
  // A name typed without its extension gets it, so "Abrir..." lists the file.
  if (!poses::RutaDeUtf8(ruta).has_extension()) ruta += kExtensionSecuencia;
  // The folder is remembered even when writing then fails.
  RecordarCarpeta(ruta);
  if (const auto guardada = poses::GuardarSecuencia(ruta, secuencia_); !guardada) {
    principal_.Mensajes().Mostrar(std::string(kFallaGuardarSecuencia) + guardada.Falla().Texto(),
                                  anfitrion::kTituloError, anfitrion::Icono::Advertencia);
    return false;
  }
  archivo_ = ruta;
  cambiada_ = false;
  // Every earlier state differs from the file now.
  for (Deshecho& e : deshacer_) e.cambiada = true;
  MostrarTitulo();
  return true;
}

void VentanaSecuencia::CmdGuardar_Click() {
  if (vista_ == nullptr || Reproduciendo() || secuencia_.pasos.empty()) return;
  const Uso uso(*this);
  if (archivo_.empty()) {
    CmdGuardarComo_Click();
    return;
  }
  GuardarEn(archivo_);
}

void VentanaSecuencia::CmdGuardarComo_Click() {
  if (vista_ == nullptr || Reproduciendo() || secuencia_.pasos.empty()) return;
  const Uso uso(*this);
  const auto ruta = vista_->ElegirArchivoGuardar(
      Carpeta(), archivo_.empty() ? std::string(kNombreSecuenciaNueva) : NombreDeArchivo(archivo_));
  // vista_ is checked again after the chooser returns, since the window may have closed meanwhile.
  if (ruta && vista_ != nullptr) GuardarEn(*ruta);
}

// Returns true when the caller may discard the list: no unsaved changes, an empty list, the answer
// No, or a save that succeeded. Returns false on Cancelar, or on a save that failed or was
// cancelled.
bool VentanaSecuencia::ConfirmarPerder() {
  // An empty list cannot be written, and holds nothing to lose.
  if (!cambiada_ || secuencia_.pasos.empty() || vista_ == nullptr) return true;
  std::string texto = kPreguntaGuardarAntes;
  if (!archivo_.empty()) texto += " «" + NombreDeArchivo(archivo_) + "»";
  texto += kPreguntaGuardarDespues;
  switch (vista_->Preguntar(texto)) {
    case Respuesta::No:
      return true;
    case Respuesta::Cancelar:
      return false;
    case Respuesta::Si:
      break;
  }
  if (vista_ == nullptr) return false;
  if (!archivo_.empty()) return GuardarEn(archivo_);
  const auto ruta = vista_->ElegirArchivoGuardar(Carpeta(), kNombreSecuenciaNueva);
  return ruta && vista_ != nullptr && GuardarEn(*ruta);
}

void VentanaSecuencia::CmdAbrir_Click() {
  if (vista_ == nullptr || Reproduciendo() || principal_.Grabando()) return;
  const Uso uso(*this);
  // Unsaved changes are settled before the chooser opens; cancelling keeps the current list.
  if (!ConfirmarPerder() || vista_ == nullptr) return;
  const auto ruta = vista_->ElegirArchivoAbrir(Carpeta());
  if (!ruta || vista_ == nullptr) return;
  RecordarCarpeta(*ruta);
  auto leida = poses::LeerSecuencia(*ruta);
  if (!leida) {
    principal_.Mensajes().Mostrar(std::string(kFallaAbrirSecuencia) + leida.Falla().Texto(),
                                  anfitrion::kTituloError, anfitrion::Icono::Advertencia);
    return;
  }
  // A file with any step past the current limits is refused whole, and the list stays as it was.
  if (auto fuera = poses::PrimerPasoFueraDeLimites(*leida, principal_.Canales())) {
    panel::Mostrar(principal_.Mensajes(), AvisoPasoFueraDeLimites(kFallaAbrirSecuencia, *fuera));
    return;
  }
  secuencia_ = std::move(leida.Valor());
  // A step the file leaves unnamed shows, and is saved, by its number.
  for (std::size_t i = 0; i < secuencia_.pasos.size(); ++i) {
    if (secuencia_.pasos[i].nombre.empty())
      secuencia_.pasos[i].nombre = kNombrePaso + std::to_string(i + 1);
  }
  archivo_ = *ruta;
  cambiada_ = false;
  // A freshly opened file has no selection and no undo history, and it counts as saved.
  seleccion_ = -1;
  deshacer_.clear();
  bytesDeshacer_ = 0;
  MostrarLista();
}

// ---- Closing ----

bool VentanaSecuencia::QueryUnload() {
  // Closing stops playback and any take, then asks about unsaved changes; Cancelar keeps the
  // window open.
  if (vista_ == nullptr) return true;
  const Uso uso(*this);
  Detener();
  principal_.TerminarToma();
  if (!ConfirmarPerder()) return false;
  if (vista_ != nullptr) CerrarVista();
  return true;
}

// This asks the same questions as QueryUnload but leaves the view as it is.
bool VentanaSecuencia::AntesDeCerrarPrincipal() {
  if (vista_ == nullptr) return true;
  const Uso uso(*this);
  Detener();
  principal_.TerminarToma();
  return ConfirmarPerder();
}

// Closes without asking, so unsaved changes are lost.
void VentanaSecuencia::Cerrar() {
  const Uso uso(*this);
  Detener();
  if (vista_ != nullptr) CerrarVista();
}

void VentanaSecuencia::CerrarVista() {
  // vista_ is cleared before Cerrar, so handlers triggered by the closing see the window as
  // closed.
  VistaSecuencia* vista = vista_;
  vista_ = nullptr;
  vista->Cerrar();
}

}  // namespace ktz::panel
